// The change-user and user info dialogs: which user ends active, which event fires, and that a removal
// takes exactly the user meant even when another user has the same e-mail.
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QPushButton>

#include "app/prod/win32/running/shell/DlgChangeUser.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/DlgUserInfo.h"
#include "tests/app/login/login_fixture.h"
#include "tests/support/modal_closer.h"

namespace vztest {

// Adds a second account beside ann's. The two differ in number and signature, so the checks can
// tell whose login was taken: "57" and "sig-ann", or "58" and "sig-bob".
class UserDialogs : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    vzfake::Account bob;
    bob.email = "bob@example.org";
    bob.passwordAnsi = "secret2";
    bob.uid = 58;
    bob.name = "Bob Lee";
    bob.signature = "sig-bob";
    fake_.AddAccount(bob);
    // Registered here so that the base's TearDown also searches the home for bob's password and
    // signature.
    secrets_.insert(secrets_.end(), {"secret2", "sig-bob"});
  }

  // Compares pointers, not e-mails, so it can tell apart two users with the same address. A user
  // who is not listed gives -1, the value the grid also reports when no row is current.
  static int RowOf(const QTableWidget* grid, const CSportUser* user) {
    for (int row = 0; row < grid->rowCount(); ++row)
      if (UserOfRow(grid, row) == user) return row;
    return -1;
  }
  void Click(QWidget& dialog, int id) { dialog.findChild<QPushButton*>(QString::number(id))->click(); }
};

