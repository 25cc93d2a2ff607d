// The login and sign-up dialog: each answer of the service, the sign-up's checks and fields, the radio
// group, and Escape quitting every modal run.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/prod/win32/running/service/HttpMethod.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/DlgUserInfo.h"
#include "platform/messages.h"
#include "tests/app/login/login_fixture.h"

// Chromium's own allocations trip these checks in the browser tests of this program.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace vztest {
namespace {

// These paths are the keys used with the fake service: a fault is set on kLogin, and the requests
// of a sign-up are looked up by kSignUp.
constexpr char kLogin[] = "/api/v1/login.php";
constexpr char kSignUp[] = "/api/v1/signup.php";

// Finds a control by its number, which the dialog gives its widgets as their object name. A
// missing control, or one of another class, comes back as null, but the failure naming the id is
// recorded first.
template <class W>
W* Control(QWidget& dialog, int id) {
  W* control = dialog.findChild<W*>(QString::number(id));
  EXPECT_NE(control, nullptr) << id;
  return control;
}

// A dialog opened as its opener does, without its modal loop; `ended` records how it ended.
struct OpenDialog {
  CDlgCreateNewUser dialog;
  // Stays 0 until the dialog emits finished; the tests read 0 as still open and IDOK as accepted.
  int ended = 0;
  explicit OpenDialog(bool calledByUserDialog = false) {
    if (calledByUserDialog) dialog.SetCalledByUserDialog();
    dialog.OnInitDialog();
    QObject::connect(&dialog, &QDialog::finished, [this](int result) { ended = result; });
  }
  void Type(int id, const QString& text) { Control<QLineEdit>(dialog, id)->setText(text); }
  void Click(int id) { Control<QAbstractButton>(dialog, id)->click(); }
  bool Checked(int id) { return Control<QRadioButton>(dialog, id)->isChecked(); }
  // The click runs its handler before it returns, and the tests look at the users and the log
  // straight afterwards, so the whole exchange with the service has to end within this call.
  void Login(const QString& email, const QString& password) {
    Type(CDlgCreateNewUser::kLoginEmail, email);
    Type(CDlgCreateNewUser::kLoginPassword, password);
    Click(CDlgCreateNewUser::kOk);
  }
};

using LoginDialog = LoginTest;

// Each case adds an older, active user, logs in through a dialog of its own and compares what
// changed. The list grows from case to case: the accepted login goes from one user to two, then
// the unknown e-mail starts with three and ends with three. That is why the counts are taken
// relative to `before`.
TEST_F(LoginDialog, EachAnswerOfTheServiceDecidesTheUserAndTheDialog) {
  // The answer comes after 4000 ms while this case waits 1500 ms in total, so the login ends by
  // its time-out.
  vzfake::Fault slow;
  slow.kind = vzfake::Fault::Delay;
  slow.delay = std::chrono::milliseconds(4000);
  vzfake::Fault answer13;
  answer13.kind = vzfake::Fault::Body;
  // The answer carries a signature although it reports an error, so the check that the log never
  // shows "sig-ann" covers this path too.
  answer13.body = R"({"error_type":"13","error_string":"busy","signature":"sig-ann"})";
  vzfake::Fault status500;
  status500.kind = vzfake::Fault::Status500;
  struct Case {
    const char* name;
    std::u16string email, password;
    vzfake::Fault fault;
    bool portClosed, calledByUserDialog;
    const char* logLine;       // written for this case
    bool kept;                 // the new user stays (the dialog ends with OK)
  };
  // Only the two answers about wrong credentials take the new user away again. An answer of
  // another type, a server error, a time-out and a refused connection all keep the user and end
  // the dialog with OK.
  const Case cases[] = {
      {"accepted", u"ann@example.org", u"secret1", {}, false, false, "Login => [OK]\n", true},
      {"unknown e-mail", u"nobody@example.org", u"secret1", {}, false, false, "Email is wrong...\n", false},
      // An older user of the same e-mail is the active one: it must survive the removal.
      {"wrong password", u"ann@example.org", u"wrong", {}, false, false, "Password is wrong...\n", false},
      {"other error type", u"ann@example.org", u"secret1", answer13, false, false, "Start auto-login....\n", true},
      {"server error", u"ann@example.org", u"secret1", status500, false, false, "Start auto-login....\n", true},
      {"slower than the time-out", u"ann@example.org", u"secret1", slow, false, false, "Start auto-login....\n", true},
      {"port closed", u"ann@example.org", u"secret1", {}, true, false, "Start auto-login....\n", true},
      {"called by the user dialogs", u"ann@example.org", u"secret1", {}, false, true, "Call by DlgUserInfo.\n", true},
  };
  // Only the slow answer's wait runs out, well before the answer; the others' waits outlast a loaded
  // machine's pause of the service's thread.
  const HttpTimeouts patient = GetHttpTimeouts();
  HttpTimeouts quick = patient;
  quick.total = std::chrono::milliseconds(1500);
  const std::u16string service = GetWebBase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetHttpTimeouts(c.fault.kind == vzfake::Fault::Delay ? quick : patient);
    fake_.ClearFaults();
    if (c.fault.kind != vzfake::Fault::None) fake_.SetFault(kLogin, c.fault);
    // Set anew for every case, so that the one after the closed port reaches the service again.
    SetWebBase(c.portClosed ? u"http://127.0.0.1:1" : service);
    // Added before the login, so a kept new user is the last in the list and this one is the last
    // when the new user was removed. A removal that searched by e-mail could take this user or one
    // left by an earlier case.
    CSportUser* previous = AddUser(u"ann@example.org", u"older", true);
    events_.clear();
    prompts_.asked.clear();
    main_->SetSessionSignature(u"");
    const size_t before = Users().size();
    // The log only grows, so its earlier text is cut off below; otherwise a line written by a
    // previous case could satisfy the search.
    const std::string logBefore = DebugLog();

    OpenDialog open(c.calledByUserDialog);
    open.Login(QString::fromStdU16String(c.email), QString::fromStdU16String(c.password));

    const std::string log = DebugLog().substr(logBefore.size());
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    EXPECT_EQ(log.find("secret1"), std::string::npos);
    EXPECT_EQ(log.find("sig-ann"), std::string::npos);
    const std::vector<CSportUser*> users = Users();
    // Stops the test on a wrong count, because the checks below take the last user for the new one
    // or the older one.
    ASSERT_EQ(users.size(), before + (c.kept ? 1 : 0));
    if (!c.kept) {
      EXPECT_EQ(open.ended, 0) << "the dialog stays open";
      EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Email or password is wrong..."});
      EXPECT_EQ(Active(), previous);
      EXPECT_EQ(users.back(), previous) << "the older user of the e-mail survives";
      EXPECT_TRUE(events_.empty());
      continue;
    }
    EXPECT_EQ(open.ended, IDOK);
    EXPECT_TRUE(Boxes().empty());
    CSportUser* fresh = users.back();
    EXPECT_EQ(fresh->GetEmail(), c.email);
    EXPECT_EQ(fresh->GetPassword(), c.password);
    // For the user dialogs the login only adds a user: the active one stays and event 345 is not
    // fired.
    if (c.calledByUserDialog) {
      EXPECT_EQ(Active(), previous);
      EXPECT_TRUE(events_.empty());
    } else {
      EXPECT_EQ(Active(), fresh);
      EXPECT_EQ(events_, std::vector<int>{345});
    }
    // The std::string makes this a comparison of contents, not of two pointers. In these two cases
    // the service accepted the account, so its number, name and signature must have reached the
    // user and the main dialog; in the other kept cases the device name stays empty.
    if (c.logLine == std::string("Login => [OK]\n") || c.calledByUserDialog) {
      EXPECT_EQ(fresh->GetDeviceName(), u"57");
      EXPECT_EQ(fresh->GetNickName(), u"Ann");
      EXPECT_EQ(main_->GetSessionSignature(), u"sig-ann");
    } else {
      EXPECT_EQ(fresh->GetDeviceName(), u"");
    }
  }
  SetWebBase(service);
  fake_.ClearFaults();
}

