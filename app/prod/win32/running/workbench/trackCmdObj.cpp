/*
 * Edits the tracks of the open project: it splits, merges, moves and removes, and keeps undo
 * history, track summaries and listeners in step with the change. Dispatchers resolve JSON types
 * and ids to live records and pass them to the typed methods, which record the call, change the
 * records and fire events. Moving or removing a waypoint also deletes the hidden points between it
 * and its neighbours shown at the map's current level, so the result depends on the zoom. In these
 * edits, points are handed to the undo action before they are deleted, and summaries are computed
 * once the points are gone. The answers are static records that the next call of the same function
 * overwrites.
 */
#include "app/prod/win32/running/workbench/trackCmdObj.h"

#include <cmath>
#include <iterator>

#include "app/prod/win32/running/shell/PDlg.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/workbench/TrackUndo.h"
#include "base/EventHub.h"
#include "base/UndoObj.h"
#include "base/WaitCursor.h"
#include "base/cmdMgr.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utMapView.h"
#include "base/utStr.h"

namespace {

// Raised by every removal that records an undo action, during one removeObject.
int g_removalCount = 0;

// The inverse of TypeOfText; the two must know the same texts, or a recorded call could not be
// read back. Callers have to handle null, the answer for any other type.
const char16_t* TypeText(const qzvObj_C* object) {
  switch (qzvProjDoc_C::GetObjectType(object)) {
    case kqzvPOI: return u"placemark";
    case kqzvWP: return u"waypoint";
    case kqzvLine: return u"track";
    default: return nullptr;
  }
}

// The object type of a JSON type text; 0 for any other text.
int TypeOfText(const utJsonValue_C* text) {
  const utStr_C* s = text ? text->GetString() : nullptr;
  const std::u16string type = s ? std::u16string(s->GetBuffer()) : std::u16string();
  if (type == u"placemark") return kqzvPOI;
  if (type == u"waypoint") return kqzvWP;
  if (type == u"track") return kqzvLine;
  return 0;
}

// The member of an object argument, without adding it when absent; null when there is none.
const utJsonValue_C* ArgMember(const utJsonValue_C* args, const char16_t* key) {
  const utJsonObject_T* members = args ? args->GetObject() : nullptr;
  if (members == nullptr) return nullptr;
  const auto it = members->find(key);
  return it == members->end() ? nullptr : it->second;
}

// An absent member reads as 0, an id that FindLive turns down, so a call without an id ends like
// one with an unknown id.
std::int64_t Integer(const utJsonValue_C* args, const char16_t* key) {
  const utJsonValue_C* value = ArgMember(args, key);
  return value ? value->GetInt64(0) : 0;
}

// An absent member reads as 0.0: a "coord" without "alt" gives altitude 0.
double Number(const utJsonValue_C* args, const char16_t* key) {
  const utJsonValue_C* value = ArgMember(args, key);
  return value ? value->GetDouble(0.0) : 0.0;
}

// A live record of that type and id in the workspace's open project, or null.
qzvObj_C* FindLive(qzvProjDoc_C* doc, int type, std::int64_t id) {
  // The range is tested on the 64-bit value, before the cast. Otherwise an id such as 4294967297
  // would shrink to 1 and find a different record.
  if (!doc || id <= 0 || id > INT32_MAX) return nullptr;
  qzvObj_C* object = doc->FindObject(type, static_cast<int>(id));
  // Finding a record is not enough, since it may be marked deleted. The type test is what allows
  // the callers to static_cast the result.
  return object && !object->IsDeleted() && qzvProjDoc_C::IsObjectType(object, type) ? object : nullptr;
}

qzvProjDoc_C* ActiveDocument() { return qzvWorkspace_C::GetInstance().GetActiveDocument(); }

// Puts a record's address into the number an event carries. The removal events of RemovePlaceMark
// and RemoveTrack send an id instead, because their record is deleted by then.
std::intptr_t RecordWord(const void* record) { return reinterpret_cast<std::intptr_t>(record); }

// Listeners get the address of a local pointer, not the track itself. It is good only until this
// function returns, so a listener must not keep it.
void FireTrack(CSportTrack* track) {
  CSportTrack* data = track;
  CEventHub::GetInstance().Fire(-1, kTrackEventTrack, &data);
}

// A number the journal gives back exactly on replay.
utJsonValue_C* ExactNumber(double value) {
  // The value is allocated with new and has no owner yet; the caller must pass it to
  // AddMemberOwned.
  auto* number = new utJsonValue_C(value);
  number->fExactNumber = true;
  return number;
}

// Latitude and longitude that a map can place; the altitude any finite number.
bool IsPlaceable(const utGeoPoint_S& geo) {
  // The limits themselves are allowed: latitude 90 and longitude -180 pass, latitude 90.5 does
  // not. Altitude has no limit beyond being finite.
  return std::isfinite(geo.longitude) && std::isfinite(geo.latitude) && std::isfinite(geo.altitude) &&
         std::fabs(geo.latitude) <= 90.0 && std::fabs(geo.longitude) <= 180.0;
}

// The pixel belongs to the shared map view as it stands at the time of the call.
utPoint_S PixelOf(const utGeoPoint_S& geo) {
  int x = 0, y = 0;
  utMapView_C::GetShared().GeoToPixel(geo.longitude, geo.latitude, x, y);
  return utPoint_S(x, y);
}

// The level decides which waypoints count as shown when it is given to GetPrev, GetNext or
// GetWayPoints; the walks over every point use -1 instead.
int ShownLevel() { return utMapView_C::GetShared().GetLevel(); }

// The data must be the CPDlgThread that mergeTrack passes along with this function. It has no
// answer, so it cannot ask for a stop.
void MergeProgress(int percent, void* data) { static_cast<CPDlgThread*>(data)->SetPos(percent); }

// ---- the command table ----

cmdResult_S* DispatchSplitTrack(const utJsonValue_C* args) {
  qzvProjDoc_C* doc = ActiveDocument();
  // With no project, no such id or a deleted waypoint this is null, and splitTrack ends with
  // status 0 before recording anything.
  auto* wp = static_cast<qzvWayPoint_C*>(FindLive(doc, kqzvWP, Integer(args, u"wayPointId")));
  return trackCmdObj_C::GetInstance()->splitTrack(wp, doc);
}

cmdResult_S* DispatchMergeTrack(const utJsonValue_C*) {
  const utList_C<CSportTrack*> none;
  return trackCmdObj_C::GetInstance()->mergeTrack(u"", none);
}

cmdResult_S* DispatchMoveObject(const utJsonValue_C* args) {
  static cmdResult_S result;
  result.Reset();
  const int type = TypeOfText(ArgMember(args, u"objectType"));
  // An unknown type text ends here with status 0, and nothing is recorded.
  if (type == 0) return &result;
  qzvProjDoc_C* doc = ActiveDocument();
  qzvObj_C* object = FindLive(doc, type, Integer(args, u"objectId"));
  const utJsonValue_C* coord = ArgMember(args, u"coord");
  // The constructor takes longitude before latitude, the reverse of the order in which moveObject
  // records them. The members are read by name, so their order in the JSON does not matter.
  const utGeoPoint_S geo(Number(coord, u"lng"), Number(coord, u"lat"), Number(coord, u"alt"));
  return trackCmdObj_C::GetInstance()->moveObject(object, geo, doc);
}

cmdResult_S* DispatchRemoveObject(const utJsonValue_C* args) {
  static cmdResult_S result;
  result.Reset();
  qzvProjDoc_C* doc = ActiveDocument();
  utList_C<qzvObj_C*> objects;
  const utJsonValue_C* array = ArgMember(args, u"objectAry");
  if (const utJsonArray_T* elements = array ? array->GetArray() : nullptr) {
    for (const utJsonValue_C* element : *elements) {
      const int type = TypeOfText(ArgMember(element, u"objectType"));
      // All elements are looked up before any is removed, so one unknown type text calls off the
      // whole request. An id without a live record is merely passed over.
      if (type == 0) return &result;  // nothing removed at all
      // Adding at the head turns the order round: elements 7, 8, 9 are removed as 9, 8, 7.
      if (qzvObj_C* object = FindLive(doc, type, Integer(element, u"objectId"))) objects.AddHead(object);
    }
  }
  return trackCmdObj_C::GetInstance()->removeObject(objects, doc);
}

// "undo" and "redo" lead straight to the functions of the undo store, which have the dispatchers'
// signature.
const cmdTableEntry_S kTrackCommands[] = {
    {u"splitTrack", &DispatchSplitTrack},   {u"mergeTrack", &DispatchMergeTrack},
    {u"moveObject", &DispatchMoveObject},   {u"removeObject", &DispatchRemoveObject},
    {u"undo", &UndoLastAction},             {u"redo", &RedoLastAction},
};

}  // namespace

