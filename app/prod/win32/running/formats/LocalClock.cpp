#include "app/prod/win32/running/formats/LocalClock.h"

#include <ctime>

#include "base/utCalendar.h"

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The local fields the C library gives, and how far they stand from the instant counted as plain seconds:
// the zone's offset, less the leap seconds a zone that counts them has inserted so far (tm_gmtoff
// leaves those out). A leap second itself (second 60) is no plain count of anything: it is marked.
struct Broken {
  std::tm fields{};
  std::int64_t offset = 0;
  bool leap = false;
};

bool BreakDown(std::int64_t seconds, Broken* out) {
  const auto when = static_cast<std::time_t>(seconds);
  if (!localtime_r(&when, &out->fields)) return false;
  const std::tm& f = out->fields;
  const std::int64_t local = DaysFromCivil(f.tm_year + 1900LL, f.tm_mon + 1, f.tm_mday) * 86400 +
                             f.tm_hour * 3600 + f.tm_min * 60 + f.tm_sec;
  out->offset = local - seconds;
  out->leap = f.tm_sec >= 60;
  return true;
}

}  // namespace

bool LocalClock_C::Fields(std::int64_t seconds, int* year, int* month, int* day, int* hour, int* minute,
                          int* second) {
  const std::int64_t utcHour = FloorDiv(seconds, 3600);
  if (utcHour != fHour) {
    Broken first, last;
    fHour = utcHour;
    fSteady = BreakDown(utcHour * 3600, &first) && BreakDown(utcHour * 3600 + 3599, &last) &&
              first.offset == last.offset && !first.leap && !last.leap;
    fOffset = first.offset;
  }
  if (!fSteady) {
    Broken now;
    if (!BreakDown(seconds, &now)) return false;
    *year = now.fields.tm_year + 1900, *month = now.fields.tm_mon + 1, *day = now.fields.tm_mday;
    *hour = now.fields.tm_hour, *minute = now.fields.tm_min, *second = now.fields.tm_sec;
    return true;
  }
  const std::int64_t local = seconds + fOffset;
  const std::int64_t days = FloorDiv(local, 86400);
  const std::int64_t inDay = local - days * 86400;
  const CivilDate_S date = CivilFromDays(days);
  *year = int(date.year);
  *month = date.month;
  *day = date.day;
  *hour = int(inDay / 3600);
  *minute = int(inDay / 60 % 60);
  *second = int(inDay % 60);
  return true;
}