// Only the e-mail is empty here. The filled password is not enough: the login is turned down
// before a user is added or a request is sent.
TEST_F(LoginDialog, EmptyLoginBoxesAndNoModeChangeNothing) {
  OpenDialog open;
  open.Login(QString(), QStringLiteral("secret1"));
  EXPECT_EQ(open.ended, 0);
  EXPECT_TRUE(Users().empty());
  EXPECT_NE(DebugLog().find("Email or password information is empty.\n"), std::string::npos);
  EXPECT_TRUE(fake_.Requests().empty());
}

// Choosing a gender must not clear the mode, and changing the mode must not clear the gender: each
// pair excludes only its own partner. The mode also decides which controls are enabled.
TEST_F(LoginDialog, RadioButtonsShareOneGroup) {
  OpenDialog open;
  EXPECT_TRUE(open.Checked(CDlgCreateNewUser::kLoginMode));
  EXPECT_TRUE(open.Checked(CDlgCreateNewUser::kMale));
  EXPECT_FALSE(Control<QWidget>(open.dialog, CDlgCreateNewUser::kFemale)->isEnabled());
  EXPECT_TRUE(Control<QWidget>(open.dialog, CDlgCreateNewUser::kLoginEmail)->isEnabled());
  open.Click(CDlgCreateNewUser::kSignUpMode);
  EXPECT_FALSE(open.Checked(CDlgCreateNewUser::kLoginMode));
  EXPECT_TRUE(open.Checked(CDlgCreateNewUser::kMale)) << "disabled while Login was on";
  EXPECT_FALSE(Control<QWidget>(open.dialog, CDlgCreateNewUser::kLoginEmail)->isEnabled());
  open.Click(CDlgCreateNewUser::kFemale);
  EXPECT_TRUE(open.Checked(CDlgCreateNewUser::kSignUpMode));
  EXPECT_TRUE(open.Checked(CDlgCreateNewUser::kFemale));
  EXPECT_FALSE(open.Checked(CDlgCreateNewUser::kMale));
  EXPECT_FALSE(open.Checked(CDlgCreateNewUser::kLoginMode));
  auto* year = Control<QComboBox>(open.dialog, CDlgCreateNewUser::kYear);
  // The entry "Year" and 100 years make 101. Index 100 is 2010, so index 1 is 1911, the year that
  // the sign-up below expects. The days likewise have 31 entries after the first one.
  EXPECT_EQ(year->count(), 101);
  EXPECT_EQ(year->itemText(0), QStringLiteral("Year"));
  EXPECT_EQ(year->itemText(100), QStringLiteral("2010"));
  EXPECT_EQ(Control<QComboBox>(open.dialog, CDlgCreateNewUser::kDay)->count(), 32);
}

