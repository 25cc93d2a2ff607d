// The flash transfer engine against a simulated watch: block limits, pieces on the wire, the write
// sequence, and ReadFlashSector end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>

#include "platform/serial_ports.h"
#include "platform/window.h"
#include "sdk/EntryPoints.h"
#include "sdk/FlashEngine.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"
#include "tests/sdk/sdk_caller.h"
#include "tests/sim/WatchSimulator.h"
#include "tests/support/test_env.h"
#include "tests/support/wait_for.h"

namespace {

using namespace vellix;
using Bytes = std::vector<std::uint8_t>;

Bytes FlashPattern(size_t size, int seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(i * 7 + seed + i / 256);
  return bytes;
}

DWORD AddressOf(const Bytes& command) { return command[1] | command[2] << 8 | command[3] << 16; }

struct FlashEngineTest : ::testing::Test {
  vztest::PatientWatchWaits patience;
  vztest::SdkCaller caller;
  vzsim::WatchSimulator watch;
  CWatchOpDlg dialog;
  void SetUp() override {
    SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());
    dialog.SetCallerWnd(caller.Window());
    dialog.RegisterMessages();
    auto link = std::make_unique<CWatchLink>(dialog.GetSafeHwnd(), LinkMessaging::Windows());
    DCB dcb;
    dcb.BaudRate = CBR_115200;
    ASSERT_TRUE(link->Open(watch.RegisterPort(), dcb));
    dialog.link = std::move(link);
  }
  // Pumps until the watch has seen `count` commands with `id`, then a little longer.
  void WaitForCommands(std::uint8_t id, int count) {
    caller.RunUntil([&] { return watch.CommandCount(id) >= count; });
    caller.Pump(50);
  }
  // Pumps until the block has ended: its last piece stored or its last write acknowledged, which the
  // watch's count of commands runs ahead of (it counts a command before it answers it).
  void WaitForBlockEnd() { EXPECT_TRUE(caller.RunUntil([] { return LiveTimerCount() == 0; })); }
  std::vector<Bytes> CommandsWith(std::uint8_t id) {
    std::vector<Bytes> found;
    for (auto& c : watch.Commands())
      if (c[0] == id) found.push_back(c);
    return found;
  }
};

TEST_F(FlashEngineTest, BlocksThatWouldLeaveTheirAreaStartNothing) {
  CFlashEngine& flash = dialog.Flash();
  EXPECT_FALSE(flash.ReadBlock(2, kKindSessionFirst, 8193));
  EXPECT_FALSE(flash.ReadBlock(2, kKindSessionFirst, 100));    // not whole pieces
  EXPECT_FALSE(flash.ReadBlock(2, kKindSessionFirst, 0));
  EXPECT_FALSE(flash.ReadBlock(1, kKindSectorZero, 8192));     // the sector image holds one sector
  EXPECT_FALSE(flash.ReadBlockAt(0, kKindPathsFirst, 0, 4096));
  EXPECT_FALSE(flash.ReadBlockAt(255, kKindPathsFirst, 0, 4096));
  EXPECT_FALSE(flash.ReadBlockAt(3, kKindPathsFirst, 4097, 128));
  EXPECT_FALSE(flash.WriteBlock(0x5000, nullptr, 128));
  EXPECT_FALSE(flash.WriteBlockOnePiece(0x5000, flash.DataArea(), 196));
  caller.Pump(50);
  EXPECT_TRUE(watch.Commands().empty());
  EXPECT_EQ(LiveTimerCount(), 0u);
}