trackCmdObj_C* trackCmdObj_C::GetInstance() {
  static trackCmdObj_C object;
  return &object;
}

void trackCmdObj_C::RegisterCommands() { RegisterTable(static_cast<int>(std::size(kTrackCommands)), kTrackCommands); }

cmdResult_S* trackCmdObj_C::splitTrack(qzvWayPoint_C* wp, qzvProjDoc_C* /*doc*/) {
  static cmdResult_S result;
  result.Reset();
  if (!wp) return &result;
  utJsonValue_C args(kJsonObject);
  args.AddMember(u"wayPointId", utJsonValue_C(static_cast<int>(wp->GetID())));
  BeginCommand(result, u"splitTrack", &args);

  qzvLine_C* line = wp->GetLine();
  // A waypoint without a line, or a line without a sport track, leaves cut null and the command
  // answers status 2.
  CSportTrack* track = line ? CSportTrack::FromLine(line) : nullptr;
  CSportTrack* cut = nullptr;
  if (track) {
    cut = track->SplitAt(wp);
    // The cut is not recorded as an undo step, and older steps describe the track as it was before
    // it. Both stacks are emptied so that none of them is applied to the divided track.
    ClearRedoStack();
    ClearUndoHistory();
    FireTrackEvent(kTrackEventChanged, 0, RecordWord(track->GetLine()));
    FireTrack(track);
  }
  result.SetReturn(cut ? 1 : 2, cut != nullptr);
  return EndCommand(result);
}

