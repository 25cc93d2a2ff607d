/*
 * Checks the in-memory list of GPS log records: which records it lets in, how it grows and answers
 * indexes out of range, and how a record holds its texts and codes. The constructor's flag decides
 * whether Add filters. Fix builds a record that passes the filter when its time does, so a case
 * can spoil one value at a time, and LocalTime gives the calendar limits in the machine's zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"

namespace {

std::int64_t LocalTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // -1 lets mktime decide whether summer time holds on that date.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

GPSLogRecord_S Fix(std::int64_t time, double lat = 47, double lon = 8) {
  GPSLogRecord_S r;
  r.SetPoint(time, lat, lon, 500, 10, false, nullptr, nullptr);
  r.fixQuality = 2;
  return r;
}

TEST(GPSLogBuffer, FilterDropsWhatFailsTheChecks) {
  const std::int64_t y2000 = LocalTime(2000, 1, 1, 0, 0, 0);
  const std::int64_t now = std::time(nullptr);
  GPSLogRecord_S noFix = Fix(now);
  noFix.fixQuality = 0;
  // 864060 is ten days of 86400 seconds plus a minute, which keeps that case past the limit while
  // the clock runs on.
  struct Case {
    const char* name;
    GPSLogRecord_S record;
    bool kept;
  } cases[] = {
      {"good", Fix(now), true},
      {"no fix", noFix, false},
      {"latitude 90.000001", Fix(now, 90.000001), false},
      {"latitude 90, longitude -180", Fix(now, 90, -180), true},
      {"NaN latitude", Fix(now, std::nan("")), false},
      {"1999-12-31 23:59:59 local", Fix(LocalTime(1999, 12, 31, 23, 59, 59)), false},
      {"2000-01-01 00:00:00 local", Fix(y2000), false},
      {"one second later", Fix(y2000 + 1), true},
      {"erased logger time", Fix(4294967295LL), false},
      {"ten days and a minute ahead", Fix(now + 864060), false},
  };
  for (auto& c : cases) {
    GPSLogBuffer_C buffer(true);
    EXPECT_EQ(buffer.Add(c.record), c.kept) << c.name;
    EXPECT_EQ(buffer.GetCount(), c.kept ? 1 : 0) << c.name;
  }
  GPSLogBuffer_C open(false);
  GPSLogRecord_S empty;
  EXPECT_TRUE(open.Add(empty));
  EXPECT_TRUE(open.Add(noFix));
  EXPECT_EQ(open.GetCount(), 2);
  // Still 0, although noFix carries the current time.
  EXPECT_EQ(open.GetMaxTime(), 0);
}

TEST(GPSLogBuffer, GrowsAndKeepsOrderAndFallsBackToTheFirstSlot) {
  GPSLogBuffer_C buffer(false);
  EXPECT_EQ(buffer.GetCapacity(), 8192);
  // One record more than the capacity forces a single doubling.
  for (int i = 0; i < 8193; ++i) ASSERT_TRUE(buffer.Add(Fix(1000 + i)));
  EXPECT_EQ(buffer.GetCapacity(), 16384);
  for (int i = 0; i < 8193; ++i) ASSERT_EQ(buffer.GetAt(i).time, 1000 + i);
  // Index -1 and index 8193, one past the last, both return the first record.
  EXPECT_EQ(buffer.GetAt(-1).time, 1000);
  EXPECT_EQ(buffer.GetAt(8193).time, 1000);
  buffer.Reset();
  EXPECT_EQ(buffer.GetCount(), 0);
  EXPECT_EQ(buffer.GetCapacity(), 16384);

  GPSLogRecord_S r = Fix(5);
  buffer.AddWithKind(r, true, true, true);
  EXPECT_EQ(buffer.GetAt(0).kind, 2);
  EXPECT_EQ(buffer.GetAt(0).trackStart, 1);
}

TEST(GPSLogRecord, TextsAreSharedAndTrackCodesDefault) {
  GPSLogRecord_S a, b;
  // Equal text in two buffers: the pointers match below only if the records share one stored copy.
  std::u16string one = u"Summit", two = u"Summit";
  a.SetName(one.c_str());
  b.SetName(two.c_str());
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(std::u16string(a.name), u"Summit");
  EXPECT_EQ(a.SetDescription(nullptr), nullptr);
  EXPECT_EQ(a.description, nullptr);
  a.SetTrackStart(u"Morning", 0);
  EXPECT_EQ(a.trackStart, 1);
  // A null name keeps the earlier one while the code is replaced; in the call above, code 0 became
  // 1.
  a.SetTrackStart(nullptr, 4);
  EXPECT_EQ(a.trackStart, 4);
  EXPECT_EQ(std::u16string(a.trackName), u"Morning");
  a.SetWaypoint(u"Hut", 46.5, 7.5, 2000, 3, 77, u"Water");
  EXPECT_EQ(a.kind, 2);
  EXPECT_EQ(a.waypointCode, 3);
  a.Clear();
  EXPECT_EQ(a.name, nullptr);
  EXPECT_EQ(a.kind, 0);
}

}  // namespace
