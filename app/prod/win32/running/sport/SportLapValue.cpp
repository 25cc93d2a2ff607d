/*
 * Turns a stretch between two waypoints into a lap with a time range, a distance and a list of
 * splits. The constructor fixes the kind of lap through fDragRun and fDistance, and these two then
 * steer both GetTimeRange and BuildSplits. The split builders walk the waypoints from fStart
 * towards fEnd and link each new split to the one before it. Splits belong to the lap and are
 * freed on rebuild and destruction; waypoints, gates and the analysis are not freed here.
 */
#include "app/prod/win32/running/sport/SportLapValue.h"

#include "app/prod/win32/running/sport/SportLapAnalysis.h"
#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportSplitValue.h"
#include "base/project/qzvObj.h"
#include "base/utGeoMath.h"

namespace {

// Widens the high half before shifting, as shifting a 32-bit value by 32 is undefined.
std::uint64_t Time(const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

double LapKmBetween(qzvWayPoint_C* a, qzvWayPoint_C* b) {
  const utGeoPoint_S p = a->GetGeoPoint(), q = b->GetGeoPoint();
  return GreatCircleDistanceKm(p.longitude, p.latitude, q.longitude, q.latitude);
}

double Speed(qzvWayPoint_C* wp) {
  double speed = 0.0;
  WaypointTime(wp, &speed);
  return speed;
}

}  // namespace

CSportLapValue::CSportLapValue(CSportLapAnalysis* analysis, qzvWayPoint_C* start, qzvWayPoint_C* end,
                               CSportLapPoint* startGate, CSportLapPoint* endGate)
    : fAnalysis(analysis), fStart(start), fEnd(end), fStartGate(startGate), fEndGate(endGate) {
  BuildSplits();
}

CSportLapValue::CSportLapValue(CSportLapAnalysis* analysis, qzvWayPoint_C* start, qzvWayPoint_C* end,
                               double runDistance)
    : fAnalysis(analysis), fStart(start), fEnd(end), fDistance(runDistance), fDragRun(true) {
  BuildSplits();
}

// fDistance is set to 0.0 rather than left at -1 because zero marks a run by speed in the time
// range, distance and split code.
CSportLapValue::CSportLapValue(CSportLapAnalysis* analysis, qzvWayPoint_C* start, qzvWayPoint_C* end,
                               double startSpeed, double endSpeed)
    : fAnalysis(analysis), fStart(start), fEnd(end), fDistance(0.0), fStartSpeed(startSpeed), fEndSpeed(endSpeed),
      fDragRun(true) {
  BuildSplits();
}

CSportLapValue::~CSportLapValue() { ClearSplits(); }

void CSportLapValue::ClearSplits() {
  for (utListNode_S* pos = fSplits.GetHeadPosition(); pos;) delete fSplits.GetNext(pos);
  fSplits.RemoveAll();
}

TimeRangeStru CSportLapValue::GetTimeRange() {
  // Must come first: the next line would take a run by speed for a run over 0 km.
  if (fDragRun && fDistance < 0.0001) return TimesAtSpeeds(fStart, fEnd, fStartSpeed, fEndSpeed);
  if (fDragRun) return TimeRangeAtDistance(fDistance, fEnd, fStart);
  if (fStartGate != nullptr && fEndGate != nullptr) return GateCrossingTimes(fStart, fStartGate, fEnd, fEndGate);
  return WaypointTimes(fStart, fEnd);
}

std::uint64_t CSportLapValue::GetDuration() {
  const TimeRangeStru range = GetTimeRange();
  return Time(range.end) - Time(range.start);
}

double CSportLapValue::GetDistance() {
  if (fDistance < 0.0) fDistance = DistanceBetweenWaypoints(fEnd, fStart);
  // This result is not stored, since fDistance has to stay 0 for the lap to remain a run by speed.
  if (fDistance == 0.0 && fEndSpeed != 0.0) {
    const utGeoPoint_S a = PositionAtSpeed(fStart, fStartSpeed), b = PositionAtSpeed(fEnd, fEndSpeed);
    return GreatCircleDistanceKm(a.longitude, a.latitude, b.longitude, b.latitude);
  }
  return fDistance;
}

void CSportLapValue::BuildSplits() {
  // Returns before ClearSplits, so in other modes existing splits stay. As the constructors call
  // this, the analysis needs its mode set before it creates laps.
  if (fAnalysis == nullptr || fAnalysis->GetMode() != kLapModeGates) return;
  ClearSplits();
  if (fStart == nullptr || fEnd == nullptr) return;
  if (fDragRun && fDistance > 0.0) {
    BuildDistanceSplits();
  } else if (fDragRun) {
    BuildSpeedSplits();
  } else {
    BuildGateSplits();
  }
}

void CSportLapValue::BuildDistanceSplits() {
  int parts = 0;
  if (fAnalysis->GetSplitKind() == kSplitQuarters) parts = 4;
  if (fAnalysis->GetSplitKind() == kSplitTenths) parts = 10;
  if (parts == 0) return;
  const double step = parts == 4 ? fDistance * 0.25 : fDistance / 10;
  const std::u16string ofParts = u"/" + SportFormatInt(parts);
  int h = 1;
  CSportSplitValue* previous = nullptr;
  for (qzvWayPoint_C* wp = fStart; wp != nullptr && h <= parts; wp = wp->GetNext(-1)) {
    // The last mark is fDistance itself, so rounding in step * h cannot push it past the run. For
    // 0.4 km in quarters the marks are 0.1, 0.2, 0.3 and 0.4.
    const double mark = h >= parts ? fDistance : step * h;
    // A waypoint yields at most one split, even when it lies beyond two marks; fEnd yields one
    // even when short of its mark.
    if (LapKmBetween(fStart, wp) >= mark || wp == fEnd) {
      previous = new CSportSplitValue(this, previous, fStart, wp, mark, SportFormatInt(h) + ofParts);
      fSplits.AddTail(previous);
      ++h;
    }
    if (wp == fEnd) break;
  }
}

void CSportLapValue::BuildSpeedSplits() {
  const double step = SpeedSplitStep(fEndSpeed);
  double mark = fStartSpeed + step;
  int labelNumber = 10;
  CSportSplitValue* previous = nullptr;
  for (qzvWayPoint_C* wp = fStart; wp != nullptr; wp = wp->GetNext(-1)) {
    // Also snaps to the end speed when less than 0.5 would remain, which avoids a tiny last split:
    // with an end speed of 60.3, a mark of 60 becomes 60.3.
    if (mark > fEndSpeed || fEndSpeed - mark < 0.5) mark = fEndSpeed;
    if (Speed(wp) >= mark || wp == fEnd) {
      // The 0.1 guards against truncation: a start speed of 19.99 gives 30.09 and label 30, where
      // 29.99 would give 29.
      const int label = int(fStartSpeed + 0.1 + labelNumber);
      previous = new CSportSplitValue(this, previous, fStart, wp, fStartSpeed, mark, SportFormatInt(label));
      fSplits.AddTail(previous);
      labelNumber += 10;
      // Derived from the split count instead of adding step repeatedly, so rounding errors do not
      // build up.
      mark = fStartSpeed + (fSplits.GetCount() + 1) * step;
    }
    // A run's splits end with the run, as the distance splits do.
    if (wp == fEnd) break;
  }
}

void CSportLapValue::BuildGateSplits() {
  utList_C<CSportLapPoint*>& gates = fAnalysis->CollectLapPoints();
  CSportSplitValue* previous = nullptr;
  for (qzvWayPoint_C* wp = fStart; wp != nullptr;) {
    if (wp == fEnd) {
      fSplits.AddTail(new CSportSplitValue(this, previous, wp, fEndGate, fEndGate ? fEndGate->GetLabel() : u""));
      return;
    }
    qzvWayPoint_C* next = wp->GetNext(-1);
    if (next == nullptr) return;
    const utGeoPoint_S a = wp->GetGeoPoint(), b = next->GetGeoPoint();
    for (utListNode_S* pos = gates.GetHeadPosition(); pos;) {
      CSportLapPoint* gate = gates.GetNext(pos);
      if (gate->fLapType != kLapSplit) continue;
      double x = 0, y = 0;
      const GateSegment segment{gate->fLongitude1, gate->fLatitude1, gate->fLongitude2, gate->fLatitude2};
      if (!GateSegmentsCross(segment, {a.longitude, a.latitude, b.longitude, b.latitude}, x, y)) continue;
      // The first gate crossed becomes "1" and a different gate gets the previous number plus one;
      // crossing the same gate twice in a row keeps its label. The label is stored in the gate, so
      // it must be set before GetLabel passes it to the split.
      if (previous == nullptr) {
        gate->fLabel = u"1";
      } else if (previous->GetGate() != gate && previous->GetGate() != nullptr) {
        gate->fLabel = SportFormatInt(SportReadInt(previous->GetGate()->GetLabel()) + 1);
      }
      previous = new CSportSplitValue(this, previous, wp, gate, gate->GetLabel());
      fSplits.AddTail(previous);
    }
    wp = next;
  }
}
