// Decoding the track-point stream of a session's point sectors.
#include <gtest/gtest.h>

#include <cstring>

#include "sdk/WorkoutTrackDecoder.h"
#include "tests/sim/WatchFixtures.h"

namespace {

using namespace vellix;
using vzsim::Bytes;
using vzsim::FixturePoint;
using vzsim::TrackStream;
using vzsim::WatchTime;

// Points are kept as raw bytes, so a comparison covers every field of the 25 bytes at once.
struct Decoded {
  std::vector<Bytes> points;
  bool endMark = false;
};

// Feeds the stream sector by sector behind the carry area, as the download does.
Decoded Feed(TrackPointDecoder& decoder, const Bytes& stream) {
  // One buffer serves all sectors of a stream: the decoder leaves the start of a cut record in the
  // carry area at its front, and the next sector is placed right behind it.
  std::vector<std::uint8_t> buffer(kPointBufferEnd, 0);
  decoder.Reset();
  Decoded out;
  for (size_t at = 0; at < stream.size() && !out.endMark; at += 4096) {
    // Only the part behind the carry area is refilled; clearing the front too would lose the
    // record that runs across the sector boundary. A short last sector is padded with 0xFF.
    std::fill(buffer.begin() + kPointCarrySize, buffer.end(), 0xFF);
    std::copy(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 4096), buffer.begin() + kPointCarrySize);
    out.endMark = decoder.Decode(buffer.data()) == TrackPointDecoder::Result::EndMark;
  }
  for (const WatchTrackPoint& p : decoder.Points()) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(&p);
    out.points.emplace_back(b, b + sizeof p);
  }
  return out;
}

// A new decoder for each call, so no last record kind is left over from another stream.
Decoded Feed(const TrackStream& stream) {
  TrackPointDecoder decoder;
  return Feed(decoder, stream.Data());
}

FixturePoint At(const WatchTime& t, int32_t longitude, int32_t latitude, int16_t altitude) {
  FixturePoint p;
  p.time = t;
  p.longitude = longitude;
  p.latitude = latitude;
  p.altitude = altitude;
  // Three different values, so that fields swapped in decoding do not compare equal.
  p.valueA = 11;
  p.valueB = 22;
  p.valueC = 33;
  p.heartRate = 120;
  p.flags = 0x07;
  return p;
}

// Only the position is relative: 100000000 + 100, 500000000 - 50 and 250 + 3. The three values and
// the heart rate replace the old ones, so 11 becomes 1 and not 12. The last argument, 5, ends up
// in the upper four bits of the kind, giving 0x51.
TEST(WorkoutTrack, DeltaMovesFromTheFullRecord) {
  const FixturePoint full = At({24, 5, 17, 10, 20, 30}, 100000000, 500000000, 250);
  const Decoded d = Feed(TrackStream().Full(full).Delta(0x09, 21, 4, 100, -50, 3, 1, 2, 3, 130, 0x5).EndMark());
  ASSERT_EQ(d.points.size(), 2u);
  EXPECT_TRUE(d.endMark);
  EXPECT_EQ(d.points[0], full.ToBytes());
  FixturePoint moved{0x51, 0x09, {24, 5, 17, 10, 21, 4}, 100000100, 499999950, 253, 1, 2, 3, 130};
  EXPECT_EQ(d.points[1], moved.ToBytes());
}

