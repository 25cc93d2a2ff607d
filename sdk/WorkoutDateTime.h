#pragma once
// A local calendar date and time as the watch keeps it: a plain calendar without zone or daylight
// saving, counted in whole seconds, so that differences and sums are exact.
#include <cstdint>
#include <optional>

namespace vellix {

class WorkoutDateTime {
 public:
  // Nothing when the fields form no date: month 1-12, a day of that month, hour up to 23, minute and
  // second up to 60 (a 60 runs on into the next minute or hour).
  static std::optional<WorkoutDateTime> From(int year, int month, int day, int hour, int minute, int second);
  // Six bytes second, minute, hour, day, month, year - 2000; the year byte unsigned or signed.
  static std::optional<WorkoutDateTime> FromStamp(const std::uint8_t* bytes, bool signedYear = false);
  // Six bytes year - 2000, month, day, hour, minute, second.
  static std::optional<WorkoutDateTime> FromPoint(const std::uint8_t* bytes);

  void ToStamp(std::uint8_t* bytes) const;
  void ToPoint(std::uint8_t* bytes) const;

  std::int64_t Seconds() const { return seconds_; }
  WorkoutDateTime Plus(std::int64_t seconds) const { return WorkoutDateTime(seconds_ + seconds); }
  // The start of the hour (minute and second 0).
  WorkoutDateTime HourStart() const;

 private:
  explicit WorkoutDateTime(std::int64_t seconds) : seconds_(seconds) {}
  struct Fields {
    int year, month, day, hour, minute, second;
  };
  Fields Split() const;

  std::int64_t seconds_;  // since 1970-01-01 00:00:00 on the plain calendar
};

}  // namespace vellix
