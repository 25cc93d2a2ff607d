/*
 * Binds a local user to a service account by e-mail login, by sign-up or through the Facebook
 * dialog, and holds login helpers that other dialogs share. Both e-mail roads note the active
 * user, add a local user, fill it in and then ask the service, so a rejection has to undo the new
 * user and put the old one back. ClickRadio and the handler after it keep the radio buttons
 * consistent, and OnOK reads them to choose the road. Requests run on the dialog's own thread.
 * Texts, lists and the starting mode come from OnInitDialog, which DoModal calls before the dialog
 * runs.
 */
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include "app/prod/win32/running/service/ApiResponse.h"
#include "app/prod/win32/running/service/MaskSecrets.h"
#include "app/prod/win32/running/service/ServiceRequests.h"
#include "app/prod/win32/running/service/WebService.h"
#include "app/prod/win32/running/shell/DlgFBLogin.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/ProgramStatics.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/DebugLog.h"
#include "base/EventHub.h"
#include "base/WaitCursor.h"
#include "base/utFormat.h"
#include "platform/prompts.h"

namespace {

constexpr int kNewUserLoggedInEvent = 345;

QString NewUserUi(UINT id) { return QString::fromStdU16String(LoadUiString(id)); }

std::u16string BoxText(const QLineEdit* box) { return box->text().toStdU16String(); }

template <class W>
W* Named(W* widget, int id) {
  // The object name is the numeric control id, which lets OnInitDialog find a control by its id.
  widget->setObjectName(QString::number(id));
  return widget;
}

// Reads the leading digits and stops at the first other character: "12a" goes 1, then 1 * 10 + 2 =
// 12, then stops. Empty text and "-5" give 0. The number has to fit in an int.
int DecimalOf(const std::u16string& text) {
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
  }
  return value;
}

void LogAnswer(const std::u16string& answer) {
  Log(MaskSecrets(answer));
  Log(u"\n\n");
}

}  // namespace

void SetMainWindowSessionSignature(const std::u16string& signature) {
  if (CDlgStatusBar* main = SdkCallerWindow()) main->SetSessionSignature(signature);
}

int ShowUserBox(HWND owner, const std::u16string& text, UINT type) {
  return CurrentPrompts().MessageBox(owner, text, QCoreApplication::applicationName().toStdU16String(), type);
}

std::u16string LoginLocalUser(CSportUser& user) {
  std::u16string answer;
  if (RequestLogin(user.IsFacebookUser() ? 1 : 0, user.GetEmail(), user.GetPassword(), answer, user.GetFBUid(),
                   user.GetFBAccToken(), user.GetFBATExpiry()) != 0)
    return {};
  LogAnswer(answer);
  CApiResponse login;
  if (!login.Parse(answer)) return {};
  // Any type but "0" goes back before the user or the main window's signature has been touched.
  if (login.error_type != u"0") return login.error_type;
  // The device name field holds the service's user id as text; the main window turns it back into
  // a number for its requests.
  user.SetDeviceName(login.uid.c_str());
  SetMainWindowSessionSignature(login.signature);
  std::u16string info;
  // The nick name is an extra. When this second request fails or its answer is refused, the old
  // name stays and the login still counts.
  if (RequestUserInfo(DecimalOf(login.uid), user.GetPassword(), login.signature, info) == 0) {
    Log(u"Get user data:\n");
    LogAnswer(info);
    CApiResponse reply;
    if (reply.Parse(info) && reply.error_type == u"0") {
      user.SetNickName(reply.name.c_str());
      Log(u"Login => [OK]\n");
    }
  }
  return login.error_type;
}

