#pragma once
// One lap of a lap analysis: a stretch between two waypoints, bounded by gates (gate laps), by
// fixed lengths (laps by distance), or by a standing start and a distance or speed (drag runs).
// Each constructor builds the lap's splits at once; the lap owns them.
#include "app/prod/win32/running/sport/SportObj.h"
#include "base/utList.h"

class qzvWayPoint_C;
class CSportLapAnalysis;
class CSportLapPoint;
class CSportSplitValue;

class CSportLapValue final : public CSportObj {
 public:
  // A gate lap or a lap by distance (gates null).
  CSportLapValue(CSportLapAnalysis* analysis, qzvWayPoint_C* start, qzvWayPoint_C* end, CSportLapPoint* startGate,
                 CSportLapPoint* endGate);
  // A drag run over a distance (km).
  CSportLapValue(CSportLapAnalysis* analysis, qzvWayPoint_C* start, qzvWayPoint_C* end, double runDistance);
  // A drag run between two speeds.
  CSportLapValue(CSportLapAnalysis* analysis, qzvWayPoint_C* start, qzvWayPoint_C* end, double startSpeed,
                 double endSpeed);
  ~CSportLapValue();
  CSportLapValue(const CSportLapValue&) = delete;
  CSportLapValue& operator=(const CSportLapValue&) = delete;

  int GetTypeId() override { return kSportLapValueTypeId; }

  // Start and end of the lap: gate crossings, the moments of the run's speeds or distance, or the
  // waypoints' own log times.
  TimeRangeStru GetTimeRange();
  // end - start of the time range, in 100-ns units.
  std::uint64_t GetDuration();
  // km along the line, computed once; for a run by speed the straight distance between the speeds.
  double GetDistance();
  // Rebuilds the splits; only while the analysis works from gates or drag runs.
  void BuildSplits();

  CSportLapAnalysis* GetAnalysis() const { return fAnalysis; }
  qzvWayPoint_C* GetStartWayPoint() const { return fStart; }
  qzvWayPoint_C* GetEndWayPoint() const { return fEnd; }
  CSportLapPoint* GetStartGate() const { return fStartGate; }
  CSportLapPoint* GetEndGate() const { return fEndGate; }
  const utList_C<CSportSplitValue*>& GetSplits() const { return fSplits; }
  bool IsFastest() const { return fFastest; }
  void SetFastest(bool fastest) { fFastest = fastest; }
  double GetStartSpeed() const { return fStartSpeed; }
  double GetEndSpeed() const { return fEndSpeed; }
  int GetNumber() const { return fNumber; }
  void SetNumber(int number) { fNumber = number; }
  bool IsIgnored() const { return fIgnored; }
  void SetIgnored(bool ignored) { fIgnored = ignored; }
  // Ignored laps before this one; the lap's shown number is GetNumber() - GetOffset().
  int GetOffset() const { return fOffset; }
  void SetOffset(int offset) { fOffset = offset; }
  int GetEffectiveNumber() const { return fNumber - fOffset; }
  bool IsDragRun() const { return fDragRun; }

 private:
  void ClearSplits();
  void BuildDistanceSplits();
  void BuildSpeedSplits();
  void BuildGateSplits();

  CSportLapAnalysis* fAnalysis;
  qzvWayPoint_C* fStart;
  qzvWayPoint_C* fEnd;
  CSportLapPoint* fStartGate = nullptr;
  CSportLapPoint* fEndGate = nullptr;
  utList_C<CSportSplitValue*> fSplits;
  bool fFastest = false;
  double fDistance = -1.0;
  double fStartSpeed = 0.0;
  double fEndSpeed = 0.0;
  int fNumber = 0;
  bool fIgnored = false;
  int fOffset = 0;
  bool fDragRun = false;
};
