// Maps and control points: the map tree, its sibling order, calibration corners and bounds.
#include "base/project/qzvMapOps.h"

#include <algorithm>
#include <unordered_set>

#include "base/project/qzvLive.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvTypeOps.h"

namespace {

// Holds the maps whose Delete is running on this thread. A map already in the set is refused, so
// the recursion through submaps ends even if the parent ids form a loop: with A under B and B
// under A, deleting A reaches B, which then skips A.
thread_local std::unordered_set<const void*> tDeletingMaps;

// Appends the child maps of one parent to the list and returns how many were added. Parent id 0
// stands for the top level and is not looked up as a relation: all maps are read and those with
// fParentID 0 are picked out.
int ListChildMaps(qzvProjStore_C* store, std::int32_t parentId, utList_C<qzvObj_C*>& list) {
  if (!store) return 0;
  if (parentId != 0) return store->ListByRelated(list, kqzvMap, kqzvMap, parentId);
  utList_C<qzvObj_C*> all;
  store->ListByType(kqzvMap, all);
  int n = 0;
  for (utListNode_S* pos = all.GetHeadPosition(); pos;) {
    auto* m = static_cast<qzvMap_C*>(all.GetNext(pos));
    if (m->fParentID == 0) {
      list.AddTail(m);
      ++n;
    }
  }
  return n;
}

}  // namespace

qzvMap_C* qzvCreateMap(qzvProjDoc_C* doc, const char16_t* name, const char16_t* file, qzvMap_C* parent,
                       qzvMap_C* after) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store || !name || !file) return nullptr;
  utList_C<qzvObj_C*> siblings;
  // The siblings are listed before the new map is created, so the list holds what stood under that
  // parent beforehand, and qzvPlaceSibling receives the new map separately.
  ListChildMaps(store, parent ? parent->fID : 0, siblings);
  qzvMap_C* map = store->CreateMap(kqzvMap, name, file, parent, 0);
  if (!map) return nullptr;
  qzvPlaceSibling(siblings, map, after);
  return map;
}

// Reorders the map among the children of its present parent; fParentID is not changed here. The
// list is built from the map's own parent id.
void qzvMap_C::MoveAfter(qzvMap_C* sibling) {
  utList_C<qzvObj_C*> siblings;
  ListChildMaps(GetStore(), fParentID, siblings);
  qzvMoveSibling(siblings, this, sibling);
}

// Null for a top-level map, for a parent that is deleted, and once the store is gone.
qzvMap_C* qzvMap_C::GetParent() const { return Live<qzvMap_C>(GetStore(), kqzvMap, fParentID); }

// Takes the contents apart before the map's own record: control points first, then POIs and lines,
// then submaps. The global map is left alone, yet the call reports true. The result covers the
// map's own record only; failures on the contents are not passed up.
bool qzvMap_C::Delete(int deleteContents) {
  qzvProjStore_C* store = GetStore();
  if (fMapGlobal == 1) return true;
  // The insert stands last in the condition, so a call refused for a missing store or a deleted
  // map leaves no entry behind.
  if (!store || fZero != 0 || !tDeletingMaps.insert(this).second) return false;
  utList_C<qzvObj_C*> cps, pois, lines, subs;
  ListCPs(cps);
  for (utListNode_S* pos = cps.GetHeadPosition(); pos;) store->DeleteObject(cps.GetNext(pos), false);
  qzvProjDoc_C* doc = store->GetOwner();
  qzvMap_C* global = doc ? doc->GetGlobalMap() : nullptr;
  // POIs and lines survive by moving to the global map only if all three conditions hold. With
  // deleteContents 0, an uncalibrated map therefore still loses them.
  const bool keep = deleteContents != 1 && IsCalibrated() && global;
  ListPOIs(pois);
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(pois.GetNext(pos));
    if (keep)
      poi->SetMapID(global->fID, true);
    else if (poi->fZero == 0)
      poi->Delete();
  }
  ListLines(lines);
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
    auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
    if (keep)
      line->SetMapID(global->fID, true);
    else if (line->fZero == 0)
      line->Delete(0);
  }
  ListSubMaps(subs);
  for (utListNode_S* pos = subs.GetHeadPosition(); pos;) {
    auto* sub = static_cast<qzvMap_C*>(subs.GetNext(pos));
    // Each submap gets the same deleteContents but decides by its own calibration whether its POIs
    // and lines are kept.
    if (!tDeletingMaps.count(sub)) sub->Delete(deleteContents);
  }
  const bool ok = store->DeleteObject(this, false);
  // The entry goes whether or not the record was deleted, so a failed delete can be tried again.
  tDeletingMaps.erase(this);
  return ok;
}