CDlgCreateNewUser::CDlgCreateNewUser(QWidget* parent) : CExtResizableDialog(parent) {
  auto* grid = new QGridLayout(this);
  auto label = [this](int id) { return Named(new QLabel(this), id); };
  auto box = [this](int id, bool password) {
    auto* edit = Named(new QLineEdit(this), id);
    if (password) edit->setEchoMode(QLineEdit::Password);
    return edit;
  };
  fLoginMode = Named(new QRadioButton(this), kLoginMode);
  fSignUpMode = Named(new QRadioButton(this), kSignUpMode);
  fMale = Named(new QRadioButton(this), kMale);
  fFemale = Named(new QRadioButton(this), kFemale);
  // The six buttons form one group by hand (ClickRadio): Qt's exclusive groups would also uncheck the
  // others when the program checks one.
  for (QRadioButton* radio : {fLoginMode, fSignUpMode, fMale, fFemale}) radio->setAutoExclusive(false);
  fLoginEmail = box(kLoginEmail, false);
  fLoginPassword = box(kLoginPassword, true);
  fName = box(kName, false);
  fEmail = box(kEmail, false);
  fEmailAgain = box(kEmailAgain, false);
  fPassword = box(kPassword, true);
  fPasswordAgain = box(kPasswordAgain, true);
  fYear = Named(new QComboBox(this), kYear);
  fMonth = Named(new QComboBox(this), kMonth);
  fDay = Named(new QComboBox(this), kDay);
  fFacebook = Named(new QPushButton(CDlgFBLogin::Caption(), this), kFacebook);
  fOk = Named(new QPushButton(this), kOk);
  fExit = Named(new QPushButton(this), kExit);

  int row = 0;
  grid->addWidget(fLoginMode, row++, 0, 1, 4);
  // The frame covers four rows from here, so row is not advanced and the login controls that
  // follow share its cells, rows 1 to 4.
  grid->addWidget(Named(new QGroupBox(this), 1001), row, 0, 4, 4);
  grid->addWidget(label(1003), row++, 0, 1, 4);
  grid->addWidget(label(1004), row, 0);
  grid->addWidget(fLoginEmail, row++, 1, 1, 3);
  grid->addWidget(label(1005), row, 0);
  grid->addWidget(fLoginPassword, row++, 1, 1, 3);
  grid->addWidget(label(1006), row, 0);
  grid->addWidget(fFacebook, row++, 1);
  grid->addWidget(fSignUpMode, row++, 0, 1, 4);
  // Eight rows from row 6: five text fields, the birth date, the sex buttons and the row of OK and
  // Exit.
  grid->addWidget(Named(new QGroupBox(this), 1002), row, 0, 8, 4);
  const std::pair<int, QWidget*> signUp[] = {{1008, fName}, {1009, fEmail}, {1016, fEmailAgain},
                                             {1010, fPassword}, {1026, fPasswordAgain}};
  for (const auto& [id, edit] : signUp) {
    grid->addWidget(label(id), row, 0);
    grid->addWidget(edit, row++, 1, 1, 3);
  }
  grid->addWidget(label(1011), row, 0);
  grid->addWidget(fYear, row, 1);
  grid->addWidget(fMonth, row, 2);
  grid->addWidget(fDay, row++, 3);
  grid->addWidget(label(1012), row, 0);
  grid->addWidget(fMale, row, 1);
  grid->addWidget(fFemale, row++, 2);
  grid->addWidget(fOk, row, 2);
  grid->addWidget(fExit, row, 3);

  // ClickRadio goes first because the handlers of the sex buttons test the state it leaves. The
  // clicked signal is not sent for setChecked, so the changes made in there do not start these
  // handlers again.
  connect(fLoginMode, &QRadioButton::clicked, this, [this] { ClickRadio(fLoginMode), OnLoginMode(); });
  connect(fSignUpMode, &QRadioButton::clicked, this, [this] { ClickRadio(fSignUpMode), OnSignUpMode(); });
  connect(fMale, &QRadioButton::clicked, this, [this] { ClickRadio(fMale), OnMale(); });
  connect(fFemale, &QRadioButton::clicked, this, [this] { ClickRadio(fFemale), OnFemale(); });
  connect(fOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(fExit, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(fFacebook, &QPushButton::clicked, this, [this] { OnFacebook(); });
  fOk->setDefault(true);
}

int CDlgCreateNewUser::DoModal() {
  OnInitDialog();
  return CExtResizableDialog::DoModal();
}

BOOL CDlgCreateNewUser::OnInitDialog() {
  setWindowTitle(NewUserUi(183));
  const std::pair<int, UINT> texts[] = {{1024, 192}, {1003, 193}, {1004, 173}, {1005, 186}, {1006, 254},
                                        {1025, 184}, {1008, 172}, {1009, 173}, {1016, 185}, {1010, 186},
                                        {1026, 187}, {1011, 188}, {1012, 189}, {1022, 190}, {1023, 191},
                                        {1, 102},    {2, 271}};
  for (const auto& [id, string] : texts) {
    // An id without a control gives null, both casts then give null too, and the pair is skipped.
    QWidget* control = findChild<QWidget*>(QString::number(id));
    if (auto* button = qobject_cast<QAbstractButton*>(control)) button->setText(NewUserUi(string));
    else if (auto* label = qobject_cast<QLabel*>(control)) label->setText(NewUserUi(string));
  }
  fYear->clear();
  // Entry 0 of each of the three lists is a text, not a number, and OnOKSignUp takes it as "not
  // chosen". It also fixes the arithmetic there: year index 1 is 1911, while month and day indexes
  // equal their values.
  fYear->addItem(NewUserUi(180));
  for (int year = 1911; year <= 2010; ++year) fYear->addItem(QString::number(year));
  fMonth->clear();
  fMonth->addItem(NewUserUi(181));
  for (int month = 1; month <= 12; ++month) fMonth->addItem(QString::number(month));
  fDay->clear();
  fDay->addItem(NewUserUi(182));
  for (int day = 1; day <= 31; ++day) fDay->addItem(QString::number(day));
  for (QComboBox* list : {fYear, fMonth, fDay}) list->setCurrentIndex(0);
  fMale->setChecked(true);
  fFemale->setChecked(false);
  fLoginMode->setChecked(true);
  fSignUpMode->setChecked(false);
  // setChecked alone does not call OnLoginMode, so the fields are switched here to match the
  // checked mode.
  ApplyMode(true);
  return TRUE;
}

void CDlgCreateNewUser::ClickRadio(QRadioButton* clicked) {
  for (QRadioButton* radio : {fLoginMode, fSignUpMode, fMale, fFemale}) {
    // A disabled button keeps its state. On the first change from login to sign-up the sex buttons
    // are still disabled, so the Male check set at the start survives the click.
    if (radio != clicked && radio->isEnabled()) radio->setChecked(false);
  }
  // With auto-exclusion off a click on a checked radio button turns it off, so the clicked one is
  // checked again here.
  clicked->setChecked(true);
}

void CDlgCreateNewUser::ApplyMode(bool login) {
  fLoginEmail->setEnabled(login);
  fLoginPassword->setEnabled(login);
  // The two mode buttons and the Facebook button are left out of both groups, so the user can
  // change roads in either mode.
  for (QWidget* control : std::initializer_list<QWidget*>{fName, fEmail, fEmailAgain, fPassword, fPasswordAgain,
                                                          fYear, fMonth, fDay, fMale, fFemale})
    control->setEnabled(!login);
}

void CDlgCreateNewUser::OnLoginMode() { ApplyMode(true); }
void CDlgCreateNewUser::OnSignUpMode() { ApplyMode(false); }

void CDlgCreateNewUser::OnMale() {
  // ClickRadio has just unchecked the sign-up mode along with the others. Without this line OnOK
  // would find neither mode checked and close the dialog with OK, signing nobody up.
  if (fMale->isChecked()) fSignUpMode->setChecked(true);
}

void CDlgCreateNewUser::OnFemale() {
  if (fFemale->isChecked()) fSignUpMode->setChecked(true);
}

void CDlgCreateNewUser::OnOK() {
  // A request blocks this thread; OK stays off meanwhile so that no second login starts.
  if (!fOk->isEnabled()) return;
  fOk->setEnabled(false);
  if (fLoginMode->isChecked()) OnOKLogin();
  else if (fSignUpMode->isChecked()) OnOKSignUp();
  else EndDialog(IDOK);
  // A refused form or a rejected login leaves the dialog open, so OK has to work again.
  fOk->setEnabled(true);
}

void CDlgCreateNewUser::OnOKLogin() {
  const std::u16string email = BoxText(fLoginEmail);
  const std::u16string password = BoxText(fLoginPassword);
  if (email.empty() || password.empty()) {
    Log(u"Email or password information is empty.\n");
    return;
  }
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();
  // Noted before the new user is added, for the roads below that put it back.
  CSportUser* previous = manager->GetActiveUser();
  profiles->profileAddNewUser(u"", email);
  Log(u"Email = " + email + u"\n");
  // The new user is fetched as the last one added, so nothing may add another user between the two
  // calls.
  CSportUser* user = profiles->GetLastAddedUser();
  if (user == nullptr) {
    Log(u"user = NULL");
    return;
  }
  // LoginLocalUser sends the password stored in the user, so it has to be there before the call.
  user->SetPassword(password.c_str());
  CWaitCursor wait;
  const std::u16string errorType = LoginLocalUser(*user);
  if (errorType == u"6" || errorType == u"8") {
    ShowUserBox(GetSafeHwnd(), LoadUiString(256));
    Log(errorType == u"6" ? u"Email is wrong...\n" : u"Password is wrong...\n");
    // Exactly the user made here goes; an older user of the same e-mail stays.
    profiles->profileRemoveUser(user);
    manager->SetActiveUser(previous);
    return;
  }
  // Called from the change-user dialog, the old user stays active and no event is fired, as that
  // dialog activates a user on its own Confirm. Otherwise the new user becomes active and event
  // 345 makes the main window rewrite its welcome line.
  if (fCalledByUserDialog) {
    Log(u"Call by DlgUserInfo.\n");
    manager->SetActiveUser(previous);
  } else {
    Log(u"Start auto-login....\n");
    manager->SetActiveUser(user);
    CEventHub::GetInstance().Fire(-1, kNewUserLoggedInEvent, nullptr);
  }
  EndDialog(IDOK);
}

void CDlgCreateNewUser::OnOKSignUp() {
  const std::u16string name = BoxText(fName);
  const std::u16string email = BoxText(fEmail);
  const std::u16string password = BoxText(fPassword);
  for (const QLineEdit* edit : {fName, fEmail, fEmailAgain, fPassword, fPasswordAgain}) {
    // An empty field ends the attempt without a message. This and the checks below run before the
    // local user is added, so a refused form leaves no user behind.
    if (edit->text().isEmpty()) return;
  }
  for (const QComboBox* list : {fYear, fMonth, fDay}) {
    // Covers -1, no selection, as well as the text entry 0.
    if (list->currentIndex() <= 0) return;
  }
  // Both mismatch checks clear the two passwords and keep the other fields, so the user corrects
  // the form instead of filling it in again.
  if (email != BoxText(fEmailAgain)) {
    fPassword->clear();
    fPasswordAgain->clear();
    ShowUserBox(GetSafeHwnd(), u"Please check your email address.");
    return;
  }
  if (password != BoxText(fPasswordAgain)) {
    fPassword->clear();
    fPasswordAgain->clear();
    ShowUserBox(GetSafeHwnd(), u"Please check your password.");
    return;
  }
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();
  CSportUser* previous = manager->GetActiveUser();
  profiles->profileAddNewUser(u"", email);
  CSportUser* user = profiles->GetLastAddedUser();
  if (user == nullptr) {
    Log(u"user = NULL");
    return;
  }
  // Index 1 stands for 1911, so index 80 gives 1910 + 80 = 1990.
  const int year = 1910 + fYear->currentIndex();
  const int month = fMonth->currentIndex();
  const int day = fDay->currentIndex();
  user->SetNickName(name.c_str());
  user->SetPassword(password.c_str());
  user->SetBirthDate(DateStru(year, month, day));
  if (fFemale->isChecked()) user->SetFemale(true);
  else if (fMale->isChecked()) user->SetFemale(false);

  Log(u"Singup...\n");
  CWaitCursor wait;
  std::u16string signature, answer;
  const int uid =
      CWebService().SignUp(email, password, name, fFemale->isChecked() ? 1 : 0, year, month, day, signature, answer);
  LogAnswer(answer);
  // A positive id means that the account exists. It is stored in the user just as LoginLocalUser
  // does it.
  if (uid > 0) {
    user->SetDeviceName(utFormat(u"%d", uid).c_str());
    SetMainWindowSessionSignature(signature);
    Log(u"Singup => [OK]\n");
    EndDialog(IDOK);
    return;
  }
  Log(u"Singup => fail...\n");
  // A user without an account would shadow the account of a later sign-up or login of that e-mail.
  profiles->profileRemoveUser(user);
  manager->SetActiveUser(previous);
  ShowUserBox(GetSafeHwnd(), LoadUiString(268));
}

void CDlgCreateNewUser::OnFacebook() {
  CDlgFBLogin facebook;
  // The Facebook dialog carries out its login itself; its OK closes this dialog too, and a Cancel
  // there leaves this one open.
  if (facebook.DoModal() == IDOK) EndDialog(IDOK);
}

void CDlgCreateNewUser::OnCancel() { PostQuitMessage(0); }