TEST_F(FlashEngineTest, ReaderFetchesPiecesOf128IntoItsTarget) {
  const Bytes flash = FlashPattern(3 * 4096, 1);
  watch.WriteFlash(0x2000, flash);
  ASSERT_TRUE(dialog.Flash().ReadBlock(2, kKindSessionFirst, 8192));
  WaitForCommands(0x12, 64);
  WaitForBlockEnd();
  auto reads = CommandsWith(0x12);
  ASSERT_EQ(reads.size(), 64u);
  for (size_t k = 0; k < reads.size(); ++k) {
    EXPECT_EQ(AddressOf(reads[k]), 0x2000 + 128 * k);
    EXPECT_EQ(reads[k][4], 128);
  }
  EXPECT_EQ(Bytes(dialog.Flash().DataArea(), dialog.Flash().DataArea() + 8192), Bytes(flash.begin(), flash.begin() + 8192));

  // At an offset, the area before it keeps its bytes; sector 0 goes to the sector image.
  ASSERT_TRUE(dialog.Flash().ReadBlockAt(3, kKindPathsFirst, 4096, 8192));
  WaitForCommands(0x12, 128);
  WaitForBlockEnd();
  EXPECT_EQ(Bytes(dialog.Flash().DataArea(), dialog.Flash().DataArea() + 4096), Bytes(flash.begin(), flash.begin() + 4096));
  EXPECT_EQ(Bytes(dialog.Flash().DataArea() + 4096, dialog.Flash().DataArea() + 12288), Bytes(flash.begin() + 4096, flash.end()));
  watch.WriteFlash(0, FlashPattern(4096, 9));
  ASSERT_TRUE(dialog.Flash().ReadSectorZero());
  WaitForCommands(0x12, 160);
  WaitForBlockEnd();
  EXPECT_EQ(Bytes(dialog.sectorImage.begin(), dialog.sectorImage.end()), FlashPattern(4096, 9));
  EXPECT_EQ(LiveTimerCount(), 0u);
}

// The link fetches a block's pieces without waiting for the dialog's thread. A dialog thread that
// only gets round to the pieces once all of them are in still stores and counts every one of them
// before the block's continuation runs, once.
TEST_F(FlashEngineTest, ADialogThatLagsBehindTheLinkCompletesTheBlockOnce) {
  const Bytes sector = FlashPattern(4096, 6);
  watch.WriteFlash(0x7000, sector);
  ASSERT_TRUE(dialog.Flash().ReadBlock(7, kKindReadSector, 4096));
  vztest::WaitFor([&] { return watch.CommandCount(0x12) >= 32; });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the last reply is in
  EXPECT_EQ(watch.CommandCount(0x12), 32);
  // However slow the machine, the block ends with its sector; any second ending would follow at once.
  EXPECT_TRUE(caller.RunUntilCode(VELLIX_MSG_SECTOR));
  caller.Pump(100);
  // 32 stored pieces step the bar once, whatever earlier reads left in the process-wide count.
  std::vector<UINT> codes;
  for (const auto& m : caller.Messages()) codes.push_back(m.code);
  EXPECT_EQ(codes, (std::vector<UINT>{VELLIX_MSG_PROGRESS, VELLIX_MSG_SECTOR}));
  ASSERT_FALSE(caller.Messages().empty());
  EXPECT_EQ(caller.Messages().back().bytes, std::string(sector.begin(), sector.end()));
  EXPECT_EQ(LiveTimerCount(), 0u);
}

TEST_F(FlashEngineTest, WriterUnprotectsErasesAndWritesPieceByPiece) {
  const Bytes data = FlashPattern(4096, 3);
  std::copy(data.begin(), data.end(), dialog.Flash().DataArea());
  ASSERT_TRUE(dialog.Flash().WriteBlock(0x5000, dialog.Flash().DataArea(), 4096));
  WaitForCommands(0x16, 32);
  WaitForBlockEnd();
  auto commands = watch.Commands();
  ASSERT_EQ(commands.size(), 34u);
  EXPECT_EQ(commands[0], Bytes{0x24});
  EXPECT_EQ(commands[1], (Bytes{0x14, 0x00, 0x50, 0x00}));
  for (size_t k = 0; k < 32; ++k) {
    EXPECT_EQ(commands[2 + k][0], 0x16);
    EXPECT_EQ(AddressOf(commands[2 + k]), 0x5000 + 128 * k);
    EXPECT_EQ(commands[2 + k][4], 128);
  }
  EXPECT_EQ(watch.ReadFlash(0x5000, 4096), data);

  // A block that is not whole pieces ends with a short piece: nothing past its end is sent.
  watch.WriteFlash(0x6000, Bytes(256, 0x11));
  ASSERT_TRUE(dialog.Flash().WriteBlock(0x6000, dialog.Flash().DataArea(), 200));
  WaitForCommands(0x16, 34);
  WaitForBlockEnd();
  EXPECT_EQ(watch.LastCommand(0x16)[4], 72);
  EXPECT_EQ(watch.ReadFlash(0x6000, 200), Bytes(data.begin(), data.begin() + 200));
  EXPECT_EQ(watch.ReadFlash(0x6000 + 200, 56), Bytes(56, 0xFF));
  EXPECT_EQ(LiveTimerCount(), 0u);
}