void qzvMap_C::SetSize(const utPoint_S& size) {
  // Both fields are changed without saving, in separate statements so that neither is skipped; the
  // row is then written at most once.
  const bool a = Change(fMapWidth, static_cast<std::int32_t>(size.x), false);
  const bool b = Change(fMapHeight, static_cast<std::int32_t>(size.y), false);
  if (a || b) Save();
}

void qzvMap_C::SetGrid(int level, int size, int width, int height) {
  bool changed = Change(fMapLevel, static_cast<std::uint8_t>(level), false);
  // Change stands left of the || on purpose: the other way round, an earlier change would
  // short-circuit it and the field would keep its old value. The casts narrow: a level of 256 is
  // stored as 0, as is a size of 65536.
  changed = Change(fMapGSize, static_cast<std::uint16_t>(size), false) || changed;
  changed = Change(fMapWidth, static_cast<std::int32_t>(width), false) || changed;
  changed = Change(fMapHeight, static_cast<std::int32_t>(height), false) || changed;
  if (changed) Save();
}

void qzvMap_C::GetGrid(int& level, int& size, int& width, int& height) const {
  level = fMapLevel;
  size = fMapGSize;
  width = fMapWidth;
  height = fMapHeight;
}

// Corners 0 to 3 go to left-bottom, left-upper, right-upper and right-bottom. A box without area
// removes the calibration instead. The row is saved even when the corners are the same as before.
void qzvMap_C::SetBounds(const utGeoBox_S& box) {
  if (!box.HasArea()) {
    ClearBounds(true);
    return;
  }
  fMapLBLong = box.corner[0].longitude;
  fMapLBLati = box.corner[0].latitude;
  fMapLULong = box.corner[1].longitude;
  fMapLULati = box.corner[1].latitude;
  fMapRULong = box.corner[2].longitude;
  fMapRULati = box.corner[2].latitude;
  fMapRBLong = box.corner[3].longitude;
  fMapRBLati = box.corner[3].latitude;
  fBeCal = 1;
  Save();
  qzvProjStore_C* store = GetStore();
  qzvProjDoc_C* doc = store ? store->GetOwner() : nullptr;
  // The global map is only ever extended from here, so replacing or clearing this map's bounds
  // later does not shrink it.
  if (qzvMap_C* global = doc ? doc->GetGlobalMap() : nullptr; global && global != this) global->ExtendBounds(box, true);
}

// With save false only memory changes, and writing the row is left to the caller.
void qzvMap_C::ClearBounds(bool save) {
  fMapLBLong = fMapLBLati = fMapLULong = fMapLULati = 0.0;
  fMapRULong = fMapRULati = fMapRBLong = fMapRBLati = 0.0;
  fBeCal = 0;
  if (save) Save();
}

