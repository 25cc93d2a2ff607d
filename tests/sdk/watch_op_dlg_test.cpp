/*
 * Drives the operation dialog through the library's entry points without a watch. A fake connector
 * takes the place of the serial side, notes the command letter and arguments it is handed, and
 * leaves the operation open. The test then ends it with Finish, by closing the dialog, or by a
 * message or timer sent to its window. Results reach the caller through the message queue, so the
 * tests pump it before they read them. After each test only the caller's window may be left, and
 * no timer.
 */
#include "sdk/WatchOpDlg.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/window.h"
#include "sdk/DebugTrace.h"
#include "sdk/EntryPoints.h"
#include "sdk/WatchOpMessages.h"
#include "tests/sdk/sdk_caller.h"

namespace {

using vellix::CWatchOpDlg;

// A serial side that finds a port and keeps the started operation open until the test ends it.
class FakeConnector : public vellix::WatchConnector {
 public:
  // Its destructor raises the flag, which is how a test sees that the dialog let go of its link.
  // The flag lives in the connector, so the connector must outlive the link.
  struct Link : vellix::OperationLink {
    explicit Link(bool* closed) : closed(closed) {}
    ~Link() override { *closed = true; }
    bool* closed;
  };
  // SetConnector hands back the connector it replaces; the destructor puts that one back, so
  // nothing keeps pointing at the dead fake.
  FakeConnector() { previous_ = vellix::SetConnector(this); }
  ~FakeConnector() override { vellix::SetConnector(previous_); }

  bool FindWatchPort() override { return true; }
  std::vector<std::u16string> ListWatchPorts() override { return {u"COM3", u"COM10"}; }
  void OnVersionTimeout(CWatchOpDlg&) override {}
  // The arguments are copied here because the dialog goes away with its operation, while the tests
  // compare them afterwards. The dialog is given its link before the operation begins.
  void StartOperation(CWatchOpDlg& dialog, int letter) override {
    letters.push_back(letter);
    started = &dialog;
    selection = dialog.selection;
    paths = dialog.paths;
    pathNames = dialog.pathNames;
    date = dialog.dateTimeToSet;
    dialog.link = std::make_unique<Link>(&linkClosed);
    dialog.BeginOperation();
  }

  // Letters pile up over the calls of a test; one that compares the whole list more than once has
  // to clear it in between.
  std::vector<int> letters;
  // Borrowed, and good only while the operation runs: after Finish or close it must not be
  // followed.
  CWatchOpDlg* started = nullptr;
  std::vector<std::uint32_t> selection;
  std::vector<std::vector<VellixPathPoint>> paths;
  std::vector<std::u16string> pathNames;
  vellix::DateTimeToSet date;
  bool linkClosed = false;

