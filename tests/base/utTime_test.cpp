/*
 * Checks utTime_S, a count of 100-ns units held as two 32-bit halves, against Unix time and
 * calendar fields. The helpers join and split the halves so that cases can be written as distances
 * from the 1970 start. The fixture fixes the time zone before each test, since local fields depend
 * on it.
 */
#include "base/utTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// The 1970 start on the utTime_S scale; taking it away gives value 0, which is -11644473600
// seconds in Unix time.
constexpr std::uint64_t kEpoch = 116444736000000000ULL;

utTime_S FromValue(std::uint64_t v) { return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)}; }
std::uint64_t ValueOf(const utTime_S& t) { return (std::uint64_t{t.high} << 32) | t.low; }

class UtTime : public testing::Test {
 protected:
  void SetUp() override {
    // POSIX counts the offset westward, so minus 8 lies east. tzset makes the C library take up
    // the new value.
    setenv("TZ", "UTC-8", 1);  // eight hours east of UTC, no daylight saving
    tzset();
  }
};

TEST_F(UtTime, SetFromUnixTime) {
  utTime_S t;
  // The return value is the high half.
  EXPECT_EQ(t.SetFromUnixTime(0, 0), 0x019DB1DEu);
  EXPECT_EQ(t.low, 0xD53E8000u);
  t.SetFromUnixTime(1, 500);
  EXPECT_EQ(ValueOf(t), 116444736015000000ULL);
  t.SetFromUnixTime(-1, 0);
  EXPECT_EQ(ValueOf(t), kEpoch - 10000000);
}

// Seconds round down on both sides of 1970; before 1970 the milliseconds are those of the complement.
TEST_F(UtTime, ToUnixTimeOnBothSidesOf1970) {
  struct Case {
    std::int64_t offset;  // 100-ns units from the 1970 start
    std::int64_t seconds;
    int millis;
  } const cases[] = {
      {0, 0, 0},
      {15000000, 1, 500},
      {9999, 0, 0},
      {-1, -1, 0},
      {-10000000, -1, 999},
      {-10000001, -2, 0},
      {-5000000, -1, 499},
      {-116444736000000000LL, -11644473600LL, 999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    std::int64_t seconds = 42;
    int millis = 42;
    EXPECT_TRUE(FromValue(kEpoch + static_cast<std::uint64_t>(c.offset)).ToUnixTime(&seconds, &millis));
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(millis, c.millis);
  }
  std::int64_t seconds;
  EXPECT_TRUE(FromValue(kEpoch).ToUnixTime(&seconds, nullptr));
}

TEST_F(UtTime, CalendarFields) {
  struct Case {
    std::int64_t seconds;
    // Seconds added before GetUtcFields breaks up the time. GetLocalFields takes no offset and
    // uses the zone instead.
    std::int64_t offset;
    int utc[6];
    int local[6];
  } const cases[] = {
      {0, 28800, {1970, 1, 1, 8, 0, 0}, {1970, 1, 1, 8, 0, 0}},
      {0, 0, {1970, 1, 1, 0, 0, 0}, {1970, 1, 1, 8, 0, 0}},
      {-1, 0, {1969, 12, 31, 23, 59, 59}, {1970, 1, 1, 7, 59, 59}},
      {-86400 * 365 - 3600, -3600, {1968, 12, 31, 22, 0, 0}, {1969, 1, 1, 7, 0, 0}},
      {951782400, 0, {2000, 2, 29, 0, 0, 0}, {2000, 2, 29, 8, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    utTime_S t;
    t.SetFromUnixTime(c.seconds, 250);
    int f[6];
    int millis = -1;
    ASSERT_TRUE(t.GetUtcFields(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5], c.offset, &millis));
    EXPECT_EQ(std::vector<int>(f, f + 6), std::vector<int>(c.utc, c.utc + 6));
    // One second before 1970 plus 250 ms is -7500000 units, whose complement 7499999 gives 749.
    EXPECT_EQ(millis, c.seconds < 0 ? 749 : 250);
    ASSERT_TRUE(t.GetLocalFields(&f[0], &f[1], &f[2], &f[3], &f[4], &f[5]));
    EXPECT_EQ(std::vector<int>(f, f + 6), std::vector<int>(c.local, c.local + 6));
  }
}

TEST_F(UtTime, BreakFailsWhenTheOffsetOverflows) {
  utTime_S t = FromValue(~0ULL);
  int y, mo, d, h, mi, s;
  EXPECT_FALSE(t.GetUtcFields(&y, &mo, &d, &h, &mi, &s, INT64_MAX, nullptr));
}

TEST_F(UtTime, CompareAndNow) {
  EXPECT_EQ(utTime_S::Compare(1, 0, 0, 0xFFFFFFFF), 1);
  EXPECT_EQ(utTime_S::Compare(0, 0xFFFFFFFF, 1, 0), -1);
  EXPECT_EQ(utTime_S::Compare(5, 0x80000000, 5, 0x80000000), 0);
  // The low halves must compare as unsigned: as a signed number 0x80000000 would be less than 1.
  EXPECT_EQ(utTime_S::Compare(5, 0x80000000, 5, 1), 1);
  utTime_S now;
  // Taken before SetNow, so that the two clock readings enclose it. Equality is allowed because
  // they count whole seconds.
  const std::time_t before = std::time(nullptr);
  now.SetNow();
  std::int64_t seconds;
  now.ToUnixTime(&seconds, nullptr);
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, std::time(nullptr));
}

}  // namespace
