#pragma once
// The in-house time stamp: 100-nanosecond units since 1601-01-01 00:00:00 UTC, kept as two 32-bit words,
// high word first, so that two values compare as the pair (high, low).
#include <cstdint>

struct utTime_S {
  std::uint32_t high;
  std::uint32_t low;

  // value = seconds x 10^7 + milliseconds x 10^4 + the span from 1601 to 1970; returns the new high word.
  std::uint32_t SetFromUnixTime(std::int64_t seconds, int milliseconds);
  // The current time, whole seconds.
  std::uint32_t SetNow();
  // Seconds since 1970, rounded towards minus infinity before 1970, and the milliseconds within the second
  // (for times before 1970 those of the complemented value). Always true.
  bool ToUnixTime(std::int64_t* seconds, int* milliseconds) const;
  // Calendar fields in UTC after adding offsetSeconds; false when the time cannot be broken down.
  bool GetUtcFields(int* year, int* month, int* day, int* hour, int* minute, int* second,
                    std::int64_t offsetSeconds, int* milliseconds) const;
  // Calendar fields in the local time zone (TZ); false when the time cannot be broken down.
  bool GetLocalFields(int* year, int* month, int* day, int* hour, int* minute, int* second) const;

  // 1 when the first value is later, -1 when earlier, 0 when equal.
  static int Compare(std::uint32_t high1, std::uint32_t low1, std::uint32_t high2, std::uint32_t low2);
};
