// Laps by distance, drag runs and the fastest-lap rules, over point lines of a real track database.
// Gate laps, which need the manager's lap points and a track, are in lap_gates_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/prod/win32/running/sport/SportLapAnalysis.h"
#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportLapValue.h"
#include "app/prod/win32/running/sport/SportSplitValue.h"
#include "tests/app/sport/track_fixture.h"

namespace {

using vztest::kSecond;
using vztest::kT0;
using vztest::TrackRow;

// Kilometres per degree of a great circle (60 nautical miles a degree), so positions along the
// meridian can be given in km.
constexpr double kKmPerDegree = 60 * 1.1515 * 1.609344;

// One row per (km, speed) along the meridian at 10 E from 50 N, one row a second.
std::vector<TrackRow> Meridian(const std::vector<std::pair<double, double>>& kmAndSpeed) {
  std::vector<TrackRow> rows;
  for (size_t i = 0; i < kmAndSpeed.size(); ++i)
    rows.push_back({10.0, 50.0 + kmAndSpeed[i].first / kKmPerDegree, 0, kT0 + i * kSecond, kmAndSpeed[i].second});
  return rows;
}

std::vector<CSportLapValue*> Laps(const CSportLapAnalysis& analysis) {
  std::vector<CSportLapValue*> out;
  for (utListNode_S* pos = analysis.GetLaps().GetHeadPosition(); pos;) out.push_back(analysis.GetLaps().GetNext(pos));
  return out;
}

std::vector<CSportSplitValue*> Splits(const CSportLapValue* lap) {
  std::vector<CSportSplitValue*> out;
  for (utListNode_S* pos = lap->GetSplits().GetHeadPosition(); pos;) out.push_back(lap->GetSplits().GetNext(pos));
  return out;
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(LapsByDistance, FixedLengthsAndRefusedLengths) {
  vztest::TrackDoc doc;
  // 10.3 km at an even pace, a row every 0.1 km offset by half a row, so no row sits on a lap mark.
  std::vector<std::pair<double, double>> points{{0.0, 36.0}};
  for (double km = 0.05; km < 10.3; km += 0.1) points.push_back({km, 36.0});
  points.push_back({10.3, 36.0});
  std::vector<TrackRow> rows = Meridian(points);
  for (size_t i = 0; i < rows.size(); ++i) rows[i].time = kT0 + std::uint64_t(points[i].first * 100) * kSecond;
  qzvLine_C* line = doc.Build(rows);

  CSportLapAnalysis analysis(line, 1);
  ASSERT_EQ(analysis.SplitByDistance(1.0), 11);
  EXPECT_EQ(analysis.GetMode(), kLapModeDistance);
  const std::vector<CSportLapValue*> laps = Laps(analysis);
  double total = 0.0;
  for (size_t i = 0; i < laps.size(); ++i) {
    EXPECT_EQ(laps[i]->GetNumber(), int(i) + 1);
    EXPECT_TRUE(laps[i]->GetSplits().GetCount() == 0);
    if (i + 1 < laps.size()) {
      EXPECT_NEAR(laps[i]->GetDistance(), i == 0 ? 1.05 : 1.0, 1e-6) << i;
    }
    total += laps[i]->GetDistance();
    // At an even pace the short last lap is the fastest.
    EXPECT_EQ(laps[i]->IsFastest(), i == 10) << i;
  }
  EXPECT_NEAR(laps.back()->GetDistance(), 0.25, 1e-6);
  EXPECT_NEAR(total, 10.3, 1e-6);

  // Lengths that never reach the next lap are refused; a tiny one makes a lap at every row at once.
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(analysis.SplitByDistance(bad), 0) << bad;
    EXPECT_EQ(analysis.GetLaps().GetCount(), 0);
  }
  EXPECT_EQ(analysis.SplitByDistance(1e-12), int(rows.size()) - 1);
  EXPECT_EQ(analysis.SplitByDistance(1e-300), int(rows.size()) - 1);

  CSportLapAnalysis empty(nullptr, 1);
  EXPECT_EQ(empty.SplitByDistance(1.0), 0);
}

TEST(LapsByDistance, FastestSkipsIgnoredLapsAndKeepsTheEarlierOfEqualOnes) {
  vztest::TrackDoc doc;
  // Five 1-km laps of 300, 200, 250, 200 and 400 s.
  const int seconds[] = {300, 200, 250, 200, 400};
  std::vector<TrackRow> rows{{10.0, 50.0, 0, kT0, 10}};
  std::uint64_t t = kT0;
  for (int lap = 0; lap < 5; ++lap) {
    t += seconds[lap] * kSecond;
    rows.push_back({10.0, 50.0 + (lap + 1.0001) / kKmPerDegree, 0, t, 10});
  }
  CSportLapAnalysis analysis(doc.Build(rows), 1);
  ASSERT_EQ(analysis.SplitByDistance(1.0), 5);
  std::vector<CSportLapValue*> laps = Laps(analysis);
  EXPECT_TRUE(laps[1]->IsFastest());  // lap 4 lasts as long, but comes later
  EXPECT_FALSE(laps[3]->IsFastest());

  laps[1]->SetIgnored(true);
  analysis.UpdateFastestLap();
  const int offsets[] = {0, 0, 1, 1, 1};
  for (int i = 0; i < 5; ++i) {
    if (i != 1) {
      EXPECT_EQ(laps[i]->GetOffset(), offsets[i]) << i;
    }
    EXPECT_EQ(laps[i]->IsFastest(), i == 3) << i;
  }
  EXPECT_EQ(laps[2]->GetEffectiveNumber(), 2);

  // A lap between waypoints without log records lasts 0 and wins unless it is ignored.
  CSportLapAnalysis unlogged(doc.Build({{10.0, 50.0, 0, 0, 0}, {10.0, 50.02, 0, 0, 0}, {10.0, 50.03, 0, 0, 0}}), 1);
  ASSERT_EQ(unlogged.SplitByDistance(1.5), 2);
  EXPECT_TRUE(Laps(unlogged)[0]->IsFastest());
  EXPECT_EQ(Laps(unlogged)[0]->GetDuration(), 0u);
}

TEST(DragRuns, ByDistanceFromAStandstillWithQuarterSplits) {
  vztest::TrackDoc doc;
  // Already fast at the start (no standstill seen yet: no run), then a standstill and a 0.4-km run,
  // a standstill right after it, and two runs that stop short of 0.4 km.
  qzvLine_C* line = doc.Build(Meridian({{0.00, 50},  {0.20, 60},  {0.50, 60},  {0.60, 0.5}, {0.60, 0.2},
                                        {0.65, 30},  {0.75, 60},  {0.85, 80},  {0.95, 90},  {1.05, 100},
                                        {1.10, 0.5}, {1.15, 30},  {1.25, 40},  {1.30, 0.1}, {1.35, 25},
                                        {1.45, 40},  {1.50, 30}}));
  CSportLapAnalysis analysis(line, 4);
  ASSERT_EQ(analysis.FindDragRuns(true, 0.0, 0.4), 1);
  CSportLapValue* run = Laps(analysis)[0];
  EXPECT_TRUE(run->IsDragRun());
  EXPECT_TRUE(run->IsFastest());
  EXPECT_EQ(run->GetDistance(), 0.4);
  // From the last standstill (0.60 km, second row there) to the first row 0.4 km away (1.05 km).
  EXPECT_NEAR(run->GetStartWayPoint()->GetGeoPoint().latitude, 50.0 + 0.60 / kKmPerDegree, 1e-12);
  EXPECT_NEAR(run->GetEndWayPoint()->GetGeoPoint().latitude, 50.0 + 1.05 / kKmPerDegree, 1e-12);
  const std::vector<CSportSplitValue*> splits = Splits(run);
  ASSERT_EQ(splits.size(), 4u);
  const double marksKm[] = {0.75, 0.85, 0.95, 1.05};  // first rows 0.1, 0.2, 0.3 and 0.4 km out
  for (int h = 0; h < 4; ++h) {
    EXPECT_EQ(splits[h]->GetLabel(), U16(std::to_string(h + 1) + "/4"));
    EXPECT_TRUE(splits[h]->IsMeasured());
    EXPECT_NEAR(splits[h]->GetDistanceMark(), 0.1 * (h + 1), 1e-12);
    EXPECT_NEAR(splits[h]->GetWayPoint()->GetGeoPoint().latitude, 50.0 + marksKm[h] / kKmPerDegree, 1e-12) << h;
  }
  // The run's time: from 0 km/h, extrapolated back from 30 and 60 km/h a second apart, to 0.4 km,
  // half-way through the last step (0.35 to 0.45 km out).
  const TimeRangeStru range = run->GetTimeRange();
  const auto time = [](const FILETIME& f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  EXPECT_EQ(time(range.start), kT0 + 4 * kSecond);
  EXPECT_NEAR(double(time(range.end)), double(kT0 + 8 * kSecond + kSecond / 2), double(kSecond) / 1000);

  // Tenths, and no distance splits for other kinds; nothing changed, so nothing is recomputed.
  analysis.SetSplitKind(kSplitTenths);
  analysis.SetDirty();
  ASSERT_EQ(analysis.FindDragRuns(true, 0.0, 0.4), 1);
  // One split a row at most: the rows are farther apart than a tenth, and the end makes the last.
  ASSERT_EQ(Laps(analysis)[0]->GetSplits().GetCount(), 5);
  EXPECT_EQ(Splits(Laps(analysis)[0]).back()->GetLabel(), u"5/10");
  analysis.SetSplitKind(2);
  analysis.SetDirty();
  ASSERT_EQ(analysis.FindDragRuns(true, 0.0, 0.4), 1);
  EXPECT_EQ(Laps(analysis)[0]->GetSplits().GetCount(), 0);
  CSportLapValue* kept = Laps(analysis)[0];
  EXPECT_EQ(analysis.FindDragRuns(true, 0.0, 0.4), 1);
  EXPECT_EQ(Laps(analysis)[0], kept);
  EXPECT_EQ(analysis.FindDragRuns(true, 0.0, 0.18), 2);  // a new distance recomputes
}

TEST(DragRuns, BySpeedZeroToHundredWithSpeedSplits) {
  vztest::TrackDoc doc;
  std::vector<std::pair<double, double>> points{{0.0, 0.0}};
  for (int s = 5; s <= 105; s += 10) points.push_back({points.back().first + s / 3600.0, double(s)});
  for (int s : {110, 120, 0}) points.push_back({points.back().first + s / 3600.0, double(s)});
  CSportLapAnalysis analysis(doc.Build(Meridian(points)), 4);
  ASSERT_EQ(analysis.FindDragRuns(false, 0.0, 100.0), 1);
  CSportLapValue* run = Laps(analysis)[0];
  double speed = 0;
  WaypointTime(run->GetEndWayPoint(), &speed);
  EXPECT_EQ(speed, 105.0);
  const std::vector<CSportSplitValue*> splits = Splits(run);
  // Splits at 10, 20, ... 100, the last mark being the end speed, and none past the run's end.
  ASSERT_EQ(splits.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(splits[i]->GetSpeedMark(), 10.0 * (i + 1)) << i;
    EXPECT_EQ(splits[i]->GetLabel(), U16(std::to_string(10 * (i + 1)))) << i;
    double at = 0;
    WaypointTime(splits[i]->GetWayPoint(), &at);
    EXPECT_EQ(at, 10.0 * (i + 1) + 5) << i;
  }
  // 0 km/h half a second after the standstill row (5 -> 15 km/h extrapolated back), 100 km/h half-way
  // from 95 to 105 km/h.
  const TimeRangeStru range = run->GetTimeRange();
  const auto time = [](const FILETIME& f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
  EXPECT_EQ(time(range.start), kT0 + kSecond / 2);
  EXPECT_EQ(time(range.end), kT0 + 10 * kSecond + kSecond / 2);
  EXPECT_GT(run->GetDistance(), 0.0);
}

}  // namespace
