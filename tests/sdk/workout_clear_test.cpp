// Clearing the workout memory: ClearWorkout, the clear after a download, and the faults that must
// leave the watch as it was (or at least never be reported as a clear).
#include "platform/serial_ports.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "tests/sdk/sim_operation.h"
#include "tests/support/test_env.h"

namespace {

using vzsim::Bytes;
using vzsim::SessionSpec;

struct ClearOps : vztest::SimOperation {
  std::vector<uint8_t> sectors;
  void SetUp() override {
    SimOperation::SetUp();
    for (int i = 0; i < 224; ++i) fixture.Put(i, {uint8_t(i * 5 + 1)});
    fixture.Put(1280, Bytes(2816, 0x5A));  // paths and names: kept
    SessionSpec one;
    one.laps = {Bytes(16, 0x21)};
    sectors = fixture.AddSession(one);
    SessionSpec two;
    two.stream = vzsim::TrackStream().Full({0, 0, {24, 5, 17, 9, 30, 0}, 1, 2}).EndMark().Data();
    two.pointCount = 1;
    fixture.AddSession(two);
  }
  void Clear() { Bind<void(HWND, BOOL)>("ClearWorkout")(caller.Window(), FALSE); }
  void All(int mode) { Bind<void(HWND, int, BOOL)>("GetAllWorkout")(caller.Window(), mode, FALSE); }
  // Sector 0 as a clear must leave it: the map and the list reset, everything else as it was.
  Bytes Cleared(const Bytes& top) const { return Cleared(top, fixture); }
  static Bytes Cleared(const Bytes& top, const vzsim::WatchFixture& from) {
    Bytes expected(from.Flash().begin(), from.Flash().begin() + 4096);
    std::fill(expected.begin() + 224, expected.begin() + 1280, 0xFF);
    expected[224] = 0xFE;
    std::copy(top.begin(), top.end(), expected.begin() + 252);
    return expected;
  }
};

TEST_F(ClearOps, ClearWorkoutEmptiesTheDirectoryAndSaysSo) {
  fixture.Install(watch);
  watch.SetProtection(true);
  watch.SetIdentifyBytes({1, 2, 0, 0});  // no feature byte
  Clear();
  RunToEnd({VELLIX_MSG_CLEARED});
  std::vector<std::string> order;
  for (const auto& m : caller.Messages()) {
    if (m.error) order.push_back("E" + std::to_string(m.code));
    else if (m.code == VELLIX_MSG_PROGRESS && (Float(m) == 50.0f || Float(m) == 100.0f)) order.push_back(std::to_string(int(Float(m))));
    else if (m.code != VELLIX_MSG_PROGRESS) order.push_back("M" + std::to_string(m.code));
  }
  // The sector transfers post their own progress (here 100 after the read) before the clear's.
  ASSERT_GE(order.size(), 4u) << Codes();
  EXPECT_EQ(order.front(), "M" + std::to_string(VELLIX_MSG_WATCH_VERSION));
  EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()),
            (std::vector<std::string>{"50", "100", "M" + std::to_string(VELLIX_MSG_CLEARED)}))
      << Codes();
  EXPECT_EQ(watch.ReadFlash(0, 4096), Cleared({0xFF, 0xFF, 0x0F, 0x00}));
  SessionSpec one;
  one.laps = {Bytes(16, 0x21)};
  EXPECT_EQ(watch.ReadFlash(4096 * sectors[0], 48), vzsim::WatchFixture::RecordBytes(one));  // sessions are not erased
}

TEST_F(ClearOps, ADownloadWithModeOneClearsAfterTheLastBlock) {
  fixture.Install(watch);  // the default identify reply has the feature byte 1
  All(1);
  RunToEnd({VELLIX_MSG_WORKOUTS_DONE});
  const auto results = Results();
  ASSERT_EQ(results.size(), 3u) << Codes();
  EXPECT_EQ(results[0].code, unsigned(VELLIX_MSG_WORKOUT));
  EXPECT_EQ(results[1].code, unsigned(VELLIX_MSG_WORKOUT_TRACK));
  EXPECT_EQ(results[2].code, unsigned(VELLIX_MSG_WORKOUTS_DONE));
  EXPECT_EQ(CountOf(VELLIX_MSG_CLEARED), 0);
  // After the last block: the clear's 50.0 and 100.0, then the download's final message.
  const auto& all = caller.Messages();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(Float(all[all.size() - 3]), 50.0f) << Codes();
  EXPECT_EQ(Float(all[all.size() - 2]), 100.0f) << Codes();
  EXPECT_EQ(watch.ReadFlash(0, 4096), Cleared({0x3F, 0x00, 0x00, 0x00}));
}

