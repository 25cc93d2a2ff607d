// The library's exports against simulated watches: the connection with its version handshake, the
// retries on a silent port, the port list, and a watch unplugged in the middle of an operation.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

#include "platform/serial_ports.h"
#include "platform/window.h"
#include "sdk/Vellix.h"
#include "tests/sdk/sdk_caller.h"
#include "tests/sim/WatchSimulator.h"
#include "tests/support/test_env.h"

namespace {

using vztest::SdkMessage;

struct ConnectSim : ::testing::Test {
  vztest::SdkCaller caller;
  void* library = nullptr;
  void SetUp() override {
    SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());  // only the simulated ports exist
    library = caller.Library();
    ASSERT_NE(library, nullptr) << dlerror();
  }
  template <typename Fn>
  Fn* Export(const char* name) {
    return reinterpret_cast<Fn*>(dlsym(library, name));
  }
  // A watch on the given port number.
  std::unique_ptr<vzsim::WatchSimulator> Watch(int number, uint16_t vendor = 0x04FC, uint16_t product = 0x0201) {
    auto watch = std::make_unique<vzsim::WatchSimulator>();
    EXPECT_EQ(watch->RegisterPort(vendor, product, number), number);
    return watch;
  }
  int Count(bool error) const {
    int n = 0;
    for (const SdkMessage& m : caller.Messages()) n += m.error == error;
    return n;
  }
  // After the operation: nothing is left running and the caller's window is usable again.
  void ExpectNothingLeft() {
    caller.RunUntilTornDown();
    caller.Pump(50);
    EXPECT_EQ(LiveWindowCount(), 1u);
    EXPECT_EQ(LiveTimerCount(), 0u);
    EXPECT_TRUE(IsWindowEnabled(caller.Window()));
  }
};

TEST_F(ConnectSim, PortListNamesTheSimulatedWatchPortsOnly) {
  auto bridge = Watch(150);
  auto cp210x = Watch(151, 0x10C4, 0xEA60);
  auto other = Watch(152, 0x0403, 0x6001);
  Export<void(HWND)>("GetClip_COM_Port_List")(caller.Window());
  ASSERT_TRUE(caller.RunUntilCode(VELLIX_MSG_PORT_LIST));
  const std::u16string names = std::u16string(u"COM150") + u'\0' + u"COM151" + u'\0';
  std::string expected("\x02\0\0\0", 4);
  expected.append(reinterpret_cast<const char*>(names.data()), names.size() * 2);
  ASSERT_EQ(caller.Messages().size(), 1u);
  EXPECT_EQ(caller.Messages()[0].bytes, expected);
  EXPECT_TRUE(bridge->Commands().empty());  // listing opens no port
}

// The first listed port stays silent: three requests three seconds apart, then the link moves on and
// the second port's watch answers.
TEST_F(ConnectSim, HandshakeMovesToTheNextPortAfterThreeUnansweredRequests) {
  auto silent = Watch(150);
  auto watch = Watch(151);
  silent->SetFaults({.silent = true});
  Export<void(HWND, BOOL)>("GetWatch_Version")(caller.Window(), TRUE);
  EXPECT_FALSE(IsWindowEnabled(caller.Window()));
  // Nine seconds of requests and the pause before the end; the bound leaves room for a loaded machine.
  ASSERT_TRUE(caller.RunUntilCode(VELLIX_MSG_PROGRESS, 30000));
  caller.Pump(100);  // nothing may follow
  EXPECT_EQ(silent->CommandCount(0x10), 3);
  EXPECT_EQ(watch->CommandCount(0x10), 1);
  EXPECT_EQ(watch->CommandCount(0x2C), 0);  // the version alone asks nothing more
  ASSERT_EQ(caller.Messages().size(), 2u);
  EXPECT_EQ(caller.Messages()[0].code, VELLIX_MSG_WATCH_VERSION);
  EXPECT_EQ(caller.Messages()[0].bytes, "Ver1.20");
  EXPECT_EQ(caller.Messages()[1].code, VELLIX_MSG_PROGRESS);
  ExpectNothingLeft();
}

