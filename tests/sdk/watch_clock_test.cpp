// The watch clock: SetDateTime end to end, and the clock and settings restore that ends a firmware
// update, run on the dialog's own steps.
#include <numeric>

#include "platform/serial_ports.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "tests/sdk/sim_operation.h"
#include "tests/support/test_env.h"

namespace {

using vzsim::Bytes;

struct ClockOps : vztest::SimOperation {
  void Set(int year, int month, int day, int hour, int minute, int second) {
    // dlsym knows the name only, so the function type written here must match the exported
    // signature exactly; the compiler cannot check it.
    Bind<void(HWND, int, int, int, int, int, int, BOOL)>("SetDateTime")(caller.Window(), year, month, day, hour, minute,
                                                                        second, FALSE);
  }
};

TEST_F(ClockOps, ALeapDaySetsTheClock) {
  watch.SetDateTimeStatus(0xEE);  // any status counts as success
  Set(12, 2, 29, 23, 59, 59);
  RunToEnd({VELLIX_MSG_CLOCK_SET});
  // The command is its id followed by one byte per field: 12, 2, 29, 23, 59 and 59 become 0C 02 1D
  // 17 3B 3B. The year travels as its offset from 2000, and 2012 is a leap year.
  EXPECT_EQ(watch.LastCommand(0x39), (Bytes{0x39, 0x0C, 0x02, 0x1D, 0x17, 0x3B, 0x3B}));
  EXPECT_EQ(watch.Clock(), (Bytes{0x0C, 0x02, 0x1D, 0x17, 0x3B, 0x3B}));
  ASSERT_EQ(Results().size(), 1u) << Codes();
  EXPECT_EQ(Results()[0].code, unsigned(VELLIX_MSG_CLOCK_SET));
  EXPECT_EQ(caller.Messages().back().code, unsigned(VELLIX_MSG_CLOCK_SET));
}

// Each case breaks one field, such as 29 February in 2010, which is no leap year. Day 257 and
// second 256 would pass as 1 and 0 if they were cut to a byte before the check.
TEST_F(ClockOps, DatesOutsideTheCalendarSendNothing) {
  struct Case {
    int year, month, day, hour, minute, second;
  } cases[] = {
      {10, 2, 29, 0, 0, 0},  {12, 13, 1, 0, 0, 0}, {12, 4, 31, 0, 0, 0}, {12, 1, 1, 24, 0, 0},
      {12, 1, 1, 0, 60, 0},  {12, 1, 1, 0, 0, 60}, {12, 1, 0, 0, 0, 0},  {12, 1, 257, 0, 0, 0},  // day whole, not its low byte
      {12, 1, 1, 0, 0, 256}, {12, 0, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute
                                    << ":" << c.second);
    // RunToEnd looks through all messages held, so an error left from the previous case would end
    // the next wait at once.
    caller.Clear();
    Set(c.year, c.month, c.day, c.hour, c.minute, c.second);
    RunToEnd({VELLIX_MSG_CLOCK_SET});
    ExpectOneErrorLast(VELLIX_ERR_BAD_DATE);
  }
  // Checked once after all the cases: not one of them may have reached the watch.
  EXPECT_EQ(watch.CommandCount(0x39), 0);
}

TEST_F(ClockOps, ALateAcknowledgementIsATimeoutReportedLast) {
  // A second after the wait (two seconds here): a loaded machine that holds the dialog's thread past
  // the wait still finds the wait over before the acknowledgement.
  watch.SetFaults({.delayId = 0x39, .delayIdMs = 3000});
  Set(24, 3, 1, 12, 0, 0);
  RunToEnd({VELLIX_MSG_CLOCK_SET});
  // The timeout has been reported by now, so growth of this count marks the late acknowledgement
  // leaving the watch.
  const std::uint64_t sent = watch.BytesSent();
  caller.RunUntil([&] { return watch.BytesSent() > sent; });
  caller.Pump(300);  // the late acknowledgement arrives: nothing may follow
  // Guards the index below: with fewer than two messages, size() - 2 would wrap round.
  ASSERT_GE(caller.Messages().size(), 2u);
  const auto& m = caller.Messages();
  EXPECT_EQ(m[m.size() - 2].code, unsigned(VELLIX_MSG_PROGRESS));
  EXPECT_EQ(Float(m[m.size() - 2]), 100.0f);
  ExpectOneErrorLast(VELLIX_ERR_CLOCK_ACK);
  EXPECT_EQ(CountOf(VELLIX_MSG_CLOCK_SET), 0);
}

// The restore after a firmware update, started on an open link as the update does.
struct ClockRestore : ::testing::Test {
  vztest::PatientWatchWaits patience;
  vztest::SdkCaller caller;
  vzsim::WatchSimulator watch;
  // `saved` plays the sector kept from before the update, `onWatch` what the watch holds when the
  // restore starts.
  Bytes saved, onWatch;
  // Borrowed: the test never deletes the dialog, and Run waits until its window is gone, so it
  // must not be used after that.
  vellix::CWatchOpDlg* dialog = nullptr;