// Whatever goes wrong, the caller hears one ERROR and never that the watch was cleared; a fault
// before the download is complete leaves the watch without a single erase.
TEST_F(ClearOps, FaultsEndWithOneErrorAndNoClearReported) {
  struct Case {
    const char* name;
    bool download;
    vzsim::WatchFaults faults;
    void (*damage)(vzsim::WatchFixture&);
    bool eraseMayReachWatch;
  } cases[] = {
      {"a read lost during the download", true, {.dropReplyId = 0x12, .dropReplyNth = 40}, nullptr, false},
      {"a session naming sector 0", true, {},
       [](vzsim::WatchFixture& flash) {
         SessionSpec bad;
         bad.pointCount = 5;
         bad.stream = vzsim::TrackStream().Full({0, 0, {24, 5, 17, 9, 30, 0}, 1, 2}).EndMark().Data();
         flash.AddSessionAt(bad, {30, 0});
       },
       false},
      // 163 full points fill the one listed point sector; the other 337 announced are past its end.
      {"a session whose sectors end before its end mark", true, {},
       [](vzsim::WatchFixture& flash) {
         SessionSpec cut;
         cut.pointCount = 500;
         cut.stream = vzsim::FullPoints({0, 0, {24, 5, 17, 9, 30, 0}, 1, 2}, 163).Data();
         flash.AddSession(cut);
       },
       false},
      {"a refused erase", true, {.refuseId = 0x14, .refuseCount = 3}, nullptr, true},
      {"an unacknowledged erase", true, {.dropReplyId = 0x14, .dropReplyNth = 1}, nullptr, true},
      {"ClearWorkout, a refused erase", false, {.refuseId = 0x14, .refuseCount = 3}, nullptr, true},
      {"ClearWorkout, an unacknowledged unprotect", false, {.dropReplyId = 0x24, .dropReplyNth = 1}, nullptr, true},
      {"an unplug mid-write", true, {.unplugId = 0x16, .unplugAfterNth = 10}, nullptr, true},
  };
  for (const Case& c : cases) {  // the unplug comes last: the watch is gone after it
    SCOPED_TRACE(c.name);
    vzsim::WatchFixture flash = fixture;
    if (c.damage) c.damage(flash);
    watch.SetFaults({});
    flash.Install(watch);
    const int erases = watch.CommandCount(0x14), writes = watch.CommandCount(0x16);
    caller.Clear();
    watch.SetFaults(c.faults);
    if (c.download) All(1);
    else Clear();
    RunToEnd({VELLIX_MSG_WORKOUTS_DONE, VELLIX_MSG_CLEARED});
    ExpectOneErrorLast(VELLIX_ERR_TIMEOUT);
    EXPECT_EQ(CountOf(VELLIX_MSG_WORKOUTS_DONE), 0);
    EXPECT_EQ(CountOf(VELLIX_MSG_CLEARED), 0);
    if (!c.eraseMayReachWatch) {
      EXPECT_EQ(watch.CommandCount(0x14), erases);
      EXPECT_EQ(watch.CommandCount(0x16), writes);
      EXPECT_EQ(watch.ReadFlash(0, 4096), Bytes(flash.Flash().begin(), flash.Flash().begin() + 4096));
    }
  }
}

