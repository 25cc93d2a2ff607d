// The version and identify exchanges and the two version operations.
#include <gtest/gtest.h>

#include "platform/serial_ports.h"
#include "platform/window.h"
#include "sdk/EntryPoints.h"
#include "sdk/WatchOpDlg.h"
#include "tests/sdk/sdk_caller.h"
#include "tests/sim/WatchSimulator.h"
#include "tests/support/test_env.h"

namespace {

using namespace vellix;

// Checks how the watch's version text and identify bytes are turned into dialog state and caller
// messages, and how the two version operations use them. The first tests call the reply handlers
// directly on a dialog; the others start an exported operation against a simulated watch and pump
// messages until the expected codes arrive. SetUp points the serial sysfs root at a temporary
// directory, so the ports in play are those a simulator registers. Codes flattens the caller's
// messages in arrival order, which lets a test compare a whole sequence and so catch extra
// messages too.
struct VersionTest : ::testing::Test {
  vztest::PatientWatchWaits patience;  // the long version reads sector 0 piece by piece
  vztest::SdkCaller caller;
  void SetUp() override { SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string()); }
  std::vector<UINT> Codes() {
    std::vector<UINT> codes;
    for (auto& m : caller.Messages()) codes.push_back(m.code);
    return codes;
  }
};

// Two separate thresholds are covered. 1.10 gives a path name length of 10 while 1.19 already
// gives 32, yet 1.19 is still refused and 1.20 is the lowest version accepted here. Text without a
// number, such as "watch", counts as version 0.
TEST_F(VersionTest, VersionTextsAndTheMinimumVersion) {
  struct Case {
    const char* text;
    float version;
    int pathNameLength;
    bool accepted;
  } cases[] = {
      {"Ver1.19", 1.19f, 32, false}, {"Ver1.20", 1.2f, 32, true}, {"Ver1.10", 1.1f, 10, false},
      {"0.0", 0.0f, 10, false},     {"2.11", 2.11f, 32, true},   {"watch", 0.0f, 10, false},
  };
  for (const Case& c : cases) {
    caller.Clear();
    CWatchOpDlg dialog;
    dialog.SetCallerWnd(caller.Window());
    dialog.RegisterMessages();
    // The test keeps no pointer to this string, so it cannot free it after the call.
    dialog.OnVersionReply(reinterpret_cast<WPARAM>(new std::string(c.text)));
    EXPECT_FLOAT_EQ(dialog.watchVersion, c.version) << c.text;
    EXPECT_EQ(dialog.pathNameLength, c.pathNameLength) << c.text;
    caller.Pump(10);
    ASSERT_FALSE(caller.Messages().empty());
    EXPECT_EQ(caller.Messages()[0].bytes, c.text);
    // The text is posted first in both cases. A refusal adds the error after it, so the last code
    // tells the two apart.
    EXPECT_EQ(Codes().back(), c.accepted ? UINT(VELLIX_MSG_WATCH_VERSION) : UINT(VELLIX_ERR_OLD_FIRMWARE)) << c.text;
  }
}

TEST_F(VersionTest, IdentifyBytesAndTheFeatureByte) {
  struct Case {
    std::vector<BYTE> bytes;
    int byte0, byte1, feature;
  } cases[] = {
      {{1, 2}, 1, 2, 1},
      {{1, 2, 3}, 1, 2, 1},  // no fourth byte to read
      {{7, 8, 0, 0xFE}, 7, 8, -2},
  };
  for (const Case& c : cases) {
    CWatchOpDlg dialog;
    auto* block = new BYTE[c.bytes.size()];
    std::copy(c.bytes.begin(), c.bytes.end(), block);
    dialog.OnIdentifyReply(reinterpret_cast<WPARAM>(block), LPARAM(c.bytes.size()));
    EXPECT_EQ(dialog.identifyByte0, c.byte0);
    EXPECT_EQ(dialog.identifyByte1, c.byte1);
    // The fourth byte is read as signed, so 0xFE becomes -2. A shorter reply gives 1.
    EXPECT_EQ(dialog.featureByte, c.feature);
  }
}

