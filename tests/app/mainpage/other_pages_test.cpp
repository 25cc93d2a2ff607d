// Messages the host must refuse: from another port, about:blank, a data: page, a foreign iframe and a
// local file outside the program's page folder; a page of that folder is heard, also without an active
// user. On that page the editing keys run as browser commands the page's own key handlers never see.
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <filesystem>

#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "base/yqSys/yqSys.h"
#include "tests/app/mainpage/mainpage_fixture.h"
#include "tests/support/modal_closer.h"

namespace vztest {
namespace {

namespace fs = std::filesystem;

constexpr char kReady[] = "cmd:GetDocumentReady:READY";

class OtherPages : public MainPageTest {
 protected:
  void TearDown() override {
    std::error_code ec;
    if (!ownPage_.empty()) fs::remove(ownPage_, ec);
    MainPageTest::TearDown();
  }

  // Has the page send READY with a request waiting and expects it refused.
  void ExpectRefused(CMainPageBrowser& browser, const char* what) {
    SCOPED_TRACE(what);
    browser.createRecordsRequested = true;
    EXPECT_EQ(PageSends(browser, kReady), std::string(kReady) + "\nNo function is for us.\n");
    EXPECT_TRUE(browser.createRecordsRequested);
  }

  fs::path ownPage_;
};

TEST_F(OtherPages, OnlyTheServiceAndTheProgramsOwnPagesAreHeard) {
  vzfake::FakeService elsewhere;
  // A frame of another host inside the service's page reports ready as soon as it has loaded.
  ServeMainPage(elsewhere, "<html><body><script>location.href = 'cmd:GetDocumentReady:READY';</script></body></html>");
  ServeMainPage(fake_, RecordingPage("<iframe src=\"" + elsewhere.BaseUrl() + kMainPagePath + "\"></iframe>"));
  CMainPageBrowser browser;
  browser.createRecordsRequested = true;
  const std::string before = DebugLog();
  Load(browser, U(fake_.BaseUrl()) + U(kMainPagePath));
  ASSERT_TRUE(WaitFor([&] { return Verdicts(DebugLog()) > Verdicts(before); }));
  EXPECT_TRUE(DebugLog().ends_with(std::string(kReady) + "\nNo function is for us.\n"));
  EXPECT_TRUE(browser.createRecordsRequested);

  const std::string beforeElsewhere = DebugLog();
  Load(browser, U(elsewhere.BaseUrl()) + U(kMainPagePath));
  EXPECT_EQ(browser.MainFrameUrl().port(), elsewhere.Port());
  // That page reports ready itself as it loads, and on a loaded machine the verdict may come after the
  // load: it is awaited, so that the next verdict is the one of the test's own message.
  ASSERT_TRUE(WaitFor([&] { return Verdicts(DebugLog()) > Verdicts(beforeElsewhere); }));
  ExpectRefused(browser, "another port");
  Load(browser, u"about:blank");
  ExpectRefused(browser, "about:blank");
  Load(browser, u"data:text/html,data");
  ExpectRefused(browser, "data:");
  const fs::path stray = MakeTempDir("pages") / "stray.html";
  WriteFileBytes(stray, RecordingPage());
  Load(browser, QUrl::fromLocalFile(QString::fromStdString(stray.string())).toString().toStdU16String());
  ExpectRefused(browser, "a file outside the program's page folder");

  // A page of the program's own page folder.
  ownPage_ = fs::path(N(GetProgramFolder())) / "web" / ("mainpage_test_" + std::to_string(::getpid()) + ".html");
  fs::create_directories(ownPage_.parent_path());
  WriteFileBytes(ownPage_, RecordingPage("<textarea id='t'></textarea><script>window.keys = 0;"
                                         " document.addEventListener('keydown', function () { keys++; }, true);"
                                         "</script>"));
  Load(browser, QUrl::fromLocalFile(QString::fromStdString(ownPage_.string())).toString().toStdU16String());
  browser.analysisFilesText = u"a.txt";
  EXPECT_EQ(PageSends(browser, kReady),
            std::string(kReady) + "\nProcessGetDocumentReady +++\nJSCreateRaceRecord +++\nJSCreateRaceRecord ---\n"
                                  "ProcessGetDocumentReady ---\nProcessGetDocumentReady [OK]\n");
  EXPECT_EQ(Calls(browser), R"([["CreateRecords","a.txt"]])");

  // No active user: a login request opens the login dialog, a login retry is no message for the host.
  vztest::ModalCloser<CDlgCreateNewUser> closer(IDCANCEL);
  browser.loginRequested = true;
  EXPECT_EQ(PageSends(browser, kReady),
            std::string(kReady) + "\nProcessGetDocumentReady +++\nCreate new user dialog +++\n"
                                  "Create new user dialog ---\nProcessGetDocumentReady ---\n"
                                  "ProcessGetDocumentReady [OK]\n");
  EXPECT_EQ(closer.Shown(), 1);
  closer.Stop();
  browser.loginRetry = true;
  EXPECT_EQ(PageSends(browser, kReady),
            std::string(kReady) + "\nProcessGetDocumentReady +++\nNo function is for us.\n");
  EXPECT_FALSE(browser.loginRetry);
  EXPECT_EQ(Calls(browser), "[]");

  // The editing keys reach the browser's commands, not the page.
  QWebEnginePage* page = browser.QWebEngineView::page();
  browser.resize(400, 300);
  browser.show();
  browser.setFocus();
  Js(page, "t.focus(); document.execCommand('insertText', false, 'hello'); 0");
  ASSERT_TRUE(PageShows(page, "t.value", "hello")) << Js(page, "document.hasFocus()").toString().toStdString();
  QObject* proxy = browser.focusProxy();
  ASSERT_NE(proxy, nullptr);
  const auto key = [&](QEvent::Type type, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(type, code, modifiers);
    return QCoreApplication::sendEvent(proxy, &event);
  };
  EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier));
  EXPECT_TRUE(PageShows(page, "t.value", ""));
  EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Y, Qt::ControlModifier));
  EXPECT_TRUE(PageShows(page, "t.value", "hello"));
  EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier));
  EXPECT_TRUE(PageShows(page, "t.selectionEnd - t.selectionStart", "5"));
  EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Delete));
  EXPECT_TRUE(PageShows(page, "t.value", ""));
  // While Delete is held any key deletes the selection; after its release keys go their way.
  Js(page, "t.value = 'xyz'; t.select(); 0");
  EXPECT_TRUE(key(QEvent::KeyPress, Qt::Key_Q));
  EXPECT_TRUE(PageShows(page, "t.value", ""));
  key(QEvent::KeyRelease, Qt::Key_Delete);
  const QKeyEvent plain(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier);
  const QKeyEvent other(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(browser.PreTranslateMessage(&plain));
  EXPECT_FALSE(browser.PreTranslateMessage(&other));
  EXPECT_EQ(Js(page, "keys").toInt(), 0);

  // Addresses that are no messages go on and leave nothing in the log.
  const std::string quiet = DebugLog();
  for (const char16_t* url : {u"http://127.0.0.1/page.html", u"about:blank", u"CMD:GetDocumentReady:READY"}) {
    bool cancel = false;
    EXPECT_FALSE(browser.ProcessCommandUrl(url, cancel));
    EXPECT_FALSE(cancel);
  }
  EXPECT_EQ(DebugLog(), quiet);
}

