#include <gtest/gtest.h>

#include <cmath>

#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "base/utGeoMath.h"
#include "tests/app/sport/track_fixture.h"

namespace {

using vztest::kSecond;
using vztest::kT0;

std::uint64_t Time(const FILETIME& f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

TEST(LapGeometry, GateSegmentsCross) {
  struct Case {
    const char* name;
    GateSegment gate, track;
    bool crosses;
    double x, y;
  } cases[] = {
      {"square cross", {0, -1, 0, 1}, {-1, 0, 1, 0}, true, 0, 0},
      {"slanted", {0, 0, 2, 2}, {0, 2, 2, 0}, true, 1, 1},
      {"track starting on the gate", {0, 0, 2, 2}, {1, 1, 3, 0}, true, 1, 1},
      {"short of the gate", {0, -1, 0, 1}, {-3, 0, -1, 0}, false, 0, 0},
      {"parallel", {0, 0, 1, 1}, {0, 1, 1, 2}, false, 0, 0},
      {"on the same line", {0, 0, 2, 2}, {1, 1, 3, 3}, false, 0, 0},
      {"beyond the gate's end", {0, 0, 0, 1}, {-1, 2, 1, 2}, false, 0, 0},
  };
  for (const Case& c : cases) {
    double x = -9, y = -9;
    EXPECT_EQ(GateSegmentsCross(c.gate, c.track, x, y), c.crosses) << c.name;
    if (c.crosses) {
      EXPECT_NEAR(x, c.x, 1e-9) << c.name;
      EXPECT_NEAR(y, c.y, 1e-9) << c.name;
    }
  }
}

TEST(LapTiming, TimesAtSpeedsAndDistances) {
  vztest::TrackDoc doc;
  // Standing, then 10, 30 and 30 km/h a second apart along a meridian.
  qzvLine_C* line = doc.Build({{10.0, 50.0, 0, kT0, 0.2},
                               {10.0, 50.001, 0, kT0 + kSecond, 10.0},
                               {10.0, 50.002, 0, kT0 + 2 * kSecond, 30.0},
                               {10.0, 50.003, 0, kT0 + 3 * kSecond, 30.0}});
  qzvWayPoint_C* w0 = line->GetFirstWayPoint();
  qzvWayPoint_C* w1 = w0->GetNext(-1);
  qzvWayPoint_C* w2 = w1->GetNext(-1);
  qzvWayPoint_C* w3 = w2->GetNext(-1);

  // Back along 10 -> 30 km/h to the moment of 0: half a second before the second point.
  EXPECT_EQ(TimeAtSpeed(w0, 0.0), kT0 + kSecond / 2);
  EXPECT_EQ(TimeAtSpeed(w2, 20.0), kT0 + kSecond + kSecond / 2);  // between the previous and this one
  EXPECT_EQ(TimeAtSpeed(w1, 20.0), kT0 + kSecond + kSecond / 2);  // between this one and the next
  EXPECT_EQ(TimeAtSpeed(w3, 30.0), kT0 + 3 * kSecond);            // equal speeds: its own time
  EXPECT_EQ(TimeAtSpeed(w3, 50.0), kT0 + 3 * kSecond);            // no neighbour reaches it
  const utGeoPoint_S at20 = PositionAtSpeed(w1, 20.0);
  EXPECT_NEAR(at20.latitude, 50.0015, 1e-12);
  EXPECT_EQ(PositionAtSpeed(w3, 30.0).latitude, 50.003);

  const TimeRangeStru speeds = TimesAtSpeeds(w0, w1, 0.0, 20.0);
  EXPECT_EQ(Time(speeds.start), kT0 + kSecond / 2);
  EXPECT_EQ(Time(speeds.end), kT0 + kSecond + kSecond / 2);

  // A distance three quarters into the last step, and one that ends exactly at a point.
  const double m = GreatCircleDistanceKm(10.0, 50.0, 10.0, 50.002);
  const double l = GreatCircleDistanceKm(10.0, 50.0, 10.0, 50.003);
  const TimeRangeStru part = TimeRangeAtDistance(m + 0.75 * (l - m), w3, w0);
  EXPECT_NEAR(double(Time(part.end)), double(kT0 + 2 * kSecond + 3 * kSecond / 4), 2.0);
  EXPECT_EQ(Time(part.start), kT0 + kSecond / 2);
  EXPECT_EQ(Time(TimeRangeAtDistance(l + 0.1, w3, w0).end), 0u);

  // A step of no length whose distance is met exactly gives the end's own time.
  qzvLine_C* still = doc.Build({{10.0, 50.0, 0, kT0, 0}, {10.0, 50.0, 0, kT0 + kSecond, 0}});
  qzvWayPoint_C* s0 = still->GetFirstWayPoint();
  EXPECT_EQ(Time(TimeRangeAtDistance(0.0, s0->GetNext(-1), s0).end), kT0 + kSecond);

  const TimeRangeStru plain = WaypointTimes(w1, w3);
  EXPECT_EQ(Time(plain.start), kT0 + kSecond);
  EXPECT_EQ(Time(plain.end), kT0 + 3 * kSecond);
  EXPECT_NEAR(DistanceBetweenWaypoints(w3, w1), GreatCircleDistanceKm(10.0, 50.001, 10.0, 50.003), 1e-9);
  EXPECT_EQ(DistanceBetweenWaypoints(w3, s0), 0.0);  // another line
  EXPECT_EQ(SpeedSplitStep(100.0), 10.0);
}

}  // namespace
