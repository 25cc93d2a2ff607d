// The Gregorian calendar that every date read from a watch, a log or a photo is checked against.
// Header only: the SDK, which links none of the program's libraries, uses it too.
#pragma once

#include <cstdint>

constexpr bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days of a month (1..12) of the year.
constexpr int DaysInMonth(std::int64_t year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (month 1..12).
constexpr std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;                                     // year of the era, 0..399
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // from March 1st
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;               // day of the era
  return era * 146097 + doe - 719468;
}

struct CivilDate_S {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

// The date of a day count since 1970-01-01: the inverse of DaysFromCivil.
constexpr CivilDate_S CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, static_cast<int>(doy - (153 * mp + 2) / 5 + 1)};
}

// Days from 1601-01-01, where file times count from, to 1970-01-01.
constexpr std::int64_t kDays1601To1970 = DaysFromCivil(1970, 1, 1) - DaysFromCivil(1601, 1, 1);
static_assert(kDays1601To1970 == 134'774);
