#pragma once
// A fixture for operations run end to end: the library's entry points against the simulated watch, with
// the caller's messages sorted into results and progress.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/window.h"
#include "sdk/Vellix.h"
#include "tests/sdk/sdk_caller.h"
#include "tests/sim/WatchFixtures.h"
#include "tests/sim/WatchSimulator.h"

namespace vztest {

struct SimOperation : ::testing::Test {
  PatientWatchWaits patience;
  vztest::SdkCaller caller;
  vzsim::WatchSimulator watch;
  vzsim::WatchFixture fixture;
  void* lib = nullptr;

  void SetUp() override {
    lib = caller.Program();
    ASSERT_NE(lib, nullptr) << dlerror();
    watch.RegisterPort();
  }
  template <typename Fn>
  Fn* Bind(const char* name) {
    return reinterpret_cast<Fn*>(dlsym(lib, name));
  }
  // Runs until any ERROR or one of the final MSG codes, then a little longer (nothing may follow),
  // and checks that the operation left no window or timer and gave the caller its window back.
  void RunToEnd(std::initializer_list<UINT> finals, int ms = 20000) {
    const std::vector<UINT> codes(finals);
    ASSERT_TRUE(caller.RunUntil(
        [&] {
          for (const auto& m : caller.Messages())
            if (m.error || std::find(codes.begin(), codes.end(), m.code) != codes.end()) return true;
          return false;
        },
        ms))
        << Codes();
    caller.RunUntilTornDown();
    caller.Pump(400);
    EXPECT_EQ(LiveWindowCount(), 1u);
    EXPECT_EQ(LiveTimerCount(), 0u);
    EXPECT_TRUE(IsWindowEnabled(caller.Window()));
  }
  // For operations whose end posts nothing: runs until the operation's window is gone.
  void RunUntilOver(int ms = 20000) {
    ASSERT_TRUE(caller.RunUntil([] { return LiveWindowCount() == 1; }, ms)) << Codes();
    caller.RunUntilTornDown();
    caller.Pump(300);
    EXPECT_EQ(LiveTimerCount(), 0u);
    EXPECT_TRUE(IsWindowEnabled(caller.Window()));
  }
  // The messages after the watch's version, progress left out.
  std::vector<SdkMessage> Results() const {
    std::vector<SdkMessage> out;
    for (const auto& m : caller.Messages())
      if (m.error || (m.code != VELLIX_MSG_PROGRESS && m.code != VELLIX_MSG_WATCH_VERSION &&
                      m.code != VELLIX_MSG_TRANSFER_PROGRESS))
        out.push_back(m);
    return out;
  }
  std::string Codes() const {
    std::string out;
    for (const auto& m : caller.Messages()) {
      out += (m.error ? "E" : "M") + std::to_string(m.code);
      if (!m.error && m.code == VELLIX_MSG_PROGRESS) out += "(" + std::to_string(Float(m)) + ")";
      out += " ";
    }
    return out;
  }
  static float Float(const SdkMessage& m) {
    float f = 0;
    if (m.bytes.size() >= 4) std::memcpy(&f, m.bytes.data(), 4);
    return f;
  }
  std::vector<float> Progress() const {
    std::vector<float> out;
    for (const auto& m : caller.Messages())
      if (!m.error && m.code == VELLIX_MSG_PROGRESS) out.push_back(Float(m));
    return out;
  }
  int ErrorCount() const {
    int n = 0;
    for (const auto& m : caller.Messages()) n += m.error ? 1 : 0;
    return n;
  }
  int CountOf(UINT code) const {
    int n = 0;
    for (const auto& m : caller.Messages()) n += !m.error && m.code == code ? 1 : 0;
    return n;
  }
  // The last message is the one ERROR `code`, and nothing else was an error.
  void ExpectOneErrorLast(UINT code) const {
    ASSERT_FALSE(caller.Messages().empty());
    EXPECT_EQ(ErrorCount(), 1) << Codes();
    EXPECT_TRUE(caller.Messages().back().error) << Codes();
    EXPECT_EQ(caller.Messages().back().code, code) << Codes();
  }
};

}  // namespace vztest
