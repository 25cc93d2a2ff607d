// The workout operations end to end: the exports of the library against the simulated watch with
// fixture flash images.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <set>

#include "platform/window.h"
#include "sdk/Vellix.h"
#include "tests/sdk/sdk_caller.h"
#include "tests/sim/WatchFixtures.h"
#include "tests/sim/WatchSimulator.h"

namespace {

using vzsim::Bytes;
using vzsim::FixturePoint;
using vzsim::SessionSpec;
using vzsim::TrackStream;
using vzsim::WatchTime;

constexpr int32_t vellixNoPosition = 2000000000;

std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

using vzsim::Concat;

// The percent the bar shows at `position` of the range 0 ... `top`.
float Percent(int position, int top) { return float(position) * 100.0f / float(top); }

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// The session block a fixture session must arrive as; `record` is the record as posted.
Bytes SessionBlock(const SessionSpec& spec, const Bytes& record) {
  Bytes out = Concat({spec.firstStamp.StampBytes(), spec.secondStamp.StampBytes(), record});
  for (const Bytes& lap : spec.laps) out.insert(out.end(), lap.begin(), lap.end());
  return out;
}

Bytes PointsBlock(const SessionSpec& spec, const Bytes& record, const std::vector<FixturePoint>& points) {
  Bytes out = Concat({SessionBlock(spec, record), U32(uint32_t(points.size()))});
  for (const FixturePoint& p : points) {
    const Bytes b = p.ToBytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

FixturePoint At(const WatchTime& t, int32_t longitude, int32_t latitude) {
  FixturePoint p;
  p.time = t;
  p.longitude = longitude;
  p.latitude = latitude;
  p.altitude = 120;
  p.valueA = 7;
  p.valueB = 8;
  p.heartRate = 140;
  return p;
}

struct WorkoutOps : ::testing::Test {
  vztest::PatientWatchWaits patience;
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
  void Summary(BOOL show = FALSE) { Bind<void(HWND, BOOL)>("GetWorkoutSummary")(caller.Window(), show); }
  void All(int mode = 0) { Bind<void(HWND, int, BOOL)>("GetAllWorkout")(caller.Window(), mode, FALSE); }
  void Selected(const std::vector<uint32_t>& indices) {
    Bind<void(HWND, const uint32_t*, int, int, BOOL)>("GetSelectedWorkout")(caller.Window(), indices.data(),
                                                                            int(indices.size()), 0, FALSE);
  }
  void SelectedBytes(const Bytes& indices) {
    Bind<void(HWND, const uint8_t*, int, int, BOOL)>("GetSelectedWorkout_Ex")(caller.Window(), indices.data(),
                                                                              int(indices.size()), 0, FALSE);
  }
  // Runs until the operation's final message, then a little longer: nothing may follow it.
  void RunToEnd(int ms = 20000) {
    ASSERT_TRUE(caller.RunUntil(
        [this] {
          for (const auto& m : caller.Messages())
            if (m.error || m.code == VELLIX_MSG_WORKOUTS_DONE || m.code == VELLIX_MSG_NO_WORKOUT) return true;
          return false;
        },
        ms));
    caller.RunUntilTornDown();
    caller.Pump(150);
    EXPECT_EQ(LiveWindowCount(), 1u);
    EXPECT_EQ(LiveTimerCount(), 0u);
    EXPECT_TRUE(IsWindowEnabled(caller.Window()));
  }
  // The messages after the watch's version, progress left out.
  std::vector<vztest::SdkMessage> Results() const {
    std::vector<vztest::SdkMessage> out;
    for (const auto& m : caller.Messages())
      if (m.error || (m.code != VELLIX_MSG_PROGRESS && m.code != VELLIX_MSG_WATCH_VERSION)) out.push_back(m);
    return out;
  }
  // The codes of the results, for failure messages.
  std::string Codes() const {
    std::string out;
    for (const auto& m : Results()) out += (m.error ? "E" : "M") + std::to_string(m.code) + " ";
    return out;
  }
  std::vector<float> Progress() const {
    std::vector<float> out;
    for (const auto& m : caller.Messages())
      if (!m.error && m.code == VELLIX_MSG_PROGRESS) {
        float f;
        std::memcpy(&f, m.bytes.data(), 4);
        out.push_back(f);
      }
    return out;
  }
  // The sectors whose first piece the watch was asked for, in order.
  std::vector<int> SectorsRead() const {
    std::vector<int> out;
    for (const Bytes& c : watch.Commands())
      if (c.size() == 5 && c[0] == 0x12 && c[1] == 0 && (c[2] & 0x0F) == 0) out.push_back((c[3] << 4) | (c[2] >> 4));
    return out;
  }
};

// Three sessions: without points (two laps, stamps that move the start), with points of every
// record kind over three sectors ending in the second, with points in one sector.
struct ThreeSessions {
  SessionSpec plain, mixed, single;
  std::vector<FixturePoint> mixedPoints, singlePoints;
  std::vector<uint8_t> mixedSectors;

  explicit ThreeSessions(vzsim::WatchFixture& fixture) {
    plain.laps = {Bytes(16, 0xA1), Bytes(16, 0xB2)};
    plain.firstStamp = {24, 5, 17, 8, 0, 0};
    plain.secondStamp = {24, 5, 17, 8, 0, 30};
    plain.start = {24, 5, 17, 7, 30, 0};
    plain.valueSeed = 0x40;
    fixture.AddSession(plain);

    // Every record kind; the full record at 4076 straddles the first two point sectors; the end mark
    // lies in the second, so the third is never read.
    mixed.start = {24, 6, 1, 6, 0, 0};
    mixed.laps = {Bytes(16, 0x11)};
    mixed.valueSeed = 0x80;
    TrackStream stream;
    FixturePoint full = At({24, 6, 1, 6, 0, 30}, 100000000, 500000000);
    stream.Full(full).Timed({24, 6, 1, 6, 0, 35}, 61);
    full.time = mixed.start;  // the first point takes the session's start
    mixedPoints.push_back(full);
    mixedPoints.push_back({0x03, 0, {24, 6, 1, 6, 0, 35}, vellixNoPosition, 0, 0, 0, 0, 0, 61});
    for (int i = 0; i < 1300; ++i) {
      stream.Time(0, uint8_t(31 + i % 29));
      mixedPoints.push_back({0x02, 0, {24, 6, 1, 6, 0, uint8_t(31 + i % 29)}, 100000000, 500000000, 120, 0, 0, 0, 0});
    }
    FixturePoint delta{0x01, 0x02, {24, 6, 1, 6, 59, 59}, 100000000, 500000000, 120, 1, 2, 3, 150};
    for (int i = 0; i < 5; ++i) {
      stream.Delta(0x02, 59, 59, 10, -10, 1, 1, 2, 3, 150);
      delta.longitude += 10;
      delta.latitude -= 10;
      delta.altitude += 1;
      mixedPoints.push_back(delta);
    }
    stream.Timed({24, 6, 1, 6, 59, 59}, 62);
    mixedPoints.push_back({0x03, 0, {24, 6, 1, 6, 59, 59}, delta.longitude, delta.latitude, delta.altitude, 1, 2, 0, 62});
    for (int i = 0; i < 10; ++i) {
      stream.Time(59, 59);
      mixedPoints.push_back({0x02, 0, {24, 6, 1, 6, 59, 59}, delta.longitude, delta.latitude, delta.altitude, 0, 0, 0, 0});
    }
    EXPECT_EQ(stream.Size(), 4076u);
    const FixturePoint across = At({24, 6, 1, 6, 59, 59}, -100, -200);
    stream.Full(across).Delta(0, 1, 0, 5, 5, 5, 9, 9, 9, 99);  // the minutes go round: the next hour
    mixedPoints.push_back(across);
    mixedPoints.push_back({0x01, 0, {24, 6, 1, 7, 1, 0}, -95, -195, 125, 9, 9, 9, 99});
    stream.EndMark();
    mixed.stream = stream.Data();
    mixed.pointCount = uint16_t(mixedPoints.size());
    mixed.pointSectors = 3;
    mixedSectors = fixture.AddSession(mixed);

    single.start = {24, 7, 2, 18, 0, 0};
    single.valueSeed = 0xC0;
    const FixturePoint first = At({24, 7, 2, 18, 0, 0}, 1, 2);
    single.stream = vzsim::FullPoints(first, 40).EndMark().Data();
    singlePoints = vzsim::FullPointList(first, 40);
    single.pointCount = 40;
    fixture.AddSession(single);
  }
};

Bytes Record(const SessionSpec& spec, const WatchTime& start) {
  Bytes record = vzsim::WatchFixture::RecordBytes(spec);
  const Bytes s = start.StampBytes();
  std::copy(s.begin(), s.end(), record.begin() + 3);
  return record;
}

TEST_F(WorkoutOps, SummaryPostsEveryRecordWithItsStartCorrected) {
  ThreeSessions sessions(fixture);
  fixture.Install(watch);
  Summary();
  RunToEnd();
  const auto results = Results();
  ASSERT_EQ(results.size(), 2u) << Codes();
  EXPECT_EQ(results[0].code, VELLIX_MSG_SUMMARY);
  EXPECT_EQ(results[0].bytes, Str(Concat({U32(3), Record(sessions.plain, {24, 5, 17, 7, 30, 30}),
                                           Record(sessions.mixed, sessions.mixed.start),
                                           Record(sessions.single, sessions.single.start)})));
  EXPECT_EQ(results[1].code, VELLIX_MSG_WORKOUTS_DONE);
  // Only the directory and the first sector of each session are read.
  EXPECT_EQ(SectorsRead(), (std::vector<int>{0, 1, 2, 6}));
  const std::vector<float> progress = Progress();
  ASSERT_GE(progress.size(), 2u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1], progress[i]);
  EXPECT_EQ(progress[progress.size() - 1], 100.0f);
  EXPECT_EQ(progress[progress.size() - 2], 100.0f);
  // The directory read on the bar of 256, then one step per session on the bar of 0 ... 4.
  EXPECT_EQ(progress, (std::vector<float>{Percent(2, 256), 50.0f, 75.0f, 100.0f, 100.0f, 100.0f}));
  EXPECT_EQ(caller.Messages().back().code, VELLIX_MSG_WORKOUTS_DONE);
}

TEST_F(WorkoutOps, AllWorkoutsArriveByteForByte) {
  ThreeSessions sessions(fixture);
  fixture.Install(watch);
  All();
  RunToEnd();
  const auto results = Results();
  ASSERT_EQ(results.size(), 4u) << Codes();
  EXPECT_EQ(results[0].code, VELLIX_MSG_WORKOUT);
  EXPECT_EQ(results[0].bytes, Str(SessionBlock(sessions.plain, Record(sessions.plain, {24, 5, 17, 7, 30, 30}))));
  EXPECT_EQ(results[1].code, VELLIX_MSG_WORKOUT_TRACK);
  EXPECT_EQ(results[1].bytes,
            Str(PointsBlock(sessions.mixed, Record(sessions.mixed, sessions.mixed.start), sessions.mixedPoints)));
  EXPECT_EQ(results[2].code, VELLIX_MSG_WORKOUT_TRACK);
  EXPECT_EQ(results[2].bytes,
            Str(PointsBlock(sessions.single, Record(sessions.single, sessions.single.start), sessions.singlePoints)));
  EXPECT_EQ(results[3].code, VELLIX_MSG_WORKOUTS_DONE);
  // The mixed session's third sector is never read: its points end in the second.
  const std::vector<int> read = SectorsRead();
  EXPECT_EQ(std::count(read.begin(), read.end(), sessions.mixedSectors[3]), 0);
  EXPECT_EQ(read, (std::vector<int>{0, 1, 2, 3, 4, 6, 7}));
  // One step per sector read on the bar of 0 ... 8 (seven sectors); the unread third point sector
  // of the mixed session is not counted.
  std::vector<float> expected{Percent(2, 256)};
  for (int position = 2; position <= 7; ++position) expected.push_back(Percent(position, 8));
  expected.insert(expected.end(), {100.0f, 100.0f});
  EXPECT_EQ(Progress(), expected);
}

TEST_F(WorkoutOps, SessionsWithoutPointsMoveTheBarPastTheirOtherSectors) {
  SessionSpec plain;
  plain.pointSectors = 2;
  fixture.AddSession(plain);
  fixture.AddSession(plain);
  fixture.Install(watch);
  All();
  RunToEnd();
  ASSERT_EQ(Results().size(), 3u) << Codes();
  // Bar 0 ... 7. The first session skips its two unread sectors; the last session of the directory
  // leaves the bar where its first sector put it.
  EXPECT_EQ(Progress(), (std::vector<float>{Percent(2, 256), Percent(2, 7), Percent(5, 7), 100.0f, 100.0f}));
  EXPECT_EQ(SectorsRead(), (std::vector<int>{0, 1, 4}));
}

TEST_F(WorkoutOps, AnEmptySelectionReadsTheDirectoryAndEndsSilently) {
  ThreeSessions sessions(fixture);
  fixture.Install(watch);
  Selected({});
  ASSERT_TRUE(caller.RunUntil([this] { return SectorsRead().size() == 1 && LiveWindowCount() == 1; }, 20000));
  caller.RunUntilTornDown();
  caller.Pump(300);
  EXPECT_TRUE(Results().empty()) << Codes();
  EXPECT_EQ(SectorsRead(), (std::vector<int>{0}));
  EXPECT_EQ(LiveTimerCount(), 0u);
  EXPECT_TRUE(IsWindowEnabled(caller.Window()));
}

TEST_F(WorkoutOps, SelectionIsReadInTheGivenOrder) {
  ThreeSessions sessions(fixture);
  fixture.Install(watch);
  SelectedBytes({2, 0, 2});
  RunToEnd();
  const auto results = Results();
  ASSERT_EQ(results.size(), 4u) << Codes();
  const Bytes single = PointsBlock(sessions.single, Record(sessions.single, sessions.single.start), sessions.singlePoints);
  EXPECT_EQ(results[0].bytes, Str(single));
  EXPECT_EQ(results[1].bytes, Str(SessionBlock(sessions.plain, Record(sessions.plain, {24, 5, 17, 7, 30, 30}))));
  EXPECT_EQ(results[2].bytes, Str(single));
  EXPECT_EQ(results[3].code, VELLIX_MSG_WORKOUTS_DONE);
}

TEST_F(WorkoutOps, SelectionBeyondTheDirectoryIsRefusedBeforeAnyDownload) {
  ThreeSessions sessions(fixture);
  fixture.Install(watch);
  Selected({0, 3, 1});
  RunToEnd();
  const auto results = Results();
  ASSERT_EQ(results.size(), 1u) << Codes();
  EXPECT_TRUE(results[0].error);
  EXPECT_EQ(results[0].code, VELLIX_ERR_WORKOUT_INDEX);
  EXPECT_EQ(SectorsRead(), (std::vector<int>{0}));
}

TEST_F(WorkoutOps, EmptyWatch) {
  fixture.Install(watch);
  Summary();
  RunToEnd();
  auto results = Results();
  ASSERT_EQ(results.size(), 1u) << Codes();
  EXPECT_EQ(results[0].code, VELLIX_MSG_NO_WORKOUT);

  caller.Clear();
  SelectedBytes({0});
  RunToEnd();
  results = Results();
  ASSERT_EQ(results.size(), 1u) << Codes();
  EXPECT_EQ(results[0].code, VELLIX_ERR_WORKOUT_INDEX);
}

TEST_F(WorkoutOps, DamagedSessionsEndTheirPointsAndTheDownloadGoesOn) {
  const FixturePoint first = At({24, 8, 1, 9, 0, 0}, 1, 2);
  // Announces points but owns a single sector.
  SessionSpec lone;
  lone.start = first.time;
  lone.pointCount = 10;
  lone.pointSectors = 0;
  fixture.AddSession(lone);
  // Names sector 0 as its third sector: the points of the second sector are kept.
  SessionSpec zero;
  zero.start = first.time;
  zero.pointCount = 500;
  zero.stream = vzsim::FullPoints(first, 163).Data();  // 4075 bytes: the sector's last 21 go to the carry area
  fixture.AddSessionAt(zero, {10, 11, 0, 12});
  // Announces more points than its sectors hold, without an end mark.
  SessionSpec cut;
  cut.start = first.time;
  cut.pointCount = 60000;
  TrackStream full;
  while (full.Size() + 25 <= 2 * 4096) full.Full(first);
  cut.stream = full.Data();
  cut.pointSectors = 2;
  fixture.AddSessionAt(cut, {20, 21, 22});
  fixture.Install(watch);

  All();
  RunToEnd();
  const auto results = Results();
  ASSERT_EQ(results.size(), 4u) << Codes();
  EXPECT_EQ(results[0].bytes, Str(PointsBlock(lone, Record(lone, lone.start), {})));
  EXPECT_EQ(results[1].bytes, Str(PointsBlock(zero, Record(zero, zero.start), vzsim::FullPointList(first, 163))));
  EXPECT_EQ(results[2].code, VELLIX_MSG_WORKOUT_TRACK);
  EXPECT_EQ(results[2].bytes.size(), 64u + 25 * (2 * 4096 / 25));
  EXPECT_EQ(results[3].code, VELLIX_MSG_WORKOUTS_DONE);
  const std::vector<int> read = SectorsRead();
  EXPECT_EQ(std::count(read.begin(), read.end(), 0), 1);  // the directory alone
  EXPECT_EQ(std::count(read.begin(), read.end(), 12), 0);
}

TEST_F(WorkoutOps, AFullWatch) {
  // As many sessions as the free sectors hold, one sector each.
  SessionSpec spec;
  for (int s = 1; s < 255; ++s) {
    spec.valueSeed = uint8_t(s);
    fixture.AddSession(spec);
  }
  fixture.Install(watch);
  Summary();
  RunToEnd(120000);
  const auto results = Results();
  ASSERT_EQ(results.size(), 2u) << Codes();
  ASSERT_EQ(results[0].bytes.size(), 4u + 48 * 254);
  EXPECT_EQ(results[0].bytes.substr(0, 4), Str(U32(254)));
  for (int s = 1; s < 255; ++s) {
    spec.valueSeed = uint8_t(s);
    ASSERT_EQ(results[0].bytes.substr(4 + 48 * (s - 1), 48), Str(vzsim::WatchFixture::RecordBytes(spec))) << s;
  }
}

TEST_F(WorkoutOps, ASelectionOfMoreThan255EntriesIsReadWhole) {
  SessionSpec spec;
  spec.laps = {Bytes(16, 0x33)};
  fixture.AddSession(spec);
  fixture.Install(watch);
  Selected(std::vector<uint32_t>(256, 0));
  RunToEnd(120000);
  const auto results = Results();
  ASSERT_EQ(results.size(), 257u) << Codes();
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(results[i].bytes, Str(SessionBlock(spec, Record(spec, spec.start)))) << i;
  EXPECT_EQ(results.back().code, VELLIX_MSG_WORKOUTS_DONE);
}

TEST_F(WorkoutOps, ShownDialogDisablesTheCallerUntilTheEnd) {
  ThreeSessions sessions(fixture);
  fixture.Install(watch);
  Summary(TRUE);
  ASSERT_TRUE(caller.RunUntil([this] { return !IsWindowEnabled(caller.Window()); }));
  RunToEnd();
  EXPECT_EQ(Results().size(), 2u) << Codes();
}

TEST_F(WorkoutOps, AWatchThatStopsAnsweringEndsTheDownloadWithAnError) {
  ThreeSessions sessions(fixture);
  fixture.Install(watch);
  All();
  ASSERT_TRUE(caller.RunUntil([this] { return !Results().empty(); }, 10000));
  watch.SetFaults({.silent = true});
  RunToEnd();
  const auto results = Results();
  EXPECT_TRUE(results.back().error);
  EXPECT_EQ(results.back().code, VELLIX_ERR_TIMEOUT);
}

}  // namespace
