#pragma once
// Local calendar fields of many instants, as an export writes them point after point: one clock per
// export asks the C library for the zone's offset once per hour of UTC and applies it itself. The offset
// is read from the fields the C library gives, not from its zone offset, since a zone that counts leap
// seconds stands that many seconds off it. An hour in which the offset changes (a daylight-saving change,
// a leap second) is broken down point by point, so every point keeps its true local time.
#include <cstdint>

class LocalClock_C {
 public:
  // The local fields of seconds since 1970 UTC; false (fields untouched) when the C library cannot break
  // the time down.
  bool Fields(std::int64_t seconds, int* year, int* month, int* day, int* hour, int* minute, int* second);

 private:
  std::int64_t fHour = INT64_MIN;  // the UTC hour whose offset is known
  bool fSteady = false;            // the offset is the same from its first to its last second
  std::int64_t fOffset = 0;        // local fields less the instant, in seconds, in that hour
};
