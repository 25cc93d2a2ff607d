// The point-list work no operation runs yet: the shift to UTC and the track filter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "sdk/WorkoutPointFilters.h"

namespace {

using vellix::WatchTrackPoint;

// The time of day is counted in seconds from 10:00:00, so Point(65, ...) is stamped 10:01:05.
WatchTrackPoint Point(int second, int32_t lon, int32_t lat, int16_t alt = 0, uint16_t b = 0, uint8_t heart = 100,
                      uint8_t kind = 0x00, uint8_t flags = 0) {
  WatchTrackPoint p{};
  p.kind = kind;
  p.flags = flags;
  p.year = 24, p.month = 5, p.day = 17;
  p.hour = uint8_t(10 + second / 3600), p.minute = uint8_t(second / 60 % 60), p.second = uint8_t(second % 60);
  p.longitude = lon, p.latitude = lat, p.altitude = alt, p.valueB = b, p.heartRate = heart;
  return p;
}

TEST(PointFilter, KeepsRealPointsAndStopsJumps) {
  std::vector<WatchTrackPoint> points = {
      Point(0, 100000000, 500000000, 5, 0, 100, 0x00, 0x05),
      Point(1, 100000000, 500000000, 5, 0, 100, 0x02),              // a pure time record: dropped
      Point(2, vellix::kNoPosition, 0, 5, 0, 100, 0x03, 0x0F),       // no position: kept as it is
      Point(3, 100090000, 500000000, 5, 0, 100, 0x01, 0x0E),        // ~640 m in 3 s: 770 km/h, kept
      Point(4, 100190000, 500000000, 5, 0, 100),                    // ~710 m in 1 s: a jump
  };
  // Month 13 fails the date test, so this point leaves the list along with the time record: six
  // points go in and four come out.
  WatchTrackPoint bad = Point(5, 1, 1);
  bad.month = 13;
  points.push_back(bad);
  vellix::FilterTrackPoints(points, 1.2f);
  ASSERT_EQ(points.size(), 4u);
  // The indexes have moved up by one here, because the time record that stood at 1 is gone.
  EXPECT_EQ(int(points[1].longitude), vellix::kNoPosition);
  EXPECT_EQ(points[1].flags, 0x0F);
  EXPECT_EQ(int(points[2].longitude), 100090000);
  EXPECT_EQ(points[2].flags, 0x0F);  // above 12: the previous point's value
  // A jump does not remove the point; it stays in the list and takes over the last accepted
  // position.
  EXPECT_EQ(int(points[3].longitude), 100090000);
  EXPECT_EQ(int(points[3].latitude), 500000000);
}

TEST(PointFilter, HeartRatesOutsideTheRangeTakeTheLastGoodOne) {
  // Five points are too few for averaging, so the result shows the range test alone: 251 and 0
  // both become 90, and 120 passes through unsmoothed.
  std::vector<WatchTrackPoint> points = {Point(0, 1, 1, 0, 0, 20), Point(1, 1, 1, 0, 0, 90), Point(2, 1, 1, 0, 0, 251),
                                         Point(3, 1, 1, 0, 0, 0), Point(4, 1, 1, 0, 0, 120)};
  vellix::FilterTrackPoints(points, 1.2f);
  std::vector<int> rates;
  for (const auto& p : points) rates.push_back(p.heartRate);
  EXPECT_EQ(rates, (std::vector<int>{20, 90, 90, 90, 120}));  // the first keeps its value
}

TEST(PointFilter, LongTracksAreAveraged) {
  std::vector<WatchTrackPoint> points;
  // Altitude grows as a square, so each averaging window gives its own result and a window shifted
  // by one point is noticed.
  for (int i = 0; i < 41; ++i) points.push_back(Point(i, 1, 1, int16_t(i * i), uint16_t(3 * i), uint8_t(60 + i), 0, 0x0D));
  auto newer = points;
  vellix::FilterTrackPoints(newer, 1.14f);
  ASSERT_EQ(newer.size(), 41u);
  // Near the start the window holds the points so far, here 0 to 5: 55 / 6 gives 9 in whole
  // numbers.
  EXPECT_EQ(int(newer[5].altitude), (0 + 1 + 4 + 9 + 16 + 25) / 6);
  // Further in, the four points before this one are averaged and the point itself is left out:
  // 3726 / 4 gives 931.
  EXPECT_EQ(int(newer[33].altitude), (29 * 29 + 30 * 30 + 31 * 31 + 32 * 32) / 4);
  EXPECT_EQ(int(newer[33].valueB), 3 * (29 + 30 + 31 + 32) / 4);
  EXPECT_EQ(newer[20].heartRate, 60 + (13 + 20) / 2);  // the eight rates 13 ... 20
  EXPECT_EQ(newer[3].heartRate, 60 + (0 + 3) / 2);
  // All flags are 0x0D, so there is no earlier good value to take over, and the result is 12.
  EXPECT_EQ(newer[7].flags, 0x0C);

  auto older = points;
  // Version 1.13 selects the other averaging: 32 points, from 16 before to 15 after, so index 20
  // covers 4 to 35.
  vellix::FilterTrackPoints(older, 1.13f);
  long sum = 0;
  for (int k = 4; k <= 35; ++k) sum += k * k;
  EXPECT_EQ(int(older[20].altitude), sum / 32);
  sum = 0;
  for (int k = 24; k <= 55; ++k) sum += std::min(k, 40) * std::min(k, 40);  // past the end: the last point
  EXPECT_EQ(int(older[40].altitude), sum / 32);
  // Too close to the start for 32 points, index 10 takes the eight before it, 2 to 9: 284 / 8
  // gives 35.
  EXPECT_EQ(int(older[10].altitude), (4 + 9 + 16 + 25 + 36 + 49 + 64 + 81) / 8);
}

TEST(PointShift, LocalTimesMoveToUtcForOldFirmware) {
  // Without the zone file the C library would fall back to UTC, the shift would be zero and the
  // test would fail for no fault of the code.
  if (!std::filesystem::exists("/usr/share/zoneinfo/Etc/GMT-3")) GTEST_SKIP() << "no zone data";
  const char* old = std::getenv("TZ");
  // The text is copied because setenv may invalidate what getenv returned; afterwards the old
  // pointer is only compared with null.
  const std::string saved = old ? old : "";
  setenv("TZ", "Etc/GMT-3", 1);  // three hours east of UTC
  tzset();
  std::vector<WatchTrackPoint> points = {Point(0, 1, 1), Point(0, 1, 1)};
  points[1].minute = 61;  // fails the date test: unchanged
  auto kept = points;
  // 1.08 is the first version here whose times stay as they are; 1.07 is still shifted, from 10:00
  // back to 7:00.
  vellix::ShiftPointTimesForOldFirmware(kept, 1.08f);
  EXPECT_EQ(kept[0].hour, 10);
  vellix::ShiftPointTimesForOldFirmware(points, 1.07f);
  EXPECT_EQ(points[0].hour, 7);
  EXPECT_EQ(points[0].day, 17);
  EXPECT_EQ(points[1].hour, 10);
  EXPECT_EQ(points[1].minute, 61);
  // The zone is process-wide, so it is put back for the tests that follow. The checks above are
  // EXPECT, which go on after a failure, so this point is still reached.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