// Delta and time records carry minute and second but no hour. A minute below the previous one
// means the hour has moved on: 58 to 5 goes from 10 to 11 o'clock, while 5 to 58 stays in the same
// hour. The carry reaches day, month and year.
TEST(WorkoutTrack, MinutesGoingRoundMoveTheHourOn) {
  struct Case {
    const char* name;
    WatchTime full;
    uint8_t minute;
    WatchTime expected;
  } cases[] = {
      {"next hour", {24, 5, 17, 10, 58, 0}, 5, {24, 5, 17, 11, 5, 9}},
      {"same hour", {24, 5, 17, 10, 5, 0}, 58, {24, 5, 17, 10, 58, 9}},
      {"over midnight and the year", {24, 12, 31, 23, 58, 0}, 5, {25, 1, 1, 0, 5, 9}},
  };
  for (const auto& c : cases) {
    const FixturePoint full = At(c.full, 1, 2, 3);
    const Decoded delta = Feed(TrackStream().Full(full).Delta(0, c.minute, 9, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_EQ(delta.points.size(), 2u) << c.name;
    // Bytes 2 to 7 of a point are its time, after kind and flags.
    EXPECT_EQ(Bytes(delta.points[1].begin() + 2, delta.points[1].begin() + 8), c.expected.PointBytes()) << c.name;
    const Decoded time = Feed(TrackStream().Full(full).Time(c.minute, 9, 0x3));
    ASSERT_EQ(time.points.size(), 2u) << c.name;
    // A time record keeps the running position and carries no values.
    const FixturePoint expected{0x32, 0, c.expected, 1, 2, 3, 0, 0, 0, 0};
    EXPECT_EQ(time.points[1], expected.ToBytes()) << c.name;
  }
}

TEST(WorkoutTrack, RecordsBeforeTheFirstFullRecordAddNoPoint) {
  const FixturePoint full = At({24, 5, 17, 10, 0, 0}, 10, 20, 30);
  // Neither of the first two records carries a date or an hour, so there is nothing to build a
  // point from until the full record arrives.
  const Decoded d = Feed(TrackStream().Time(1, 2).Delta(0, 1, 2, 5, 5, 5, 0, 0, 0, 0).Full(full).EndMark());
  ASSERT_EQ(d.points.size(), 1u);
  EXPECT_EQ(d.points[0], full.ToBytes());
}

// What a timed record gets depends on the kind before it. After a full record it has no position
// and zero values; after a delta it takes the running position and the first two values, with the
// third at 0; after another timed record it repeats what that one had. Its heart rate is its own.
TEST(WorkoutTrack, TimedRecordsTakeTheirPositionFromTheRecordBefore) {
  const FixturePoint full = At({24, 5, 17, 10, 0, 0}, 10, 20, 30);
  const WatchTime t1{24, 5, 17, 10, 0, 5}, t2{24, 5, 17, 10, 0, 6}, t3{24, 5, 17, 10, 0, 7};
  const Decoded d = Feed(TrackStream()
                            .Full(full)
                            .Timed(t1, 90, 0x1)
                            .Delta(0, 0, 10, 1, 1, 1, 4, 5, 6, 91)
                            .Timed(t2, 92)
                            .Timed(t3, 93)
                            .EndMark());
  ASSERT_EQ(d.points.size(), 5u);
  EXPECT_EQ(d.points[1], (FixturePoint{0x13, 0, t1, kNoPosition, 0, 0, 0, 0, 0, 90}.ToBytes()));
  EXPECT_EQ(d.points[3], (FixturePoint{0x03, 0, t2, 11, 21, 31, 4, 5, 0, 92}.ToBytes()));
  EXPECT_EQ(d.points[4], (FixturePoint{0x03, 0, t3, 11, 21, 31, 4, 5, 0, 93}.ToBytes()));
}

// A dropped record can still have an effect. The full record with month 13 sets the running
// position to 5000, 6000, 40 but not the date, which stays in May. The delta with minute 61
// changes neither, so the last delta ends at 5001, 6001, 41 and not one further.
TEST(WorkoutTrack, RecordsWithABadTimeAreDropped) {
  const FixturePoint good = At({24, 5, 17, 10, 0, 0}, 1000, 2000, 30);
  FixturePoint badDate = At({24, 13, 17, 10, 0, 0}, 5000, 6000, 40);
  const Decoded d = Feed(TrackStream()
                            .Full(good)
                            .Full(badDate)                                       // dropped, but moves the position
                            .Delta(0, 61, 0, 1, 1, 1, 0, 0, 0, 0)                // minute 61: dropped
                            .Time(0, 61)                                         // second 61: dropped
                            .Timed({24, 2, 30, 0, 0, 0}, 0)                      // 30 February: dropped
                            .Delta(0, 60, 60, 1, 1, 1, 0, 0, 0, 0)               // 60 is accepted
                            .EndMark());
  ASSERT_EQ(d.points.size(), 2u);
  EXPECT_EQ(d.points[1], (FixturePoint{0x01, 0, {24, 5, 17, 10, 60, 60}, 5001, 6001, 41, 0, 0, 0, 0}.ToBytes()));
}

TEST(WorkoutTrack, EndMarkEndsThePoints) {
  // The low four bits decide: 4, 15 and 7 are none of the record kinds, whatever the upper four
  // bits hold.
  for (uint8_t mark : {0x04, 0x0F, 0xF7}) {
    const FixturePoint full = At({24, 5, 17, 10, 0, 0}, 1, 2, 3);
    // The record behind the mark is well formed, so a decoder that read on would return two
    // points.
    const Decoded d = Feed(TrackStream().Full(full).EndMark(mark).Full(full));
    EXPECT_TRUE(d.endMark) << int(mark);
    EXPECT_EQ(d.points.size(), 1u) << int(mark);
  }
}

TEST(WorkoutTrack, RecordAcrossTwoSectorsIsDecodedWhole) {
  // 4076 bytes of records, so the next full record starts 20 bytes before the sector's end.
  const FixturePoint first = At({24, 5, 17, 10, 0, 0}, 1, 2, 3);
  TrackStream stream;
  // 2 x 25 bytes of full records and 1342 x 3 of time records give the 4076, which leaves 20 bytes
  // of the next record in this sector and 5 in the following one.
  stream.Full(first).Full(first);
  for (int i = 0; i < 1342; ++i) stream.Time(0, uint8_t(i % 60));
  ASSERT_EQ(stream.Size(), 4076u);
  // Coordinates near the 32-bit limits use all four bytes, so a byte lost or doubled at the
  // boundary changes the result.
  const FixturePoint across = At({24, 5, 17, 10, 30, 0}, 0x7FFFFFF0, -0x7FFFFFF0, -12);
  stream.Full(across).Delta(0, 30, 1, 1, 1, 1, 0, 0, 0, 0).EndMark();
  TrackPointDecoder decoder;
  const Decoded d = Feed(decoder, stream.Data());
  ASSERT_EQ(d.points.size(), 2u + 1342 + 2);
  EXPECT_TRUE(d.endMark);
  EXPECT_EQ(d.points[d.points.size() - 2], across.ToBytes());
  EXPECT_EQ(d.points.back(), (FixturePoint{0x01, 0, {24, 5, 17, 10, 30, 1}, 0x7FFFFFF1, -0x7FFFFFEF, -11, 0, 0, 0, 0}.ToBytes()));
}

TEST(WorkoutTrack, SectorsWithoutEndMarkAreUsedUp) {
  // Two sectors filled with records and nothing after them: each sector reports that it is used up,
  // and the records in the last bytes wait in the carry area for a sector that never comes.
  TrackStream stream;
  stream.Full(At({24, 5, 17, 10, 0, 0}, 1, 2, 3)).Full(At({24, 5, 17, 10, 0, 1}, 1, 2, 3));
  for (int i = 0; i < 2714; ++i) stream.Time(1, uint8_t(i % 60));
  ASSERT_EQ(stream.Size(), 8192u);
  TrackPointDecoder decoder;
  const Decoded d = Feed(decoder, stream.Data());
  EXPECT_FALSE(d.endMark);
  // ParseOffset is where the next parse would begin. The waiting bytes lie directly before the
  // sector area, so their number is the distance to its start.
  const int carried = kPointCarrySize - decoder.ParseOffset();
  EXPECT_GT(carried, 0);
  EXPECT_LT(carried, 26);
  // The stream ends with 3-byte time records, so the waiting bytes are whole records not yet
  // decoded: 24 of them would mean 8 points fewer, 2708 of 2716.
  EXPECT_EQ(d.points.size(), size_t(2716 - carried / 3));
}

// Reset, which Feed calls for each stream, clears the running position but keeps the kind of the
// last record. The timed record opening the second stream therefore counts as following a full one
// and gets no position. After ResetLastKind the same record comes out at position 0.
TEST(WorkoutTrack, LastRecordKindRunsOnIntoTheNextSession) {
  TrackPointDecoder decoder;
  const FixturePoint full = At({24, 5, 17, 10, 0, 0}, 10, 20, 30);
  Feed(decoder, TrackStream().Full(full).EndMark().Data());
  const WatchTime t{24, 5, 17, 11, 0, 0};
  EXPECT_EQ(Feed(decoder, TrackStream().Timed(t, 1).EndMark().Data()).points.at(0),
            (FixturePoint{0x03, 0, t, kNoPosition, 0, 0, 0, 0, 0, 1}.ToBytes()));
  decoder.ResetLastKind();
  EXPECT_EQ(Feed(decoder, TrackStream().Timed(t, 1).EndMark().Data()).points.at(0),
            (FixturePoint{0x03, 0, t, 0, 0, 0, 0, 0, 0, 1}.ToBytes()));
}

}  // namespace

namespace {

// A full record stamped minute 60 is the next hour's minute 0: the records after it stay in that hour.
TEST(WorkoutTrack, AFullRecordAtMinute60RunsOnInTheNextHour) {
  // The delta's minute 1 is below 60, so the hour goes from 10 to 11 once; the time record with
  // minute 2 must not move it again.
  const FixturePoint full = At({24, 5, 17, 10, 60, 0}, 100000000, 500000000, 250);
  const Decoded d = Feed(TrackStream().Full(full).Delta(0, 1, 0, 1, 1, 1, 1, 2, 3, 130).Time(2, 0).EndMark());
  ASSERT_EQ(d.points.size(), 3u);
  // The index doubles as the expected minute: point 1 is 11:01 and point 2 is 11:02.
  for (size_t i : {1u, 2u}) {
    EXPECT_EQ(d.points[i][5], 11) << i;  // hour
    EXPECT_EQ(d.points[i][6], i) << i;   // minute
  }
}

}  // namespace
