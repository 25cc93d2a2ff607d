// The Facebook login dialog with its browser on a real page of the fake service: the page reports back
// by navigating to cmd: addresses, as the service's page does.
#include <QPushButton>

#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/DlgFBLogin.h"
#include "app/prod/win32/running/service/WebPage.h"
#include "tests/app/login/login_fixture.h"

namespace vztest {
namespace {

constexpr char kFbPage[] = "/api/fb_v1/pc_fb_login.php";
constexpr char kSuccess[] =
    R"(cmd:FBLoginSuccess:["57","sig-fb","Ann%20Lee","fb-77","tok-XYZ","2030-01-01","fb@example.org"])";

std::string PageNavigatingTo(const std::string& url) {
  return "<!DOCTYPE html><html><body><script>location.href = '" + url + "';</script></body></html>";
}

class FacebookLogin : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    secrets_.insert(secrets_.end(), {"sig-fb", "tok-XYZ"});
  }
  void ServePage(vzfake::FakeService& service, const std::string& html) {
    vzfake::Fault page;
    page.kind = vzfake::Fault::Body;
    page.body = html;
    service.SetFault(kFbPage, page);
  }
  // Lets the page in the browser navigate to `url` and waits until the browser has judged it.
  void PageGoesTo(CFBLogin& browser, const std::string& url) {
    const size_t seen = CountOf(DebugLog(), "No function is for us.\n");
    browser.page()->runJavaScript(QString::fromStdString("location.href = '" + url + "';"));
    ASSERT_TRUE(WaitFor([&] { return CountOf(DebugLog(), "No function is for us.\n") > seen; })) << url;
  }
};

TEST_F(FacebookLogin, SuccessOfTheServicePageCreatesTheActiveUser) {
  ServePage(fake_, PageNavigatingTo(kSuccess));
  CDlgFBLogin dialog;
  QTimer::singleShot(120000, &dialog, [&] { dialog.EndDialog(IDCANCEL); });  // only against a hang
  EXPECT_EQ(dialog.DoModal(), IDOK);
  ASSERT_EQ(Users().size(), 1u);
  CSportUser* user = Users().front();
  EXPECT_EQ(Active(), user);
  EXPECT_EQ(user->GetEmail(), u"fb@example.org");
  EXPECT_EQ(user->GetDeviceName(), u"57");
  EXPECT_EQ(user->GetNickName(), u"Ann Lee");
  EXPECT_EQ(user->GetPassword(), u"fb-77tok-XYZ");
  EXPECT_TRUE(user->IsFacebookUser());
  EXPECT_EQ(user->GetFBUid(), u"fb-77");
  EXPECT_EQ(user->GetFBAccToken(), u"tok-XYZ");
  EXPECT_EQ(user->GetFBATExpiry(), u"2030-01-01");
  EXPECT_EQ(main_->GetSessionSignature(), u"sig-fb");
  const std::string log = DebugLog();
  EXPECT_NE(log.find("ProcessFBLoginResp +++\n\nProcessFBLoginResp ---\n"), std::string::npos);
  EXPECT_NE(log.find("Facebook login [OK]\n"), std::string::npos);
}

TEST_F(FacebookLogin, EveryOtherCommandIsCancelledAndChangesNothing) {
  ServePage(fake_, "<html><body>Log in</body></html>");
  CDlgFBLogin dialog;
  int ended = 0;
  QObject::connect(&dialog, &QDialog::finished, [&](int result) { ended = result; });
  CFBLogin& browser = dialog.Browser();
  int loaded = 0;
  QObject::connect(browser.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded += ok ? 1 : 0; });
  dialog.OnInitDialog();
  ASSERT_TRUE(WaitFor([&] { return loaded == 1; }));
  EXPECT_EQ(browser.MainFrameUrl().path(), QLatin1String(kFbPage));

  // The editing keys a page does not get inside a dialog; other keys go their normal way.
  const QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
  const QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
  const QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  EXPECT_TRUE(browser.PreTranslateMessage(&selectAll));
  EXPECT_FALSE(browser.PreTranslateMessage(&other));
  EXPECT_FALSE(browser.PreTranslateMessage(&plain));

  // Ordinary addresses, and "cmd" in other letters, are no commands.
  EXPECT_FALSE(browser.CheckCommand(u"http://127.0.0.1/page.html", true));
  EXPECT_FALSE(browser.CheckCommand(u"CMD:FBLoginFailed:x", true));
  EXPECT_TRUE(browser.CheckCommand(u"cmd:", true));

  struct Case {
    const char* name;
    std::string url;
    bool failLine;  // "FB login fail...\n" before the line that every case writes
  };
  const Case cases[] = {
      {"expiry with a time of day",
       R"(cmd:FBLoginSuccess:["57","sig-fb","Ann","fb-77","tok-XYZ","2030-01-01 10:00","fb@example.org"])", false},
      {"failure reported", "cmd:FBLoginFailed:x", true},
      {"six texts", R"(cmd:FBLoginSuccess:["57","sig-fb","Ann","fb-77","tok-XYZ","fb@example.org"])", true},
      {"uid not decimal", R"(cmd:FBLoginSuccess:["5x","sig-fb","Ann","fb-77","tok-XYZ","e","fb@example.org"])", true},
      {"unknown function", "cmd:Other:x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t failsBefore = CountOf(DebugLog(), "FB login fail...\n");
    PageGoesTo(browser, c.url);
    EXPECT_EQ(CountOf(DebugLog(), "FB login fail...\n") - failsBefore, c.failLine ? 1u : 0u);
  }

  // The same success from a page of another host and port is not the service's.
  vzfake::FakeService elsewhere;
  ServePage(elsewhere, "<html><body>elsewhere</body></html>");
  browser.Navigate(U(elsewhere.BaseUrl()) + u"/api/fb_v1/pc_fb_login.php");
  ASSERT_TRUE(WaitFor([&] { return loaded == 2; }));
  EXPECT_EQ(browser.MainFrameUrl().port(), elsewhere.Port());
  PageGoesTo(browser, kSuccess);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Users().empty());
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(main_->GetSessionSignature(), u"");
}