cmdResult_S* trackCmdObj_C::mergeTrack(const std::u16string& name, const utList_C<CSportTrack*>& tracks) {
  static cmdResult_S result;
  const utJsonValue_C none(kJsonObject);
  BeginCommand(result, u"mergeTrack", &none);

  CPDlgThread dialog;
  const std::u16string caption = LoadUiString(150) + u"...";
  dialog.SetCaption(caption.c_str());
  dialog.SetLineText(1, caption.c_str());
  // MergeProgress cannot stop the merge, so the dialog offers no cancel button.
  dialog.HideCancel();
  dialog.SetRangeAndPos(0, 100);
  dialog.Open();
  // An empty list never reaches MergeTracks; it counts as a failed merge and gives status 2.
  CSportTrack* merged = tracks.GetCount() > 0 ? CSportTrack::MergeTracks(tracks, name, &MergeProgress, &dialog)
                                              : nullptr;
  if (merged) {
    FireTrackEvent(kTrackEventChanged, 0, RecordWord(merged->GetLine()));
    FireTrack(merged);
    ClearUndoHistory();
  }
  result.SetReturn(merged ? 1 : 2, merged != nullptr);
  EndCommand(result);
  dialog.Close();
  return &result;
}

cmdResult_S* trackCmdObj_C::moveObject(qzvObj_C* object, const utGeoPoint_S& geo, qzvProjDoc_C* doc) {
  static cmdResult_S result;
  result.Reset();
  if (!object) return &result;
  if (!IsPlaceable(geo)) {
    // Such a point has no place on the map, and no exact form in the journal.
    result.SetReturn(2, false);
    return EndCommand(result);
  }
  utJsonValue_C args(kJsonObject);
  if (const char16_t* type = TypeText(object)) args.AddMember(u"objectType", utJsonValue_C(type));
  args.AddMember(u"objectId", utJsonValue_C(static_cast<int>(object->GetID())));
  // coord is handed over by AddMemberOwned below, as are its three numbers, so nothing is deleted
  // here.
  auto* coord = new utJsonValue_C(kJsonObject);
  coord->AddMemberOwned(u"lat", ExactNumber(geo.latitude));
  coord->AddMemberOwned(u"lng", ExactNumber(geo.longitude));
  coord->AddMemberOwned(u"alt", ExactNumber(geo.altitude));
  args.AddMemberOwned(u"coord", coord);
  BeginCommand(result, u"moveObject", &args);

  const int type = qzvProjDoc_C::GetObjectType(object);
  if (type != kqzvPOI && type != kqzvWP) return &result;
  const utPoint_S pixel = PixelOf(geo);
  if (type == kqzvPOI) {
    auto* poi = static_cast<qzvPOI_C*>(object);
    poi->SetPos(pixel, false);
    poi->SetGeoPos(geo, true);
    FireTrackEvent(kTrackEventEdited, 0, RecordWord(poi));
  } else {
    MoveWayPoint(static_cast<qzvWayPoint_C*>(object), geo, pixel, doc);
  }
  result.SetReturn(1, true);
  return EndCommand(result);
}