// Who started the navigation decides: a login answer that another site's frame sends, on a click or
// through a redirect, changes nothing and the page shown stays; the service's own frame and the
// program's own page are heard.
TEST_F(OtherPages, LoginAnswerStartedElsewhereOrRedirectedIsRefused) {
  const std::string forged = "cmd:LoginResponse:666:Eve:0";
  vzfake::FakeService elsewhere;
  CSportUser* ann = AddUser(u"ann@example.org", u"secret1", true);
  ann->SetDeviceName(u"12");
  ann->SetNickName(u"Ann");
  CMainPageBrowser browser;
  browser.resize(600, 400);
  browser.show();
  QWebEnginePage* page = browser.QWebEngineView::page();
  const auto shows = [&](const std::string& url) {
    return PageShows(page, "location.href + ' ' + document.title", QString::fromStdString(url + " ready"));
  };
  const auto refusedOnClick = [&](const std::string& url, bool click, const std::string& endPath = "") {
    const std::string before = DebugLog();
    browser.Navigate(U(url));
    if (click) {
      EXPECT_TRUE(shows(url));
      EXPECT_TRUE(ClickUntil(browser, {kClickAt, kClickAt}, [&] { return Verdicts(DebugLog()) > Verdicts(before); }));
    } else {
      EXPECT_TRUE(WaitFor([&] { return Verdicts(DebugLog()) > Verdicts(before); }));
    }
    QCoreApplication::processEvents();
    const std::string gained = DebugLog().substr(before.size());
    EXPECT_NE(gained.find("No function is for us.\n"), std::string::npos) << gained;
    EXPECT_EQ(gained.find("Process LoginResp"), std::string::npos) << gained;
    EXPECT_EQ(CSportProjMgr::GetInstance()->GetActiveUser(), ann);
    EXPECT_EQ(ann->GetDeviceName(), u"12");
    EXPECT_EQ(ann->GetNickName(), u"Ann");
    // A frame whose navigation was cancelled as it loaded may never report its page loaded.
    if (!endPath.empty()) EXPECT_TRUE(PageShows(page, "location.pathname", QString::fromStdString(endPath)));
    else if (click) EXPECT_TRUE(shows(url)) << "the page shown stays";
    else EXPECT_TRUE(PageShows(page, "location.href", QString::fromStdString(url))) << "the page shown stays";
  };
  int index = 0;
  for (const SenderCase& c : RefusedSenders(forged, fake_.BaseUrl(), elsewhere.BaseUrl())) {
    SCOPED_TRACE(c.name);
    const std::string path = "/case-" + std::to_string(index++);
    ServeSenderCase(c, forged, path, fake_, elsewhere);
    refusedOnClick(SenderCaseTop(c, path, fake_, elsewhere), c.click, c.shows);
  }

  // A frame of another site inside the program's own page.
  ownPage_ = fs::path(N(GetProgramFolder())) / "web" / ("mainpage_test_" + std::to_string(::getpid()) + ".html");
  fs::create_directories(ownPage_.parent_path());
  ServeSenderCase(RefusedSenders(forged, fake_.BaseUrl(), elsewhere.BaseUrl()).front(), forged, "/in-own-page", fake_,
                  elsewhere);
  WriteFileBytes(ownPage_, FramingPage(elsewhere.BaseUrl() + "/in-own-page-1"));
  const std::string ownUrl = QUrl::fromLocalFile(QString::fromStdString(ownPage_.string())).toString().toStdString();
  {
    SCOPED_TRACE("a frame of another site in the program's own page");
    refusedOnClick(ownUrl, true);
  }

  // The service's own frames of every kind and its own redirect, on a click, and the program's own page
  // are heard. The page is clicked once its load has ended: the frames of the page before it are gone.
  const std::string fill = kFill;
  const auto sender = [&](const std::string& id, const std::string& name) {
    return ReadyPage("<a " + fill + " target=\"_top\" href=\"cmd:LoginResponse:" + id + ":" + name + ":0\">x</a>");
  };
  vzfake::Fault frame;
  frame.kind = vzfake::Fault::Body;
  frame.body = sender("77", "Bob");
  fake_.SetPage("/own-frame", frame);
  vzfake::Fault redirect;
  redirect.kind = vzfake::Fault::Body;
  redirect.status = 302;
  redirect.location = "cmd:LoginResponse:76:Dee:0";
  fake_.SetPage("/own-redirect", redirect);
  const struct {
    const char* name;
    std::string page;
    const char16_t* id;
    const char16_t* nick;
  } heard[] = {
      {"the service's own frame", FramingPage(fake_.BaseUrl() + "/own-frame"), u"77", u"Bob"},
      {"an about:srcdoc frame of the service's page",
       "<!DOCTYPE html><html><head><title>ready</title></head><body style=\"margin:0\"><iframe " + fill +
           " srcdoc=\"" + InAttribute(sender("75", "Eli")) + "\"></iframe></body></html>",
       u"75", u"Eli"},
      {"the service's own redirect", ReadyPage("<a " + fill + " href=\"/own-redirect\">x</a>"), u"76", u"Dee"},
  };
  QWebEnginePage* shown = browser.QWebEngineView::page();
  for (const auto& c : heard) {
    SCOPED_TRACE(c.name);
    frame.body = c.page;
    fake_.SetPage("/own", frame);
    bool loaded = false;
    const auto connection = QObject::connect(shown, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    browser.Navigate(U(fake_.BaseUrl() + "/own"));
    ASSERT_TRUE(WaitFor([&] { return loaded; }));
    QObject::disconnect(connection);
    ASSERT_TRUE(shows(fake_.BaseUrl() + "/own"));
    const std::string before = DebugLog();
    EXPECT_TRUE(ClickUntil(browser, {kClickAt, kClickAt}, [&] { return Verdicts(DebugLog()) > Verdicts(before); }));
    EXPECT_NE(DebugLog().find("ProcessLoginResponse [OK]\n", before.size()), std::string::npos);
    EXPECT_EQ(ann->GetDeviceName(), c.id);
    EXPECT_EQ(ann->GetNickName(), c.nick);
  }
  WriteFileBytes(ownPage_, RecordingPage());
  Load(browser, U(ownUrl));
  EXPECT_NE(PageSends(browser, "cmd:LoginResponse:78:Cy:0").find("ProcessLoginResponse [OK]\n"), std::string::npos);
  EXPECT_EQ(ann->GetDeviceName(), u"78");
  EXPECT_EQ(ann->GetNickName(), u"Cy");
}

}  // namespace
}  // namespace vztest