// The repeated e-mail and password copy their originals on construction, which needs the originals
// declared first. A test that later changes one of the two gets a mismatch.
struct SignUpForm {
  QString name = QStringLiteral("Bea"), email = QStringLiteral("bea@example.org"), emailAgain = email;
  QString password = QStringLiteral("pw-bea"), passwordAgain = password;
  // Indexes into the combo boxes, not values: year 1 stands for 1911, while month 2 and day 30 are
  // sent as "2" and "30". This 30 February passes the dialog's checks, so the day is not compared
  // with the month.
  int year = 1, month = 2, day = 30;
  bool female = true;
};

void FillSignUp(OpenDialog& open, const SignUpForm& form) {
  // Has to come first: the gender buttons are disabled in login mode, and click() on a disabled
  // button does nothing.
  open.Click(CDlgCreateNewUser::kSignUpMode);
  open.Type(CDlgCreateNewUser::kName, form.name);
  open.Type(CDlgCreateNewUser::kEmail, form.email);
  open.Type(CDlgCreateNewUser::kEmailAgain, form.emailAgain);
  open.Type(CDlgCreateNewUser::kPassword, form.password);
  open.Type(CDlgCreateNewUser::kPasswordAgain, form.passwordAgain);
  Control<QComboBox>(open.dialog, CDlgCreateNewUser::kYear)->setCurrentIndex(form.year);
  Control<QComboBox>(open.dialog, CDlgCreateNewUser::kMonth)->setCurrentIndex(form.month);
  Control<QComboBox>(open.dialog, CDlgCreateNewUser::kDay)->setCurrentIndex(form.day);
  // A form with `female` false clicks nothing, so it relies on the dialog's initial choice of
  // male.
  if (form.female) open.Click(CDlgCreateNewUser::kFemale);
}

