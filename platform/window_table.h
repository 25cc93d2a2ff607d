#pragma once
// Inside the platform library: the delivery of messages through the table of window handles.
#include "platform/win_types.h"

namespace vzplatform {

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace vzplatform
