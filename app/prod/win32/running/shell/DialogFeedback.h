#pragma once
// CDialogFeedback: the bug report dialog. It takes a description (required) and a phone number, and
// while it opens it picks the two logs that go with the report: the newest other log file of the
// workspace's log folder and a fresh copy of the running debug log.
#include <string>

#include "app/prod/win32/running/shell/UiKit.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CDialogFeedback : public CExtResizableDialog {
 public:
  explicit CDialogFeedback(QWidget* parent = nullptr);

  // Sets the texts and picks the log files; TRUE.
  BOOL OnInitDialog();
  // OK: refuses an empty description with string 275, else ends the dialog with OK.
  void OnConfirm();

  // Read by the caller after the dialog ended with OK.
  std::u16string description;
  std::u16string otherLogPath;
  std::u16string currentLogPath;
  std::u16string phone;

  QLineEdit* PhoneBox() const { return fPhone; }
  QPlainTextEdit* DescriptionBox() const { return fDescription; }
  QPushButton* OkButton() const { return fOk; }

 private:
  QLabel* fPhoneLabel;
  QLineEdit* fPhone;
  QLabel* fDescriptionLabel;
  QPlainTextEdit* fDescription;
  QPushButton* fOk;
  QPushButton* fCancel;
};

// The newest regular file of `logFolder` other than "debug.log" (by modification time; of two equal
// times the first seen stays); empty when the folder cannot be listed or holds none.
std::u16string NewestOtherLog(const std::u16string& logFolder);
