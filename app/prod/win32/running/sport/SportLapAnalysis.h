#pragma once
// CSportLapAnalysis: the laps of one track, formed in one of three ways: fixed lengths along the
// track, gates (lap points) the track crosses, or drag runs from a standing start over a distance or
// up to a speed. It marks the fastest lap, honours laps the user ignores, and gives each lap its
// splits.
//
// The analysis works on the point table of its track. Without a track it works on a bare point line
// (the same computation; no ignore flags are read and no lap summary is written then).
#include <cstdint>
#include <memory>

#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/TrackStatistics.h"
#include "base/utList.h"

class qzvLine_C;
class qzvWayPoint_C;
class CSportTrack;
class CSportLapPoint;
class CSportLapValue;

// How the laps were formed.
enum : int {
  kLapModeNone = 0,
  kLapModeDistance = 1,
  kLapModeGates = 3,  // gate laps and drag runs
};

// Distance splits of a drag run.
enum : int {
  kSplitQuarters = 0,
  kSplitTenths = 1,
};

class CSportLapAnalysis final : public CSportObj {
 public:
  explicit CSportLapAnalysis(CSportTrack* track);
  // An analysis of a point line that belongs to no track, with the racing type it is taken as.
  CSportLapAnalysis(qzvLine_C* line, int racingType);
  ~CSportLapAnalysis();
  CSportLapAnalysis(const CSportLapAnalysis&) = delete;
  CSportLapAnalysis& operator=(const CSportLapAnalysis&) = delete;

  int GetTypeId() override { return kSportLapAnalysisTypeId; }

  // Gate laps (drag runs for drag racing), unless nothing changed since the last computation; the
  // lap count.
  int Recompute();
  // Laps of `length` km along the track, without splits; 0 laps for a length that is not positive.
  int SplitByDistance(double length);
  // Standing-start runs: byDistance, to `end` km; else from speed `start` to speed `end`.
  int FindDragRuns(bool byDistance, double start, double end);
  // The lap points of the manager whose ends lie within the track's bounds.
  utList_C<CSportLapPoint*>& CollectLapPoints();
  // Offsets from the ignored laps, the fastest of the others, then the track's lap summary.
  void UpdateFastestLap();

  // The next request computes again.
  void SetDirty() { fDirty = true; }
  bool IsDirty() const { return fDirty; }
  int GetMode() const { return fMode; }
  // The highest shown lap number of the last computation.
  int GetLastLapNumber() const { return fLastLapNumber; }
  const utList_C<CSportLapValue*>& GetLaps() const { return fLaps; }
  const utList_C<CSportLapPoint*>& GetLapPoints() const { return fLapPoints; }
  int GetSplitKind() const { return fSplitKind; }
  void SetSplitKind(int kind) { fSplitKind = kind; }
  CSportTrack* GetTrack() const { return fTrack; }
  qzvWayPoint_C* GetStartWayPoint() const { return fStartWayPoint; }
  qzvWayPoint_C* GetEndWayPoint() const { return fEndWayPoint; }

 private:
  qzvLine_C* Line();
  TrackPointStru* Rows(int& count);
  int RacingType();
  void ClearLaps();
  // Numbers the laps from 1, picks the fastest, reads the ignore flags and writes the lap summary.
  int FinishComputation();
  CSportLapPoint* DragFinishGate();
  bool CrossesGate(const CSportLapPoint* gate, qzvWayPoint_C* from, qzvWayPoint_C* to);

  CSportTrack* fTrack;
  int fMode = kLapModeNone;
  utList_C<CSportLapValue*> fLaps;
  utList_C<CSportLapPoint*> fLapPoints;
  int fLastLapNumber = 0;
  bool fDirty = true;
  int fRacingType = 6;
  bool fDragByDistance = false;
  double fDragStart = 0.0;
  double fDragEnd = 0.0;
  qzvWayPoint_C* fStartWayPoint = nullptr;
  qzvWayPoint_C* fEndWayPoint = nullptr;
  int fSplitKind = kSplitQuarters;

  // Without a track: the line, its racing type and its own point table.
  qzvLine_C* fLine = nullptr;
  int fLineRacingType = 0;
  std::unique_ptr<TrackPointStru[]> fRows;
  int fRowCount = 0;
};
