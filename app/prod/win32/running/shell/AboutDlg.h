#pragma once
// CAboutDlg: the About box: the program's name and build date, and an OK button. Its controls carry
// their ids as object names ("1050", "1067", "1049", "1").
#include "app/prod/win32/running/shell/UiKit.h"

class QLabel;
class QPushButton;

class CAboutDlg : public CExtResizableDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // Sets the title and the texts in the UI language; TRUE.
  BOOL OnInitDialog();

  QLabel* Control(int id) const;
  QPushButton* OkButton() const { return fOk; }

 private:
  QLabel* fIcon;
  QLabel* fVersion;
  QLabel* fBuildDate;
  QLabel* fCopyright;
  QPushButton* fOk;
};
