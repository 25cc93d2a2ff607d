/*
 * Converts between calendar fields, the watch's two six-byte forms and a single count of seconds.
 * FromStamp and FromPoint only put their bytes in order for From, which checks them; ToStamp and
 * ToPoint both go back through Split.
 */
#include "sdk/WorkoutDateTime.h"

#include <chrono>

namespace vellix {
namespace {

using namespace std::chrono;

constexpr std::int64_t kDay = 86400;

// Floor division, so that times before 1970 split into the right day.
std::int64_t FloorDiv(std::int64_t value, std::int64_t by) {
  // C++ division rounds toward zero, so a negative remainder means one step too high: -1 second
  // gives day -1, not day 0. `by` must be positive.
  std::int64_t q = value / by;
  return (value % by < 0) ? q - 1 : q;
}

}  // namespace

std::optional<WorkoutDateTime> WorkoutDateTime::From(int year, int month, int day, int hour, int minute,
                                                     int second) {
  if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 60 || second < 0 ||
      second > 60)
    return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
  // Catches days the month lacks, such as 30 February, before the date is turned into a day count.
  if (!date.ok()) return std::nullopt;
  const std::int64_t days = sys_days(date).time_since_epoch().count();
  // Plain addition carries a 60 onward: 10:60:00 becomes 11:00:00, and Split later returns it in
  // that form.
  return WorkoutDateTime(days * kDay + hour * 3600 + minute * 60 + second);
}

std::optional<WorkoutDateTime> WorkoutDateTime::FromStamp(const std::uint8_t* b, bool signedYear) {
  // A year byte of 0xFF means 1999 when signed and 2255 when unsigned.
  const int year = 2000 + (signedYear ? int(std::int8_t(b[5])) : int(b[5]));
  return From(year, b[4], b[3], b[2], b[1], b[0]);
}

std::optional<WorkoutDateTime> WorkoutDateTime::FromPoint(const std::uint8_t* b) {
  return From(2000 + b[0], b[1], b[2], b[3], b[4], b[5]);
}

WorkoutDateTime::Fields WorkoutDateTime::Split() const {
  const std::int64_t days = FloorDiv(seconds_, kDay);
  // Floor division keeps this between 0 and 86399, even for times before 1970.
  const std::int64_t rest = seconds_ - days * kDay;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  return {int(date.year()), int(unsigned(date.month())), int(unsigned(date.day())), int(rest / 3600),
          int(rest / 60 % 60), int(rest % 60)};
}

void WorkoutDateTime::ToStamp(std::uint8_t* b) const {
  const Fields f = Split();
  b[0] = std::uint8_t(f.second);
  b[1] = std::uint8_t(f.minute);
  b[2] = std::uint8_t(f.hour);
  b[3] = std::uint8_t(f.day);
  b[4] = std::uint8_t(f.month);
  b[5] = std::uint8_t(f.year - 2000);
}

void WorkoutDateTime::ToPoint(std::uint8_t* b) const {
  const Fields f = Split();
  b[0] = std::uint8_t(f.year - 2000);
  b[1] = std::uint8_t(f.month);
  b[2] = std::uint8_t(f.day);
  b[3] = std::uint8_t(f.hour);
  b[4] = std::uint8_t(f.minute);
  b[5] = std::uint8_t(f.second);
}

WorkoutDateTime WorkoutDateTime::HourStart() const { return WorkoutDateTime(FloorDiv(seconds_, 3600) * 3600); }

}  // namespace vellix
