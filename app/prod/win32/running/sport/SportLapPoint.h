#pragma once
// Lap points (gates placed across the course) and the geometry and timing the lap analysis builds on:
// where a track segment crosses a gate, and the moment a track passed a gate, a speed or a distance.
// Interpolated times are formed in signed 64-bit; where an interpolation would divide by zero the
// waypoint's own time or position is the answer.
#include <cstdint>
#include <string>

#include "app/prod/win32/running/sport/SportObj.h"
#include "base/utGeo.h"

class qzvObj_C;
class qzvPOI_C;
class qzvWayPoint_C;

// Lap types of a gate.
enum : int {
  kLapStartFinish = 0,
  kLapStart = 1,
  kLapFinish = 2,
  kLapSplit = 3,
  kLapDragFinish = 4,
};

class CSportLapPoint final : public CSportValueObj {
 public:
  explicit CSportLapPoint(qzvPOI_C* record);
  int GetTypeId() override { return kSportLapPointTypeId; }

  // The lap point registered for the record, when it is one.
  static CSportLapPoint* FromObject(qzvObj_C* record);
  std::u16string GetLabel() const { return fLabel; }

  int fLapType = 0;
  double fHalfWidth = 0.0;  // km
  double fLatitude1 = 0.0, fLongitude1 = 0.0;
  double fLatitude2 = 0.0, fLongitude2 = 0.0;
  std::u16string fLabel;  // split number given to split gates
};

// A segment in the plane (longitude, latitude).
struct GateSegment {
  double x1, y1, x2, y2;
};

// The crossing point of the two segments, ends included; false for none or parallel segments.
bool GateSegmentsCross(GateSegment gate, GateSegment track, double& x, double& y);

// A waypoint's log time and speed; 0 and 0 without log record.
std::uint64_t WaypointTime(const qzvWayPoint_C* wp, double* speed = nullptr);
FILETIME FileTimeOf(std::uint64_t time);

std::uint64_t GateCrossingTime(qzvWayPoint_C* wp, const CSportLapPoint* gate);
TimeRangeStru GateCrossingTimes(qzvWayPoint_C* start, const CSportLapPoint* startGate, qzvWayPoint_C* end,
                                const CSportLapPoint* endGate);
TimeRangeStru WaypointTimes(qzvWayPoint_C* start, qzvWayPoint_C* end);
std::uint64_t TimeAtSpeed(qzvWayPoint_C* wp, double speed);
TimeRangeStru TimesAtSpeeds(qzvWayPoint_C* start, qzvWayPoint_C* end, double firstSpeed, double secondSpeed);
TimeRangeStru TimeRangeAtDistance(double km, qzvWayPoint_C* end, qzvWayPoint_C* start);
utGeoPoint_S PositionAtSpeed(qzvWayPoint_C* wp, double speed);
double DistanceBetweenWaypoints(qzvWayPoint_C* end, qzvWayPoint_C* start);
double SpeedSplitStep(double endSpeed);
