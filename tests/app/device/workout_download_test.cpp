/*
 * Builds session lists and workout blocks byte by byte and runs the summary parser and the GPX
 * writer over them. Session and TrackPoint make the fixed-size records, and Block joins them
 * behind 12 leading bytes in the order the writer reads: session, laps, point count, points. The
 * summary test checks which sessions count as new. The block tests check the path and text of a
 * written file, and that blocks which are cut short or hold no position yield no path.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/prod/win32/running/device/WorkoutDownload.h"
#include "base/utUnicode.h"
#include "tests/support/test_env.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the value low byte first. The vector must already reach at + 4, as nothing is appended
// here.
void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 48-byte session record: start at bytes 3..8 (second, minute, hour, day, month, year - 2000),
// the file name's last fields at 9..11, distance at 16, kcal at 32.
Bytes Session(int year, int month, int day, int hour, int minute, int second, std::uint8_t laps = 0) {
  Bytes s(48, 0);
  s[2] = laps;
  s[3] = second;
  s[4] = minute;
  s[5] = hour;
  s[6] = day;
  s[7] = month;
  s[8] = year - 2000;
  // Second, minute and hour for the file name, which therefore ends in 080503. They differ from
  // the start times used in the block tests, so a name built from the start would be noticed.
  s[9] = 3;
  s[10] = 5;
  s[11] = 8;
  PutU32(s, 16, 54321);  // 5.4321 km
  PutU32(s, 32, 32199);  // 321.99 kcal
  return s;
}

// A 25-byte track point: time at 2..7, longitude at 8, latitude at 12 (1e-7 degrees), altitude at 16,
// heart rate at 24.
Bytes TrackPoint(std::int32_t lon, std::int32_t lat, std::uint8_t hr = 0) {
  Bytes p(25, 0);
  p[2] = 12, p[3] = 7, p[4] = 15, p[5] = 8, p[6] = 0, p[7] = 0;
  // The cast keeps the bit pattern, so a negative coordinate is stored in two's complement.
  PutU32(p, 8, static_cast<std::uint32_t>(lon));
  PutU32(p, 12, static_cast<std::uint32_t>(lat));
  p[16] = 100;
  p[24] = hr;
  return p;
}

// Each lap is 16 zero bytes. `laps` is how many are really there, while the session's own byte 2
// is what the block claims, so a case can make the two disagree. Without points the point count is
// left out too, not written as 0.
Bytes Block(const Bytes& session, int laps, const std::vector<Bytes>& points, bool withPoints = true) {
  Bytes b(12, 0);
  b.insert(b.end(), session.begin(), session.end());
  b.insert(b.end(), static_cast<std::size_t>(laps) * 16, 0);
  if (!withPoints) return b;
  const std::size_t at = b.size();
  b.resize(at + 4);
  PutU32(b, at, static_cast<std::uint32_t>(points.size()));
  for (const Bytes& p : points) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Reads the fields as local time, which is how the session starts have to be understood for the
// comparisons below. With tm_isdst at -1 the library decides about summer time for that date.
std::int64_t Local(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_sec = s;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// The selection holds zero-based indexes into the records, and all three records are parsed
// whichever are selected. A start equal to the last upload is not new: with the limit at 12 April
// 8:00, only index 2 is left.
TEST(WorkoutSummary, SelectsSessionsStrictlyAfterTheLastUpload) {
  Bytes block(4, 0);
  PutU32(block, 0, 3);
  for (int day : {10, 12, 14}) {
    const Bytes s = Session(2015, 4, day, 8, 0, 0);
    block.insert(block.end(), s.begin(), s.end());
  }
  struct Case {
    const char* name;
    std::int64_t lastUpload;
    std::vector<std::uint32_t> selected;
  } cases[] = {
      {"only the third", Local(2015, 4, 13, 0, 0, 0), {2}},
      {"start equal to last upload", Local(2015, 4, 12, 8, 0, 0), {2}},
      {"never uploaded", 0, {0, 1, 2}},
      {"none new", Local(2016, 1, 1, 0, 0, 0), {}},
  };
  for (const Case& c : cases) {
    std::vector<WorkoutRecord_S> records;
    std::vector<std::uint32_t> selection;
    ASSERT_TRUE(ParseWorkoutSummary(block.data(), block.size(), c.lastUpload, records, selection)) << c.name;
    EXPECT_EQ(records.size(), 3u) << c.name;
    EXPECT_EQ(selection, c.selected) << c.name;
  }
  std::vector<WorkoutRecord_S> records;
  std::vector<std::uint32_t> selection;
  // One byte less and the third 48-byte record is incomplete, which refuses the whole block
  // instead of giving the first two.
  EXPECT_FALSE(ParseWorkoutSummary(block.data(), block.size() - 1, 0, records, selection)) << "count beyond the block";
  EXPECT_FALSE(ParseWorkoutSummary(block.data(), 3, 0, records, selection)) << "no count";
  EXPECT_TRUE(selection.empty());
}

TEST(WorkoutBlock, WritesTheFileFromTheFirstPointWithAPosition) {
  const auto root = vztest::MakeTempDir("gpx");
  const std::u16string folder = Utf8ToUtf16(root.string()) + u"/GPX/";
  // The first point stands at 2000000000 * 1e-7 = 200 degrees, which is no position, and the third
  // has longitude 0. Only the second and fourth may reach the file.
  const Bytes block = Block(Session(2012, 7, 15, 6, 0, 0, 2), 2,
                            {TrackPoint(2000000000, 2000000000), TrackPoint(85000000, 471234567, 142),
                             TrackPoint(0, 471000000), TrackPoint(85100000, 471100000)});
  std::u16string path;
  ASSERT_EQ(WriteWorkoutBlock(block.data(), block.size(), true, folder, path), WorkoutBlockResult::kWritten);
  // The month folder has no leading zero, but the month in the file name does.
  EXPECT_EQ(path, folder + u"2012_7/20120715080503.gpx");
  const std::string text = vztest::ReadFileBytes(Utf16ToUtf8(path));
  EXPECT_NE(text.find("<reader>Orbena</reader>"), std::string::npos);
  // Energy is cut to whole kcal, not rounded: 321.99 becomes 321.
  EXPECT_NE(text.find("<total_dist>5.432100</total_dist>\r\n<kcal>321</kcal>"), std::string::npos);
  // The segment has to open directly with the second point, which shows that the one at 200
  // degrees left nothing behind.
  const std::string first = "<trkseg>\r\n<trkpt lat=\"47.123456700\" lon=\"8.500000000\">\r\n"
                            "<extensions><gpxtpx:TrackPointExtension>\r\n<gpxtpx:hr>142</gpxtpx:hr>\r\n";
  EXPECT_NE(text.find(first), std::string::npos) << text;
  EXPECT_EQ(text.find("lon=\"0.0"), std::string::npos) << "a point on a zero meridian is left out";
  EXPECT_NE(text.find("lat=\"47.110000000\" lon=\"8.510000000\""), std::string::npos);
}

// Two outcomes without a file are kept apart: a block shorter than its own counts claim is
// refused, while a complete block with no usable position, or read without points, just gives no
// file.
TEST(WorkoutBlock, RefusesShortBlocksAndWritesNothingWithoutPositions) {
  const auto root = vztest::MakeTempDir("gpx");
  const std::u16string folder = Utf8ToUtf16(root.string()) + u"/GPX/";
  const Bytes good = Block(Session(2012, 7, 15, 6, 0, 0, 1), 1, {TrackPoint(85000000, 471234567)});
  Bytes tooManyPoints = good;
  // The count still says one point, but its last byte is gone.
  tooManyPoints.pop_back();
  struct Case {
    const char* name;
    Bytes block;
    bool withPoints;
    WorkoutBlockResult expected;
  } cases[] = {
      {"no session", Bytes(40, 0), true, WorkoutBlockResult::kRefused},
      {"laps beyond the block", Block(Session(2012, 7, 15, 6, 0, 0, 3), 1, {}, false), false,
       WorkoutBlockResult::kRefused},
      {"no point count", Block(Session(2012, 7, 15, 6, 0, 0, 1), 1, {}, false), true, WorkoutBlockResult::kRefused},
      {"points beyond the block", tooManyPoints, true, WorkoutBlockResult::kRefused},
      {"without points", Block(Session(2012, 7, 15, 6, 0, 0, 1), 1, {}, false), false, WorkoutBlockResult::kNoFile},
      {"no position", Block(Session(2012, 7, 15, 6, 0, 0), 0, {TrackPoint(2000000000, 2000000000)}), true,
       WorkoutBlockResult::kNoFile},
  };
  for (const Case& c : cases) {
    std::u16string path;
    EXPECT_EQ(WriteWorkoutBlock(c.block.data(), c.block.size(), c.withPoints, folder, path), c.expected) << c.name;
    EXPECT_TRUE(path.empty()) << c.name;
  }
  // The path that the good session would have been written to, so a file left by a refused case
  // would be found.
  EXPECT_FALSE(std::filesystem::exists(root / "GPX" / "2012_7" / "20120715080503.gpx"));
}

// The last component becomes GPX only if it is exactly "db.v5", with or without a closing slash.
// The same name earlier in the path stays, and "db.v5x" just gets a slash appended.
TEST(WorkoutBlock, GpxFolderReplacesOnlyTheLastComponent) {
  EXPECT_EQ(GpxFolderOf(u"/home/a/db.v5/Work/db.v5"), u"/home/a/db.v5/Work/GPX/");
  EXPECT_EQ(GpxFolderOf(u"/home/a/db.v5/Work/db.v5/"), u"/home/a/db.v5/Work/GPX/");
  EXPECT_EQ(GpxFolderOf(u"/home/a/Work/db.v5x"), u"/home/a/Work/db.v5x/");
}

}  // namespace
