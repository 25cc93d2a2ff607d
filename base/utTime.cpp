/*
 * Converts between Unix seconds and the two-word stamp and breaks a stamp into calendar fields.
 * Both field getters first call ToUnixTime, then pass the seconds and a thin wrapper of gmtime_r
 * or localtime_r to BreakDown, which fills the outputs. Output pointers may be null there, so a
 * caller asks only for the fields it needs.
 */
#include "base/utTime.h"

#include <ctime>

namespace {

// 100-ns units from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;
constexpr std::int64_t kUnitsPerSecond = 10000000;
constexpr std::int64_t kUnitsPerMilli = 10000;

std::uint64_t Value(const utTime_S& t) { return (std::uint64_t{t.high} << 32) | t.low; }

// The C library breaks times before 1970 and after 3000 as well; false only when it cannot.
bool BreakDown(const std::tm* (*convert)(const std::time_t*, std::tm*), std::int64_t seconds, int* year,
               int* month, int* day, int* hour, int* minute, int* second) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (!convert(&when, &fields)) return false;
  // The C library counts years from 1900 and months from 0.
  if (year) *year = fields.tm_year + 1900;
  if (month) *month = fields.tm_mon + 1;
  if (day) *day = fields.tm_mday;
  if (hour) *hour = fields.tm_hour;
  if (minute) *minute = fields.tm_min;
  if (second) *second = fields.tm_sec;
  return true;
}

const std::tm* Gm(const std::time_t* when, std::tm* out) { return gmtime_r(when, out); }
const std::tm* Local(const std::time_t* when, std::tm* out) { return localtime_r(when, out); }

}  // namespace

std::uint32_t utTime_S::SetFromUnixTime(std::int64_t seconds, int milliseconds) {
  // Unsigned arithmetic wraps like the 64-bit count of the original for any input.
  const std::uint64_t value = static_cast<std::uint64_t>(seconds) * kUnitsPerSecond +
                              static_cast<std::uint64_t>(std::int64_t{milliseconds} * kUnitsPerMilli) +
                              kUnixEpoch;
  high = static_cast<std::uint32_t>(value >> 32);
  low = static_cast<std::uint32_t>(value);
  return high;
}

std::uint32_t utTime_S::SetNow() { return SetFromUnixTime(static_cast<std::int64_t>(std::time(nullptr)), 0); }

bool utTime_S::ToUnixTime(std::int64_t* seconds, int* milliseconds) const {
  const auto diff = static_cast<std::int64_t>(Value(*this) - kUnixEpoch);
  // A negative difference is divided as its one's complement, which rounds the seconds down; the
  // milliseconds are those of the complemented value.
  const bool negative = diff < 0;
  // For 1.5 s before 1970 diff is -15000000 and its complement 14999999, so millis is 1499 and
  // whole is 1; the seconds come out as ~1 = -2 and the milliseconds as 499.
  const std::int64_t magnitude = negative ? ~diff : diff;
  const std::int64_t millis = magnitude / kUnitsPerMilli;
  const std::int64_t whole = millis / 1000;
  if (seconds) *seconds = negative ? ~whole : whole;
  if (milliseconds) *milliseconds = static_cast<int>(millis % 1000);
  return true;
}

bool utTime_S::GetUtcFields(int* year, int* month, int* day, int* hour, int* minute, int* second,
                            std::int64_t offsetSeconds, int* milliseconds) const {
  std::int64_t seconds;
  ToUnixTime(&seconds, milliseconds);
  std::int64_t shifted;
  // An offset that would overflow the seconds gives false before any calendar field is written,
  // though the milliseconds are already stored by then.
  if (__builtin_add_overflow(seconds, offsetSeconds, &shifted)) return false;
  return BreakDown(Gm, shifted, year, month, day, hour, minute, second);
}

bool utTime_S::GetLocalFields(int* year, int* month, int* day, int* hour, int* minute, int* second) const {
  std::int64_t seconds;
  ToUnixTime(&seconds, nullptr);
  return BreakDown(Local, seconds, year, month, day, hour, minute, second);
}

int utTime_S::Compare(std::uint32_t high1, std::uint32_t low1, std::uint32_t high2, std::uint32_t low2) {
  // The low words count only when the high words are equal; both are compared as unsigned.
  if (high1 != high2) return high1 > high2 ? 1 : -1;
  if (low1 != low2) return low1 > low2 ? 1 : -1;
  return 0;
}
