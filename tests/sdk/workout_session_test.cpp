// A session's first sector: record, start correction, laps, the session blocks; re-timing the
// leading points without a position.
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/WorkoutSession.h"
#include "tests/sim/WatchFixtures.h"

namespace {

using namespace vellix;
using vzsim::Bytes;
using vzsim::WatchTime;

using vzsim::Concat;

// Runs the three steps in the order the tests rely on: read the record and stamps, correct the
// start, then copy the laps into the same session. The fixture is gone on return while the tests
// go on reading record and laps, so the session must not point into the sector.
WorkoutSession SessionOf(const vzsim::SessionSpec& spec) {
  vzsim::WatchFixture watch;
  const uint8_t first = watch.AddSession(spec).front();
  WorkoutSession session = ReadWorkoutSession(watch.Sector(first));
  CorrectSessionStart(session);
  CopyLapRecords(watch.Sector(first), session);
  return session;
}

TEST(WorkoutSession, BlockWithoutPointsIsStampsRecordAndLaps) {
  vzsim::SessionSpec spec;
  spec.laps = {Bytes(16, 0xA1), Bytes(16, 0xB2)};
  // Equal stamps give a distance of zero, so the start correction changes nothing and the record
  // can be compared with the bytes the fixture wrote.
  spec.firstStamp = {24, 5, 17, 8, 0, 0};
  spec.secondStamp = {24, 5, 17, 8, 0, 0};
  const std::vector<std::uint8_t> block = BuildSessionBlock(SessionOf(spec));
  // 6 + 6 bytes of stamps, 48 of record and 2 x 16 of laps make 92.
  ASSERT_EQ(block.size(), 92u);
  EXPECT_EQ(Bytes(block.begin(), block.end()),
            Concat({spec.firstStamp.StampBytes(), spec.secondStamp.StampBytes(), vzsim::WatchFixture::RecordBytes(spec),
                    spec.laps[0], spec.laps[1]}));
}

// The start moves by second stamp minus first: 30 s later turns 7:30:00 into 7:30:30, one hour
// back turns 0:30 on 1 January into 23:30 on 31 December. If either stamp or the start itself is
// no valid date, the start stays as stored.
TEST(WorkoutSession, StartIsMovedByTheDistanceBetweenTheStamps) {
  struct Case {
    const char* name;
    WatchTime first, second, start, expected;
  } cases[] = {
      {"30 s later", {24, 5, 17, 8, 0, 0}, {24, 5, 17, 8, 0, 30}, {24, 5, 17, 7, 30, 0}, {24, 5, 17, 7, 30, 30}},
      {"back over the new year", {24, 3, 1, 10, 0, 0}, {24, 3, 1, 9, 0, 0}, {24, 1, 1, 0, 30, 0}, {23, 12, 31, 23, 30, 0}},
      {"into a leap day", {24, 1, 1, 0, 0, 0}, {24, 1, 1, 0, 0, 20}, {24, 2, 28, 23, 59, 50}, {24, 2, 29, 0, 0, 10}},
      {"first stamp no date", {24, 0, 1, 0, 0, 0}, {24, 1, 1, 0, 0, 20}, {24, 2, 28, 23, 59, 50}, {24, 2, 28, 23, 59, 50}},
      {"second stamp no date", {24, 1, 1, 0, 0, 0}, {24, 2, 30, 0, 0, 0}, {24, 2, 28, 23, 59, 50}, {24, 2, 28, 23, 59, 50}},
      {"start no date", {24, 1, 1, 0, 0, 0}, {24, 1, 1, 0, 0, 20}, {24, 13, 1, 0, 0, 0}, {24, 13, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    vzsim::SessionSpec spec;
    spec.firstStamp = c.first;
    spec.secondStamp = c.second;
    spec.start = c.start;
    const WorkoutSession session = SessionOf(spec);
    EXPECT_EQ(Bytes(session.record.start, session.record.start + 6), c.expected.StampBytes()) << c.name;
    // The stamps themselves go out as stored, valid or not.
    const std::vector<std::uint8_t> block = BuildSessionBlock(session);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 12), Concat({c.first.StampBytes(), c.second.StampBytes()})) << c.name;
  }
}

TEST(WorkoutSession, LapsPastTheSectorEndAreZero) {
  vzsim::SessionSpec spec;
  // Each lap is filled with its own index, so a lap read from the wrong offset shows up.
  for (int j = 0; j < 255; ++j) spec.laps.push_back(Bytes(16, uint8_t(j)));
  const WorkoutSession session = SessionOf(spec);
  ASSERT_EQ(session.laps.size(), 255u);
  // Laps from 99 on overlay the stamps in the sector; they are passed on as the sector holds them.
  EXPECT_EQ(Bytes(session.laps[251].bytes, session.laps[251].bytes + 16), Bytes(16, 251));
  // Laps 0 to 251 take 252 x 16 = 4032 bytes of the 4096-byte sector. The last three do not fit;
  // they come out as zeros, and the lap count stays at 255 so the block keeps its full length.
  for (int j = 252; j < 255; ++j) EXPECT_EQ(Bytes(session.laps[j].bytes, session.laps[j].bytes + 16), Bytes(16, 0));
  EXPECT_EQ(BuildSessionBlock(session).size(), 60u + 16 * 255);
}

WatchTrackPoint Point(const WatchTime& t, std::int32_t longitude) {
  WatchTrackPoint p{};
  // Copying six bytes from year on needs year, month, day, hour, minute and second to stay
  // adjacent single bytes in WatchTrackPoint; TimeOf reads them back the same way.
  std::memcpy(&p.year, t.PointBytes().data(), 6);
  p.longitude = longitude;
  return p;
}

Bytes TimeOf(const WatchTrackPoint& p) { return Bytes(&p.year, &p.year + 6); }

// The first point takes the record's start, and the points after it keep their distance to it
// until the first one with a position. From there on times are left alone, even where a later
// point has no position again.
TEST(WorkoutSession, LeadingPointsWithoutPositionTakeTheStart) {
  WatchSessionRecord record{};
  const Bytes start = WatchTime{24, 5, 17, 9, 59, 50}.StampBytes();
  std::memcpy(record.start, start.data(), 6);

  std::vector<WatchTrackPoint> points{Point({24, 5, 17, 10, 0, 0}, kNoPosition), Point({24, 5, 17, 10, 0, 5}, kNoPosition),
                                      Point({24, 5, 17, 10, 0, 9}, 1234), Point({24, 5, 17, 10, 0, 20}, kNoPosition)};
  RebasePointTimes(points, record);
  EXPECT_EQ(TimeOf(points[0]), (WatchTime{24, 5, 17, 9, 59, 50}.PointBytes()));
  // Five seconds after the first point before the call and five seconds after it now: 9:59:50
  // becomes 9:59:55.
  EXPECT_EQ(TimeOf(points[1]), (WatchTime{24, 5, 17, 9, 59, 55}.PointBytes()));
  EXPECT_EQ(TimeOf(points[2]), (WatchTime{24, 5, 17, 10, 0, 9}.PointBytes()));
  EXPECT_EQ(TimeOf(points[3]), (WatchTime{24, 5, 17, 10, 0, 20}.PointBytes()));

  // A first point that has a position still takes the start, but the run ends with it, so the
  // second point keeps its time.
  std::vector<WatchTrackPoint> positioned{Point({24, 5, 17, 10, 0, 0}, 5), Point({24, 5, 17, 10, 0, 5}, kNoPosition)};
  RebasePointTimes(positioned, record);
  EXPECT_EQ(TimeOf(positioned[0]), (WatchTime{24, 5, 17, 9, 59, 50}.PointBytes()));
  EXPECT_EQ(TimeOf(positioned[1]), (WatchTime{24, 5, 17, 10, 0, 5}.PointBytes()));

  // An empty list must pass through without its first element being touched.
  std::vector<WatchTrackPoint> none;
  RebasePointTimes(none, record);
  EXPECT_TRUE(none.empty());
}

TEST(WorkoutSession, PointsBlockAppendsCountAndPoints) {
  vzsim::SessionSpec spec;
  spec.laps = {Bytes(16, 0x5A)};
  const WorkoutSession session = SessionOf(spec);
  std::vector<WatchTrackPoint> points{Point({24, 5, 17, 10, 0, 0}, 7), Point({24, 5, 17, 10, 0, 1}, 8)};
  const std::vector<std::uint8_t> block = BuildSessionPointsBlock(session, points);
  // The 60-byte head and one lap end at 76, the count takes 4 bytes and the two points 25 each:
  // 130 in all.
  ASSERT_EQ(block.size(), 64u + 16 + 2 * 25);
  const std::vector<std::uint8_t> head = BuildSessionBlock(session);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin()));
  // The point count is a 32-bit number, lowest byte first.
  EXPECT_EQ(Bytes(block.begin() + 76, block.begin() + 80), (Bytes{2, 0, 0, 0}));
  // The points go out exactly as they lie in memory, so WatchTrackPoint must stay 25 bytes without
  // padding.
  EXPECT_EQ(std::memcmp(block.data() + 80, points.data(), 50), 0);
}

}  // namespace