// An uncalibrated map takes the box as its bounds; otherwise the edges only move outwards. With
// longitudes 10 to 20 and a box of 5 to 15, the left edge becomes 5 and the right one stays 20.
void qzvMap_C::ExtendBounds(const utGeoBox_S& box, bool save) {
  const double minLon = box.min.longitude, minLat = box.min.latitude;
  const double maxLon = box.max.longitude, maxLat = box.max.latitude;
  if (!IsCalibrated()) {
    fMapLBLong = minLon;
    fMapLBLati = minLat;
    fMapLULong = minLon;
    fMapLULati = maxLat;
    fMapRULong = maxLon;
    fMapRULati = maxLat;
    fMapRBLong = maxLon;
    fMapRBLati = minLat;
    fBeCal = 1;
    if (save) Save();
    return;
  }
  bool changed = false;
  // Each edge is tested on one corner but written to both corners that share it, here left-bottom
  // and left-upper.
  if (fMapLBLong > minLon) {
    fMapLBLong = fMapLULong = minLon;
    changed = true;
  }
  if (fMapLBLati > minLat) {
    fMapLBLati = fMapRBLati = minLat;
    changed = true;
  }
  if (fMapRULong < maxLon) {
    fMapRULong = fMapRBLong = maxLon;
    changed = true;
  }
  if (fMapRULati < maxLat) {
    fMapRULati = fMapLULati = maxLat;
    changed = true;
  }
  if (changed && save) Save();
}

int qzvMap_C::ListSubMaps(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListByRelated(list, kqzvMap, kqzvMap, fID) : 0;
}

int qzvMap_C::ListPOIs(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListByRelated(list, kqzvPOI, kqzvMap, fID) : 0;
}

int qzvMap_C::ListCPs(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListByRelated(list, kqzvCP, kqzvMap, fID) : 0;
}

int qzvMap_C::ListLines(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->QueryLines(list, kqzvLine, 0, 0, false, fID, nullptr) : 0;
}

int qzvMap_C::ListWayPoints(utList_C<qzvObj_C*>& list, int level) const {
  qzvProjStore_C* store = GetStore();
  if (!store) return 0;
  utList_C<qzvObj_C*> all;
  store->ListByRelated(all, kqzvWP, kqzvMap, fID);
  // A level outside 0..17 lists every waypoint, including those whose zoom level is -1. Otherwise
  // level 5 takes points of levels 3 and 5 but leaves out 6 and -1.
  const bool every = level < 0 || level > 17;
  int n = 0;
  for (utListNode_S* pos = all.GetHeadPosition(); pos;) {
    auto* wp = static_cast<qzvWayPoint_C*>(all.GetNext(pos));
    const int z = wp->GetZoomLevel();
    if (every || (z != -1 && z <= level)) {
      list.AddTail(wp);
      ++n;
    }
  }
  return n;
}

// ---- control points ----

qzvCP_C* qzvCreateCP(qzvProjDoc_C* doc, const char16_t* name, qzvMap_C* map, const utPoint_S& pixel,
                     const utGeoPoint_S& geo) {
  qzvProjStore_C* store = StoreOf(doc);
  return store ? store->CreateCP(kqzvCP, name, map, pixel, geo) : nullptr;
}

bool qzvCP_C::Delete() {
  qzvProjStore_C* store = GetStore();
  return store && store->DeleteObject(this, false);
}

// Each setter saves by itself, so a call that changes all four values writes the row four times.
// Without a store nothing is changed, not even in memory.
void qzvCP_C::SetPosition(const utPoint_S& pixel, const utGeoPoint_S& geo) {
  if (!GetStore()) return;
  SetPosX(static_cast<std::int32_t>(pixel.x), true);
  SetPosY(static_cast<std::int32_t>(pixel.y), true);
  SetLongitude(geo.longitude, true);
  SetLatitude(geo.latitude, true);
}

qzvMap_C* qzvCP_C::GetMap() const { return Live<qzvMap_C>(GetStore(), kqzvMap, fParentID); }

// A control point record has no altitude, so a fixed value fills the third coordinate.
utGeoPoint_S qzvCP_C::GetGeoPoint() const { return utGeoPoint_S(fLongitude, fLatitude, -5000.0); }
