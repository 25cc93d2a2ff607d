#pragma once
// The dialog base: a Qt dialog that is also a window handle with messages and timers. Modeless
// dialogs end with DestroyWindow, modal ones (DoModal) with EndDialog. The close box, Escape and a
// posted WM_CLOSE all run OnCancel.
#include <QDialog>

#include "platform/messages.h"
#include "platform/prompts.h"
#include "platform/window.h"

class CDialog : public QDialog {
 public:
  explicit CDialog(QWidget* parent = nullptr);
  ~CDialog() override;

  HWND GetSafeHwnd() const { return window_.Handle(); }
  bool IsWindowAlive() const { return window_.IsAlive(); }

  UINT_PTR SetTimer(UINT_PTR id, UINT milliseconds) { return ::SetTimer(GetSafeHwnd(), id, milliseconds); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(GetSafeHwnd(), id); }
  void ShowWindow(bool show) { setVisible(show); }

  // Runs the dialog modally; the result is what EndDialog was given, or -1 when a posted quit ended
  // the run or had been posted before it (PostQuitMessage).
  int DoModal();
  void EndDialog(int result);
  // Invalidates the handle (timers stop, pending messages are dropped), hides the dialog and calls
  // PostNcDestroy; a modal run is ended with IDCANCEL.
  void DestroyWindow();

 protected:
  // Every message of the handle comes here first; the base turns WM_TIMER into OnTimer and WM_CLOSE
  // into OnCancel.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual void OnTimer(UINT_PTR id);
  virtual void OnCancel();
  // Last call after the window is gone; a heap dialog that owns itself deletes itself here.
  virtual void PostNcDestroy();
  // Deletes the dialog once control is back in the event loop (never inside its own handler).
  void DeleteWhenIdle();

  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  Window window_;
  bool modal_ = false;
  bool ending_ = false;
  bool ended_ = false;
};
