/*
 * Reverts and replays edits of waypoints, placemarks and whole tracks. An action copies what it
 * needs into snapshots while the objects still exist; Undo creates or moves them back through the
 * store's functions, and Redo removes, moves or splits them again. A record created on the way is
 * entered under the id recorded first, and this is how the next step finds it. For removed
 * neighbours the order in the lists is the order in the line. Where a step refreshes the track
 * summary, it does so before it fires its event, so listeners meet finished data.
 */
#include "app/prod/win32/running/workbench/TrackUndo.h"

#include "app/prod/win32/running/sport/SportTrack.h"
#include "base/EventHub.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvVStyleOps.h"

namespace {

// The cast holds because only lines are entered under kLine; a new caller of Enter must keep to
// that.
qzvLine_C* FindLine(const qzvProjDoc_C* doc, std::int32_t id) {
  return static_cast<qzvLine_C*>(TrackUndoIds::Find(TrackUndoKind_E::kLine, doc, id));
}

// Creates the snapshots' waypoints again one after the other, the first after `after` (null: at the
// line's start). The last one created, or null when one could not be created (the rest are skipped:
// they would land in the wrong place).
qzvWayPoint_C* CreateChain(const WayPointSnapshotList_T& list, qzvWayPoint_C* after) {
  // Each created point is the anchor of the next, so the list order becomes the line order: A and
  // B after P give P, A, B. An empty list returns `after` itself, so with a null `after` the
  // result alone doesn't tell failure from nothing to do.
  for (const auto& snapshot : list) {
    after = snapshot->CreateAgain(after);
    if (!after) return nullptr;
  }
  return after;
}

void DeleteAll(const WayPointSnapshotList_T& list) {
  for (const auto& snapshot : list) snapshot->Delete();
}

std::intptr_t Word(const void* record) { return reinterpret_cast<std::intptr_t>(record); }

}  // namespace

// The data lives in this call's frame, so its address is valid only until Fire returns.
void FireTrackEvent(int eventId, int code, std::intptr_t object) {
  TrackEventData_S data{code, object};
  CEventHub::GetInstance().Fire(-1, eventId, &data);
}

void RecomputeTrackSummary(qzvLine_C* line) {
  // Null and deleted lines are accepted, so callers can pass on what GetLine gave them.
  if (!line || line->IsDeleted()) return;
  CSportTrack* track = CSportTrack::FromLine(line);
  if (!track) return;
  // The summary walks the point table: it must name the points the line has now.
  track->RebuildPointTable();
  track->UpdateSummary();
}

// ---- waypoint snapshots ----

WayPointSnapshot_S::WayPointSnapshot_S(qzvProjDoc_C* document, qzvWayPoint_C* wp) : doc(document) {
  // Leaving here keeps wayPointId at -1, which is what IsOfNothing tests.
  if (!wp || wp->IsDeleted()) return;
  position = wp->GetGeoPos();
  // Only a placeholder: the first undo overwrites it with the place the point was moved to.
  otherPosition = position;
  zoomLevel = wp->GetZoomLevel();
  hasGPSLog = wp->GetGPSTime(gpsTimeHigh, gpsTimeLow, gpsSpeed);
  wayPointId = wp->GetID();
  TrackUndoIds::Enter(TrackUndoKind_E::kWayPoint, doc, wayPointId, wp);
  // The line's id is kept because CreateAgain has no other way to the line once the waypoint is
  // gone.
  if (qzvLine_C* line = wp->GetLine()) {
    lineId = line->GetID();
    TrackUndoIds::Enter(TrackUndoKind_E::kLine, doc, lineId, line);
  }
}

qzvWayPoint_C* WayPointSnapshot_S::Find() const {
  if (IsOfNothing()) return nullptr;
  return static_cast<qzvWayPoint_C*>(TrackUndoIds::Find(TrackUndoKind_E::kWayPoint, doc, wayPointId));
}

// The two positions trade roles. Recorded at A and moved to B, the undo reads B into otherPosition
// and goes to A; the redo reads A into position and goes to B. The current place must be read
// before MoveTo, or the way back is lost.
void WayPointSnapshot_S::BackToOldPosition() {
  qzvWayPoint_C* current = Find();
  if (!current) return;
  otherPosition = current->GetGeoPos();
  utGeoPoint_S target = position;
  current->MoveTo(target);
  // A move shows the point at every level; going back gives it its own level again.
  current->SetZoomLevel(zoomLevel);
}

