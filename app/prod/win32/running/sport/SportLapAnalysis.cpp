/*
 * Cuts a track or bare line into laps by walking its point table row by row. Recompute and
 * FindDragRuns cache their result: they compute again when the dirty flag is set, the racing type
 * or drag options differ, or the last laps were distance laps. Both end in FinishComputation,
 * which numbers the laps and picks the fastest; SplitByDistance does this itself and computes on
 * each call. Every computation first deletes the old laps, so lap pointers taken from GetLaps do
 * not survive it.
 */
#include "app/prod/win32/running/sport/SportLapAnalysis.h"

#include <algorithm>
#include <cmath>

#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportLapValue.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "base/project/qzvObj.h"
#include "base/utGeoMath.h"

namespace {

// Speeds between the standing and racing limits count as neither, so slow rolling does not begin
// or end a racing stretch.
constexpr double kStandingSpeed = 0.5;
constexpr double kRacingSpeed = 20.0;
constexpr double kDragStandingSpeed = 0.8;
constexpr int kDragRacing = 4;

// Great-circle distance between the two points, not the distance driven along the track.
double KmBetween(qzvWayPoint_C* a, qzvWayPoint_C* b) {
  const utGeoPoint_S p = a->GetGeoPoint(), q = b->GetGeoPoint();
  return GreatCircleDistanceKm(p.longitude, p.latitude, q.longitude, q.latitude);
}

bool InBox(const utGeoBox_S& box, double longitude, double latitude) {
  return longitude >= box.min.longitude && longitude <= box.max.longitude && latitude >= box.min.latitude &&
         latitude <= box.max.latitude;
}

}  // namespace

CSportLapAnalysis::CSportLapAnalysis(CSportTrack* track) : fTrack(track) {}

CSportLapAnalysis::CSportLapAnalysis(qzvLine_C* line, int racingType)
    : fTrack(nullptr), fLine(line), fLineRacingType(racingType) {}

CSportLapAnalysis::~CSportLapAnalysis() { ClearLaps(); }

qzvLine_C* CSportLapAnalysis::Line() { return fTrack != nullptr ? fTrack->GetLine() : fLine; }

// The table stays owned by the track, or by fRows for a bare line, where it is built at the first
// request and kept for the life of the analysis. count is 0 whenever there is nothing to read.
TrackPointStru* CSportLapAnalysis::Rows(int& count) {
  count = 0;
  if (fTrack != nullptr) return fTrack->GetPointTable(count);
  if (!fRows && fLine != nullptr) fRows = BuildTrackPointTable(fLine, fRowCount);
  count = fRowCount;
  return fRows.get();
}

int CSportLapAnalysis::RacingType() { return fTrack != nullptr ? fTrack->GetRacingType() : fLineRacingType; }

void CSportLapAnalysis::ClearLaps() {
  for (utListNode_S* pos = fLaps.GetHeadPosition(); pos;) delete fLaps.GetNext(pos);
  fLaps.RemoveAll();
}

// The list is emptied first, so a missing line or missing bounds leaves no gates from an earlier
// call. The gates belong to the manager and are not freed here.
utList_C<CSportLapPoint*>& CSportLapAnalysis::CollectLapPoints() {
  fLapPoints.RemoveAll();
  qzvLine_C* line = Line();
  utGeoBox_S box;
  if (line == nullptr || !line->GetBounds(box)) return fLapPoints;
  const utList_C<CSportLapPoint*>& all = CSportProjMgr::GetInstance()->GetLapPoints();
  for (utListNode_S* pos = all.GetHeadPosition(); pos;) {
    CSportLapPoint* gate = all.GetNext(pos);
    if (InBox(box, gate->fLongitude1, gate->fLatitude1) || InBox(box, gate->fLongitude2, gate->fLatitude2))
      fLapPoints.AddTail(gate);
  }
  return fLapPoints;
}

