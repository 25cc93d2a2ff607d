#pragma once
// The main page host against real pages: a page of the fake service that records every call of its
// global functions in window.calls, pages that send the host "cmd:" messages, and waits on the
// debug log and on the page's answers (never on fixed sleeps).
#include <QVariant>
#include <QWebEnginePage>
#include <memory>
#include <utility>
#include <string>

#include "app/prod/win32/running/service/WebPage.h"
#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/workbench/MainPageBrowser.h"
#include "tests/app/login/login_fixture.h"

namespace vztest {

constexpr char kMainPagePath[] = "/api/fb_v1/pc_fb_login.php";

// Global functions as the host expects them, each recording its name and arguments.
constexpr char kRecordingScript[] = R"(
window.calls = [];
function record(name, args) { calls.push([name].concat(Array.prototype.slice.call(args))); }
function Login() { record('Login', arguments); }
function SignUp() { record('SignUp', arguments); }
function QueryRecordsDate() { record('QueryRecordsDate', arguments); }
function CreateRecords() { record('CreateRecords', arguments); }
function ShowUploadRecords() { record('ShowUploadRecords', arguments); }
function Echo() { record('Echo', arguments); return arguments.length; }
function Fails() { throw new Error('refused'); }
window.notAFunction = 3;
)";

inline std::string RecordingPage(const std::string& body = "") {
  return std::string("<!DOCTYPE html><html><head><script>") + kRecordingScript + "</script></head><body>" + body +
         "</body></html>";
}

class MainPageTest : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    SetElevationBase(u"");  // the analysis upload's terrain heights: no download, never the network
  }

  void ServeMainPage(vzfake::FakeService& service, const std::string& html) {
    vzfake::Fault page;
    page.kind = vzfake::Fault::Body;
    page.body = html;
    service.SetFault(kMainPagePath, page);
  }

  // Loads the address and waits until the page's document is that address and has loaded. The
  // browser's own load signals are no help here: a cancelled navigation ends a load late or as failed.
  void Load(CMainPageBrowser& browser, const std::u16string& url) {
    const QString expected = QUrl(QString::fromStdU16String(url)).toString(QUrl::FullyEncoded) + " complete";
    QWebEnginePage* page = browser.QWebEngineView::page();
    browser.Navigate(url);
    ASSERT_TRUE(PageShows(page, "location.href + ' ' + document.readyState", expected))
        << N(url) << " shows " << AnswerOf(page, "location.href + ' ' + document.readyState").toString().toStdString();
  }

  // The value of a script run in the page's own world.
  static QVariant Js(QWebEnginePage* page, const std::string& script) {
    bool done = false;
    QVariant value;
    page->runJavaScript(QString::fromStdString(script), [&](const QVariant& v) {
      value = v;
      done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done; })) << script;
    return value;
  }
  static std::string Calls(CMainPageBrowser& browser) {
    return Js(browser.QWebEngineView::page(), "JSON.stringify(calls.splice(0))").toString().toStdString();
  }

  static size_t Verdicts(const std::string& log) {
    return CountOf(log, " [OK]\n") + CountOf(log, "No function is for us.\n");
  }

  // Has the page navigate to `url` and returns what the debug log gained while the host read it.
  std::string PageSends(CMainPageBrowser& browser, const std::string& url) {
    const std::string before = DebugLog();
    Js(browser.QWebEngineView::page(), "location.href = " + CWebPage::JsonStringLiteral(U(url)) + "; 0");
    EXPECT_TRUE(WaitFor([&] { return Verdicts(DebugLog()) > Verdicts(before); })) << url;
    const std::string after = DebugLog();
    return after.substr(std::min(before.size(), after.size()));
  }
};

}  // namespace vztest
