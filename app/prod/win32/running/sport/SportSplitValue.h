#pragma once
// One split of a lap: where a split gate was crossed, or a distance or speed mark of a drag run was
// reached. Measured splits (distance and speed marks) carry the run's start so their times can be
// taken from the standing start.
#include <string>

#include "app/prod/win32/running/sport/SportObj.h"

class qzvWayPoint_C;
class CSportLapPoint;
class CSportLapValue;

class CSportSplitValue final : public CSportObj {
 public:
  // A gate split: the gate was crossed on the segment leaving the waypoint.
  CSportSplitValue(CSportLapValue* lap, CSportSplitValue* previous, qzvWayPoint_C* waypoint, CSportLapPoint* gate,
                   const std::u16string& label)
      : fLap(lap), fPrevious(previous), fWayPoint(waypoint), fGate(gate), fLabel(label) {}
  // A distance mark (km) of a drag run.
  CSportSplitValue(CSportLapValue* lap, CSportSplitValue* previous, qzvWayPoint_C* runStart, qzvWayPoint_C* waypoint,
                   double distanceMark, const std::u16string& label)
      : fLap(lap), fPrevious(previous), fRunStart(runStart), fWayPoint(waypoint), fMeasured(true),
        fDistanceMark(distanceMark), fLabel(label) {}
  // A speed mark of a drag run by speed.
  CSportSplitValue(CSportLapValue* lap, CSportSplitValue* previous, qzvWayPoint_C* runStart, qzvWayPoint_C* waypoint,
                   double startSpeed, double speedMark, const std::u16string& label)
      : fLap(lap), fPrevious(previous), fRunStart(runStart), fWayPoint(waypoint), fMeasured(true),
        fStartSpeed(startSpeed), fSpeedMark(speedMark), fLabel(label) {}

  int GetTypeId() override { return kSportSplitValueTypeId; }

  CSportLapValue* GetLap() const { return fLap; }
  CSportSplitValue* GetPrevious() const { return fPrevious; }
  qzvWayPoint_C* GetRunStart() const { return fRunStart; }
  qzvWayPoint_C* GetWayPoint() const { return fWayPoint; }
  CSportLapPoint* GetGate() const { return fGate; }
  bool IsMeasured() const { return fMeasured; }
  double GetDistanceMark() const { return fDistanceMark; }
  double GetStartSpeed() const { return fStartSpeed; }
  double GetSpeedMark() const { return fSpeedMark; }
  const std::u16string& GetLabel() const { return fLabel; }

 private:
  CSportLapValue* fLap;
  CSportSplitValue* fPrevious;
  qzvWayPoint_C* fRunStart = nullptr;
  qzvWayPoint_C* fWayPoint;
  CSportLapPoint* fGate = nullptr;
  bool fMeasured = false;
  double fDistanceMark = 0.0;
  double fStartSpeed = 0.0;
  double fSpeedMark = 0.0;
  std::u16string fLabel;
};
