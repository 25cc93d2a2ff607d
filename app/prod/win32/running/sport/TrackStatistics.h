#pragma once
// The numbers behind a track's summary: a per-point table with 0.2-km elevation windows, the summary
// values computed over it, and an elevation profile thinned by Douglas-Peucker. Times are 100-ns units;
// elapsed times are unsigned, the steps between points signed, so a step back in time shows as such.
#include <cstdint>
#include <memory>

#include "platform/win_types.h"

class qzvLine_C;
class qzvWayPoint_C;
class CSportLapPoint;

struct TrackPointStru {
  qzvWayPoint_C* waypoint = nullptr;
  double distance = 0.0;          // km from the first point along the path
  double speed = 0.0;             // logged speed; 0 without a log record
  bool windowEnd = false;         // the row closes an elevation window
  double elevation = 0.0;         // m, never below 0
  double windowElevation = 0.0;   // mean elevation of the row's window, m
  double windowGrade = 0.0;       // percent
  double ascent = 0.0;            // m, cumulative
  double descent = 0.0;           // m, cumulative and positive
  std::uint64_t elapsed = 0;      // log time minus the first row's
  CSportLapPoint* lapPoint = nullptr;  // gate crossed after this row (set by the lap analysis)
};

struct ElevationProfileStru {
  double elevation = 0.0;   // m; below -500 stored as 0
  double distanceM = 0.0;   // m
  double grade = 0.0;       // percent, of the kept segment holding the row
  bool keep = false;
  qzvWayPoint_C* waypoint = nullptr;
  int gradeClass = 2;       // 0 rising, 1 falling, 2 flat
  double distanceKm = 0.0;
  std::int64_t elapsed = 0;
  double ascent = 0.0;      // m, over kept rows
};

// The 33 summary values, in the order the track stores them.
struct TrackStatisticsStru {
  double totalDistance = 0.0;  // km
  FILETIME startTime{};
  FILETIME endTime{};
  std::uint64_t totalTime = 0;
  double averageSpeed = 0.0;        // km/h
  double averageMovingSpeed = 0.0;  // km/h
  double maxSpeed = 0.0;            // logged speed unit
  double totalAscent = 0.0;         // m
  double totalDescent = 0.0;        // m
  std::uint64_t movingTime = 0;
  std::uint64_t stoppedTime = 0;
  double ascentDistance = 0.0, descentDistance = 0.0, flatDistance = 0.0;  // km
  std::uint64_t ascentTime = 0, descentTime = 0, flatTime = 0;
  double ascentSpeed = 0.0, descentSpeed = 0.0, flatSpeed = 0.0;  // km/h
  double averageAscentVerticalSpeed = 0.0, averageDescentVerticalSpeed = 0.0;  // m/min
  double maxAscentVerticalSpeed = 0.0, maxDescentVerticalSpeed = 0.0;          // m/min
  double overallGrade = 0.0;
  double averageAscentGrade = 0.0, averageDescentGrade = 0.0;
  double startElevation = 0.0, endElevation = 0.0;
  double maxElevation = 0.0, minElevation = 0.0;
  double maxAscentGrade = 0.0, maxDescentGrade = 0.0;
};

// A waypoint's log time (first word high); false without a log record.
bool WayPointLogTime(const qzvWayPoint_C* wp, std::uint64_t& time, double& speed);

// One row per waypoint in line order; null (count 0) for a line without waypoints.
std::unique_ptr<TrackPointStru[]> BuildTrackPointTable(qzvLine_C* line, int& count);
// Fills out; leaves it as it was for a null line or one without waypoints (then false).
bool ComputeTrackStatistics(qzvLine_C* line, TrackStatisticsStru& out);

std::unique_ptr<ElevationProfileStru[]> BuildElevationProfile(qzvLine_C* line, int& count);
void SimplifyProfile(double tolerance, ElevationProfileStru* rows, int count);
void SimplifyProfileRange(ElevationProfileStru* rows, int first, int last, double tolerance);
// Distance of p from the line through a and b in the plane (elevation, distance m); the plain
// distance a-p when a and b coincide.
double ProfileChordDistance(const ElevationProfileStru& a, const ElevationProfileStru& b,
                            const ElevationProfileStru& p);
