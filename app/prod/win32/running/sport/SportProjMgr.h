#pragma once
// CSportProjMgr: the process-wide owner of the sport records. So far it holds the progress windows of
// the main dialog, which long work (uploads, log reading) drives from the UI thread or from a worker.
// The windows are handles; they are driven by sent messages, so a worker's call waits until the
// window's own thread has applied it.
#include <atomic>

#include "platform/messages.h"

// The messages a registered progress window answers.
constexpr UINT WM_SETTEXT = 0x000C;     // lParam: the new text, a const char16_t* valid during the call
constexpr UINT WM_SHOWWINDOW = 0x0018;  // wParam: SW_SHOW or SW_HIDE
constexpr UINT PBM_SETPOS = WM_USER + 2;  // wParam: the new position
constexpr WPARAM SW_HIDE = 0;
constexpr WPARAM SW_SHOW = 5;

class CSportProjMgr {
 public:
  // The one manager of the process, built on first use.
  static CSportProjMgr* GetInstance();

  // Keeps the main dialog's progress bar and progress text (either may be null).
  void SetProgressWindows(HWND bar, HWND text);
  // Shows (hides) the bar and then the text, each only when kept.
  void ShowProgressWindows();
  void HideProgressWindows();
  // Sets the bar's position and the text, each only when kept; callable from any thread.
  void SetProgress(int position, const char16_t* text);
  // The status window slot, which nothing sets: both do nothing then.
  void ShowStatusWindow();
  void HideStatusWindow();

 private:
  CSportProjMgr() = default;

  std::atomic<HWND> fStatusWindow{nullptr};
  std::atomic<HWND> fProgressText{nullptr};
  std::atomic<HWND> fProgressBar{nullptr};
};