namespace {

// With nobody to choose, Confirm and Escape each put up a box with its own text, `ended` keeps its
// 0, and no request goes out.
TEST_F(UserDialogs, ChangeUserWithoutUsersAsksForOne) {
  CDlgChangeUser dialog;
  dialog.OnInitDialog();
  int ended = 0;
  QObject::connect(&dialog, &QDialog::finished, [&](int result) { ended = result; });
  Click(dialog, CDlgChangeUser::kConfirm);
  QMetaObject::invokeMethod(&dialog, "reject");
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Please select a user.", u"Please select a user to login."}));
  EXPECT_TRUE(fake_.Requests().empty());
}

// The event depends on who was active when the dialog opened: the same user fires none, a
// different one fires 348, and a first active user fires 345.
TEST_F(UserDialogs, ConfirmFiresTheEventOfTheChange) {
  CSportUser* ann = AddUser(u"ann@example.org", u"secret1", false);
  CSportUser* bob = AddUser(u"bob@example.org", u"secret2", false);
  // The stored name is percent-encoded; the grid must show it decoded, as "Bob Lee".
  bob->SetNickName(u"Bob%20Lee");
  struct Case {
    const char* name;
    CSportUser* activeBefore;
    CSportUser* chosen;
    std::vector<int> events;
  };
  const Case cases[] = {
      {"the active user again", ann, ann, {}},
      {"another user", ann, bob, {348}},
      {"no user was active", nullptr, bob, {345}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSportProjMgr::GetInstance()->SetActiveUser(c.activeBefore);
    // Cleared after the active user is set, so that only events from the dialog itself are
    // counted.
    events_.clear();
    CDlgChangeUser dialog;
    dialog.OnInitDialog();
    // The dialog opens on the active user's row. With no active user both sides are -1.
    EXPECT_EQ(dialog.Grid()->currentRow(), RowOf(dialog.Grid(), c.activeBefore));
    EXPECT_EQ(dialog.Grid()->item(RowOf(dialog.Grid(), bob), 0)->text(), QStringLiteral("Bob Lee"));
    // Focus wanders before the choice: only Confirm decides whether the user stays the same.
    dialog.Grid()->setCurrentCell(RowOf(dialog.Grid(), c.chosen == ann ? bob : ann), 0);
    dialog.Grid()->setCurrentCell(RowOf(dialog.Grid(), c.chosen), 0);
    int ended = 0;
    QObject::connect(&dialog, &QDialog::finished, [&](int result) { ended = result; });
    Click(dialog, CDlgChangeUser::kConfirm);
    EXPECT_EQ(ended, IDOK);
    EXPECT_EQ(Active(), c.chosen);
    EXPECT_EQ(events_, c.events);
    // Confirm logs in even when the active user is chosen again: ann starts without a device name
    // and gets "57" from the service.
    EXPECT_EQ(c.chosen->GetDeviceName(), c.chosen == ann ? u"57" : u"58");
    EXPECT_EQ(main_->GetSessionSignature(), c.chosen == ann ? u"sig-ann" : u"sig-bob");
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(UserDialogs, ExpiredFacebookTokenRemovesThatUserAndAsksForALogin) {
  secrets_.insert(secrets_.end(), {"fb-tok-1"});
  // Shares the e-mail with the Facebook user and comes first in the list, so a removal by e-mail
  // would take this one.
  CSportUser* older = AddUser(u"fb@example.org", u"other", false);
  // The password is the Facebook uid followed by the token, "fb-uid-1" and "fb-tok-1", the same
  // two values that are set separately below.
  CSportUser* facebook = AddUser(u"fb@example.org", u"fb-uid-1fb-tok-1", true);
  facebook->SetFacebookUser();
  facebook->SetFBUid(u"fb-uid-1");
  facebook->SetFBAccessToken(u"fb-tok-1");
  vzfake::Fault expired;
  expired.kind = vzfake::Fault::Body;
  expired.body = R"({"error_type":"37","error_string":"token expired"})";
  fake_.SetFault("/api/v1/FBlogin.php", expired);

  // Must exist before Confirm is clicked: the click does not return while the login dialog runs
  // modally, and this object ends that run with IDCANCEL.
  vztest::ModalCloser<CDlgCreateNewUser> loginCloser(IDCANCEL);
  CDlgChangeUser dialog;
  dialog.OnInitDialog();
  int ended = 0;
  QObject::connect(&dialog, &QDialog::finished, [&](int result) { ended = result; });
  Click(dialog, CDlgChangeUser::kConfirm);
  EXPECT_EQ(loginCloser.Shown(), 1);
  // The change-user dialog ends with OK although the login it asked for was cancelled.
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(Users(), std::vector<CSportUser*>{older}) << "the user of that e-mail listed first stays";
  EXPECT_NE(DebugLog().find("\nFb expire!! Do Fb re-login!!\n"), std::string::npos);
  // The expired token is tried once and not sent again.
  EXPECT_EQ(fake_.RequestsTo("/api/v1/FBlogin.php").size(), 1u);
}

// The rows are ann, her twin and bob. The twin in row 1 equals ann in e-mail and password, so only
// a removal of the very object behind the row leaves ann and bob.
TEST_F(UserDialogs, UserInfoDeletesExactlyTheFocusedUser) {
  CSportUser* ann = AddUser(u"ann@example.org", u"secret1", true);
  AddUser(u"ann@example.org", u"secret1", false);  // its twin, the one deleted
  CSportUser* bob = AddUser(u"bob@example.org", u"secret2", false);
  CDlgUserInfo dialog;
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.Grid()->rowCount(), 3);
  EXPECT_EQ(dialog.Grid()->currentRow(), -1);
  EXPECT_EQ(dialog.Grid()->item(2, 1)->text(), QStringLiteral("bob@example.org"));

  Click(dialog, CDlgUserInfo::kDeleteUser);
  EXPECT_TRUE(prompts_.asked.empty()) << "no row focused: no question";
  dialog.Grid()->setCurrentCell(1, 0);
  // The answers are used in order: the first click gets No and leaves three users, the second gets
  // Yes and leaves two.
  prompts_.answers = {IDNO, IDYES};
  Click(dialog, CDlgUserInfo::kDeleteUser);
  EXPECT_EQ(Users().size(), 3u);
  Click(dialog, CDlgUserInfo::kDeleteUser);
  EXPECT_EQ(Users(), (std::vector<CSportUser*>{ann, bob}));
  EXPECT_EQ(Active(), ann);
  EXPECT_EQ(dialog.Grid()->rowCount(), 2);
  // The delete left no row focused, so this click asks nothing and the number of questions stays
  // at two.
  Click(dialog, CDlgUserInfo::kDeleteUser);
  EXPECT_EQ(prompts_.asked.size(), 2u) << "after a delete nothing is selected";
  ASSERT_EQ(prompts_.asked.size(), 2u);
  EXPECT_EQ(prompts_.asked[0].text, u"Are you sure to delete the user?");
}

TEST_F(UserDialogs, AddUserByLoginListsTheUserAndKeepsTheActiveOne) {
  CSportUser* bob = AddUser(u"bob@example.org", u"secret2", true);
  QTimer filler;
  // The click on Add User blocks in the login dialog's modal run, so a timer has to fill it in.
  // Ticks before that dialog is on top do nothing.
  QObject::connect(&filler, &QTimer::timeout, [&] {
    auto* login = dynamic_cast<CDlgCreateNewUser*>(QApplication::activeModalWidget());
    if (login == nullptr) return;
    login->findChild<QLineEdit*>(QString::number(CDlgCreateNewUser::kLoginEmail))->setText(QStringLiteral("ann@example.org"));
    login->findChild<QLineEdit*>(QString::number(CDlgCreateNewUser::kLoginPassword))->setText(QStringLiteral("secret1"));
    login->OnOK();
  });
  filler.start(10);
  CDlgUserInfo dialog;
  dialog.OnInitDialog();
  Click(dialog, CDlgUserInfo::kAddUser);
  ASSERT_EQ(dialog.Grid()->rowCount(), 2);
  // The name comes from the service's answer; the test itself typed only an e-mail and a password.
  EXPECT_EQ(dialog.Grid()->item(1, 0)->text(), QStringLiteral("Ann"));
  // A user added from this dialog is listed but not made active, hence no event either.
  EXPECT_EQ(Active(), bob);
  EXPECT_TRUE(events_.empty());
}

// As the user first sees them: the Facebook choice is a framed, labelled button, and the user list
// opens with its longest e-mail whole and no column cut.
TEST_F(UserDialogs, DialogsShowTheirChoicesWholeAtTheDefaultSize) {
  CDlgCreateNewUser login;
  login.OnInitDialog();
  auto* facebook = login.findChild<QPushButton*>(QString::number(CDlgCreateNewUser::kFacebook));
  ASSERT_NE(facebook, nullptr);
  EXPECT_EQ(facebook->text(), QStringLiteral("Facebook"));
  EXPECT_FALSE(facebook->isFlat());

  AddUser(u"bob@example.org", u"secret2", false);
  // Longer than the e-mail column's usual extent; the longer one widens the dialog further.
  for (const QString& longest : {QStringLiteral("ann.lee.marathon.training.group@example.org"),
                                QStringLiteral("ann.lee.marathon.training.group.of.the.lakeside.runners@example.org")}) {
    SCOPED_TRACE(longest.toStdString());
    // The users add up: the second round lists bob and both long addresses, with the longest one
    // active.
    AddUser(longest.toStdU16String(), u"secret1", true);
    CDlgUserInfo info;
    info.OnInitDialog();
    info.show();
    // Lets the pending show and layout events run first, since the widths below count only once
    // the dialog has its real size.
    QCoreApplication::processEvents();
    const QTableWidget* grid = info.findChild<QTableWidget*>(QString::number(CDlgUserInfo::kUsers));
    ASSERT_NE(grid, nullptr);
    EXPECT_GE(grid->columnWidth(1), grid->fontMetrics().horizontalAdvance(longest));
    // The header's length is the sum of the column widths; when it fits the viewport, no column is
    // cut and no scroll bar is needed.
    EXPECT_GE(grid->viewport()->width(), grid->horizontalHeader()->length());
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(info.screen()->availableGeometry().contains(info.frameGeometry())) << "the dialog stays on the screen";
  }
}

}  // namespace
}  // namespace vztest
