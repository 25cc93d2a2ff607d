#pragma once
// The program's static objects that carry behaviour and exist before the start-up runs.
#include "app/prod/win32/running/device/VellixSdkBinding.h"
#include "platform/win_types.h"

class CDlgStatusBar;

// The ids of the watch SDK's two messages, registered when the program is loaded, so that they exist
// before the main dialog can receive them.
extern const UINT g_sdkErrorMessage;
extern const UINT g_sdkMessage;

// The main dialog while it runs, to which the watch SDK posts its messages; null otherwise. Set by the
// start-up together with the main window, cleared when the dialog has ended; readable from any thread.
CDlgStatusBar* SdkCallerWindow();
void SetSdkCallerWindow(CDlgStatusBar* dialog);

// The loaded watch SDK and its entry points: nothing loaded at start, filled when the main dialog binds
// the SDK, never unloaded.
extern CVellixSdkBinding g_vellixSdk;