// The clear after a download asks for every session whole, up to its end mark. 163 full records fill
// a point sector up to its last 21 bytes, which the decoder carries over to a next sector that a
// session ending there does not have: a mark among them still ends the session whole.
TEST_F(ClearOps, AnEndMarkInTheLastBytesOfTheLastSectorCounts) {
  const vzsim::FixturePoint first{0, 0, {24, 5, 17, 9, 30, 0}, 1, 2};
  Bytes cutRecord = vzsim::TrackStream().Full(first).Data();
  cutRecord.resize(21);
  struct Case {
    const char* name;
    vzsim::TrackStream stream;
    int points;  // decoded and posted; -1: the clear is refused
  } cases[] = {
      {"the mark right after the last whole record", vzsim::FullPoints(first, 163).EndMark(0x07), 163},
      {"a time record, then the mark", vzsim::FullPoints(first, 163).Time(33, 0).EndMark(), 164},
      {"a record the sector's end cuts", vzsim::FullPoints(first, 163).Raw(cutRecord), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vzsim::WatchFixture flash = fixture;
    SessionSpec last;
    last.pointCount = std::uint16_t(c.points < 0 ? 164 : c.points);
    last.stream = c.stream.Data();
    ASSERT_EQ(vzsim::SectorsFor(last.stream), 1);
    flash.AddSession(last);
    watch.SetFaults({});
    flash.Install(watch);
    caller.Clear();
    All(1);
    RunToEnd({VELLIX_MSG_WORKOUTS_DONE, VELLIX_MSG_CLEARED});
    if (c.points < 0) {
      ExpectOneErrorLast(VELLIX_ERR_TIMEOUT);
      EXPECT_EQ(watch.ReadFlash(0, 4096), Bytes(flash.Flash().begin(), flash.Flash().begin() + 4096));
      continue;
    }
    EXPECT_EQ(ErrorCount(), 0) << Codes();
    const auto results = Results();
    ASSERT_GE(results.size(), 2u) << Codes();
    EXPECT_EQ(results.back().code, unsigned(VELLIX_MSG_WORKOUTS_DONE)) << Codes();
    const std::string& block = results[results.size() - 2].bytes;  // the last session's points
    ASSERT_GE(block.size(), 64u);
    std::uint32_t count = 0;
    std::memcpy(&count, block.data() + 60, 4);
    EXPECT_EQ(count, std::uint32_t(c.points));
    EXPECT_EQ(watch.ReadFlash(0, 4096), Cleared({0x3F, 0x00, 0x00, 0x00}, flash));
  }
}

// The reserved top sectors by watch, on the clear's own steps.
TEST(ClearRows, ReservedTopSectorsFollowTheWatch) {
  vztest::SdkCaller caller;
  SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());
  struct Case {
    float version;
    int feature;
    Bytes top;
  } cases[] = {
      {0.0f, 1, {0xFF, 0xFF, 0xFF, 0x1F}},
      {0.0f, 0, {0xFF, 0xFF, 0xFF, 0x1F}},
      {1.2f, 1, {0x3F, 0x00, 0x00, 0x00}},
      {1.2f, -1, {0x3F, 0x00, 0x00, 0x00}},
      {1.2f, 0, {0xFF, 0xFF, 0x0F, 0x00}},
  };
  for (const Case& c : cases) {
    vzsim::WatchSimulator watch;
    Bytes sector(4096);
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = uint8_t(i * 13 + 7);
    watch.WriteFlash(0, sector);
    auto* dialog = vellix::CWatchOpDlg::Create();
    dialog->SetCallerWnd(caller.Window());
    dialog->RegisterMessages();
    auto link = std::make_unique<CWatchLink>(dialog->GetSafeHwnd(), LinkMessaging::Windows());
    DCB dcb;
    dcb.BaudRate = CBR_115200;
    ASSERT_TRUE(link->Open(watch.RegisterPort(), dcb));
    dialog->link = std::move(link);
    dialog->watchVersion = c.version;
    dialog->featureByte = c.feature;
    dialog->RequestClear();
    ASSERT_TRUE(caller.RunUntilCode(VELLIX_MSG_CLEARED));
    caller.Pump(50);
    Bytes expected = sector;
    std::fill(expected.begin() + 224, expected.begin() + 1280, 0xFF);
    expected[224] = 0xFE;
    std::copy(c.top.begin(), c.top.end(), expected.begin() + 252);
    EXPECT_EQ(watch.ReadFlash(0, 4096), expected) << c.version << " " << c.feature;
    caller.Clear();
  }
}

}  // namespace