// Mirror of BackToOldPosition, but without setting a zoom level: the replayed move leaves the
// point at the level a move gives it.
void WayPointSnapshot_S::BackToNewPosition() {
  qzvWayPoint_C* current = Find();
  if (!current) return;
  position = current->GetGeoPos();
  utGeoPoint_S target = otherPosition;
  current->MoveTo(target);
}

// The GPS log and the anchor each choose between two store calls, so there are four ways to create
// the point. A point without a log goes through the plain calls, so that no zero time or speed is
// passed as if it were recorded.
qzvWayPoint_C* WayPointSnapshot_S::CreateAgain(qzvWayPoint_C* after) {
  if (IsOfNothing()) return nullptr;
  qzvLine_C* line = FindLine(doc, lineId);
  if (!line) return nullptr;
  const utPoint_S noPixel;
  qzvWayPoint_C* wp = nullptr;
  if (hasGPSLog) {
    wp = after ? qzvInsertWayPointWithLog(doc, line, noPixel, position, nullptr, gpsTimeHigh, gpsTimeLow, gpsSpeed,
                                          after, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
               : qzvPrependWayPointWithLog(doc, line, noPixel, position, nullptr, gpsTimeHigh, gpsTimeLow, gpsSpeed,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  } else {
    wp = after ? qzvInsertWayPoint(doc, line, noPixel, position, nullptr, after, 0, 0, 0, 0, 0, 0, 0, 0)
               : qzvPrependWayPoint(doc, line, noPixel, position, nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  if (!wp) return nullptr;
  wp->SetZoomLevel(zoomLevel);
  // The new record has an id of its own. Entering it under the recorded one lets Delete, Find and
  // older actions that name this waypoint reach it.
  TrackUndoIds::Enter(TrackUndoKind_E::kWayPoint, doc, wayPointId, wp);
  return wp;
}

// Deletes the record that stands for the id now, which may be one made by CreateAgain. The
// snapshot keeps its data, so the pair can be repeated.
void WayPointSnapshot_S::Delete() {
  if (qzvWayPoint_C* current = Find()) current->Delete();
}

// ---- placemark snapshots ----

PlaceMarkSnapshot_S::PlaceMarkSnapshot_S(qzvProjDoc_C* document, qzvPOI_C* poi) : doc(document) {
  if (!poi || poi->IsDeleted()) return;
  placeMarkId = poi->GetID();
  position = poi->GetGeoPos();
  otherPosition = position;
  if (poi->GetName()) name = poi->GetName();
  typeId = poi->GetTypeID();
  // A placemark may have no usable style or no icon name; hasIconName keeps that apart from an
  // empty name when the style is created again.
  if (qzvVStyle_C* style = poi->GetVStyle(); style && !style->IsDeleted() && style->GetVSIconName()) {
    iconName = style->GetVSIconName();
    hasIconName = true;
  }
  TrackUndoIds::Enter(TrackUndoKind_E::kPlaceMark, doc, placeMarkId, poi);
}

qzvPOI_C* PlaceMarkSnapshot_S::Find() const {
  if (placeMarkId == -1) return nullptr;
  return static_cast<qzvPOI_C*>(TrackUndoIds::Find(TrackUndoKind_E::kPlaceMark, doc, placeMarkId));
}

// Same trade of positions as for waypoints: the current place is read first, since the redo goes
// back to it.
void PlaceMarkSnapshot_S::BackToOldPosition() {
  qzvPOI_C* current = Find();
  if (!current) return;
  otherPosition = current->GetGeoPos();
  current->SetGeoPos(position, true);
}

void PlaceMarkSnapshot_S::BackToNewPosition() {
  qzvPOI_C* current = Find();
  if (!current) return;
  position = current->GetGeoPos();
  current->SetGeoPos(otherPosition, true);
}

qzvPOI_C* PlaceMarkSnapshot_S::CreateAgain() {
  if (placeMarkId == -1 || !doc) return nullptr;
  // A placemark isn't created without its type, so a type deleted in the meantime makes the undo
  // give null. A track is handled differently, see RemoveTrackUndo_C::Undo.
  qzvObj_C* type = doc->FindObject(kqzvTypeD, typeId);
  if (!type || type->IsDeleted()) return nullptr;
  qzvPOI_C* poi =
      qzvCreatePOI(doc, name.c_str(), static_cast<qzvType_C*>(type), utPoint_S(), position, nullptr, false);
  if (!poi) return nullptr;
  if (qzvVStyle_C* style = qzvCreateObjectVStyle(doc, poi))
    style->SetIconName(hasIconName ? iconName.c_str() : nullptr);
  TrackUndoIds::Enter(TrackUndoKind_E::kPlaceMark, doc, placeMarkId, poi);
  return poi;
}

void PlaceMarkSnapshot_S::Delete() {
  if (qzvPOI_C* current = Find()) current->Delete();
}

// ---- moving a waypoint ----

MoveWayPointUndo_C::MoveWayPointUndo_C(qzvProjDoc_C* doc, qzvWayPoint_C* moved)
    : fUse(doc), fMoved(doc, moved), fPrevShown(doc, nullptr) {}

// Without this call, or with null, fPrevShown stays a snapshot of nothing, which Undo reads as the
// line's start. The document comes from fMoved, as this class keeps no readable pointer of its
// own.
void MoveWayPointUndo_C::SetPrevShown(qzvWayPoint_C* wp) { fPrevShown = WayPointSnapshot_S(fMoved.doc, wp); }

// Must be called while the waypoint still exists: a deleted one gives a snapshot of nothing, and
// CreateChain stops there. Calls must follow line order.
void MoveWayPointUndo_C::KeepBefore(qzvWayPoint_C* wp) {
  fFirst.push_back(std::make_unique<WayPointSnapshot_S>(fMoved.doc, wp));
}

void MoveWayPointUndo_C::KeepAfter(qzvWayPoint_C* wp) {
  fSecond.push_back(std::make_unique<WayPointSnapshot_S>(fMoved.doc, wp));
}

// Puts the point back, then the hidden neighbours around it. If P h1 h2 M h3 became P M when M was
// moved, h1 goes after P, h2 after h1 and h3 after M. The second list hangs on the moved point
// itself, so it's restored even when the first can't be.
void MoveWayPointUndo_C::Undo() {
  fMoved.BackToOldPosition();
  qzvWayPoint_C* wp = fMoved.Find();
  if (!wp) return;
  // A previous shown point that is gone leaves no place for the first list.
  qzvWayPoint_C* prev = fPrevShown.Find();
  if (prev || fPrevShown.IsOfNothing()) CreateChain(fFirst, prev);
  CreateChain(fSecond, wp);
  qzvLine_C* line = wp->GetLine();
  RecomputeTrackSummary(line);
  FireTrackEvent(kTrackEventEdited, 6, Word(line));
}

// Deletes the neighbours that Undo created, found through their recorded ids; nothing is deleted
// when the moved point is gone.
void MoveWayPointUndo_C::Redo() {
  fMoved.BackToNewPosition();
  qzvWayPoint_C* wp = fMoved.Find();
  if (!wp) return;
  DeleteAll(fFirst);
  DeleteAll(fSecond);
  qzvLine_C* line = wp->GetLine();
  RecomputeTrackSummary(line);
  FireTrackEvent(kTrackEventEdited, 6, Word(line));
}

// ---- removing a waypoint ----

RemoveWayPointUndo_C::RemoveWayPointUndo_C(qzvProjDoc_C* doc, qzvWayPoint_C* removed)
    : fDoc(doc), fUse(doc), fRemoved(doc, removed), fPrevShown(doc, nullptr) {}

void RemoveWayPointUndo_C::SetPrevShown(qzvWayPoint_C* wp) { fPrevShown = WayPointSnapshot_S(fDoc, wp); }

void RemoveWayPointUndo_C::KeepBefore(qzvWayPoint_C* wp) {
  fFirst.push_back(std::make_unique<WayPointSnapshot_S>(fDoc, wp));
}

void RemoveWayPointUndo_C::KeepAfter(qzvWayPoint_C* wp) {
  fSecond.push_back(std::make_unique<WayPointSnapshot_S>(fDoc, wp));
}

// Rebuilds the stretch in line order: first list, removed point, second list. The start is either
// the previous shown point or the line's start; if that point is gone, line stays null and nothing
// is created.
void RemoveWayPointUndo_C::Undo() {
  qzvWayPoint_C* after = nullptr;  // null: the line's start
  qzvLine_C* line = nullptr;
  if (fPrevShown.IsOfNothing()) {
    // The removed point was the first shown one of its line: it goes back to the line's start.
    line = FindLine(fDoc, fRemoved.lineId);
  } else {
    after = fPrevShown.Find();
    line = after ? after->GetLine() : nullptr;
  }
  if (!line) return;
  // CreateChain can't be used for the first list: with an empty list and a null anchor it returns
  // null although nothing failed. Here `placed` stays true in that case, and the removed point is
  // created at the line's start.
  bool placed = true;
  for (const auto& snapshot : fFirst) {
    after = snapshot->CreateAgain(after);
    if (!after) {
      placed = false;
      break;
    }
  }
  if (placed) after = fRemoved.CreateAgain(after);
  if (placed && after) CreateChain(fSecond, after);
  // Runs even when a creation failed, because some points may already be back in the line.
  line->BuildZoomLevels(0);
  RecomputeTrackSummary(line);
  FireTrackEvent(kTrackEventEdited, 0, Word(line));
}

// The line is fetched first: after the deletion the waypoint can no longer lead to it, yet the
// summary and the event need it.
void RemoveWayPointUndo_C::Redo() {
  qzvWayPoint_C* wp = fRemoved.Find();
  qzvLine_C* line = wp ? wp->GetLine() : nullptr;
  if (!line) return;
  DeleteAll(fFirst);
  DeleteAll(fSecond);
  fRemoved.Delete();
  RecomputeTrackSummary(line);
  FireTrackEvent(kTrackEventEdited, 5, Word(line));
}

// ---- placemarks ----

MovePlaceMarkUndo_C::MovePlaceMarkUndo_C(qzvProjDoc_C* doc, qzvPOI_C* poi) : fUse(doc), fPlaceMark(doc, poi) {}

void MovePlaceMarkUndo_C::Undo() {
  fPlaceMark.BackToOldPosition();
  FireTrackEvent(kTrackEventEdited, 0, 0);
}

void MovePlaceMarkUndo_C::Redo() {
  fPlaceMark.BackToNewPosition();
  FireTrackEvent(kTrackEventEdited, 0, 0);
}

RemovePlaceMarkUndo_C::RemovePlaceMarkUndo_C(qzvProjDoc_C* doc, qzvPOI_C* poi) : fUse(doc), fPlaceMark(doc, poi) {}

void RemovePlaceMarkUndo_C::Undo() {
  qzvPOI_C* poi = fPlaceMark.CreateAgain();
  // The event carries the new record's address, or 0 when it couldn't be created.
  FireTrackEvent(kTrackEventEdited, 3, Word(poi));
}

void RemovePlaceMarkUndo_C::Redo() {
  qzvPOI_C* poi = fPlaceMark.Find();
  if (!poi) return;
  // Read before Delete, since the event names the removed placemark by its id and not by an
  // address.
  const std::int32_t id = poi->GetID();
  poi->Delete();
  FireTrackEvent(kTrackEventEdited, 4, id);
}

// ---- removing a track ----

RemoveTrackUndo_C::RemoveTrackUndo_C(qzvProjDoc_C* doc, qzvLine_C* line)
    : fDoc(doc), fUse(doc), fLineId(line ? line->GetID() : -1) {
  if (!line || line->IsDeleted()) return;
  if (line->GetName()) fName = line->GetName();
  fTypeId = line->GetTypeID();
  fHasTimeRange = line->GetTimeRange(fStartTime, fEndTime);
  if (qzvVStyle_C* style = line->GetVStyle(); style && !style->IsDeleted()) {
    fHasStyle = true;
    style->GetFColor(fRed, fGreen, fBlue, fAlpha);
    fWidth = style->GetVSWidth();
    fPattern = style->GetVSPattern();
  }
  TrackUndoIds::Enter(TrackUndoKind_E::kLine, doc, fLineId, line);
  // Filled from the first waypoint on, so the list has the order CreateChain relies on.
  for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1))
    fWayPoints.push_back(std::make_unique<WayPointSnapshot_S>(doc, wp));
}

void RemoveTrackUndo_C::Undo() {
  if (fLineId == -1 || !fDoc) return;
  qzvObj_C* type = fDoc->FindObject(kqzvTypeD, fTypeId);
  // A deleted type is replaced by null and the track is still created, unlike a placemark.
  if (type && type->IsDeleted()) type = nullptr;
  qzvLine_C* line =
      qzvCreateLine(fDoc, fName.c_str(), static_cast<qzvType_C*>(type), fDoc->GetGlobalMap(), nullptr);
  if (!line) return;
  // Must come before CreateChain: each waypoint snapshot looks its line up by the recorded id and
  // would otherwise find none.
  TrackUndoIds::Enter(TrackUndoKind_E::kLine, fDoc, fLineId, line);
  if (fHasTimeRange) line->SetTimeRange(fStartTime, fEndTime);
  if (fHasStyle) {
    if (qzvVStyle_C* style = qzvCreateObjectVStyle(fDoc, line)) {
      style->SetFColor(fRed, fGreen, fBlue, fAlpha);
      style->SetVSWidth(fWidth);
      style->SetVSPattern(fPattern);
    }
  }
  // A null anchor makes the first snapshot the start of the new, still empty line; the others
  // follow it.
  CreateChain(fWayPoints, nullptr);
  FireTrackEvent(kTrackEventEdited, 1, Word(line));
}

void RemoveTrackUndo_C::Redo() {
  qzvLine_C* line = FindLine(fDoc, fLineId);
  if (!line) return;
  // Taken before the deletion, because the event names the removed line by id.
  const std::int32_t id = line->GetID();
  line->Delete(0);
  FireTrackEvent(kTrackEventEdited, 2, id);
}

// ---- splitting a track ----

SplitTrackUndo_C::SplitTrackUndo_C(qzvProjDoc_C* doc, qzvLine_C* first, qzvLine_C* second, qzvWayPoint_C* splitAt)
    : fDoc(doc),
      fUse(doc),
      fFirstId(first ? first->GetID() : -1),
      fSecondId(second ? second->GetID() : -1),
      fSplitAt(doc, splitAt) {
  // Built after the split, when both halves exist. A missing half has id -1 and isn't entered, so
  // Undo finds no line for it and does nothing.
  TrackUndoIds::Enter(TrackUndoKind_E::kLine, doc, fFirstId, first);
  TrackUndoIds::Enter(TrackUndoKind_E::kLine, doc, fSecondId, second);
}

void SplitTrackUndo_C::Undo() {
  qzvLine_C* first = FindLine(fDoc, fFirstId);
  qzvLine_C* second = FindLine(fDoc, fSecondId);
  if (!first || !second || first == second) return;
  utList_C<qzvObj_C*> lines;
  // The first half goes in ahead of the second, so the merge gets them in track order.
  lines.AddTail(first);
  lines.AddTail(second);
  qzvLine_C* merged = qzvMergeLines(lines);
  if (!merged) return;
  // Whichever record the merge returns now stands for the first half; if it already did, Enter
  // changes nothing.
  TrackUndoIds::Enter(TrackUndoKind_E::kLine, fDoc, fFirstId, merged);
  FireTrackEvent(kTrackEventEdited, 0, Word(merged));
}

void SplitTrackUndo_C::Redo() {
  qzvWayPoint_C* wp = fSplitAt.Find();
  if (!wp) return;
  qzvLine_C* created = nullptr;
  // The line made by this split takes over the recorded id of the second half, so the next Undo
  // finds both halves again.
  if (qzvSplitLineAtWayPoint(wp, &created) && created)
    TrackUndoIds::Enter(TrackUndoKind_E::kLine, fDoc, fSecondId, created);
  FireTrackEvent(kTrackEventEdited, 0, Word(wp->GetLine()));
}
