#pragma once
// Window messages: registered message ids and the posting and sending of messages to window handles.
#include "platform/win_types.h"

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// The id of a message registered by name; the same name (in any letter case) gives the same id in the
// whole process. Ids count from 0xC000. Returns 0 for a null or empty name.
UINT RegisterWindowMessage(LPCWSTR name);

// Queues the message for the window; callable from any thread. FALSE when the handle is not a live
// window: the message is dropped and nothing it carries is touched.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A posted message that owns what it carries (a text on the heap, say) is freed by its handler; when
// the window dies before handling it, the drop function set for that window and message id frees it
// instead. Null clears it; a window's drop functions go with the window.
using PostedMessageDrop = void (*)(WPARAM wParam, LPARAM lParam);
void SetPostedMessageDrop(HWND window, UINT message, PostedMessageDrop drop);

// Runs the window's handler and returns its result. On the window's own thread the handler runs at
// once; from another thread the call waits until the window's thread has handled it. 0 for a handle
// that is not a live window (or that dies before the message is handled).
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues a quit of the thread's message loop with the exit code: every running loop (each modal
// dialog's too) ends when the innermost one next runs its queue, not during this call, and a modal
// run started afterwards returns at once. Without an application object the request is only counted.
void PostQuitMessage(int exitCode);
// How many quits this process has posted; lets a caller see that a give-up asked the loop to end.
int GetPostedQuitCount();