// A page of another origin framed inside the service's own login page sends the success message as
// soon as it loads: it is cancelled and refused like any stranger's, and no account appears.
TEST_F(FacebookLogin, SuccessFromAFrameInsideTheServicePageIsRefused) {
  vzfake::FakeService elsewhere;
  ServePage(elsewhere, PageNavigatingTo(kSuccess));
  ServePage(fake_, "<html><body>Log in<iframe src=\"" + elsewhere.BaseUrl() + kFbPage + "\"></iframe></body></html>");
  CDlgFBLogin dialog;
  int ended = 0;
  QObject::connect(&dialog, &QDialog::finished, [&](int result) { ended = result; });
  const std::string before = DebugLog();
  const auto refusals = [](const std::string& log) { return CountOf(log, "No function is for us.\n"); };
  dialog.OnInitDialog();
  ASSERT_TRUE(WaitFor([&] { return refusals(DebugLog()) > refusals(before); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog.Browser().MainFrameUrl().port(), fake_.Port()) << "the service's page stays shown";
  EXPECT_TRUE(Users().empty());
  EXPECT_EQ(Active(), nullptr);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(main_->GetSessionSignature(), u"");
  EXPECT_EQ(DebugLog().find("ProcessFBLoginResp", before.size()), std::string::npos);
}

// Who started the navigation and every address it went through decide, not the page shown: every way
// in which another site's frame or page, or a redirect by or through another site however late, brings
// the success message is refused, and the page shown stays.
TEST_F(FacebookLogin, SuccessStartedElsewhereOrRedirectedIsRefused) {
  vzfake::FakeService elsewhere;
  CDlgFBLogin dialog;
  int ended = 0;
  QObject::connect(&dialog, &QDialog::finished, [&](int result) { ended = result; });
  dialog.OnInitDialog();
  dialog.show();
  CFBLogin& browser = dialog.Browser();
  const auto refusals = [] { return CountOf(DebugLog(), "No function is for us.\n"); };
  int index = 0;
  for (const SenderCase& c : RefusedSenders(kSuccess, fake_.BaseUrl(), elsewhere.BaseUrl())) {
    SCOPED_TRACE(c.name);
    const std::string path = "/case-" + std::to_string(index++);
    const std::string top = SenderCaseTop(c, path, fake_, elsewhere);
    const QString shown = QString::fromStdString(path + " ready");
    ServeSenderCase(c, kSuccess, path, fake_, elsewhere);
    const size_t before = refusals();
    browser.Navigate(U(top));
    if (c.click) {
      ASSERT_TRUE(PageShows(browser.page(), "location.pathname + ' ' + document.title", shown));
      EXPECT_TRUE(ClickUntil(browser, {kClickAt, kClickAt}, [&] { return refusals() > before; }));
    } else {
      EXPECT_TRUE(WaitFor([&] { return refusals() > before; }));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(Users().empty());
    EXPECT_EQ(Active(), nullptr);
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(dialog.isHidden());
    EXPECT_EQ(main_->GetSessionSignature(), u"");
    const std::string end = c.shows.empty() ? top : fake_.BaseUrl() + c.shows;
    // A forwarder's page follows the refusal in a navigation of its own, which a loaded machine may finish late.
    const auto shownUrl = [&] { return browser.MainFrameUrl().toString(QUrl::RemoveQuery).toStdString(); };
    WaitFor([&] { return shownUrl() == end; });
    EXPECT_EQ(shownUrl(), end) << "the page shown stays";
    // A frame whose navigation was cancelled as it loaded may never report its page loaded.
    if (!c.shows.empty()) EXPECT_TRUE(PageShows(browser.page(), "location.pathname", QString::fromStdString(c.shows)));
    else if (c.click) EXPECT_TRUE(PageShows(browser.page(), "location.pathname + ' ' + document.title", shown));
    else EXPECT_TRUE(PageShows(browser.page(), "location.pathname", QString::fromStdString(path)));
  }
  EXPECT_EQ(DebugLog().find("ProcessFBLoginResp"), std::string::npos);
}

// The service's own page logs in from its main frame, its own frames of every kind and its own
// redirect: a click in each, or the page's script as it loads.
TEST_F(FacebookLogin, TheServicePageItsOwnFramesAndItsOwnRedirectLogIn) {
  const auto success = [](const std::string& email) {
    return R"(cmd:FBLoginSuccess:["57","sig-fb","Ann","fb-77","tok-XYZ","2030-01-01",")" + email + "\"]";
  };
  const auto sender = [&](const std::string& email) {
    return "<button " + std::string(kFill) + " onclick=\"window.top.location = '" + InAttribute(success(email)) +
           "'\">Log in</button>";
  };
  const auto framed = [&](const std::string& attributes) {
    return "<!DOCTYPE html><html><head><title>waiting</title></head><body style=\"margin:0\"><iframe " +
           std::string(kFill) + " " + attributes + " onload=\"document.title = 'ready'\"></iframe></body></html>";
  };
  const std::string blobFrame =
      "<!DOCTYPE html><html><head><title>ready</title></head><body style=\"margin:0\"><iframe id=\"f\" " +
      std::string(kFill) + "></iframe><script>f.src = URL.createObjectURL(new Blob([" +
      CWebPage::JsonStringLiteral(U(ReadyPage(sender("blob@example.org")))) +
      "], {type: 'text/html'}));</script></body></html>";
  struct Case {
    const char* name;
    std::string page;
    const char16_t* email;
    bool click = true;
  };
  const Case cases[] = {
      {"main frame", ReadyPage(sender("main@example.org")), u"main@example.org"},
      {"frame of the service's origin", FramingPage(fake_.BaseUrl() + "/own-frame"), u"frame@example.org"},
      {"about:srcdoc frame", framed("srcdoc=\"" + InAttribute(ReadyPage(sender("srcdoc@example.org"))) + "\""),
       u"srcdoc@example.org"},
      {"blob: frame", blobFrame, u"blob@example.org"},
      {"the service's own redirect", ReadyPage("<a " + std::string(kFill) + " href=\"/own-redirect\">x</a>"),
       u"redirect@example.org"},
  };
  vzfake::Fault page;
  page.kind = vzfake::Fault::Body;
  page.body = ReadyPage(sender("frame@example.org"));
  fake_.SetPage("/own-frame", page);
  vzfake::Fault redirect;
  redirect.kind = vzfake::Fault::Body;
  redirect.status = 302;
  redirect.location = success("redirect@example.org");
  fake_.SetPage("/own-redirect", redirect);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServePage(fake_, c.page);
    CDlgFBLogin dialog;
    int ended = 0;
    QObject::connect(&dialog, &QDialog::finished, [&](int result) { ended = result; });
    dialog.OnInitDialog();
    dialog.show();
    if (c.click) {
      ASSERT_TRUE(PageShows(dialog.Browser().page(), "document.title", "ready"));
      EXPECT_TRUE(ClickUntil(dialog.Browser(), {kClickAt, kClickAt}, [&] { return ended != 0; }));
    } else {
      EXPECT_TRUE(WaitFor([&] { return ended != 0; }));
    }
    EXPECT_EQ(ended, IDOK);
    ASSERT_NE(Active(), nullptr);
    EXPECT_EQ(Active()->GetEmail(), c.email);
    EXPECT_EQ(Active()->GetFBAccToken(), u"tok-XYZ");
    EXPECT_EQ(main_->GetSessionSignature(), u"sig-fb");
  }
  EXPECT_EQ(Users().size(), std::size(cases));
}

TEST_F(FacebookLogin, ClosingTheWindowKeepsTheLoginDialogOpen) {
  CDlgCreateNewUser login;
  login.OnInitDialog();
  int ended = 0;
  QObject::connect(&login, &QDialog::finished, [&](int result) { ended = result; });
  int closed = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* facebook = dynamic_cast<CDlgFBLogin*>(QApplication::activeModalWidget()); facebook && closed++ == 0)
      facebook->close();
  });
  closer.start(10);
  login.findChild<QPushButton*>(QString::number(CDlgCreateNewUser::kFacebook))->click();
  EXPECT_GE(closed, 1);
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(Users().empty());
}

}  // namespace
}  // namespace vztest
