/*
 * Builds small tracks with known geometry and checks the point table, the track statistics and the
 * elevation profile against values worked out by hand or by a plain reference routine. Rows of
 * position, altitude, time and speed become waypoints of a temporary document, and the resulting
 * line goes to the function under test. The point table groups points into elevation windows, and
 * the statistics tests check grades, ascent and moving time on the same kind of line. The profile
 * tests mostly work on bare rows without a document. One test feeds recorded sample files through
 * the track readers into the same statistics.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/sport/TrackStatistics.h"
#include "base/utGeoMath.h"
#include "tests/app/sport/track_fixture.h"

namespace {

using vztest::kSecond;
using vztest::kT0;
using vztest::TrackRow;

constexpr double kLon = 10.0;
constexpr double kLat = 50.0;
constexpr double kStepLat = 0.0025;  // about 0.28 km: every step closes an elevation window

// One latitude step in kilometres, about 0.278. Expected distances and grades are derived from it,
// so they follow the step constant if that is changed.
double StepKm() { return GreatCircleDistanceKm(kLon, kLat, kLon, kLat + kStepLat); }

TEST(TrackPointTable, OnePointAndOneWindow) {
  vztest::TrackDoc doc;
  // Starts at a value that no table can have, so a count that was never set would be noticed.
  int count = -1;
  auto one = BuildTrackPointTable(doc.Build({{kLon, kLat, 321.0, kT0, 4.0}}), count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(one[0].distance, 0.0);
  EXPECT_FALSE(one[0].windowEnd);
  EXPECT_EQ(one[0].ascent, 0.0);
  EXPECT_EQ(one[0].descent, 0.0);

  TrackStatisticsStru st;
  // With a single point there is no distance and no duration to divide by. Grade and average speed
  // must come out as 0, while the maximum speed still takes the point's own value.
  ASSERT_TRUE(ComputeTrackStatistics(doc.Build({{kLon, kLat, 321.0, kT0, 4.0}}), st));
  EXPECT_EQ(st.startElevation, 321.0);
  EXPECT_EQ(st.endElevation, 321.0);
  EXPECT_EQ(st.totalAscent, 0.0);
  EXPECT_EQ(st.overallGrade, 0.0);
  EXPECT_EQ(st.averageSpeed, 0.0);
  EXPECT_EQ(st.maxSpeed, 4.0);

  // Within 0.2 km of the first point: one window, closed at the last row, flat; negative altitudes are 0.
  std::vector<TrackRow> near;
  // Steps of 0.0003 degrees are about 33 m, so all five points span some 133 m and no window
  // closes early. The altitudes are 100, 110, -40, 130 and 140.
  for (int i = 0; i < 5; ++i) near.push_back({kLon, kLat + i * 0.0003, i == 2 ? -40.0 : 100.0 + i * 10, kT0 + i * kSecond, 3});
  auto rows = BuildTrackPointTable(doc.Build(near), count);
  ASSERT_EQ(count, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i].windowEnd, i == 4) << i;
    EXPECT_EQ(rows[i].windowGrade, 0.0) << i;
    // The mean is 340 / 4 = 85. The third row enters as 0 and not as -40.
    EXPECT_DOUBLE_EQ(rows[i].windowElevation, (100.0 + 110.0 + 0.0 + 130.0) / 4) << i;  // row 4 left out
    EXPECT_EQ(rows[i].elapsed, i * kSecond);
  }
  EXPECT_EQ(rows[2].elevation, 0.0);
  EXPECT_NEAR(rows[4].distance, GreatCircleDistanceKm(kLon, kLat, kLon, kLat + 0.0012), 1e-9);

  int none = -1;
  // No points give a null table and a count of 0, so callers must test the result before reading a
  // row.
  EXPECT_EQ(BuildTrackPointTable(doc.Build({}), none), nullptr);
  EXPECT_EQ(none, 0);
  TrackStatisticsStru untouched;
  // Preset so the check below can tell that a failed computation leaves the caller's structure as
  // it was.
  untouched.maxSpeed = 7.0;
  EXPECT_FALSE(ComputeTrackStatistics(doc.Build({}), untouched));
  EXPECT_EQ(untouched.maxSpeed, 7.0);
}

// Rows 0..3 a window apart; the statistics' window into row 2 rises by `grade` percent.
TEST(TrackStatistics, WindowGradesAndTheTwentyPercentCap) {
  const double metres = StepKm() * 1000.0;
  struct Case {
    // The grade of the climbing step in percent, and the largest ascent grade expected for it. At
    // 25 % the step is above the limit, so no ascent grade is recorded at all.
    double grade;
    double maxAscentGrade;
  } cases[] = {{10.0, 10.0}, {25.0, 0.0}};
  for (const Case& c : cases) {
    vztest::TrackDoc doc;
    // Over a step of about 278 m, 10 % is a rise of about 27.8 m and 25 % one of about 69.5 m.
    const double rise = c.grade * metres / 100.0;
    std::vector<TrackRow> track;
    const double alts[] = {100.0, 100.0, 100.0 + rise, 100.0 + rise};
    for (int i = 0; i < 4; ++i) track.push_back({kLon, kLat + i * kStepLat, alts[i], kT0 + i * 60 * kSecond, 5.0});
    qzvLine_C* line = doc.Build(track);
    int count = 0;
    auto rows = BuildTrackPointTable(line, count);
    ASSERT_EQ(count, 4);
    // The table's last window has the same rise; above 20 % it is stored as flat.
    EXPECT_NEAR(rows[3].windowGrade, c.grade > 20 ? 0.0 : c.grade, 1e-9) << c.grade;
    EXPECT_NEAR(rows[3].ascent, rise, 1e-9);

    TrackStatisticsStru st;
    ASSERT_TRUE(ComputeTrackStatistics(line, st));
    EXPECT_NEAR(st.maxAscentGrade, c.maxAscentGrade, 1e-9) << c.grade;
    EXPECT_NEAR(st.ascentDistance, StepKm(), 1e-9) << c.grade;  // counted as ascent either way
    // One of the three steps climbs and each takes 60 s, so the ascent time is exactly one step.
    EXPECT_EQ(st.ascentTime, 60 * kSecond);
    EXPECT_NEAR(st.totalAscent, rise, 1e-9);
    // The average divides the whole rise by the whole ascent distance, so it is not cut at 20 %:
    // the second case gives 25 here although its maximum is 0.
    EXPECT_NEAR(st.averageAscentGrade, 100.0 * rise / (1000.0 * StepKm()), 1e-9);
    // Vertical speed is in metres per minute. The rise takes 60 s, so the value equals the rise
    // itself.
    EXPECT_NEAR(st.maxAscentVerticalSpeed, 60.0 * rise / 60.0, 1e-9);
    EXPECT_EQ(st.ascentTime + st.descentTime + st.flatTime, st.movingTime);
  }
}

// Three points close together: one window holding both steps.
TEST(TrackStatistics, MovingAndStoppedTime) {
  // The longest step that can still count as moving. Exactly 120 s is moving, and a single tick of
  // 100 ns more makes the step stopped.
  constexpr std::uint64_t k120 = 120 * kSecond;
  struct Case {
    const char* name;
    std::uint64_t times[3];
    double speed;
    std::uint64_t total;
    std::uint64_t moving;
    std::uint64_t flat;  // the windows' moving time
  } cases[] = {
      {"two steps of 120 s", {kT0, kT0 + k120, kT0 + 2 * k120}, 5.0, 2 * k120, 2 * k120, 2 * k120},
      {"just over 120 s", {kT0, kT0 + k120 + 1, kT0 + 2 * k120 + 2}, 5.0, 2 * k120 + 2, 0, 0},
      {"speed 1.0 is standing", {kT0, kT0 + k120, kT0 + 2 * k120}, 1.0, 2 * k120, 0, 0},
      // The last step counts like any other: no speeds means no moving time.
      {"no speeds", {kT0, kT0 + 10 * kSecond, kT0 + 20 * kSecond}, 0.0, 20 * kSecond, 0, 0},
      // One hour; the step back makes the stopped time wrap beyond the total, so it becomes 0.
      {"end before start", {kT0 + 100 * kSecond, kT0 + 150 * kSecond, kT0}, 5.0, 36000000000ULL,
       36000000000ULL, 50 * kSecond},
  };
  // The three points are about 11 m apart, far less than a window needs, so one window holds both
  // steps.
  for (const Case& c : cases) {
    vztest::TrackDoc doc;
    std::vector<TrackRow> track;
    for (int i = 0; i < 3; ++i) track.push_back({kLon, kLat + i * 0.0001, 50.0, c.times[i], c.speed});
    TrackStatisticsStru st;
    ASSERT_TRUE(ComputeTrackStatistics(doc.Build(track), st)) << c.name;
    EXPECT_EQ(st.totalTime, c.total) << c.name;
    EXPECT_EQ(st.movingTime, c.moving) << c.name;
    EXPECT_EQ(st.stoppedTime, c.total - c.moving) << c.name;
    // The windows add up their own moving time, while the track's moving time is total less
    // stopped. The two differ when time runs backwards: 50 s against a full hour in the last case.
    EXPECT_EQ(st.flatTime, c.flat) << c.name;
    // The average uses whole seconds. With no moving time it must be 0 and not a division by zero.
    const std::uint64_t seconds = c.moving / kSecond;
    EXPECT_DOUBLE_EQ(st.averageMovingSpeed, seconds ? st.totalDistance * 3600.0 / seconds : 0.0) << c.name;
  }
}

// The steps last 100, 100 and -30 s. The negative one lowers the stopped time to 100 - 30 = 70 s,
// so moving and stopped time still add up to the 170 s from first to last point.
TEST(TrackStatistics, StepBackInTimeIsStoppedWithItsNegativeLength) {
  vztest::TrackDoc doc;
  TrackStatisticsStru st;
  ASSERT_TRUE(ComputeTrackStatistics(doc.Build({{kLon, kLat, 50, kT0, 0},
                                                {kLon, kLat + 0.0001, 50, kT0 + 100 * kSecond, 5.0},
                                                {kLon, kLat + 0.0002, 50, kT0 + 200 * kSecond, 0.0},
                                                {kLon, kLat + 0.0003, 50, kT0 + 170 * kSecond, 5.0}}),
                                     st));
  EXPECT_EQ(st.totalTime, 170 * kSecond);
  EXPECT_EQ(st.stoppedTime, 70 * kSecond);  // 100 s standing, then 30 s back
  EXPECT_EQ(st.movingTime, 100 * kSecond);
}

TEST(TrackStatistics, SpeedsElevationsAndStartTimes) {
  vztest::TrackDoc doc;
  TrackStatisticsStru st;
  ASSERT_TRUE(ComputeTrackStatistics(doc.Build({{kLon, kLat, -5000, kT0, 12.0},
                                                {kLon, kLat + 0.001, -5000, kT0 + kSecond, 3000.5},
                                                {kLon, kLat + 0.002, -6000, kT0 + 2 * kSecond, -3.0}}),
                                     st));
  EXPECT_EQ(st.maxSpeed, 12.0);  // 3000.5 counts as 0
  // The minimum is not lowered by -5000 or -6000, and the start and end elevations count as 0, so
  // altitudes that low do not reach these results. The maximum does become -5000.
  EXPECT_EQ(st.minElevation, 100000.0);
  EXPECT_EQ(st.maxElevation, -5000.0);
  EXPECT_EQ(st.startElevation, 0.0);
  EXPECT_EQ(st.endElevation, 0.0);
  EXPECT_EQ(st.startTime.dwHighDateTime, std::uint32_t(kT0 >> 32));
  EXPECT_EQ(st.startTime.dwLowDateTime, std::uint32_t(kT0));
  EXPECT_EQ(st.totalTime, 2 * kSecond);

  // Without any logged time the track has no duration (and no start in 1601).
  TrackStatisticsStru untimed;
  // Two points without log records, about 1.1 km apart. The distance is still measured, but each
  // value that needs time has to stay 0.
  ASSERT_TRUE(ComputeTrackStatistics(doc.Build({{kLon, kLat, 10, 0, 0}, {kLon, kLat + 0.01, 10, 0, 0}}), untimed));
  EXPECT_EQ(untimed.totalTime, 0u);
  EXPECT_EQ(untimed.movingTime, 0u);
  EXPECT_EQ(untimed.averageSpeed, 0.0);
  EXPECT_GT(untimed.totalDistance, 1.0);
  // A start without a logged end: no duration either.
  TrackStatisticsStru noEnd;
  ASSERT_TRUE(ComputeTrackStatistics(doc.Build({{kLon, kLat, 10, kT0, 3}, {kLon, kLat + 0.01, 10, 0, 0}}), noEnd));
  EXPECT_EQ(noEnd.totalTime, 0u);
}

// Samples beside the checkout, read by the track readers and written as logged waypoints.
TEST(TrackStatistics, SampleTracksSplitMovingTimeByGrade) {
  VZ_REQUIRE_SHARED_TESTDATA();
  const auto dir = vztest::SharedTestData() / "tracks";
  for (const char* name : {"bike.tcx", "tcxdata.tcx", "gpx_garmin_extensions.gpx"}) {
    // A new buffer for each sample, so records of one file cannot run into the next.
    GPSLogBuffer_C buffer(false);
    const utStr_C path((dir / name).string().c_str());
    if (std::string(name).ends_with(".tcx")) {
      CTcxReader reader;
      ASSERT_EQ(reader.parseFile(path, buffer), 0) << name;
    } else {
      CGpxReader reader;
      bool utc = true;
      ASSERT_EQ(reader.parseFile(path, buffer, 2, &utc), 0) << name;
    }
    std::vector<TrackRow> track;
    for (int i = 0; i < buffer.GetCount(); ++i) {
      const GPSLogRecord_S& r = buffer.GetAt(i);
      // Record times are seconds since 1970 and 0 marks a missing one. Converted, it would become
      // a real moment in 1970 and pass for a logged time, so it is left out before the conversion.
      if (r.time == 0) continue;
      track.push_back({r.longitude, r.latitude, r.altitude, vztest::FileTimeOfUnix(r.time), r.speed});
    }
    ASSERT_GT(track.size(), 2u) << name;
    vztest::TrackDoc doc;
    TrackStatisticsStru st;
    ASSERT_TRUE(ComputeTrackStatistics(doc.Build(track), st)) << name;
    // Real recordings must also keep the split complete: the moving time is shared among ascent,
    // descent and flat with nothing lost or counted twice.
    EXPECT_EQ(st.ascentTime + st.descentTime + st.flatTime, st.movingTime) << name;
    EXPECT_LE(st.averageMovingSpeed, 200.0) << name;
    // This sample yields no moving time although it has a duration, so it covers an average moving
    // speed with nothing to divide by on recorded data.
    if (std::string(name) == "bike.tcx") {
      EXPECT_EQ(st.movingTime, 0u);
      EXPECT_EQ(st.averageMovingSpeed, 0.0);
      EXPECT_GT(st.totalTime, 0u);
    }
  }
}

// Sets the distance in both units from one number, so metres and kilometres of a row always agree.
ElevationProfileStru Row(double elevation, double metres) {
  ElevationProfileStru r;
  r.elevation = elevation;
  r.distanceM = metres;
  r.distanceKm = metres / 1000.0;
  return r;
}

// Douglas-Peucker as usually written, with its own chord distance.
void RecursiveReference(const std::vector<ElevationProfileStru>& rows, int first, int last, double tolerance,
                        std::vector<bool>& keep) {
  // The chord from the first to the last row, in a plane with elevation on one axis and metres
  // along the track on the other.
  const double dx = rows[last].elevation - rows[first].elevation, dy = rows[last].distanceM - rows[first].distanceM;
  double largest = -1;
  int found = first;
  for (int k = first; k < last; ++k) {
    const double px = rows[k].elevation - rows[first].elevation, py = rows[k].distanceM - rows[first].distanceM;
    const double d = std::fabs(dx * py - dy * px) / std::hypot(dx, dy);
    // Strictly greater, so the first of several equal distances wins. In the zigzag many peaks are
    // equally far from the chord, and a different choice would split at other rows.
    if (d > largest) largest = d, found = k;
  }
  // Ends the branch when no row is further from the chord than the tolerance. The end rows are not
  // flagged here, so the caller must do that.
  if (largest <= tolerance || found == 0) return;
  keep[found] = true;
  RecursiveReference(rows, first, found, tolerance, keep);
  RecursiveReference(rows, found, last, tolerance, keep);
}

TEST(ElevationProfile, KeepsPeaksAndGradesKeptSegments) {
  // Row 2 is 50 from the chord between the ends, above the tolerance of 16, and is kept. Row 1 is
  // then only about 4.9 from the chord between rows 0 and 2, so it is dropped.
  std::vector<ElevationProfileStru> rows = {Row(0, 0), Row(20, 100), Row(50, 200), Row(0, 300)};
  SimplifyProfile(16, rows.data(), int(rows.size()));
  const bool keep[] = {true, false, true, true};
  // A row carries the grade of the kept segment that starts at it or contains it: 50 m in 200 m is
  // 25 % for rows 0 and 1.
  const double grade[] = {25, 25, 0, 0};  // the drop of 50 m in 100 m is steep and short: flat
  const int cls[] = {0, 0, 2, 2};
  // The ascent is a running sum that grows only where a kept segment ends, so the dropped row 1
  // still shows 0.
  const double ascent[] = {0, 0, 50, 50};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rows[i].keep, keep[i]) << i;
    EXPECT_DOUBLE_EQ(rows[i].grade, grade[i]) << i;
    EXPECT_EQ(rows[i].gradeClass, cls[i]) << i;
    EXPECT_DOUBLE_EQ(rows[i].ascent, ascent[i]) << i;
  }
  EXPECT_DOUBLE_EQ(ProfileChordDistance(Row(0, 0), Row(0, 300), Row(30, 150)), 30.0);
  // When both ends are the same point there is no chord direction. The result is then the plain
  // distance to that point, here from steps of 3 and 4.
  EXPECT_DOUBLE_EQ(ProfileChordDistance(Row(1, 1), Row(1, 1), Row(4, 5)), 5.0);

  // A zigzag splits off one row at a time, as deep as it is long: the same flags as plain recursion.
  std::vector<ElevationProfileStru> zigzag;
  for (int i = 0; i < 8000; ++i) zigzag.push_back(Row(i % 2 ? 100.0 : 0.0, i * 1.0));
  std::vector<bool> expected(zigzag.size(), false);
  // The reference flags only rows between the ends, so the two ends are marked here to match the
  // result of SimplifyProfile.
  expected.front() = expected.back() = true;
  RecursiveReference(zigzag, 0, int(zigzag.size()) - 1, 16, expected);
  SimplifyProfile(16, zigzag.data(), int(zigzag.size()));
  // Stops at the first difference, since one wrong split would shift many of the flags after it.
  for (size_t i = 0; i < zigzag.size(); ++i) ASSERT_EQ(zigzag[i].keep, expected[i]) << i;

  vztest::TrackDoc doc;
  int count = 0;
  auto built = BuildElevationProfile(
      doc.Build({{kLon, kLat, -600, kT0, 1}, {kLon, kLat + 0.001, 40, kT0 + 5 * kSecond, 1}}), count);
  ASSERT_EQ(count, 2);
  // An altitude of -600 enters the profile as 0, and the row is kept and not left out, so the
  // count stays 2.
  EXPECT_EQ(built[0].elevation, 0.0);
  EXPECT_EQ(built[1].elapsed, std::int64_t(5 * kSecond));
  EXPECT_NEAR(built[1].distanceM, 1000.0 * GreatCircleDistanceKm(kLon, kLat, kLon, kLat + 0.001), 1e-9);
}

}  // namespace