bool CSportLapAnalysis::CrossesGate(const CSportLapPoint* gate, qzvWayPoint_C* from, qzvWayPoint_C* to) {
  const utGeoPoint_S a = from->GetGeoPoint(), b = to->GetGeoPoint();
  double x = 0, y = 0;
  return GateSegmentsCross({gate->fLongitude1, gate->fLatitude1, gate->fLongitude2, gate->fLatitude2},
                           {a.longitude, a.latitude, b.longitude, b.latitude}, x, y);
}

int CSportLapAnalysis::Recompute() {
  if (RacingType() == kDragRacing) {
    double start = 0, end = 0;
    bool byDistance = true;
    if (fTrack != nullptr) fTrack->ReadDragOptions(start, end, byDistance);
    return FindDragRuns(byDistance, start, end);
  }
  if (RacingType() != fRacingType) fDirty = true;
  // After SplitByDistance the mode differs, so gate laps are formed again even when nothing is
  // dirty.
  if (fMode == kLapModeGates && !fDirty) return fLastLapNumber;

  fMode = kLapModeGates;
  ClearLaps();
  fLastLapNumber = 0;
  int count = 0;
  TrackPointStru* rows = Rows(count);
  // This return comes before FinishComputation, so a set dirty flag stays set and the next call
  // tries again.
  if (rows == nullptr || count == 0) return 0;

  // The racing stretch: from the last standstill before the first fast point to the first standstill
  // after the last fast point.
  int m = 0;
  // With speeds 0, 0.3, 8, 25, 10, 0.2, 0 the first fast row is 3 and the last standstill before
  // it is row 1, so m is 1. Without a standstill, or without any fast row, m stays 0.
  for (int i = 0, standing = -1; i < count; ++i) {
    if (rows[i].speed > kRacingSpeed) {
      m = standing >= 0 ? standing : 0;
      break;
    }
    if (rows[i].speed <= kStandingSpeed) standing = i;
  }
  int f = count - 1;
  // In the same example row 3 sets pending and row 5 (0.2) ends the stretch, so f is 5. A later
  // fast row would discard that end and look for a new one; if no standstill follows, f is the
  // last row.
  for (int i = m + 1, pending = 0; i < count; ++i) {
    if (rows[i].speed > kRacingSpeed) {
      f = count - 1;
      pending = 1;
    } else if (pending && rows[i].speed <= kStandingSpeed) {
      f = i;
      pending = 0;
    }
  }
  fStartWayPoint = rows[m].waypoint;
  fEndWayPoint = rows[f].waypoint;

  // The table outlives one computation, so gate marks from the previous one must go before new
  // ones are set.
  for (int i = 0; i < count; ++i) rows[i].lapPoint = nullptr;
  utList_C<CSportLapPoint*>& gates = CollectLapPoints();
  for (utListNode_S* pos = gates.GetHeadPosition(); pos;) {
    CSportLapPoint* gate = gates.GetNext(pos);
    if (gate->fLapType == kLapSplit) continue;
    // The mark goes on the row before the crossing, because GateCrossingTime interpolates from a
    // waypoint to its next one. A row holds one gate: if two cross the same step, the later in the
    // list wins.
    for (int k = m + 1; k <= f; ++k)
      if (CrossesGate(gate, rows[k - 1].waypoint, rows[k].waypoint)) rows[k - 1].lapPoint = gate;
  }

  qzvWayPoint_C* openStart = nullptr;
  CSportLapPoint* openGate = nullptr;
  for (int i = m; i <= f; ++i) {
    CSportLapPoint* gate = rows[i].lapPoint;
    if (gate == nullptr) continue;
    const int type = gate->fLapType;
    // openStart is set while a lap is running. A start/finish gate closes the lap and opens the
    // next at the same waypoint: crossings at rows 10, 50 and 90 give laps 10-50 and 50-90, and
    // the rest is no lap. A finish with no open lap is ignored, as is a start while one is
    // running.
    if ((type == kLapStartFinish || type == kLapFinish) && openStart != nullptr) {
      fLaps.AddTail(new CSportLapValue(this, openStart, rows[i].waypoint, openGate, gate));
      openStart = nullptr;
      openGate = nullptr;
      if (type == kLapStartFinish) {
        openStart = rows[i].waypoint;
        openGate = gate;
      }
    }
    if ((type == kLapStartFinish || type == kLapStart) && openStart == nullptr) {
      openStart = rows[i].waypoint;
      openGate = gate;
    }
  }
  return FinishComputation();
}