// Moves a waypoint and takes out the hidden points beside it. With shown points P and N and hidden
// a, b, c in the order P a b W c N, moving W deletes a, b and c and leaves P W N.
void trackCmdObj_C::MoveWayPoint(qzvWayPoint_C* wp, utGeoPoint_S geo, const utPoint_S& pixel, qzvProjDoc_C* doc) {
  // The action is made while the waypoint still has its old position; it has to stay ahead of
  // SetPos and MoveTo.
  auto* action = new MoveWayPointUndo_C(doc, wp);
  wp->SetPos(pixel, false);
  wp->MoveTo(geo);
  qzvLine_C* line = wp->GetLine();
  if (line) {
    const int level = ShownLevel();
    // Null when no shown point comes before the moved one; the walk then starts at the line's
    // first waypoint.
    qzvWayPoint_C* prev = wp->GetPrev(level);
    action->SetPrevShown(prev);
    // Every hidden point between the shown neighbours and the moved one goes: the line runs
    // straight from them to the new position.
    for (qzvWayPoint_C* hidden = prev ? prev->GetNext(-1) : line->GetFirstWayPoint(); hidden && hidden != wp;) {
      // The following point is read before Delete, so that the walk does not depend on the links
      // of a deleted point.
      qzvWayPoint_C* following = hidden->GetNext(-1);
      action->KeepBefore(hidden);
      hidden->Delete();
      hidden = following;
    }
    // Null when no shown point follows; the loop then runs to the end of the line and deletes
    // every hidden point there.
    qzvWayPoint_C* next = wp->GetNext(level);
    for (qzvWayPoint_C* hidden = wp->GetNext(-1); hidden && hidden != next;) {
      qzvWayPoint_C* following = hidden->GetNext(-1);
      action->KeepAfter(hidden);
      hidden->Delete();
      hidden = following;
    }
  }
  // Pushed only now, when the action holds all the points that went.
  PushUndoAction(action);
  if (qzvVP_C* vp = wp->GetVP()) {
    if (qzvPOI_C* poi = vp->GetPOI()) {
      poi->SetPos(pixel, false);
      // The position is read back from the waypoint after MoveTo rather than taken from geo, so
      // the linked placemark stands exactly where the waypoint does.
      poi->SetGeoPos(wp->GetGeoPos(), true);
    }
  }
  if (line) {
    // The summary has to wait until the hidden points are gone, or it would still count them.
    RecomputeTrackSummary(line);
    FireTrackEvent(kTrackEventEdited, 6, RecordWord(line));
  }
}

cmdResult_S* trackCmdObj_C::removeObject(utList_C<qzvObj_C*>& objects, qzvProjDoc_C* doc) {
  static cmdResult_S result;
  result.Reset();
  if (objects.GetCount() == 0) return &result;
  CWaitCursor wait;

  utJsonValue_C args(kJsonObject);
  auto* array = new utJsonValue_C(kJsonArray);
  // The ids are written down before anything is removed, so the record names the whole request,
  // including objects that are passed over later.
  for (utListNode_S* pos = objects.GetHeadPosition(); pos;) {
    const qzvObj_C* object = objects.GetNext(pos);
    auto* element = new utJsonValue_C(kJsonObject);
    if (const char16_t* type = TypeText(object)) {
      element->AddMember(u"objectType", utJsonValue_C(type));
      element->AddMember(u"objectId", utJsonValue_C(static_cast<int>(object->GetID())));
    }
    array->AppendOwned(element);
  }
  args.AddMemberOwned(u"objectAry", array);
  BeginCommand(result, u"removeObject", &args);

  // Starts from zero for each call, because the count at the end tells how many undo steps belong
  // together.
  g_removalCount = 0;
  // Lines that lost waypoints but still exist, each listed once. Three points removed from one
  // line cost one summary and one event, after the loop.
  utList_C<qzvLine_C*> changed;
  qzvLine_C* lastLine = nullptr;
  for (utListNode_S* pos = objects.GetHeadPosition(); pos;) {
    qzvObj_C* object = objects.GetNext(pos);
    // A repeated object, or one that an earlier removal took with it, is gone already.
    if (!object || object->IsDeleted()) continue;
    switch (qzvProjDoc_C::GetObjectType(object)) {
      case kqzvPOI:
        // The sport model knows its lap points by id alone: a placemark of another project with
        // the same id is not one of them.
        if (CSportLapPoint* lap = CSportLapPoint::FromObject(object); lap && lap->GetRecord() == object) {
          // This path leaves g_removalCount alone, so a lap point is not counted among the steps
          // joined at the end.
          CSportProjMgr::GetInstance()->RemoveLapPoint(lap);
          FireTrackEvent(kTrackEventChanged, 4, RecordWord(object));
        } else {
          RemovePlaceMark(static_cast<qzvPOI_C*>(object), doc);
        }
        break;
      case kqzvWP: {
        auto* wp = static_cast<qzvWayPoint_C*>(object);
        lastLine = wp->GetLine();
        // RemoveWayPoint uses the line without a check, so a waypoint that belongs to none is left
        // out here.
        if (lastLine) RemoveWayPoint(wp, doc, changed);
        break;
      }
      case kqzvLine: RemoveTrack(static_cast<qzvLine_C*>(object), doc); break;
      default: break;
    }
  }
  // The line may have gone in the meantime: a later element can delete it, and RemoveWayPoint
  // takes it off the list when too few points remain.
  if (lastLine && !lastLine->IsDeleted() && changed.Contains(lastLine)) {
    lastLine->BuildZoomLevels(0);
    if (CSportTrack* track = CSportTrack::FromLine(lastLine)) track->RebuildPointTable();
  }
  for (utListNode_S* pos = changed.GetHeadPosition(); pos;) {
    qzvLine_C* line = changed.GetNext(pos);
    if (line->IsDeleted()) continue;  // a later element removed the whole track
    RecomputeTrackSummary(line);
    FireTrackEvent(kTrackEventEdited, 5, RecordWord(line));
  }
  // The caller's list is emptied so that it holds no pointers to removed objects.
  objects.RemoveAll();
  // Joins the steps of one request: three removals push three actions and then this one with the
  // count 3, which must come last to lie on top of them. A single removal needs no joining.
  if (g_removalCount > 1) PushUndoAction(new MultiUndoObj_C(g_removalCount));
  result.SetReturn(1, true);
  return EndCommand(result);
}