TEST_F(ConnectSim, NoAnswerOnAnyPortEndsWithFullProgressThenOneError) {
  auto silent = Watch(150);
  silent->SetFaults({.silent = true});
  Export<void(HWND, BOOL)>("GetWatch_LongVer")(caller.Window(), TRUE);
  ASSERT_TRUE(caller.RunUntilFinal(30000));
  caller.Pump(100);
  EXPECT_EQ(silent->CommandCount(0x10), 3);
  ASSERT_EQ(caller.Messages().size(), 2u);
  EXPECT_EQ(caller.Messages()[0].code, VELLIX_MSG_PROGRESS);
  EXPECT_TRUE(caller.Messages()[1].error);
  EXPECT_EQ(caller.Messages()[1].code, VELLIX_ERR_NO_VERSION);
  ExpectNothingLeft();
}

TEST_F(ConnectSim, EveryOperationRunsVersionAndIdentifyBeforeItsFirstStep) {
  auto watch = Watch(150);
  Export<void(HWND, BOOL)>("GetWatch_LongVer")(caller.Window(), FALSE);
  ASSERT_TRUE(caller.RunUntilCode(VELLIX_MSG_LONG_VERSION));
  const auto commands = watch->Commands();
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0][0], 0x10);
  EXPECT_EQ(commands[1][0], 0x2C);
  EXPECT_EQ(commands[2][0], 0x12);
  EXPECT_EQ(Count(true), 0);
  ExpectNothingLeft();
}

TEST_F(ConnectSim, UnpluggedWatchEndsTheOperationWithOneErrorAndNoHang) {
  auto watch = Watch(150);
  watch->SetFaults({.pace = true});  // a sector takes about half a second
  Export<void(HWND, BOOL)>("GetWatch_LongVer")(caller.Window(), TRUE);
  ASSERT_TRUE(caller.RunUntil([&] { return watch->CommandCount(0x12) >= 4; }));
  watch->Unplug();
  ASSERT_TRUE(caller.RunUntilFinal());
  caller.Pump(300);  // nothing may follow
  ASSERT_GE(caller.Messages().size(), 3u);
  EXPECT_EQ(Count(true), 1);
  EXPECT_TRUE(caller.Messages().back().error);
  EXPECT_EQ(caller.Messages().back().code, VELLIX_ERR_TIMEOUT);
  EXPECT_EQ(caller.Messages().end()[-2].code, VELLIX_MSG_PROGRESS);
  for (const SdkMessage& m : caller.Messages()) EXPECT_NE(m.code, VELLIX_MSG_LONG_VERSION);
  ExpectNothingLeft();
}

// Operations whose own steps the library does not carry yet still end once the watch is identified,
// with one error and the caller's window usable again.
TEST_F(ConnectSim, OperationsWithoutTheirStepsEndWithOneError) {
  auto watch = Watch(150);
  using Agps = void(HWND, const char16_t*, const char16_t*, const char16_t*, const char16_t*, BOOL, int, int);
  using Firmware = void(HWND, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                        BOOL, int, int);
  // Without a usable FTP site the firmware update ends with the download's one error.
  for (const char* name : {"FirmwareUpdate"}) {
    caller.Clear();
    if (std::string(name) == "AGPSDataUpdate") Export<Agps>(name)(caller.Window(), u"", u"", u"", u"", TRUE, 1000, 0);
    else Export<Firmware>(name)(caller.Window(), u"", u"", u"", u"", u"", TRUE, 1000, 0);
    ASSERT_TRUE(caller.RunUntilFinal()) << name;
    caller.Pump(100);  // nothing may follow
    EXPECT_EQ(Count(true), 1) << name;
    EXPECT_TRUE(caller.Messages().back().error) << name;
    ExpectNothingLeft();
  }
}

}  // namespace