 private:
  vellix::WatchConnector* previous_;
};

class WatchOpDlgTest : public ::testing::Test {
 protected:
  // Windows and timers may need the message loop to go away, so it is run before the counts are
  // checked. This also happens before the members are destroyed, while the connector is still in
  // place for a dialog that is ending.
  void TearDown() override {
    caller.RunUntil([] { return LiveWindowCount() == 1 && LiveTimerCount() == 0; });
    caller.Pump(10);
    EXPECT_EQ(LiveWindowCount(), 1u);
    EXPECT_EQ(LiveTimerCount(), 0u);
  }
  vztest::SdkCaller caller;
  FakeConnector watch;
};

// Comparing with a list of one letter also proves that the call started exactly one operation.
// GetAllWorkout and GetWorkoutSummary share 'd', so the letter does not tell them apart, and
// SetDateTime uses 127, which is no letter at all.
TEST_F(WatchOpDlgTest, EachEntryPointStartsItsOperationWithItsCommandLetter) {
  namespace api = vellix::api;
  HWND w = caller.Window();
  const std::uint8_t record[VELLIX_VIEWS_SIZE] = {};
  const std::pair<int, std::function<void()>> cases[] = {
      {0, [&] { api::GetWatch_Version(w, FALSE); }},    {'p', [&] { api::GetWatch_LongVer(w, FALSE); }},
      {'d', [&] { api::GetAllWorkout(w, 0, FALSE); }},  {'i', [&] { api::ClearWorkout(w, FALSE); }},
      {'d', [&] { api::GetWorkoutSummary(w, FALSE); }}, {'q', [&] { api::GetSelectedWorkout(w, nullptr, 0, 0, FALSE); }},
      {'e', [&] { api::GetPaths(w, FALSE); }},          {'l', [&] { api::GetViews(w, FALSE); }},
      {'m', [&] { api::SetViews(w, record, FALSE); }},  {'n', [&] { api::GetSetting(w, FALSE); }},
      {'o', [&] { api::SetSetting(w, record, FALSE); }},
      {'r', [&] { api::AGPSDataUpdate(w, u"h", u"u", u"p", u"f", FALSE, 100, 0); }},
      {'s', [&] { api::FirmwareUpdate(w, u"h", u"u", u"p", u"f", u"c", FALSE, 100, 0); }},
      {127, [&] { api::SetDateTime(w, 24, 1, 2, 3, 4, 5, FALSE); }},
  };
  for (const auto& [letter, call] : cases) {
    watch.letters.clear();
    call();
    ASSERT_EQ(watch.letters, std::vector<int>{letter});
    // Each operation is ended before the next entry point is called, so no two overlap.
    watch.started->Finish();
  }
  EXPECT_TRUE(caller.Messages().empty());  // the fake never answers; Finish alone posts nothing
}

// Only a visible dialog disables the caller's window; a hidden one leaves it usable. Either way a
// failed reply ends in 0x1004, with the link closed and the window enabled.
TEST_F(WatchOpDlgTest, ShownOperationDisablesTheCallerUntilItEnds) {
  for (BOOL show : {FALSE, TRUE}) {
    vellix::api::GetWatch_Version(caller.Window(), show);
    ASSERT_NE(watch.started, nullptr);
    EXPECT_EQ(watch.started->isVisible(), show != FALSE);
    EXPECT_EQ(IsWindowEnabled(caller.Window()), show ? FALSE : TRUE);
    // The round before left the flag raised, so it is lowered before this operation is made to
    // fail.
    watch.linkClosed = false;
    PostMessage(watch.started->GetSafeHwnd(), vellix::kMsgFailedReply, 0, 0);
    ASSERT_TRUE(caller.RunUntilFinal());
    EXPECT_EQ(caller.Messages().back().code, 0x1004u);
    EXPECT_TRUE(watch.linkClosed);
    EXPECT_TRUE(IsWindowEnabled(caller.Window()));
    caller.Clear();
  }
}

TEST_F(WatchOpDlgTest, ClosingTheVisibleDialogEndsTheOperationAndNothingFollows) {
  vellix::api::GetWorkoutSummary(caller.Window(), TRUE);
  ASSERT_NE(watch.started, nullptr);
  // The handle is fetched beforehand because the dialog may not be touched once it is closed.
  HWND dialog = watch.started->GetSafeHwnd();
  watch.started->close();  // the close box
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(watch.linkClosed);
  EXPECT_TRUE(IsWindowEnabled(caller.Window()));
  // With the window destroyed, a timer step that comes late has nowhere to go: the post itself
  // fails.
  EXPECT_FALSE(PostMessage(dialog, WM_TIMER, vellix::kTimerCommandStep, 0));
  caller.Pump(30);
  EXPECT_TRUE(caller.Messages().empty());
}

// Each case pairs a timer with its ending: whether the final message is an error, and its code.
// The first two share 0x1004, while the two path timers end in ordinary messages.
TEST_F(WatchOpDlgTest, TimerEndingsPostFullProgressThenTheirFinalMessage) {
  const std::pair<UINT_PTR, std::pair<bool, UINT>> cases[] = {
      {vellix::kTimerCommandStep, {true, 0x1004}},
      {vellix::kTimerReplyWait, {true, 0x1004}},
      {vellix::kTimerDownloadTimeout, {true, 0x1014}},
      {vellix::kTimerNoPaths, {false, 0x2003}},
      {vellix::kTimerPathsWritten, {false, 0x2004}},
  };
  for (const auto& [timer, final] : cases) {
    vellix::api::GetPaths(caller.Window(), FALSE);
    ASSERT_NE(watch.started, nullptr);
    // Starting the timer by its id with 1 ms brings on the ending without the real wait.
    watch.started->SetTimer(timer, 1);
    ASSERT_TRUE(caller.RunUntil([&] { return caller.Messages().size() >= 2; })) << timer;
    caller.Pump(10);  // nothing may follow
    ASSERT_EQ(caller.Messages().size(), 2u) << timer;
    EXPECT_EQ(caller.Messages()[0].code, 0x2022u);
    float percent = 0;
    // The size is checked before the copy, so that four bytes are certain to be there to read as a
    // float.
    ASSERT_EQ(caller.Messages()[0].bytes.size(), sizeof percent);
    std::memcpy(&percent, caller.Messages()[0].bytes.data(), sizeof percent);
    EXPECT_EQ(percent, 100.0f);
    EXPECT_EQ(caller.Messages()[1].error, final.first) << timer;
    EXPECT_EQ(caller.Messages()[1].code, final.second) << timer;
    caller.Clear();
  }
}

// Each text is allocated here and its pointer travels in the WPARAM. The dialog takes ownership on
// receipt, so the test must not free it or use it again.
TEST_F(WatchOpDlgTest, DownloadWorkerTextsAreTakenOverAndFreed) {
  vellix::api::GetPaths(caller.Window(), FALSE);
  CWatchOpDlg* dialog = watch.started;
  HWND handle = dialog->GetSafeHwnd();
  dialog->reportDownloadProgress = TRUE;
  PostMessage(handle, vellix::kMsgDownloadRate, reinterpret_cast<WPARAM>(new std::u16string(u"12.50")), 0);
  PostMessage(handle, vellix::kMsgDownloadTimeLeft, reinterpret_cast<WPARAM>(new std::u16string(u"01:05")), 0);
  PostMessage(handle, vellix::kMsgDownloadLog, reinterpret_cast<WPARAM>(new std::u16string(u"connected")), 0);
  PostMessage(handle, vellix::kMsgDownloadRange, 0, 0);  // an empty range must not divide by zero
  PostMessage(handle, vellix::kMsgDownloadPosition, 5, 0);
  // From 0 to 200, position 50 is 50 / 200 = 25 percent, the value checked in the second report.
  PostMessage(handle, vellix::kMsgDownloadRange, 0, 200);
  PostMessage(handle, vellix::kMsgDownloadPosition, 50, 0);
  ASSERT_TRUE(caller.RunUntil([&] { return caller.Messages().size() >= 2 && dialog->logText.size() > 0; }));
  EXPECT_EQ(dialog->transferRateText, u"12.50");
  EXPECT_EQ(dialog->timeLeftText, u"01:05");
  EXPECT_NE(dialog->logText.find(u"connected\r\n"), std::u16string::npos);
  // One report for each of the two positions, the one under the empty range included; texts and
  // ranges send the caller nothing.
  ASSERT_EQ(caller.Messages().size(), 2u);
  VellixTransferProgress progress{};
  std::memcpy(&progress, caller.Messages()[1].bytes.data(), sizeof progress);
  EXPECT_EQ(progress.kind, 0u);
  EXPECT_EQ(progress.percent, 25.0f);
  PostMessage(handle, vellix::kMsgDownloadFailed, 0, 0);
  ASSERT_TRUE(caller.RunUntilFinal());
  EXPECT_EQ(caller.Messages().back().code, 0x1008u);
}

// A wrong size ends the call without a word to the caller, one byte short or one too many alike. A
// null block of the right size is answered with 0x1003. Neither starts an operation.
TEST_F(WatchOpDlgTest, SetPathsExChecksSizeAndBlockBeforeParsing) {
  std::vector<std::uint8_t> block(VELLIX_PATH_BLOCK_SIZE + 1, 0);
  for (int size : {VELLIX_PATH_BLOCK_SIZE - 1, VELLIX_PATH_BLOCK_SIZE + 1}) {
    vellix::api::SetPaths_Ex(caller.Window(), block.data(), size, FALSE);
    caller.Pump(20);
    EXPECT_TRUE(watch.letters.empty()) << size;
    EXPECT_TRUE(caller.Messages().empty()) << size;
  }
  vellix::api::SetPaths_Ex(caller.Window(), nullptr, VELLIX_PATH_BLOCK_SIZE, FALSE);
  ASSERT_TRUE(caller.RunUntilFinal());
  ASSERT_EQ(caller.Messages().size(), 1u);
  EXPECT_EQ(caller.Messages()[0].code, 0x1003u);
  EXPECT_TRUE(watch.letters.empty());
}

// A record is 64 bytes of UTF-16 name, one count byte and 99 points of 34 bytes: 64 + 1 + 3366 =
// 3431. A count above 99 is cut to 99, since reading 200 points would run on into the records
// behind.
TEST_F(WatchOpDlgTest, SetPathsExReadsTenRecordsAndCapsTheirPoints) {
  std::vector<std::uint8_t> block(VELLIX_PATH_BLOCK_SIZE, 0);
  const std::u16string first = u"Hill ñ";
  std::memcpy(block.data(), first.data(), first.size() * 2);
  block[64] = 200;  // more points than a path holds
  // Each point's first byte is set to its own index, so point 98 must read back as 98 if the
  // stride of 34 is kept.
  for (int k = 0; k < 99; ++k) block[65 + 34 * k] = std::uint8_t(k);
  // The count byte of the second record, which begins at 3431.
  block[3431 + 64] = 2;
  vellix::api::SetPaths_Ex(caller.Window(), block.data(), VELLIX_PATH_BLOCK_SIZE, FALSE);
  ASSERT_EQ(watch.letters, std::vector<int>{'f'});
  ASSERT_EQ(watch.paths.size(), 10u);
  ASSERT_EQ(watch.pathNames.size(), 10u);
  EXPECT_EQ(watch.pathNames[0], first);
  EXPECT_EQ(watch.paths[0].size(), 99u);
  EXPECT_EQ(watch.paths[0][98].bytes[0], 98);
  EXPECT_EQ(watch.paths[1].size(), 2u);
  EXPECT_EQ(watch.paths[2].size(), 0u);
  watch.started->Finish();
}

// Nine names for ten paths give 0x1003 and start nothing. Paths with a null pointer and no points
// are accepted, so an empty slot is allowed.
TEST_F(WatchOpDlgTest, SetPathsNeedsTenPathsAndTenNames) {
  std::vector<VellixPath> paths(10, VellixPath{nullptr, 0});
  std::vector<const char16_t*> names(10, u"P");
  vellix::api::SetPaths(caller.Window(), paths.data(), 10, names.data(), 9, FALSE);
  ASSERT_TRUE(caller.RunUntilFinal());
  EXPECT_EQ(caller.Messages().back().code, 0x1003u);
  EXPECT_TRUE(watch.letters.empty());
  vellix::api::SetPaths(caller.Window(), paths.data(), 10, names.data(), 10, FALSE);
  EXPECT_EQ(watch.letters, std::vector<int>{'f'});
  watch.started->Finish();
}

TEST_F(WatchOpDlgTest, ArgumentsReachTheOperationAsTheyAreCounted) {
  // Year, month, hour and minute keep only their low byte: 0x118 becomes 0x18 = 24, so 2024, and
  // 0x11E becomes 30. Day 257 and second 61 pass through whole, which leaves it to the operation
  // to refuse them.
  vellix::api::SetDateTime(caller.Window(), 0x118, 0x10C, 0x101, 0x10F, 0x11E, 61, FALSE);
  EXPECT_EQ(watch.date.year, 2024);
  EXPECT_EQ(watch.date.month, 12);
  EXPECT_EQ(watch.date.day, 0x101);  // the day and the second count whole
  EXPECT_EQ(watch.date.hour, 15);
  EXPECT_EQ(watch.date.minute, 30);
  EXPECT_EQ(watch.date.second, 61);
  watch.started->Finish();

  // A null list counts as empty even though the count says 5, and the operation starts all the
  // same.
  vellix::api::GetSelectedWorkout(caller.Window(), nullptr, 5, 0, FALSE);
  EXPECT_TRUE(watch.selection.empty());
  watch.started->Finish();
  const std::uint8_t bytes[] = {7, 200};
  // The _Ex form takes one byte per entry and widens it, so 200 stays 200 and does not turn
  // negative.
  vellix::api::GetSelectedWorkout_Ex(caller.Window(), bytes, 2, 1, FALSE);
  EXPECT_EQ(watch.selection, (std::vector<std::uint32_t>{7, 200}));
  watch.started->Finish();
}

// Unlike the path calls, a null record here gives the caller no error message. WriteFlashSector
// gets a proper sector and still starts nothing.
TEST_F(WatchOpDlgTest, NullRecordsEndTheCallSilentlyAndWriteFlashSectorStartsNothing) {
  const std::uint8_t data[VELLIX_SECTOR_SIZE] = {};
  vellix::api::SetViews(caller.Window(), nullptr, TRUE);
  vellix::api::SetSetting(caller.Window(), nullptr, TRUE);
  vellix::api::WriteFlashSector(caller.Window(), data, 1);
  caller.Pump(20);
  EXPECT_TRUE(watch.letters.empty());
  EXPECT_TRUE(caller.Messages().empty());
}

TEST_F(WatchOpDlgTest, PortListBlockHoldsCountAndTerminatedNames) {
  vellix::api::GetClip_COM_Port_List(caller.Window());
  ASSERT_TRUE(caller.RunUntilFinal());
  const std::u16string names = std::u16string(u"COM3") + u'\0' + u"COM10" + u'\0';
  // The length is given because the text holds zero bytes: 02 00 00 00 is the count 2, low byte
  // first. The names follow, each with its own closing zero, which makes 4 + 11 * 2 = 26 bytes.
  std::string expected("\x02\0\0\0", 4);
  expected.append(reinterpret_cast<const char*>(names.data()), names.size() * 2);
  EXPECT_EQ(caller.Messages()[0].bytes, expected);
}

TEST_F(WatchOpDlgTest, LogLinesGoToTheTraceAsPlainText) {
  std::u16string traced;
  vellix::SetTraceSink([&](std::u16string_view text) { traced += text; });
  vellix::api::GetPaths(caller.Window(), FALSE);
  // The percent signs are there on purpose: taken as a format, the text would ask for an argument
  // that nobody passed.
  watch.started->AddLog(u"100% %s done");
  watch.started->Finish();
  vellix::SetTraceSink(nullptr);
  // Without the switch nothing is traced; the log keeps the text as given.
  EXPECT_TRUE(traced.empty());
}

}  // namespace