void trackCmdObj_C::RemovePlaceMark(qzvPOI_C* poi, qzvProjDoc_C* doc) {
  PushUndoAction(new RemovePlaceMarkUndo_C(doc, poi));
  ++g_removalCount;
  // The id is read before Delete, because the event below names the placemark by id.
  const std::int32_t id = poi->GetID();
  poi->Delete();
  FireTrackEvent(kTrackEventEdited, 4, id);
}

void trackCmdObj_C::RemoveTrack(qzvLine_C* line, qzvProjDoc_C* doc) {
  // The action is made from the line before Delete, while its contents are still in place.
  PushUndoAction(new RemoveTrackUndo_C(doc, line));
  ++g_removalCount;
  const std::int32_t id = line->GetID();
  line->Delete(0);
  FireTrackEvent(kTrackEventEdited, 2, id);
}

// Removes a waypoint with the hidden points on both sides, up to the shown neighbours, and either
// lists its line as changed or removes the whole line. The caller must have made sure that the
// waypoint has a line.
void trackCmdObj_C::RemoveWayPoint(qzvWayPoint_C* wp, qzvProjDoc_C* doc, utList_C<qzvLine_C*>& changed) {
  qzvLine_C* line = wp->GetLine();
  auto* action = new RemoveWayPointUndo_C(doc, wp);
  const int level = ShownLevel();
  qzvWayPoint_C* prev = wp->GetPrev(level);
  // Both neighbours are found before the first deletion, while the order of the points is still
  // complete.
  qzvWayPoint_C* next = wp->GetNext(level);
  action->SetPrevShown(prev);
  for (qzvWayPoint_C* hidden = prev ? prev->GetNext(-1) : line->GetFirstWayPoint(); hidden && hidden != wp;) {
    qzvWayPoint_C* following = hidden->GetNext(-1);
    // Kept in the action before it is deleted, so that undo can bring it back.
    action->KeepBefore(hidden);
    hidden->Delete();
    hidden = following;
  }
  for (qzvWayPoint_C* hidden = wp->GetNext(-1); hidden && hidden != next;) {
    qzvWayPoint_C* following = hidden->GetNext(-1);
    action->KeepAfter(hidden);
    hidden->Delete();
    hidden = following;
  }
  // The waypoint goes after the second walk, which starts from its link to the next point.
  wp->Delete();
  PushUndoAction(action);
  ++g_removalCount;

  utList_C<qzvObj_C*> shown;
  // Counts the points still shown. Of A W B two remain without W and the line stays; of A W only
  // one remains and the line goes.
  if (line->GetWayPoints(shown, level) > 1) {
    if (!changed.Contains(line)) changed.AddTail(line);
    return;
  }
  // A line of one shown point is no track: it goes whole, and for good.
  RemoveTrack(line, doc);
  // An earlier waypoint of the same request may have listed this line; once deleted, it must get
  // no summary.
  changed.Remove(line);
  ClearRedoStack();
  ClearUndoHistory();
  // RemoveTrack has just raised the count, but the steps behind it were cleared. From zero, the
  // count again covers only steps still in the history: two more removals after this give 2.
  g_removalCount = 0;
}
