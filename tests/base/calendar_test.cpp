/*
 * Walks every day across a thousand years, comparing the calendar functions with gmtime_r, then
 * pins two fixed day counts.
 */
#include "base/utCalendar.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Every day from 1500 to 2500 against the C library's own UTC calendar, both ways.
TEST(Calendar, DayCountsAgreeWithTheCLibrary) {
  for (std::int64_t days = DaysFromCivil(1500, 1, 1); days < DaysFromCivil(2500, 1, 1); ++days) {
    const std::time_t when = static_cast<std::time_t>(days * 86400);
    std::tm fields{};
    ASSERT_NE(gmtime_r(&when, &fields), nullptr);
    const CivilDate_S date = CivilFromDays(days);
    ASSERT_EQ(date.year, fields.tm_year + 1900) << days;
    ASSERT_EQ(date.month, fields.tm_mon + 1) << days;
    ASSERT_EQ(date.day, fields.tm_mday) << days;
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
    // A day equals the month's length exactly when the next day is a 1st, so this checks
    // DaysInMonth, leap Februaries included, without a second table.
    ASSERT_EQ(date.day == DaysInMonth(date.year, date.month), CivilFromDays(days + 1).day == 1) << days;
  }
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(kDays1601To1970, 134'774);
}

}  // namespace
