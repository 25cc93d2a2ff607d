#pragma once
// The login dialogs against the fake web service: an open sport database of the test's own, the main
// dialog as the window that takes the session signature, recorded prompts and hub events, and at the
// end a look through every file of the private home for a secret written in clear.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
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