  void SetUp() override {
    SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());
    saved.resize(4096);
    onWatch.resize(4096);
    // The two patterns differ at every index, because their difference 4i + 2 is never a multiple
    // of 256. Each byte read back therefore tells which side it came from.
    for (size_t i = 0; i < 4096; ++i) {
      saved[i] = uint8_t(i * 7 + 3);
      onWatch[i] = uint8_t(i * 11 + 5);
    }
    watch.WriteFlash(0, onWatch);
    dialog = vellix::CWatchOpDlg::Create();
    dialog->SetCallerWnd(caller.Window());
    dialog->RegisterMessages();
    // The link is tied to the dialog's window handle, so the dialog has to exist first; it takes
    // ownership only once the port is open.
    auto link = std::make_unique<CWatchLink>(dialog->GetSafeHwnd(), LinkMessaging::Windows());
    DCB dcb;
    dcb.BaudRate = CBR_115200;
    ASSERT_TRUE(link->Open(watch.RegisterPort(), dcb));
    dialog->link = std::move(link);
    // Set by hand, as this test enters at the restore without asking the watch for its version.
    dialog->watchVersion = 1.2f;
    std::copy(saved.begin(), saved.end(), dialog->savedSectorCopy.begin());
  }
  // Any error ends the wait as well, so a failed restore is seen at once and not after the full 15
  // seconds.
  bool Final() const {
    for (const auto& m : caller.Messages())
      if (m.error || m.code == VELLIX_MSG_FIRMWARE_DONE) return true;
    return false;
  }
  void Run() {
    dialog->StartClockRestore();
    ASSERT_TRUE(caller.RunUntil([this] { return Final(); }, 15000));
    caller.RunUntilTornDown();
    caller.Pump(300);
    EXPECT_EQ(LiveWindowCount(), 1u);
    EXPECT_EQ(LiveTimerCount(), 0u);
  }
  // Builds the expected sector: 96 + 10 + 320 + 50 = 476 bytes come from the saved copy and the
  // rest stays as the watch had it, apart from the two seal bytes.
  Bytes Restored() const {
    Bytes expected = onWatch;
    // Both ends of a stretch are included, hence the + 1 on the end iterator.
    for (auto [from, to] : {std::pair{0, 95}, {1280, 1289}, {1536, 1855}, {2304, 2353}})
      std::copy(saved.begin() + from, saved.begin() + to + 1, expected.begin() + from);
    // Byte 0 is the low byte of the sum over bytes 2 to 223, and byte 1 is 255 minus it: 0x30
    // pairs with 0xCF. The sum mixes restored bytes with the watch's own from 96 on, so it can
    // only be taken after the copying.
    expected[0] = uint8_t(std::accumulate(expected.begin() + 2, expected.begin() + 224, 0u));
    expected[1] = uint8_t(255 - expected[0]);
    return expected;
  }
};

TEST_F(ClockRestore, TheSavedStretchesComeBackResealed) {
  Run();
  EXPECT_EQ(watch.ReadFlash(0, 4096), Restored());
  EXPECT_EQ(watch.CommandCount(0x39), 1);
  ASSERT_FALSE(caller.Messages().empty());
  EXPECT_FALSE(caller.Messages().back().error);
  EXPECT_EQ(caller.Messages().back().code, unsigned(VELLIX_MSG_FIRMWARE_DONE));
  // Counts only the eight-byte transfer reports that start with 4; other reports may come in any
  // number.
  int firmwareProgress = 0;
  for (const auto& m : caller.Messages())
    if (!m.error && m.code == VELLIX_MSG_TRANSFER_PROGRESS && m.bytes.size() == 8 && m.bytes[0] == 4) ++firmwareProgress;
  EXPECT_EQ(firmwareProgress, 3);
}

// Losing the reply to the clock command costs only the clock: the sector is still written and the
// update still ends as done.
TEST_F(ClockRestore, AClockThatDoesNotAnswerDoesNotStopTheRestore) {
  watch.SetFaults({.dropReplyId = 0x39, .dropReplyNth = 1});
  Run();
  EXPECT_EQ(watch.ReadFlash(0, 4096), Restored());
  EXPECT_EQ(caller.Messages().back().code, unsigned(VELLIX_MSG_FIRMWARE_DONE));
}

TEST_F(ClockRestore, AWatchSilentDuringTheReadEndsWithOneError) {
  watch.SetFaults({.unanswered = 0x12});
  Run();
  const auto& m = caller.Messages();
  ASSERT_GE(m.size(), 2u);
  EXPECT_TRUE(m.back().error);
  EXPECT_EQ(m.back().code, unsigned(VELLIX_ERR_TIMEOUT));
  EXPECT_EQ(vztest::SimOperation::Float(m[m.size() - 2]), 100.0f);
  // A failed read must leave the sector exactly as it was, with nothing half restored.
  EXPECT_EQ(watch.ReadFlash(0, 4096), onWatch);
  EXPECT_TRUE(IsWindowEnabled(caller.Window()));
}

}  // namespace
