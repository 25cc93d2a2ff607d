#pragma once
// Local calendar fields of many instants, as an export writes them point after point: one clock per
// export asks the C library for the zone's offset once per hour of UTC and applies it itself. An hour in
// which the offset changes (a daylight-saving change) is broken down point by point, so every point keeps
// its true local time.
#include <cstdint>

class LocalClock_C {
 public:
  // The local fields of seconds since 1970 UTC; false (fields untouched) when the C library cannot break
  // the time down.
  bool Fields(std::int64_t seconds, int* year, int* month, int* day, int* hour, int* minute, int* second);

 private:
  std::int64_t fHour = INT64_MIN;  // the UTC hour whose offset is known
  bool fSteady = false;            // the offset is the same from its first to its last second
  long fOffset = 0;                // seconds east of UTC in that hour
};
