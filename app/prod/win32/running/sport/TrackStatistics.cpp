/*
 * Turns the waypoints of a line into rows of cumulative distance, elapsed time and smoothed
 * elevation, then reduces those rows to summary values window by window. BuildTrackPointTable has
 * to run first, because ComputeTrackStatistics relies on its windowEnd marks and window means.
 * BuildElevationProfile makes a second, unsmoothed table, which also supplies the waypoints for
 * peak speed and elevation extremes; SimplifyProfile thins such a table and fills in its grades.
 * No state survives between calls: the caller owns the returned arrays, whose rows only borrow
 * their waypoints.
 */
#include "app/prod/win32/running/sport/TrackStatistics.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/project/qzvObj.h"
#include "base/utGeoMath.h"
#include "base/utList.h"

namespace {

constexpr std::uint64_t kUnitsPerSecond = 10'000'000;
constexpr std::uint64_t kOneHour = 36'000'000'000ULL;
constexpr std::int64_t kLongestMovingStep = 1'200'000'000;  // 120 s
constexpr double kWindowKm = 0.2;

std::vector<qzvWayPoint_C*> WayPointsOf(qzvLine_C* line) {
  std::vector<qzvWayPoint_C*> out;
  if (line == nullptr) return out;
  utList_C<qzvObj_C*> list;
  line->GetWayPointsEx(list, false, -1);
  for (utListNode_S* pos = list.GetHeadPosition(); pos;) out.push_back(static_cast<qzvWayPoint_C*>(list.GetNext(pos)));
  return out;
}

FILETIME ToFileTime(std::uint64_t t) {
  return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

// Zero seconds give 0 instead of a division by zero. 10 km in 3000 s gives 12 km/h.
double PerHour(double km, std::uint64_t seconds) { return seconds == 0 ? 0.0 : km * 3600.0 / double(seconds); }

// Grade in percent over a rise of elevation m along km; a window that does not move is flat.
double GradeOf(double elevation, double km) {
  const double metres = km * 1000.0;
  return metres == 0.0 ? 0.0 : elevation * 100.0 / metres;
}

}  // namespace

bool WayPointLogTime(const qzvWayPoint_C* wp, std::uint64_t& time, double& speed) {
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  speed = 0.0;
  time = 0;
  if (wp == nullptr || !wp->GetGPSTime(high, low, speed)) {
    // Cleared again because the failed call may have written to speed.
    speed = 0.0;
    return false;
  }
  time = (std::uint64_t(high) << 32) | low;
  return true;
}

std::unique_ptr<TrackPointStru[]> BuildTrackPointTable(qzvLine_C* line, int& count) {
  const std::vector<qzvWayPoint_C*> points = WayPointsOf(line);
  count = int(points.size());
  if (count == 0) return nullptr;
  auto rows = std::make_unique<TrackPointStru[]>(points.size());
  std::uint64_t firstTime = 0;
  for (int i = 0; i < count; ++i) {
    TrackPointStru& row = rows[i];
    row.waypoint = points[i];
    std::uint64_t time = 0;
    WayPointLogTime(points[i], time, row.speed);
    const utGeoPoint_S geo = points[i]->GetGeoPoint();
    row.elevation = geo.altitude < 0.0 ? 0.0 : geo.altitude;
    if (i == 0) {
      firstTime = time;
    } else {
      // Unsigned on purpose: a row whose time lies before the first wraps round, yet the
      // difference of two rows is still right modulo 2^64. With times 500, 0 and 700, the last
      // step comes out as 700.
      row.elapsed = time - firstTime;
      row.distance = rows[i - 1].distance + GeoPointDistanceKm(points[i - 1]->GetGeoPoint(), geo);
    }
  }
  if (count > 1) {
    int s = 0;
    for (int i = 1; i < count; ++i) {
      // Measured straight from the window's first row, not along the path, so a tight loop stays
      // in one window until it gets more than 0.2 km away. The last row closes a window at any
      // distance.
      const double d = GeoPointDistanceKm(points[s]->GetGeoPoint(), points[i]->GetGeoPoint());
      if (!(d > kWindowKm) && i != count - 1) continue;
      double sum = 0.0;
      int counted = 0;
      // Row i is left out of the mean because it opens the next window.
      for (int k = s; k < i; ++k) {
        if (rows[k].elevation > -200.0) {
          sum += rows[k].elevation;
          ++counted;
        }
      }
      const double mean = counted > 0 ? sum / counted : rows[s].windowElevation;
      double grade = 0.0;
      if (s != 0) {
        // rows[s] still holds the mean of the previous window, whose loop below wrote up to and
        // including this row. The grade must therefore be taken before that loop runs again. The
        // first window has no predecessor and stays at 0.
        grade = GradeOf(mean - rows[s].windowElevation, rows[i].distance - rows[s].distance);
        // Steeper values are dropped to 0, not clamped to 20.
        if (grade > 20.0 || grade < -20.0) grade = 0.0;
      }
      // Windows share their boundary row, and the later one overwrites it. Only the last row keeps
      // the mean of the window it closes.
      for (int k = s; k <= i; ++k) {
        rows[k].windowElevation = mean;
        rows[k].windowGrade = grade;
      }
      rows[i].windowEnd = true;
      s = i;
    }
  }
  // Rows of one window have equal means, so the sums move only where a window begins. Means of
  // 100, 104 and 101 m give an ascent of 4 and a descent of 3.
  for (int i = 1; i < count; ++i) {
    const double diff = rows[i].windowElevation - rows[i - 1].windowElevation;
    rows[i].ascent = rows[i - 1].ascent + (diff > 0.0 ? diff : 0.0);
    rows[i].descent = rows[i - 1].descent - (diff < 0.0 ? diff : 0.0);
  }
  return rows;
}

bool ComputeTrackStatistics(qzvLine_C* line, TrackStatisticsStru& out) {
  int count = 0;
  std::unique_ptr<TrackPointStru[]> rows = BuildTrackPointTable(line, count);
  if (!rows) return false;
  // Everything is collected in a local and copied to out at the end, so a failed call changes
  // nothing there.
  TrackStatisticsStru st;
  st.totalDistance = line->GetDistance();

  // Start: the stored start of the line, else the first logged time; a line missing either end has
  // no duration rather than one measured from the year 1601.
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t high = 0;
  std::uint32_t low = 0;
  if (line->GetTimeRange(high, low)) {
    start = (std::uint64_t(high) << 32) | low;
  } else {
    double ignored = 0.0;
    WayPointLogTime(rows[0].waypoint, start, ignored);
  }
  if (line->GetLastGPSTime(high, low)) end = (std::uint64_t(high) << 32) | low;
  st.startTime = ToFileTime(start);
  st.endTime = ToFileTime(end);
  if (start == 0 || end == 0) {
    st.totalTime = 0;
  } else {
    // An end before the start would wrap to a huge unsigned span, so a fixed hour stands in for
    // it.
    st.totalTime = start > end ? kOneHour : end - start;
  }

  st.maxElevation = -100000.0;
  st.minElevation = 100000.0;
  auto floorElevation = [](double alt) { return alt < -200.0 ? 0.0 : alt; };
  // Taken from the raw altitude, since the row's elevation has negatives raised to 0: a start at
  // -5 m stays -5 here.
  st.startElevation = floorElevation(rows[0].waypoint->GetGeoPoint().altitude);
  st.endElevation = floorElevation(rows[count - 1].waypoint->GetGeoPoint().altitude);

  int profileCount = 0;
  std::unique_ptr<ElevationProfileStru[]> profile = BuildElevationProfile(line, profileCount);
  for (int i = 0; i < profileCount; ++i) {
    const double alt = profile[i].waypoint->GetGeoPoint().altitude;
    if (alt > st.maxElevation) st.maxElevation = alt;
    if (alt < st.minElevation && alt > -200.0) st.minElevation = alt;
    std::uint64_t time = 0;
    double speed = 0.0;
    if (WayPointLogTime(profile[i].waypoint, time, speed)) {
      // A logged speed outside 0 to 3000 counts as 0, so one wild reading cannot set the maximum.
      if (speed < 0.0 || speed > 3000.0) speed = 0.0;
      if (speed > st.maxSpeed) st.maxSpeed = speed;
    }
  }
  profile.reset();

  st.totalAscent = rows[count - 1].ascent;
  st.totalDescent = rows[count - 1].descent;

  double ascendingKm = 0.0;
  double descendingKm = 0.0;
  // Starts at 1 because each step looks back at row k - 1, which row 0 does not have.
  int s = 1;
  for (int i = 1; i < count; ++i) {
    if (!rows[i].windowEnd) continue;
    // A boundary row carries the mean of the window it opens, so this is the next window's mean
    // minus this one's. For the last window it is 0, which makes that window flat.
    const double dElev = rows[i].windowElevation - rows[s].windowElevation;
    const double dKm = rows[i].distance - rows[s].distance;
    std::uint64_t moving = 0;
    std::uint64_t stopped = 0;
    // The last window also takes the step into the last row, which would otherwise count nowhere.
    const int lastStep = i == count - 1 ? i : i - 1;
    for (int k = s; k <= lastStep; ++k) {
      const auto step = std::int64_t(rows[k].elapsed - rows[k - 1].elapsed);
      // Over 120 s between points counts as stopped whatever the speed. A step back in time is
      // negative, so its upper half is not zero and it ends up here as well.
      if ((std::uint64_t(step) >> 32) != 0 || step > kLongestMovingStep) {
        stopped += std::uint64_t(step);
      } else if (rows[k].speed > 1.0) {
        moving += std::uint64_t(step);
      } else {
        stopped += std::uint64_t(step);
      }
    }
    const double grade = GradeOf(dElev, dKm);
    // 10 m over 0.2 km is 5 percent and counts as ascent; 6 m over the same distance is 3 percent
    // and counts as flat. The whole distance is booked, but only the moving time.
    if (grade > 3.5) {
      st.ascentDistance += dKm;
      st.ascentTime += moving;
    } else if (grade < -3.5) {
      st.descentDistance += dKm;
      st.descentTime += moving;
    } else {
      st.flatDistance += dKm;
      st.flatTime += moving;
    }
    st.stoppedTime += stopped;
    if (grade < 20.0 && grade > st.maxAscentGrade) st.maxAscentGrade = grade;
    if (grade > -20.0 && grade < st.maxDescentGrade) st.maxDescentGrade = grade;
    const std::uint64_t movingSeconds = moving / kUnitsPerSecond;
    // Any rise or fall counts here, however slight, unlike the 3.5 percent classes above. These
    // distances serve the average grades below.
    if (dElev > 0.0) {
      ascendingKm += dKm;
      if (movingSeconds > 0) {
        // Metres per minute: 5 m in 30 s gives 10.
        const double v = 60.0 * dElev / double(movingSeconds);
        if (v > st.maxAscentVerticalSpeed) st.maxAscentVerticalSpeed = v;
      }
    } else if (dElev < 0.0) {
      descendingKm += dKm;
      if (movingSeconds > 0) {
        const double v = 60.0 * -dElev / double(movingSeconds);
        if (v > st.maxDescentVerticalSpeed) st.maxDescentVerticalSpeed = v;
      }
    }
    s = i;
  }

  // A stopped time beyond the total, as when the total is 0, is discarded; otherwise the unsigned
  // subtraction below would wrap.
  if (st.stoppedTime > st.totalTime) st.stoppedTime = 0;
  st.movingTime = st.totalTime - st.stoppedTime;

  const std::uint64_t totalSeconds = st.totalTime / kUnitsPerSecond;
  const std::uint64_t movingSeconds = st.movingTime / kUnitsPerSecond;
  const std::uint64_t ascentSeconds = st.ascentTime / kUnitsPerSecond;
  const std::uint64_t descentSeconds = st.descentTime / kUnitsPerSecond;
  const std::uint64_t flatSeconds = st.flatTime / kUnitsPerSecond;
  st.averageSpeed = PerHour(st.totalDistance, totalSeconds);
  st.averageMovingSpeed = PerHour(st.totalDistance, movingSeconds);
  st.ascentSpeed = PerHour(st.ascentDistance, ascentSeconds);
  st.descentSpeed = PerHour(st.descentDistance, descentSeconds);
  st.flatSpeed = PerHour(st.flatDistance, flatSeconds);
  st.averageAscentVerticalSpeed = ascentSeconds == 0 ? 0.0 : 60.0 * st.totalAscent / double(ascentSeconds);
  st.averageDescentVerticalSpeed = descentSeconds == 0 ? 0.0 : 60.0 * st.totalDescent / double(descentSeconds);

  st.averageAscentGrade = ascendingKm > 0.0 ? 100.0 * st.totalAscent / (1000.0 * ascendingKm) : 0.0;
  st.averageDescentGrade = descendingKm > 0.0 ? 100.0 * -st.totalDescent / (1000.0 * descendingKm) : 0.0;
  // Climb and descent are added, so they do not cancel: 50 m up and 50 m down over 5 km give 2
  // percent.
  st.overallGrade =
      st.totalDistance > 0.0 ? 100.0 * (st.totalAscent + st.totalDescent) / (1000.0 * st.totalDistance) : 0.0;
  out = st;
  return true;
}

std::unique_ptr<ElevationProfileStru[]> BuildElevationProfile(qzvLine_C* line, int& count) {
  const std::vector<qzvWayPoint_C*> points = WayPointsOf(line);
  count = int(points.size());
  if (count == 0) return nullptr;
  auto rows = std::make_unique<ElevationProfileStru[]>(points.size());
  std::uint64_t firstTime = 0;
  for (int i = 0; i < count; ++i) {
    ElevationProfileStru& row = rows[i];
    const utGeoPoint_S geo = points[i]->GetGeoPoint();
    row.waypoint = points[i];
    // Heights below sea level survive here down to -500 m, whereas the point table raises every
    // negative to 0.
    row.elevation = geo.altitude < -500.0 ? 0.0 : geo.altitude;
    std::uint64_t time = 0;
    double speed = 0.0;
    WayPointLogTime(points[i], time, speed);
    if (i == 0) {
      firstTime = time;
    } else {
      row.distanceKm = rows[i - 1].distanceKm + GeoPointDistanceKm(points[i - 1]->GetGeoPoint(), geo);
      row.elapsed = std::int64_t(time - firstTime);
    }
    row.distanceM = row.distanceKm * 1000.0;
  }
  return rows;
}

double ProfileChordDistance(const ElevationProfileStru& a, const ElevationProfileStru& b,
                            const ElevationProfileStru& p) {
  const double xa = a.elevation, ya = a.distanceM;
  const double xb = b.elevation, yb = b.distanceM;
  const double xp = p.elevation, yp = p.distanceM;
  const double chord = std::hypot(xb - xa, yb - ya);
  if (chord == 0.0) return std::hypot(xp - xa, yp - ya);
  // Twice the triangle's area divided by its base is its height. With a at (0, 0), b at (0, 100)
  // and p at (5, 50), the area is 250 and the distance 5.
  const double area = 0.5 * std::fabs(xb * yp + yb * xa + ya * xp - ya * xb - yb * xp - xa * yp);
  return 2.0 * area / chord;
}

void SimplifyProfileRange(ElevationProfileStru* rows, int first, int last, double tolerance) {
  // An explicit stack of ranges: a long profile keeps many rows, and recursion per kept row would
  // run out of stack. The ranges are disjoint, so the order they are taken in changes no flag.
  std::vector<std::pair<int, int>> pending{{first, last}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    if (to - from < 1) continue;
    // Below any distance, so row from becomes the first candidate; if found stays there, no row in
    // between lies off the chord.
    double largest = -1.0;
    int found = from;
    for (int k = from; k < to; ++k) {
      const double d = ProfileChordDistance(rows[from], rows[to], rows[k]);
      if (d > largest) {
        largest = d;
        found = k;
      }
    }
    if (!(largest > tolerance) || found == 0 || found == from) continue;
    // found lies strictly between from and to, so both halves are shorter and the loop ends.
    rows[found].keep = true;
    pending.emplace_back(found, to);
    pending.emplace_back(from, found);
  }
}

// Keep flags are set but never cleared, so the rows should come in fresh: flags from an earlier
// run with a smaller tolerance would stay.
void SimplifyProfile(double tolerance, ElevationProfileStru* rows, int count) {
  if (rows == nullptr || count <= 0) return;
  if (count <= 2) {
    for (int i = 0; i < count; ++i) rows[i].keep = true;
  } else {
    rows[0].keep = true;
    rows[count - 1].keep = true;
    // An end equal to row 0 would give a chord without length, so the range is shortened to the
    // last row that differs. If none does, last reaches 0 and the range is skipped.
    int last = count - 1;
    while (last > 0 && rows[last].elevation == rows[0].elevation && rows[last].distanceM == rows[0].distanceM) --last;
    SimplifyProfileRange(rows, 0, last, tolerance);
  }
  rows[0].ascent = 0.0;
  double ascent = 0.0;
  int previous = 0;
  for (int i = 1; i < count; ++i) {
    if (rows[i].keep) {
      const double diff = rows[i].elevation - rows[previous].elevation;
      if (diff > 0.0) ascent += diff;
      const double dm = rows[i].distanceM - rows[previous].distanceM;
      if (dm > 0.0) {
        double grade = diff * 100.0 / dm;
        // A steep grade over a short stretch is taken as flat: 15 m in 100 m becomes 0, while 45 m
        // in 300 m stays at 15 percent.
        if (std::fabs(grade) > 10.0 && dm < 200.0) grade = 0.0;
        const int cls = grade > 2.0 ? 0 : grade < -2.0 ? 1 : 2;
        for (int k = previous; k <= i; ++k) {
          rows[k].grade = grade;
          rows[k].gradeClass = cls;
        }
        previous = i;
      }
    }
    // Rows between kept ones carry the ascent reached at the last kept row, so the column rises in
    // steps.
    rows[i].ascent = ascent;
  }
}