TEST_F(FlashEngineTest, EraseStepsSendUnprotectAndEraseOnly) {
  dialog.Flash().StartEraseSteps(0x1000);
  WaitForCommands(0x14, 1);
  auto commands = watch.Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0], Bytes{0x24});
  EXPECT_EQ(commands[1], (Bytes{0x14, 0x00, 0x10, 0x00}));
  dialog.Finish();
}

// Each step advances only on its own acknowledgement: a stray one of another command, or a write
// acknowledgement before any piece was sent, leaves the step waiting (for its time-out).
TEST_F(FlashEngineTest, StepsAdvanceOnlyOnTheirOwnAcknowledgement) {
  watch.SetFaults({.dropReplyId = 0x14, .dropReplyNth = 1});
  const Bytes data = FlashPattern(256, 4);
  std::copy(data.begin(), data.end(), dialog.Flash().DataArea());
  ASSERT_TRUE(dialog.Flash().WriteBlock(0x5000, dialog.Flash().DataArea(), 256));
  WaitForCommands(0x14, 1);
  for (UINT stray : {kMsgCommand22Done, kMsgUnprotected, kMsgFlashWritten})
    PostMessage(dialog.GetSafeHwnd(), stray, 0, 0);
  caller.Pump(200);
  EXPECT_EQ(watch.CommandCount(0x16), 0);
  EXPECT_EQ(LiveTimerCount(), 1u);  // the erase step still waits
  PostMessage(dialog.GetSafeHwnd(), kMsgFlashErased, 0, 0);
  WaitForCommands(0x16, 2);
  EXPECT_EQ(watch.ReadFlash(0x5000, 256), data);
  dialog.Finish();
}

// ReadFlashSector runs modally: the call returns when the operation has ended.
struct ReadSectorTest : ::testing::Test {
  vztest::PatientWatchWaits patience;
  vztest::SdkCaller caller;
  vzsim::WatchSimulator watch;
  void SetUp() override {
    SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());
    watch.RegisterPort();
  }
  std::vector<UINT> Codes() {
    std::vector<UINT> codes;
    for (auto& m : caller.Messages()) codes.push_back(m.code);
    return codes;
  }
};

TEST_F(ReadSectorTest, TheLowByteNamesTheSectorAndEachReadReportsOnce) {
  const Bytes sector = FlashPattern(4096, 5);
  watch.WriteFlash(0x2000, sector);
  api::ReadFlashSector(caller.Window(), 0x0102);
  api::ReadFlashSector(caller.Window(), 2);
  caller.Pump(50);
  const std::vector<UINT> once = {VELLIX_MSG_WATCH_VERSION, VELLIX_MSG_PROGRESS, VELLIX_MSG_SECTOR};
  std::vector<UINT> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(Codes(), twice);
  for (size_t at : {2u, 5u}) EXPECT_EQ(caller.Messages()[at].bytes, std::string(sector.begin(), sector.end()));
  float percent = 0;
  std::memcpy(&percent, caller.Messages()[1].bytes.data(), sizeof percent);
  EXPECT_EQ(percent, 100.0f);
  EXPECT_EQ(AddressOf(watch.LastCommand(0x12)), 0x2F80u);
  EXPECT_EQ(LiveWindowCount(), 1u);
  EXPECT_EQ(LiveTimerCount(), 0u);
}

TEST_F(ReadSectorTest, ShortOrMissingPiecesEndWithOneTimeoutError) {
  struct Case {
    const char* name;
    vzsim::WatchFaults faults;
    std::vector<UINT> codes;
  } cases[] = {
      // A reply of the wrong length ends at once.
      {"short piece", {.shortReads = 1}, {VELLIX_MSG_WATCH_VERSION, VELLIX_ERR_TIMEOUT}},
      // A piece that never comes ends when its wait runs out.
      {"no piece", {.unanswered = 0x12}, {VELLIX_MSG_WATCH_VERSION, VELLIX_MSG_PROGRESS, VELLIX_ERR_TIMEOUT}},
  };
  for (auto& c : cases) {
    caller.Clear();
    watch.SetFaults(c.faults);
    api::ReadFlashSector(caller.Window(), 7);
    caller.Pump(50);
    EXPECT_EQ(Codes(), c.codes) << c.name;
    EXPECT_TRUE(caller.Messages().back().error) << c.name;
    EXPECT_EQ(LiveTimerCount(), 0u) << c.name;
  }
}

}  // namespace
