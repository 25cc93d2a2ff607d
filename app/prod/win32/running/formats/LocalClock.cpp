#include "app/prod/win32/running/formats/LocalClock.h"

#include <ctime>

namespace {

bool OffsetAt(std::int64_t seconds, long* offset) {
  const auto when = static_cast<std::time_t>(seconds);
  std::tm fields{};
  if (!localtime_r(&when, &fields)) return false;
  *offset = fields.tm_gmtoff;
  return true;
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

bool LocalClock_C::Fields(std::int64_t seconds, int* year, int* month, int* day, int* hour, int* minute,
                          int* second) {
  const std::int64_t utcHour = FloorDiv(seconds, 3600);
  if (utcHour != fHour) {
    long last = 0;
    fHour = utcHour;
    fSteady = OffsetAt(utcHour * 3600, &fOffset) && OffsetAt(utcHour * 3600 + 3599, &last) && last == fOffset;
  }
  if (!fSteady) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm fields{};
    if (!localtime_r(&when, &fields)) return false;
    *year = fields.tm_year + 1900, *month = fields.tm_mon + 1, *day = fields.tm_mday;
    *hour = fields.tm_hour, *minute = fields.tm_min, *second = fields.tm_sec;
    return true;
  }
  // The civil date of a day count (days since 1970-01-01), the inverse of the usual days-from-civil.
  const std::int64_t local = seconds + fOffset;
  const std::int64_t days = FloorDiv(local, 86400);
  const std::int64_t inDay = local - days * 86400;
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  *year = int(yoe + era * 400 + (m <= 2));
  *month = int(m);
  *day = int(doy - (153 * mp + 2) / 5 + 1);
  *hour = int(inDay / 3600);
  *minute = int(inDay / 60 % 60);
  *second = int(inDay % 60);
  return true;
}