// Searches fLapPoints as it stands, so CollectLapPoints must have run for this track first.
CSportLapPoint* CSportLapAnalysis::DragFinishGate() {
  for (utListNode_S* pos = fLapPoints.GetHeadPosition(); pos;) {
    CSportLapPoint* gate = fLapPoints.GetNext(pos);
    if (gate->fLapType == kLapDragFinish) return gate;
  }
  return nullptr;
}

int CSportLapAnalysis::FindDragRuns(bool byDistance, double start, double end) {
  if (RacingType() != fRacingType) fDirty = true;
  if (!fDirty && (byDistance != fDragByDistance || start != fDragStart || end != fDragEnd)) fDirty = true;
  if (fMode == kLapModeGates && !fDirty) return fLastLapNumber;

  fDragByDistance = byDistance;
  fDragStart = start;
  fDragEnd = end;
  fMode = kLapModeGates;
  ClearLaps();
  fLastLapNumber = 0;
  int count = 0;
  TrackPointStru* rows = Rows(count);
  if (rows == nullptr || count == 0) return 0;
  fStartWayPoint = rows[0].waypoint;
  fEndWayPoint = rows[count - 1].waypoint;
  // The drag finish gate is one of the lap points at this track.
  CollectLapPoints();
  CSportLapPoint* finish = DragFinishGate();
  // Without a finish gate every run passes. Otherwise some step from the run's start must cross
  // it; the step that leaves the last waypoint is tested as well, before the walk stops.
  const auto crossesFinish = [&](qzvWayPoint_C* from, qzvWayPoint_C* to) {
    if (finish == nullptr) return true;
    for (qzvWayPoint_C* wp = from; wp != nullptr; wp = wp->GetNext(-1)) {
      qzvWayPoint_C* next = wp->GetNext(-1);
      if (next == nullptr) return false;
      if (CrossesGate(finish, wp, next)) return true;
      if (wp == to) return false;
    }
    return false;
  };

  // For a run between speeds, everything up to the start speed counts as standing: from 50 to 100,
  // the run starts at the last row at or below 50. A start speed of 0 still leaves the limit at
  // 0.8.
  const double standingSpeed = byDistance ? kDragStandingSpeed : std::max(kDragStandingSpeed, start);
  qzvWayPoint_C* standing = nullptr;
  qzvWayPoint_C* runStart = nullptr;
  for (int i = 0; i < count; ++i) {
    qzvWayPoint_C* wp = rows[i].waypoint;
    const double speed = rows[i].speed;
    if (speed <= standingSpeed) {
      runStart = nullptr;
      standing = wp;
    }
    // A run starts only from a standstill seen on this track.
    if (speed > kRacingSpeed && runStart == nullptr && standing != nullptr) runStart = standing;
    if (runStart == nullptr) continue;
    if (byDistance) {
      if (!(end <= KmBetween(runStart, wp))) continue;
      // The distance must be reached exactly in this step: for 0.4 km, rows at 0.38 and 0.41 km
      // make a run. If the racing speed came only after the distance was passed, the row before is
      // not short and the attempt is dropped.
      const bool shortBefore = i > 0 && KmBetween(runStart, rows[i - 1].waypoint) < end;
      if (shortBefore && crossesFinish(runStart, wp)) fLaps.AddTail(new CSportLapValue(this, runStart, wp, end));
    } else {
      if (i == 0 || !(speed >= end)) continue;
      if (crossesFinish(runStart, wp)) fLaps.AddTail(new CSportLapValue(this, runStart, wp, start, end));
    }
    // Whether the run was kept or rejected, the next needs a new standstill; otherwise the
    // following fast rows would start again from the old one.
    runStart = nullptr;
    standing = nullptr;
  }
  return FinishComputation();
}

