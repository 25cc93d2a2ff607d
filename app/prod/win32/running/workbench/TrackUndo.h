#pragma once
// The undo actions of the track edit commands and the snapshots they keep. An action never holds a
// pointer to a store record: its snapshots name objects by their recorded id and find the record
// that stands for it now through the id tables (TrackUndoIds.h). A snapshot whose object cannot be
// found makes its step do nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/prod/win32/running/workbench/TrackUndoIds.h"
#include "base/UndoObj.h"
#include "base/utGeo.h"

class qzvLine_C;
class qzvPOI_C;
class qzvProjDoc_C;
class qzvWayPoint_C;

// The data of the track events 302 and 303: a code and an object (a record's address, or an id).
struct TrackEventData_S {
  std::int32_t code;
  std::intptr_t object;
};
constexpr int kTrackEventChanged = 302;
constexpr int kTrackEventEdited = 303;
constexpr int kTrackEventTrack = 306;
// Fires 302 or 303 with {code, object} on the main event hub, from sender -1.
void FireTrackEvent(int eventId, int code, std::intptr_t object);

// Rebuilds the point table of the line's sport track, then its summary; nothing without a track.
void RecomputeTrackSummary(qzvLine_C* line);

struct WayPointSnapshot_S {
  // Of the waypoint (null: a snapshot of no waypoint); enters it and its line in the tables.
  WayPointSnapshot_S(qzvProjDoc_C* doc, qzvWayPoint_C* wp);

  qzvWayPoint_C* Find() const;
  void BackToOldPosition();
  void BackToNewPosition();
  // Creates the waypoint again in its recorded line after `after` (null: as the line's first
  // waypoint), with its kept zoom level and GPS log; null when the line is gone or the store refuses.
  qzvWayPoint_C* CreateAgain(qzvWayPoint_C* after);
  void Delete();
  bool IsOfNothing() const { return wayPointId == -1; }

  qzvProjDoc_C* doc;
  utGeoPoint_S position;
  utGeoPoint_S otherPosition;
  int zoomLevel = -1;
  bool hasGPSLog = false;
  std::uint32_t gpsTimeHigh = 0;
  std::uint32_t gpsTimeLow = 0;
  double gpsSpeed = 0.0;
  std::int32_t wayPointId = -1;
  std::int32_t lineId = -1;
};

struct PlaceMarkSnapshot_S {
  // Of the placemark (null: of none); enters it in the placemark table.
  PlaceMarkSnapshot_S(qzvProjDoc_C* doc, qzvPOI_C* poi);

  qzvPOI_C* Find() const;
  void BackToOldPosition();
  void BackToNewPosition();
  // A new placemark with the kept name, type, position and icon, entered under the recorded id.
  qzvPOI_C* CreateAgain();
  void Delete();

  qzvProjDoc_C* doc;
  std::int32_t placeMarkId = -1;
  utGeoPoint_S position;
  utGeoPoint_S otherPosition;
  std::u16string name;
  // The type by id: a type deleted since is not used again.
  std::int32_t typeId = 0;
  std::u16string iconName;
  bool hasIconName = false;
};

using WayPointSnapshotList_T = std::vector<std::unique_ptr<WayPointSnapshot_S>>;

class MoveWayPointUndo_C : public UndoObj_V {
 public:
  // Keeps the waypoint as it is before the move.
  MoveWayPointUndo_C(qzvProjDoc_C* doc, qzvWayPoint_C* moved);
  void Undo() override;
  void Redo() override;

  void SetPrevShown(qzvWayPoint_C* wp);
  // Keep a hidden waypoint deleted before (first list) or after (second list) the moved one.
  void KeepBefore(qzvWayPoint_C* wp);
  void KeepAfter(qzvWayPoint_C* wp);

 private:
  TrackUndoDocUse_C fUse;
  WayPointSnapshot_S fMoved;
  WayPointSnapshot_S fPrevShown;
  WayPointSnapshotList_T fFirst;
  WayPointSnapshotList_T fSecond;
};

class RemoveWayPointUndo_C : public UndoObj_V {
 public:
  RemoveWayPointUndo_C(qzvProjDoc_C* doc, qzvWayPoint_C* removed);
  void Undo() override;
  void Redo() override;

  void SetPrevShown(qzvWayPoint_C* wp);
  void KeepBefore(qzvWayPoint_C* wp);
  void KeepAfter(qzvWayPoint_C* wp);

 private:
  qzvProjDoc_C* fDoc;
  TrackUndoDocUse_C fUse;
  WayPointSnapshot_S fRemoved;
  WayPointSnapshot_S fPrevShown;
  WayPointSnapshotList_T fFirst;
  WayPointSnapshotList_T fSecond;
};

class MovePlaceMarkUndo_C : public UndoObj_V {
 public:
  MovePlaceMarkUndo_C(qzvProjDoc_C* doc, qzvPOI_C* poi);
  void Undo() override;
  void Redo() override;

 private:
  TrackUndoDocUse_C fUse;
  PlaceMarkSnapshot_S fPlaceMark;
};

class RemovePlaceMarkUndo_C : public UndoObj_V {
 public:
  RemovePlaceMarkUndo_C(qzvProjDoc_C* doc, qzvPOI_C* poi);
  void Undo() override;
  void Redo() override;

 private:
  TrackUndoDocUse_C fUse;
  PlaceMarkSnapshot_S fPlaceMark;
};

class RemoveTrackUndo_C : public UndoObj_V {
 public:
  // Keeps the line with its style, time range and every waypoint (all levels).
  RemoveTrackUndo_C(qzvProjDoc_C* doc, qzvLine_C* line);
  void Undo() override;
  void Redo() override;

 private:
  qzvProjDoc_C* fDoc;
  TrackUndoDocUse_C fUse;
  std::int32_t fLineId;
  std::u16string fName;
  std::int32_t fTypeId = 0;
  bool fHasTimeRange = false;
  std::uint32_t fStartTime = 0;  // the two words of the line's time range
  std::uint32_t fEndTime = 0;
  bool fHasStyle = false;
  std::uint8_t fRed = 0, fGreen = 0, fBlue = 0, fAlpha = 255;
  std::int32_t fWidth = 0;
  std::int32_t fPattern = 0;
  WayPointSnapshotList_T fWayPoints;
};

class SplitTrackUndo_C : public UndoObj_V {
 public:
  SplitTrackUndo_C(qzvProjDoc_C* doc, qzvLine_C* first, qzvLine_C* second, qzvWayPoint_C* splitAt);
  void Undo() override;
  void Redo() override;

 private:
  qzvProjDoc_C* fDoc;
  TrackUndoDocUse_C fUse;
  std::int32_t fFirstId;
  std::int32_t fSecondId;
  WayPointSnapshot_S fSplitAt;
};
