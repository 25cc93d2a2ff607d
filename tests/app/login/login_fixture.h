#pragma once
// The login dialogs against the fake web service: an open sport database of the test's own, the main
// dialog as the window that takes the session signature, recorded prompts and hub events, and at the
// end a look through every file of the private home for a secret written in clear.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/prod/win32/running/service/WebBrowser2.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/ProgramStatics.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/EventHub.h"
#include "base/cmdMgr.h"
#include "platform/prompts.h"
#include "tests/app/service/service_fixture.h"

namespace vztest {

// Pages for the question who started a navigation: one element fills the top-left square that the
// tests click in, and the page's title turns "ready" once everything in it has loaded.
constexpr char kFill[] = "style=\"position:absolute;left:0;top:0;width:300px;height:300px;margin:0;border:0\"";
constexpr int kClickAt = 50;

inline std::string ReadyPage(const std::string& body) {
  return "<!DOCTYPE html><html><head><title>ready</title></head><body style=\"margin:0\">" + body + "</body></html>";
}
inline std::string FramingPage(const std::string& frameUrl) {
  return "<!DOCTYPE html><html><head><title>waiting</title></head><body style=\"margin:0\"><iframe " +
         std::string(kFill) + " src=\"" + frameUrl + "\" onload=\"document.title = 'ready'\"></iframe></body></html>";
}

// The text as an attribute's value between double quotes.
inline std::string InAttribute(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '"' ? std::string("&quot;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  return out;
}

// Ways in which a page other than the service's own, or a redirect, reaches a "cmd:" address. `hosts`
// names the pages from the top-level page inwards, 's' a page of the service and 'o' one of the other
// site, each framing the next; the innermost has `body`. The other site answers /redirect at once and
// /slow-redirect two seconds late, both with a redirect to the command; the service answers
// /own-redirect so, and /forward sends its frame by script to the address in its `next` parameter, as
// login flows do. `click`: the user clicks the top-left square once the page has loaded. `shows`: the
// path of the service page the case sends the top window to, which it shows at the end; empty when the
// top-level page stays.
struct SenderCase {
  const char* name;
  std::string hosts;
  std::string body;
  bool click = true;
  std::string shows = {};
};

inline std::vector<SenderCase> RefusedSenders(const std::string& address, const std::string& serviceBase,
                                              const std::string& otherBase) {
  const std::string fill = kFill;
  const std::string command = InAttribute(address);
  const std::string redirect = otherBase + "/redirect";
  const std::string slowForward = serviceBase + "/forward?next=" + otherBase + "/slow-redirect";
  const std::string ownFrameLater =
      "<script>setTimeout(function () { var f = document.createElement('iframe'); f.src = '" + serviceBase +
      "/plain'; document.body.appendChild(f); }, 300);</script>";
  return {
      {"a script of the frame sends the top window", "so",
       "<button " + fill + " onclick=\"window.top.location = '" + command + "'\">x</button>"},
      {"a link of the frame aimed at the top window", "so", "<a " + fill + " target=\"_top\" href=\"" + command + "\">x</a>"},
      {"a form of the frame posted to the top window", "so",
       "<form method=\"post\" target=\"_top\" action=\"" + command + "\"><button " + fill + ">x</button></form>"},
      {"a link of the frame to itself", "so", "<a " + fill + " href=\"" + command + "\">x</a>"},
      {"the frame sends the top window to its own redirect", "so",
       "<button " + fill + " onclick=\"window.top.location = '" + redirect + "'\">x</button>"},
      {"the frame sends the top window to the service's forwarder aimed at the command", "so",
       "<button " + fill + " onclick=\"window.top.location = '" +
           InAttribute(serviceBase + "/forward?next=" + QUrl::toPercentEncoding(QString::fromStdString(address)).toStdString()) +
           "'\">x</button>",
       true, "/forward"},
      {"the service page's link to another site that redirects", "s", "<a " + fill + " href=\"" + redirect + "\">x</a>"},
      {"the service page's script goes to another site that redirects", "s",
       "<script>location.href = '" + redirect + "';</script>", false},
      {"the service page's script goes to the slow site while it starts a frame of its own", "s",
       "<script>location.href = '" + otherBase + "/slow-redirect';</script>" + ownFrameLater, false},
      {"a frame of the service page forwarded to the slow site while the page starts another frame of its own",
       "s", "<iframe src=\"" + slowForward + "\"></iframe>" + ownFrameLater, false},
      {"the other site's frame frames the service's forwarder to the slow site, then a service page", "so",
       "<iframe src=\"" + slowForward + "\"></iframe>" + ownFrameLater, false},
      {"the other site's top page frames a service page that sends on load", "os",
       "<script>location.href = '" + address + "';</script>", false},
      {"the other site's top page frames a service page whose link aims at the top window", "os",
       "<a " + fill + " target=\"_top\" href=\"" + command + "\">x</a>"},
      {"the other site's frame inside a frame of the service sends the top window", "sso",
       "<button " + fill + " onclick=\"window.top.location = '" + command + "'\">x</button>"},
      {"a service frame inside the other site's frame sends on load", "sos",
       "<script>location.href = '" + address + "';</script>", false},
      {"a service frame inside the other site's frame aims a link at the top window", "sos",
       "<a " + fill + " target=\"_top\" href=\"" + command + "\">x</a>"},
  };
}

// The address of the case's top-level page.
inline std::string SenderCaseTop(const SenderCase& c, const std::string& path, const vzfake::FakeService& service,
                                 const vzfake::FakeService& other) {
  return (c.hosts[0] == 'o' ? other : service).BaseUrl() + path;
}

// Serves the case's pages under `path` (the top-level page at `path`, the frames at `path`-1, -2, ...),
// the redirects of both sites and the service's forwarder.
inline void ServeSenderCase(const SenderCase& c, const std::string& command, const std::string& path,
                            vzfake::FakeService& service, vzfake::FakeService& other) {
  vzfake::Fault page;
  page.kind = vzfake::Fault::Body;
  for (std::size_t i = 0; i < c.hosts.size(); ++i) {
    vzfake::FakeService& host = c.hosts[i] == 'o' ? other : service;
    const std::string at = i == 0 ? path : path + "-" + std::to_string(i);
    if (i + 1 < c.hosts.size()) {
      page.body = FramingPage((c.hosts[i + 1] == 'o' ? other : service).BaseUrl() + path + "-" + std::to_string(i + 1));
    } else {
      page.body = ReadyPage(c.body);
    }
    host.SetPage(at, page);
  }
  page.body = "<!DOCTYPE html><html><body><script>location.href = "
              "new URLSearchParams(location.search).get('next');</script></body></html>";
  service.SetPage("/forward", page);
  page.body = ReadyPage("plain");
  service.SetPage("/plain", page);
  vzfake::Fault redirect;
  redirect.kind = vzfake::Fault::Body;
  redirect.status = 302;
  redirect.location = command;
  other.SetPage("/redirect", redirect);
  service.SetPage("/own-redirect", redirect);
  redirect.delay = std::chrono::seconds(2);
  other.SetPage("/slow-redirect", redirect);
}

class LoginTest : public ServiceTest {
 protected:
  void SetUp() override {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    RegisterBrowserSchemes();  // before the application object
    ServiceTest::SetUp();
    const auto workspace = MakeTempDir("ws");
    cmdMgr_C::GetInstance().OpenLogs((workspace / "cmdLog.cmd").u16string().c_str(),
                                     (workspace / "dump.log").u16string().c_str());
    CSportProjMgr::GetInstance()->SetWorkspace(MakeTempDir("program").u16string());
    ASSERT_EQ(CSportProjMgr::GetInstance()->Open(workspace.u16string().c_str()), 0);
    hubId_ = CEventHub::GetInstance().Register(&LoginTest::RecordEvent, this);
    main_ = std::make_unique<CDlgStatusBar>();
    SetSdkCallerWindow(main_.get());
  }

  void TearDown() override {
    SetSdkCallerWindow(nullptr);
    main_.reset();
    CEventHub::GetInstance().Unregister(hubId_);
    for (const std::string& secret : secrets_) ExpectNowhereInClear(secret);
    ServiceTest::TearDown();
  }

  static int RecordEvent(int, int eventId, void*, void* self) {
    if (eventId == 345 || eventId == 348) static_cast<LoginTest*>(self)->events_.push_back(eventId);
    return 0;
  }

  CSportUser* AddUser(const std::u16string& email, const std::u16string& password, bool active) {
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    CSportUser* previous = manager->GetActiveUser();
    CProfileCmdObj::GetInstance()->profileAddNewUser(u"", email);
    CSportUser* user = CProfileCmdObj::GetInstance()->GetLastAddedUser();
    user->SetPassword(password.c_str());
    manager->SetActiveUser(active ? user : previous);
    return user;
  }

  std::vector<CSportUser*> Users() const {
    std::vector<CSportUser*> out;
    const utList_C<CSportUser*>& users = CSportProjMgr::GetInstance()->GetUsers();
    for (utListNode_S* pos = users.GetHeadPosition(); pos;) out.push_back(users.GetNext(pos));
    return out;
  }
  CSportUser* Active() const { return CSportProjMgr::GetInstance()->GetActiveUser(); }

  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> out;
    for (const auto& q : prompts_.asked)
      if (q.kind == RecordedPrompts::Question::kMessageBox) out.push_back(q.text);
    return out;
  }

  // The debug log of this process as text.
  static std::string DebugLog() {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(TestHome()))
      if (e.path().filename() == "debug.log") {
        const std::string bytes = ReadFileBytes(e.path());
        std::u16string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
          text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        static_cast<unsigned char>(bytes[i + 1]) << 8);
        all += N(text);
      }
    return all;
  }

  // Runs the event loop until `done` holds; a hang fails the test instead of blocking it.
  static bool WaitFor(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll, giveUp;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (done()) loop.quit();
    });
    QObject::connect(&giveUp, &QTimer::timeout, [&] { loop.quit(); });
    poll.start(5);
    giveUp.start(120000);
    if (!done()) loop.exec();
    return done();
  }

  // Asks the page for the value of `script` until it is `expected` (the browser's commands and loads
  // reach the page a little later).
  static bool PageShows(QWebEnginePage* page, const std::string& script, const QString& expected) {
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (AnswerOf(page, script).toString() == expected) return true;
      QEventLoop pause;
      QTimer::singleShot(10, &pause, &QEventLoop::quit);
      pause.exec();
    }
    return false;
  }

  // The value of the script, or nothing when the page gives no answer (a document that goes away
  // drops the question) within a few seconds.
  static QVariant AnswerOf(QWebEnginePage* page, const std::string& script) {
    auto answer = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    page->runJavaScript(QString::fromStdString(script), [answer](const QVariant& v) { *answer = {true, v}; });
    QEventLoop loop;
    QTimer poll, giveUp;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (answer->first) loop.quit();
    });
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    giveUp.start(5000);
    if (!answer->first) loop.exec();
    return answer->second;
  }

  // A real click: the left button pressed and released at the point of the view, on the widget that
  // takes the view's input. The page may not take input yet when it has just loaded, so the click is
  // repeated every few seconds until `done` holds; false when it never does.
  static bool ClickUntil(QWebEngineView& view, QPoint at, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      QWidget* proxy = view.focusProxy();
      if (proxy != nullptr) {
        const QPoint global = proxy->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(proxy, &press);
        QCoreApplication::sendEvent(proxy, &release);
      }
      QEventLoop loop;
      QTimer poll, giveUp;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done()) loop.quit();
      });
      QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
      poll.start(5);
      giveUp.start(3000);
      if (!done()) loop.exec();
      if (done()) return true;
    }
    return false;
  }

  static size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  static void ExpectNowhereInClear(const std::string& secret) {
    std::string wide;
    for (char c : secret) wide += std::string{c, '\0'};
    for (const auto& e : std::filesystem::recursive_directory_iterator(TestHome())) {
      if (!e.is_regular_file()) continue;
      const std::string bytes = ReadFileBytes(e.path());
      EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << e.path();
      EXPECT_EQ(bytes.find(wide), std::string::npos) << secret << " in " << e.path();
    }
  }

  RecordedPrompts prompts_;
  std::unique_ptr<CDlgStatusBar> main_;
  std::vector<int> events_;
  std::vector<std::string> secrets_ = {"secret1", "sig-ann"};
  int hubId_ = 0;
};

}  // namespace vztest