TEST_F(LoginDialog, SignUpChecksItsBoxesBeforeAnyRequest) {
  // TearDown searches the files of the home for every entry, so the new password is covered as
  // well.
  secrets_.push_back("pw-bea");
  struct Case {
    const char* name;
    SignUpForm form;
    std::vector<std::u16string> boxes;
  };
  SignUpForm caseOnly, passwords, noDay, noName;
  // Differs from the first e-mail only in the capital B, which shows that the comparison respects
  // case; the passwords below differ in their last letter for the same reason.
  caseOnly.emailAgain = QStringLiteral("Bea@example.org");
  passwords.passwordAgain = QStringLiteral("pw-beA");
  // Index 0 is the entry that stands for no choice.
  noDay.day = 0;
  noName.name.clear();
  const Case cases[] = {
      {"e-mails differ in case", caseOnly, {u"Please check your email address."}},
      {"passwords differ", passwords, {u"Please check your password."}},
      {"no day chosen", noDay, {}},
      {"empty name", noName, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.asked.clear();
    OpenDialog open;
    FillSignUp(open, c.form);
    open.Click(CDlgCreateNewUser::kOk);
    EXPECT_EQ(open.ended, 0);
    EXPECT_EQ(Boxes(), c.boxes);
    // A mismatch is reported in a box and empties both password boxes. A missing day or name keeps
    // the dialog open without any box.
    if (!c.boxes.empty()) {
      EXPECT_TRUE(Control<QLineEdit>(open.dialog, CDlgCreateNewUser::kPassword)->text().isEmpty());
      EXPECT_TRUE(Control<QLineEdit>(open.dialog, CDlgCreateNewUser::kPasswordAgain)->text().isEmpty());
    }
  }
  EXPECT_TRUE(Users().empty());
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(LoginDialog, SignUpSendsTheChosenItemsAndAFailureLeavesNoUser) {
  secrets_.push_back("pw-bea");
  CSportUser* previous = AddUser(u"ann@example.org", u"secret1", true);
  {
    OpenDialog open;
    FillSignUp(open, SignUpForm{});
    open.Click(CDlgCreateNewUser::kOk);
    EXPECT_EQ(open.ended, IDOK);
  }
  const auto sent = fake_.RequestsTo(kSignUp);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Part("birth_year")->value, "1911");
  EXPECT_EQ(sent[0].Part("birth_month")->value, "2");
  EXPECT_EQ(sent[0].Part("birth_day")->value, "30");
  EXPECT_EQ(sent[0].Part("gender_id")->value, "1");
  ASSERT_EQ(Users().size(), 2u);
  CSportUser* bea = Users().back();
  EXPECT_EQ(Active(), bea);
  EXPECT_EQ(bea->GetDeviceName(), u"500");
  EXPECT_EQ(bea->GetNickName(), u"Bea");
  EXPECT_TRUE(bea->IsFemale());
  EXPECT_EQ(bea->GetBirthDate().year, 1911);
  EXPECT_EQ(bea->GetBirthDate().day, 30);
  EXPECT_EQ(main_->GetSessionSignature(), u"sig-500");
  // A sign-up makes its user active without firing 345 or 348, unlike a login from this dialog.
  EXPECT_TRUE(events_.empty());

  // The account exists now: each further sign-up fails, keeps the dialog open and adds no user.
  CSportProjMgr::GetInstance()->SetActiveUser(previous);
  // Both attempts use the same dialog, which shows that it still works after a failure. The form
  // is filled again each time, and each attempt must add exactly one box.
  OpenDialog again;
  for (int attempt = 0; attempt < 2; ++attempt) {
    FillSignUp(again, SignUpForm{});
    again.Click(CDlgCreateNewUser::kOk);
  }
  EXPECT_EQ(again.ended, 0);
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Singup fail...", u"Singup fail..."}));
  EXPECT_EQ(Users().size(), 2u);
  EXPECT_EQ(Active(), previous);
  EXPECT_NE(DebugLog().find("Singup => fail...\n"), std::string::npos);
}

TEST_F(LoginDialog, EscapeFromAddUserEndsEveryModalRun) {
  CDlgUserInfo info;
  int escapes = 0;
  // Qt never re-enters a timer's handler, so the nested run gets a timer of its own.
  QTimer::singleShot(0, [&] { Control<QPushButton>(info, CDlgUserInfo::kAddUser)->click(); });
  QTimer escaper;
  QObject::connect(&escaper, &QTimer::timeout, [&] {
    // The user info dialog is the active modal widget at first, so the ticks pass without effect
    // until the login dialog opens on top of it.
    auto* login = dynamic_cast<CDlgCreateNewUser*>(QApplication::activeModalWidget());
    // Later ticks must not reject anything again: the count has to be exactly one, and the second
    // user info dialog has to return by itself.
    if (login == nullptr || escapes > 0) return;
    ++escapes;
    QMetaObject::invokeMethod(login, "reject");  // what Escape does
  });
  escaper.start(10);
  EXPECT_EQ(info.DoModal(), -1);
  EXPECT_EQ(escapes, 1);
  EXPECT_GE(GetPostedQuitCount(), 1);
  // Nothing closes this dialog from outside, since the escaper has done its one turn; a run that
  // ignored the quit would hang here.
  CDlgUserInfo later;
  EXPECT_EQ(later.DoModal(), -1) << "returns at once once the program quits";
}

}  // namespace
}  // namespace vztest
