// Messages the host must refuse: from another port, about:blank, a data: page, a foreign iframe and a
// local file outside the program's page folder; a page of that folder is heard. On that page the
// editing keys run as browser commands the page's own key handlers never see.
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <filesystem>

#include "base/yqSys/yqSys.h"
#include "tests/app/mainpage/mainpage_fixture.h"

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

  // Asks the page for the value of `script` until it is `expected` (the browser's commands reach the
  // page a little later).
  static bool PageShows(QWebEnginePage* page, const std::string& script, const QString& expected) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
      if (Js(page, script).toString() == expected) return true;
      QEventLoop pause;
      QTimer::singleShot(10, &pause, &QEventLoop::quit);
      pause.exec();
    }
    return false;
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

  Load(browser, U(elsewhere.BaseUrl()) + U(kMainPagePath));
  EXPECT_EQ(browser.MainFrameUrl().port(), elsewhere.Port());
  ExpectRefused(browser, "another port");
  Load(browser, u"about:blank");
  ExpectRefused(browser, "about:blank");
  Load(browser, u"data:text/html,<p>data</p>");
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

}  // namespace
}  // namespace vztest
