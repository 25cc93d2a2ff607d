#include "platform/ui/dialog.h"

#include <QCloseEvent>

CDialog::CDialog(QWidget* parent)
    : QDialog(parent), window_([this](UINT m, WPARAM w, LPARAM l) { return WindowProc(m, w, l); }, this) {}

CDialog::~CDialog() { window_.Destroy(); }

int CDialog::DoModal() {
  // A posted quit ends every modal run and lets none start: the program is on its way out.
  if (GetPostedQuitCount() > 0) return -1;
  modal_ = true;
  ended_ = false;
  int result = exec();
  modal_ = false;
  if (!ended_ && GetPostedQuitCount() > 0) {
    ending_ = true;
    hide();
    ending_ = false;
    return -1;
  }
  return result;
}

void CDialog::EndDialog(int result) {
  ended_ = true;
  ending_ = true;
  QDialog::done(result);
  ending_ = false;
}

void CDialog::DestroyWindow() {
  if (!window_.IsAlive()) return;
  window_.Destroy();
  if (modal_) EndDialog(IDCANCEL);
  ending_ = true;
  hide();
  ending_ = false;
  PostNcDestroy();
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_TIMER) OnTimer(wParam);
  if (message == WM_CLOSE) OnCancel();
  return 0;
}

void CDialog::OnTimer(UINT_PTR) {}

void CDialog::OnCancel() { modal_ ? EndDialog(IDCANCEL) : DestroyWindow(); }

void CDialog::PostNcDestroy() {}

void CDialog::DeleteWhenIdle() { deleteLater(); }

void CDialog::closeEvent(QCloseEvent* event) {
  if (ending_) return event->accept();
  event->ignore();  // the dialog decides in OnCancel whether and how it ends
  if (window_.IsAlive()) OnCancel();
}

void CDialog::reject() {
  if (window_.IsAlive()) OnCancel();
}