int CSportLapAnalysis::FinishComputation() {
  int number = 0;
  CSportLapValue* fastest = nullptr;
  std::uint64_t fastestDuration = 0;
  for (utListNode_S* pos = fLaps.GetHeadPosition(); pos;) {
    CSportLapValue* lap = fLaps.GetNext(pos);
    lap->SetNumber(++number);
    if (lap->IsIgnored() || lap->GetEffectiveNumber() <= 0) continue;
    const std::uint64_t duration = lap->GetDuration();
    // The strict comparison lets the earlier of two equally fast laps win.
    if (fastest == nullptr || duration < fastestDuration) {
      fastest = lap;
      fastestDuration = duration;
    }
    if (lap->GetEffectiveNumber() > fLastLapNumber) fLastLapNumber = lap->GetEffectiveNumber();
  }
  if (fastest != nullptr) fastest->SetFastest(true);
  if (fTrack != nullptr) {
    // The ignore flags are loaded once the laps exist and are numbered, and before the summary is
    // written.
    fTrack->LoadIgnoredLaps();
    fTrack->WriteLapSummary();
  }
  fDirty = false;
  fRacingType = RacingType();
  return fLastLapNumber;
}

int CSportLapAnalysis::SplitByDistance(double length) {
  fMode = kLapModeDistance;
  ClearLaps();
  fLastLapNumber = 0;
  // A length that is not positive (or not a number) would never reach the next lap.
  if (!(length > 0.0)) return 0;
  int count = 0;
  TrackPointStru* rows = Line() != nullptr ? Rows(count) : nullptr;
  if (rows == nullptr || count == 0) return 0;
  double target = length;
  qzvWayPoint_C* lapStart = rows[0].waypoint;
  CSportLapValue* fastest = nullptr;
  std::uint64_t fastestDuration = 0;
  for (int i = 0; i < count; ++i) {
    const double distance = rows[i].distance;
    // A lap ends at the first row beyond the target, and the last row closes whatever remains.
    // With length 1 and rows at 0, 0.6, 1.1, 1.9, 2.3, 2.5 the laps end at 1.1, 2.3 and 2.5.
    // Targets stay multiples of the length, so the overshoot does not add up.
    if (i != count - 1 && !(target < distance)) continue;
    auto* lap = new CSportLapValue(this, lapStart, rows[i].waypoint, nullptr, nullptr);
    lap->SetNumber(fLaps.GetCount() + 1);
    fLaps.AddTail(lap);
    const std::uint64_t duration = lap->GetDuration();
    if (fastest == nullptr || duration < fastestDuration) {
      fastest = lap;
      fastestDuration = duration;
    }
    if (target < distance) {
      // Straight to the first multiple of the length at or beyond this row.
      target += std::ceil((distance - target) / length) * length;
      if (target < distance) target += length;
      if (target < distance) target = distance;  // a length below the rounding step of the distance
    }
    lapStart = rows[i].waypoint;
  }
  if (fastest != nullptr) fastest->SetFastest(true);
  fLastLapNumber = fLaps.GetCount();
  return fLaps.GetCount();
}

void CSportLapAnalysis::UpdateFastestLap() {
  int ignored = 0;
  CSportLapValue* fastest = nullptr;
  std::uint64_t fastestDuration = 0;
  for (utListNode_S* pos = fLaps.GetHeadPosition(); pos;) {
    CSportLapValue* lap = fLaps.GetNext(pos);
    lap->SetFastest(false);
    if (lap->IsIgnored()) {
      ++ignored;
      continue;
    }
    // The offset is the number of ignored laps before this one: with lap 2 of 3 ignored, lap 1
    // gets 0 and lap 3 gets 1. The ignored lap keeps its old offset.
    lap->SetOffset(ignored);
    const std::uint64_t duration = lap->GetDuration();
    if (fastest == nullptr || duration < fastestDuration) {
      fastest = lap;
      fastestDuration = duration;
    }
  }
  if (fastest != nullptr) fastest->SetFastest(true);
  if (fTrack != nullptr) fTrack->WriteLapSummary();
}
