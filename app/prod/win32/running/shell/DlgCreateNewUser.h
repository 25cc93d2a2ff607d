#pragma once
// CDlgCreateNewUser: binds a local user to a service account, by logging in (e-mail and password, or
// the service's Facebook page) or by signing up. Every road that succeeds leaves a local user made by
// the profile commands; a road that fails removes exactly the user it made, never another of the same
// e-mail. Leaving the dialog (Exit, Escape, the close box) quits the program.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "app/prod/win32/running/shell/UiKit.h"
#include "platform/prompts.h"

class CSportUser;

// The login of a local user shared by the login and change-user dialogs: logs the answer with its
// secrets masked and, when the service accepts the user, stores its user id, hands the session
// signature to the main window and reads the nick name. Answers the error type of the login, or the
// empty text when the request failed or its answer did not parse.
std::u16string LoginLocalUser(CSportUser& user);
// Hands a session signature to the main window, when there is one.
void SetMainWindowSessionSignature(const std::u16string& signature);
// A plain message box of the program.
int ShowUserBox(HWND owner, const std::u16string& text, UINT type = MB_OK);

class CDlgCreateNewUser : public CExtResizableDialog {
 public:
  enum : int { IDD = 134 };
  enum : int {
    kLoginMode = 1024, kLoginEmail = 1348, kLoginPassword = 1007, kFacebook = 1098, kSignUpMode = 1025,
    kName = 1013, kEmail = 1014, kEmailAgain = 1017, kPassword = 1015, kPasswordAgain = 1018, kYear = 1019,
    kMonth = 1020, kDay = 1021, kMale = 1022, kFemale = 1023, kOk = 1, kExit = 2,
  };

  explicit CDlgCreateNewUser(QWidget* parent = nullptr);

  int DoModal();
  BOOL OnInitDialog();
  void SetCalledByUserDialog() { fCalledByUserDialog = true; }
  void ClearCalledByUserDialog() { fCalledByUserDialog = false; }

  void OnLoginMode();
  void OnSignUpMode();
  void OnMale();
  void OnFemale();
  void OnOK();
  void OnFacebook();

 protected:
  void OnCancel() override;

 private:
  void OnOKLogin();
  void OnOKSignUp();
  void ApplyMode(bool login);
  // A click on one of the six radio buttons of the dialog's one radio group.
  void ClickRadio(QRadioButton* clicked);

  bool fCalledByUserDialog = false;
  QRadioButton* fLoginMode;
  QRadioButton* fSignUpMode;
  QRadioButton* fMale;
  QRadioButton* fFemale;
  QLineEdit* fLoginEmail;
  QLineEdit* fLoginPassword;
  QLineEdit* fName;
  QLineEdit* fEmail;
  QLineEdit* fEmailAgain;
  QLineEdit* fPassword;
  QLineEdit* fPasswordAgain;
  QComboBox* fYear;
  QComboBox* fMonth;
  QComboBox* fDay;
  QPushButton* fFacebook;
  QPushButton* fOk;
  QPushButton* fExit;
};
