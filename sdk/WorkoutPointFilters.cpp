/*
 * Adjusts a session's decoded points in place, either moving local times to UTC or rebuilding the
 * list in passes. The passes drop unusable records, average altitude and value B, repair and
 * average heart rates, and last hold back positions that jump. The averages read a parallel copy,
 * so an averaged value does not feed into the next one.
 */
#include "sdk/WorkoutPointFilters.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <optional>

#include "sdk/SdkUtilities.h"
#include "sdk/WorkoutDateTime.h"

namespace vellix {
namespace {

constexpr float kOldFirmwareVersion = 1.08f;
constexpr float kNewerFilterVersion = 1.14f;
constexpr std::size_t kSmoothFrom = 32;  // more points than this: altitude and value B are averaged
constexpr std::size_t kHeartFrom = 8;    // more points than this: heart rates are averaged
constexpr int kLowestHeartRate = 30;
constexpr int kHighestHeartRate = 250;
constexpr std::uint8_t kMaxFlagValue = 12;
constexpr double kMaxSpeedKmh = 1000.0;

bool TimePasses(const WatchTrackPoint& p) {
  return IsValidDateTime(p.year, p.month, p.day, p.hour, p.minute, p.second) != 0;
}

std::int64_t SecondsOf(const WatchTrackPoint& p) {
  const auto time = WorkoutDateTime::FromPoint(&p.year);
  return time ? time->Seconds() : 0;
}

// The integer part of the mean of `value` over points [first, last] of `copies`; an index past the end
// counts as the last point.
template <typename Value>
long MeanOver(const std::vector<WatchTrackPoint>& copies, long first, long last, Value value) {
  double sum = 0;
  for (long k = first; k <= last; ++k) sum += double(value(copies[std::size_t(std::min<long>(k, long(copies.size()) - 1))]));
  // The divisor is the full window length, repeats of the last point included: the window 14 to 45
  // over 40 points counts point 39 seven times and divides by 32.
  return long(sum / double(last - first + 1));
}

// The window of copies that point i is averaged over, by firmware.
std::pair<long, long> SmoothingWindow(long i, float watchVersion) {
  // Up to point 31 newer firmware averages from the start to the point itself, later on just the
  // four points before it: point 40 takes 36 to 39.
  if (watchVersion >= kNewerFilterVersion) return i < 32 ? std::pair{0L, i} : std::pair{i - 4, i - 1};
  if (i < 8) return {0, i};
  if (i < 16) return {i - 8, i - 1};
  return {i - 16, i + 15};
}

bool HeartRateInRange(std::uint8_t rate) { return rate >= kLowestHeartRate && rate <= kHighestHeartRate; }

}  // namespace

void ShiftPointTimesToUtc(std::vector<WatchTrackPoint>& points) {
  const QTimeZone zone = QTimeZone::systemTimeZone();
  // Qt gives the offset east of UTC in seconds, and the bias is its negative in minutes: a zone
  // one hour ahead gives 3600 and so -60. Daylight saving is not included.
  const int biasMinutes = zone.isValid() ? -zone.standardTimeOffset(QDateTime::currentDateTimeUtc()) / 60 : 0;
  for (WatchTrackPoint& p : points) {
    if (!TimePasses(p)) continue;
    const auto time = WorkoutDateTime::FromPoint(&p.year);
    if (time) time->Plus(std::int64_t(biasMinutes) * 60).ToPoint(&p.year);
  }
}

void ShiftPointTimesForOldFirmware(std::vector<WatchTrackPoint>& points, float watchVersion) {
  if (watchVersion < kOldFirmwareVersion) ShiftPointTimesToUtc(points);
}

void FilterTrackPoints(std::vector<WatchTrackPoint>& points, float watchVersion) {
  std::vector<WatchTrackPoint> work, copies;
  for (const WatchTrackPoint& p : points) {
    if ((p.kind & 0x0F) == 2 || !TimePasses(p)) continue;
    work.push_back(p);
    copies.push_back(p);
  }
  const long n = long(work.size());
  if (work.size() > kSmoothFrom) {
    for (long i = 0; i < n; ++i) {
      WatchTrackPoint& p = work[std::size_t(i)];
      p.flags = std::uint8_t((p.flags & 0xF0) | std::min<std::uint8_t>(p.flags & 0x0F, kMaxFlagValue));
      const auto [first, last] = SmoothingWindow(i, watchVersion);
      p.valueB = std::uint16_t(MeanOver(copies, first, last, [](const WatchTrackPoint& c) { return c.valueB; }));
      p.altitude = std::int16_t(MeanOver(copies, first, last, [](const WatchTrackPoint& c) { return c.altitude; }));
    }
  }
  // A heart rate outside the plausible range takes the last one inside it.
  std::optional<std::uint8_t> lastGood;
  for (long i = 0; i < n; ++i) {
    const std::uint8_t rate = work[std::size_t(i)].heartRate;
    if (HeartRateInRange(rate)) {
      lastGood = rate;
    } else if (i > 0 && lastGood) {
      // Rates ahead of the first good one stay as they are: 0, 0, 80, 255 becomes 0, 0, 80, 80.
      // The copy is changed too, because the averages below read it.
      work[std::size_t(i)].heartRate = copies[std::size_t(i)].heartRate = *lastGood;
    }
  }
  if (work.size() > kHeartFrom) {
    for (long i = 0; i < n; ++i)
      work[std::size_t(i)].heartRate = std::uint8_t(
          MeanOver(copies, i < 8 ? 0 : i - 7, i, [](const WatchTrackPoint& c) { return c.heartRate; }));
  }
  std::vector<WatchTrackPoint> final;
  std::optional<WatchTrackPoint> previous;  // the previous point with a position
  for (WatchTrackPoint p : work) {
    if (p.longitude == kNoPosition) {
      final.push_back(p);
      continue;
    }
    if ((p.flags & 0x0F) > kMaxFlagValue && !final.empty())
      p.flags = std::uint8_t((p.flags & 0xF0) | (final.back().flags & 0x0F));
    if (previous) {
      const std::int64_t seconds = SecondsOf(p) - SecondsOf(*previous);
      const double metres = GreatCircleDistance(previous->latitude, previous->longitude, p.latitude, p.longitude);
      // Equal times would divide by zero and are let through, as is time running backwards, whose
      // speed is not positive. 500 metres in 1 second is 1800 km/h and is held back.
      if (seconds != 0 && metres / double(seconds) * 3.6 > kMaxSpeedKmh) {
        p.longitude = previous->longitude;
        p.latitude = previous->latitude;
      }
    }
    final.push_back(p);
    // A held position is kept with this point's own time, so the next speed is measured from there
    // over the step between the two points.
    previous = p;
  }
  points = std::move(final);
}

}  // namespace vellix
