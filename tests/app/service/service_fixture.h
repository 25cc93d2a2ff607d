/*
 * Gives each service test a fake server, a QApplication, one known account and two windows that
 * record progress. SetUp redirects the process-wide settings before the test body sends anything,
 * and TearDown undoes the window handles and the time limits. The service addresses, client name
 * and salt stay as they were set, so a later test that needs the defaults must reset them itself.
 */
#pragma once
// A fake web service on 127.0.0.1 with the program's service settings pointed at it, its client name
// and salt in place, short transfer limits, and the progress windows of the sport manager recorded.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/service/HttpMethod.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/utUnicode.h"
#include "platform/window.h"
#include "tests/fakes/FakeService.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"

namespace vztest {

inline std::u16string U(const std::string& utf8) { return Utf8ToUtf16(utf8); }
inline std::string N(const std::u16string& text) { return Utf16ToUtf8(text); }

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // libcurl follows the proxy variables of the environment; without this a configured proxy
    // would get the requests meant for 127.0.0.1.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // The uploads' temporary folders land in a folder of this test alone.
    setenv("TMPDIR", MakeTempDir("tmp").c_str(), 1);
    app_ = MakeTestApplication();
    SetWebBase(U(fake_.BaseUrl()));
    SetGraphBase(U(fake_.BaseUrl()));
    SetShareBase(U(fake_.BaseUrl()));
    SetClientName(U(vzfake::FakeService::kClientName));
    SetSalt(U(vzfake::FakeService::kSalt));
    HttpTimeouts quick;
    quick.connect = std::chrono::milliseconds(5000);
    quick.total = std::chrono::milliseconds(10000);
    quick.lowSpeedTime = std::chrono::seconds(5);
    SetHttpTimeouts(quick);

    vzfake::Account ann;
    ann.email = "ann@example.org";
    ann.passwordAnsi = "secret1";
    ann.uid = 57;
    ann.name = "Ann";
    ann.signature = "sig-ann";
    fake_.AddAccount(ann);

    bar_ = std::make_unique<Window>([this](UINT message, WPARAM wParam, LPARAM) {
      if (message == PBM_SETPOS) positions_.push_back(int(wParam));
      return LRESULT(0);
    });
    text_ = std::make_unique<Window>([this](UINT message, WPARAM, LPARAM lParam) {
      // The text is copied at once, as the pointer belongs to the sender of the message.
      if (message == WM_SETTEXT) texts_.push_back(N(reinterpret_cast<const char16_t*>(lParam)));
      return LRESULT(0);
    });
    CSportProjMgr::GetInstance()->SetProgressWindows(bar_->Handle(), text_->Handle());
  }

  void TearDown() override {
    // The manager outlives the test, so it must let go of the handles before the windows are
    // destroyed.
    CSportProjMgr::GetInstance()->SetProgressWindows(nullptr, nullptr);
    bar_.reset();
    text_.reset();
    SetHttpTimeouts(HttpTimeouts{});
    // A request the service objected to fails the test even when the test body did not look at it.
    EXPECT_TRUE(fake_.Problems().empty()) << fake_.Problems().front();
    app_.reset();
  }

  vzfake::FakeService fake_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<Window> bar_, text_;
  std::vector<int> positions_;
  std::vector<std::string> texts_;
};

}  // namespace vztest
