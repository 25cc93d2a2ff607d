#pragma once
// The "Please wait..." progress dialog (two text lines, a progress bar, a Cancel button) and
// CPDlgModeless, the holder through which a caller on the user-interface thread shows and updates it.
#include <memory>

#include "platform/dialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

class CPDlg : public CDialog {
 public:
  explicit CPDlg(QWidget* parent = nullptr);

  QLabel* Line(int line) const { return line == 1 ? fLine1 : fLine2; }
  QProgressBar* Bar() const { return fBar; }
  QPushButton* CancelButton() const { return fCancel; }

 private:
  QLabel* fLine1;
  QLabel* fLine2;
  QProgressBar* fBar;
  QPushButton* fCancel;
};

class CPDlgModeless {
 public:
  // A new dialog whose window is not shown yet; range 100.
  CPDlgModeless();
  ~CPDlgModeless();
  CPDlgModeless(const CPDlgModeless&) = delete;
  CPDlgModeless& operator=(const CPDlgModeless&) = delete;

  // Shows the dialog as a modeless window, without its Cancel button.
  void Create();
  // Each stores its value and shows it at once while the window exists.
  void SetCaption(const char16_t* text);
  void SetLineText(int line, const char16_t* text);
  void SetRangeAndPos(int position, int range);
  void SetPos(int position) { SetRangeAndPos(position, fRange); }
  // Ends the window when it exists and deletes the dialog; later calls do nothing.
  void Destroy();

  CPDlg* GetDialog() const { return fDialog.get(); }
  bool HasWindow() const { return fDialog && fCreated && fDialog->IsWindowAlive(); }

 private:
  std::unique_ptr<CPDlg> fDialog;
  bool fCreated = false;
  int fRange = 100;
};