TEST_F(VersionTest, OldFirmwareAnswersTheVersionButNothingElse) {
  vzsim::WatchSimulator watch;
  watch.RegisterPort();
  watch.SetVersionText("Ver1.10");
  api::GetWatch_Version(caller.Window(), FALSE);
  ASSERT_TRUE(caller.RunUntilCode(VELLIX_MSG_PROGRESS));
  // Keeps pumping so that a late message would break the exact comparison below.
  caller.Pump(600);
  EXPECT_EQ(Codes(), (std::vector<UINT>{VELLIX_MSG_WATCH_VERSION, VELLIX_MSG_PROGRESS}));
  EXPECT_EQ(caller.Messages()[0].bytes, "Ver1.10");

  caller.Clear();
  api::GetWatch_LongVer(caller.Window(), TRUE);
  ASSERT_TRUE(caller.RunUntilFinal());
  caller.Pump(50);
  EXPECT_EQ(Codes(), (std::vector<UINT>{VELLIX_MSG_WATCH_VERSION, VELLIX_ERR_OLD_FIRMWARE}));
  // Neither identify (0x2C) nor a sector read (0x12) was sent, so the refusal comes before both.
  // The counts also cover the plain version request above.
  EXPECT_EQ(watch.CommandCount(0x2C), 0);
  EXPECT_EQ(watch.CommandCount(0x12), 0);
  EXPECT_TRUE(IsWindowEnabled(caller.Window()));
  EXPECT_EQ(LiveWindowCount(), 1u);
}

TEST_F(VersionTest, LongVersionIsTheTextAtByte96OfSectorZero) {
  vzsim::WatchSimulator watch;
  watch.RegisterPort();
  struct Case {
    std::vector<std::uint8_t> field;
    std::string text;
  } cases[] = {
      {{'L', 'V', '-', '2', '.', '0', '1', 0, 'x'}, "LV-2.01"},
      {std::vector<std::uint8_t>(16, 'A'), std::string(16, 'A')},  // no terminator within the field
      {{0xFF, 0x00}, "\xFF<FF>"},
  };
  for (const Case& c : cases) {
    caller.Clear();
    // Filling the sector with 'Z' makes a read past the 16-byte field visible: without a
    // terminator the text must still stop after 16 characters.
    watch.WriteFlash(0, std::vector<std::uint8_t>(4096, 'Z'));
    watch.WriteFlash(96, c.field);
    api::GetWatch_LongVer(caller.Window(), FALSE);
    ASSERT_TRUE(caller.RunUntilCode(VELLIX_MSG_LONG_VERSION));
    caller.RunUntil([&] { return Codes().size() >= 4; });  // the full progress follows the text
    caller.Pump(20);
    // The version, one step of the bar per 4096 bytes (1 of 256), the text, then full progress.
    EXPECT_EQ(Codes(), (std::vector<UINT>{VELLIX_MSG_WATCH_VERSION, VELLIX_MSG_PROGRESS, VELLIX_MSG_LONG_VERSION,
                                          VELLIX_MSG_PROGRESS}));
    EXPECT_EQ(caller.Messages()[2].bytes, c.text);
  }
  EXPECT_EQ(LiveTimerCount(), 0u);
}

// A watch that does not know the identify request still runs the operation, after its wait.
TEST_F(VersionTest, UnansweredIdentifyRunsTheFirstStepAfterItsWait) {
  vzsim::WatchSimulator watch;
  watch.RegisterPort();
  watch.SetFaults({.unanswered = 0x2C});
  api::GetWatch_LongVer(caller.Window(), FALSE);
  ASSERT_TRUE(caller.RunUntil([&] { return watch.CommandCount(0x2C) == 1; }));
  caller.Pump(1000);  // the wait is 3 seconds
  EXPECT_EQ(watch.CommandCount(0x12), 0);
  ASSERT_TRUE(caller.RunUntilCode(VELLIX_MSG_LONG_VERSION, 10000));
  // One whole sector: 32 pieces of 128 bytes make 4096.
  EXPECT_EQ(watch.CommandCount(0x12), 32);
}

}  // namespace
