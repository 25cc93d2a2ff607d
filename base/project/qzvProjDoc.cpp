/*
 * Opens a project database as one document, gives its lines segment lists and answers typed
 * queries over the store's records. Open sets fState to 1 on success and 2 on failure, and the
 * list and query methods return 0 in any other state than 1. They append matches to the caller's
 * list without clearing it and return the number added. The project bounds are kept on the root
 * segment list, where a validity mark decides whether GetBounds recomputes them. qzvProjPath_C
 * stands apart and only builds path strings, leaving them empty when a name is refused.
 */
#include "base/project/qzvProjDoc.h"

#include <string>

#include "base/project/qzvLineWalk.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvVStyleOps.h"
#include "base/utEntryName.h"
#include "base/utPool.h"

// Each pool block is sized for one qzvSegList_C. The pool hands out raw memory, so a new list is
// set up by Init before anything else touches it.
qzvProjDoc_C::qzvProjDoc_C(void* owner) : fOwner(owner), fSegPool(new utPool_C(sizeof(qzvSegList_C), 64)) {}

qzvProjDoc_C::~qzvProjDoc_C() {
  // The store goes first: its records hold pointers into the segment pool.
  delete fStore;
  fStore = nullptr;
  delete fSegPool;
}

bool qzvProjDoc_C::Open(const char16_t* path) {
  if (!path) return false;
  // A store left from an earlier call is reused; its own Open closes whatever it still holds
  // before taking the new path.
  if (!fStore) fStore = new qzvProjStore_C();
  if (!fStore->Open(kqzvTypeDefs, path, this)) {
    fState = 2;
    return false;
  }
  fState = 1;
  utList_C<qzvObj_C*> maps;
  // Filter 2 asks for global maps, the same value ListMaps passes for them. The first hit becomes
  // fGlobalMap; if there is none, a "GLOBAL" map is created, which fails when the database is not
  // writable, and then Open fails too.
  fStore->QueryMaps(maps, 12, 2, 0, nullptr, 0);
  fGlobalMap = static_cast<qzvMap_C*>(maps.GetHead());
  if (!fGlobalMap) fGlobalMap = fStore->CreateMap(12, u"GLOBAL", nullptr, nullptr, 1);
  if (!fGlobalMap) {
    fState = 2;
    return false;
  }
  fRootSegList = static_cast<qzvSegList_C*>(AllocSegmentBlock());
  if (!fRootSegList) {
    fState = 2;
    return false;
  }
  fRootSegList->Init(true, false);
  for (qzvObj_C* r = fStore->GetFirst(11); r; r = fStore->GetNext(r)) {
    auto* line = static_cast<qzvLine_C*>(r);
    line->SetSegList(nullptr);
    // Groups keep a null segment list, and ComputeBounds skips them for that reason.
    if (line->IsGroup()) continue;
    auto* list = static_cast<qzvSegList_C*>(AllocSegmentBlock());
    // A failed allocation does not fail Open: this line just stays without a list and is left out
    // of the bounds.
    if (!list) continue;
    list->Init(true, false);
    fRootSegList->InsertChild(list, fRootSegList->fLastChild);
    line->SetSegList(list);
    line->BuildSegments();
    line->BuildZoomLevels(0);
  }
  // ComputeBounds uses fGlobalMap and fRootSegList without testing them, so it can run only after
  // both checks above have passed.
  ComputeBounds();
  return true;
}

bool qzvProjDoc_C::Save() { return fState == 1 && fStore && fStore->Save(); }

qzvObj_C* qzvProjDoc_C::FindObject(int type, int id) const {
  // Id 0 means "no record": the Create calls of the store write 0 into a reference field when the
  // object is null.
  if (fState != 1 || id == 0) return nullptr;
  return fStore->FindObject(type, id);
}

int qzvProjDoc_C::GetObjectType(const qzvObj_C* record) { return record ? record->fType : 0; }

bool qzvProjDoc_C::IsObjectType(const qzvObj_C* record, int type) { return record && record->fType == type; }

int qzvProjDoc_C::ListTypes(utList_C<qzvObj_C*>& list, const qzvObj_C* parentType) const {
  if (fState != 1) return 0;
  // A null parent selects the types whose parent id is 0. Only direct children are listed;
  // grandchildren need another call with the child as parent.
  const std::int32_t parentId = parentType ? parentType->fID : 0;
  utList_C<qzvObj_C*> all;
  fStore->ListByType(1, all);
  int n = 0;
  for (utListNode_S* pos = all.GetHeadPosition(); pos;) {
    qzvObj_C* r = all.GetNext(pos);
    if (static_cast<qzvType_C*>(r)->fParentID == parentId) {
      list.AddTail(r);
      ++n;
    }
  }
  return n;
}

int qzvProjDoc_C::ListTagDs(utList_C<qzvObj_C*>& list) const { return fState == 1 ? fStore->ListByType(2, list) : 0; }

int qzvProjDoc_C::ListFileDs(utList_C<qzvObj_C*>& list, int fileKind) const {
  if (fState != 1) return 0;
  int n = 0;
  for (qzvObj_C* r = fStore->GetFirst(3); r; r = fStore->GetNext(r)) {
    // Kind 0 accepts every record; any other value must equal fObjType.
    if (fileKind == 0 || static_cast<qzvFileD_C*>(r)->fObjType == fileKind) {
      list.AddTail(r);
      ++n;
    }
  }
  return n;
}

int qzvProjDoc_C::ListVStyles(utList_C<qzvObj_C*>& list) const {
  return fState == 1 ? fStore->ListByType(18, list) : 0;
}

int qzvProjDoc_C::ListMaps(utList_C<qzvObj_C*>& list, const qzvMap_C* parent, bool calibratedOnly,
                           bool global) const {
  if (fState != 1) return 0;
  // The two flags become filter codes: global gives 2, otherwise 1, and calibratedOnly gives 2,
  // otherwise 0.
  return fStore->QueryMaps(list, 12, global ? 2 : 1, calibratedOnly ? 2 : 0, nullptr, parent ? parent->fID : 0);
}

int qzvProjDoc_C::ListOverlappingMaps(utList_C<qzvObj_C*>& list, const utGeoBox_S& box) const {
  if (fState != 1 || !fGlobalMap) return 0;
  return fGlobalMap->ListOverlappingMaps(list, box);
}

int qzvProjDoc_C::ListPOIs(utList_C<qzvObj_C*>& list, const qzvMap_C* map, const utGeoBox_S& box) const {
  if (fState != 1) return 0;
  // A box without area is replaced by null, so the store receives no area filter instead of an
  // empty one.
  return fStore->QueryPOIs(list, 9, nullptr, box.HasArea() ? &box : nullptr, map ? map->fID : 0, nullptr);
}

int qzvProjDoc_C::ListPOIsInRect(utList_C<qzvObj_C*>& list, const qzvMap_C* map, const utRect_S& rect) const {
  if (fState != 1) return 0;
  return fStore->QueryPOIs(list, 9, rect.HasArea() ? &rect : nullptr, nullptr, map ? map->fID : 0, nullptr);
}

int qzvProjDoc_C::ListMarkedPOIs(utList_C<qzvObj_C*>& list) const {
  if (fState != 1) return 0;
  int n = 0;
  for (qzvObj_C* r = fStore->GetFirst(9); r; r = fStore->GetNext(r)) {
    // The whole flag must equal 0x80; a POI with 0x81 is not listed.
    if (r->fUserFlag == 0x80) {
      list.AddTail(r);
      ++n;
    }
  }
  return n;
}

int qzvProjDoc_C::ListLines(utList_C<qzvObj_C*>& list, const char16_t* nameFilter, bool allLines) const {
  if (fState != 1) return 0;
  // The fifth argument is groupsOnly, so allLines = false returns groups alone, not the plain
  // lines.
  return fStore->QueryLines(list, 11, 0, 0, !allLines, 0, nameFilter);
}

// Runs one query per type set in the mask and adds up the counts, so the list is ordered by type:
// lines, POIs, CPs, then way points. The name filter reaches only lines and POIs.
int qzvProjDoc_C::QueryObjects(utList_C<qzvObj_C*>& list, const qzvMap_C* map, const utGeoBox_S& box,
                               const qzvTypeMask_S& mask, const char16_t* nameFilter, int maxLevel) const {
  if (fState != 1) return 0;
  const std::int32_t mapId = map ? map->fID : 0;
  const utGeoBox_S* area = box.HasArea() ? &box : nullptr;
  int n = 0;
  if (mask.Has(11)) {
    // QueryLines has no area argument, so lines are first gathered in a temporary list and then
    // tested by their own bounds. Touching the box is enough; a line need not lie inside it.
    if (area) {
      utList_C<qzvObj_C*> lines;
      fStore->QueryLines(lines, 11, 0, 0, false, mapId, nameFilter);
      for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
        auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
        utGeoBox_S own;
        line->GetBounds(own);
        if (own.Intersects(box)) {
          list.AddTail(line);
          ++n;
        }
      }
    } else {
      n += fStore->QueryLines(list, 11, 0, 0, false, mapId, nameFilter);
    }
  }
  if (mask.Has(9)) n += fStore->QueryPOIs(list, 9, nullptr, area, mapId, nameFilter);
  if (mask.Has(8)) n += fStore->QueryCPs(list, 8, nullptr, area, mapId, nullptr);
  if (mask.Has(10)) {
    // A limit above 17 is turned into "no limit": 18 becomes -1 and lists every way point the
    // query finds, while 17 still goes through the level test below.
    if (maxLevel > 17) maxLevel = -1;
    if (maxLevel < 0) {
      n += fStore->QueryWayPoints(list, 10, 0, mapId, nullptr, area, 0, -1);
    } else {
      utList_C<qzvObj_C*> points;
      fStore->QueryWayPoints(points, 10, 0, mapId, nullptr, area, 0, -1);
      for (utListNode_S* pos = points.GetHeadPosition(); pos;) {
        auto* wp = static_cast<qzvWayPoint_C*>(points.GetNext(pos));
        const int z = wp->GetZoomLevel();
        // Level -1 must be excluded by name, as it would otherwise pass any limit. Such way points
        // appear only when there is no limit.
        if (z != -1 && z <= maxLevel) {
          list.AddTail(wp);
          ++n;
        }
      }
    }
  }
  return n;
}

// The integer rectangle counterpart of QueryObjects. It has no zoom limit, so way points go
// straight into the caller's list.
int qzvProjDoc_C::QueryObjectsInRect(utList_C<qzvObj_C*>& list, const qzvMap_C* map, const utRect_S& rect,
                                     const qzvTypeMask_S& mask, const char16_t* nameFilter) const {
  if (fState != 1) return 0;
  const std::int32_t mapId = map ? map->fID : 0;
  const utRect_S* area = rect.HasArea() ? &rect : nullptr;
  int n = 0;
  if (mask.Has(11)) {
    if (area) {
      utList_C<qzvObj_C*> lines;
      fStore->QueryLines(lines, 11, 0, 0, false, mapId, nameFilter);
      for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
        auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
        utRect_S own;
        line->GetIntBounds(own);
        if (own.Intersects(rect)) {
          list.AddTail(line);
          ++n;
        }
      }
    } else {
      n += fStore->QueryLines(list, 11, 0, 0, false, mapId, nameFilter);
    }
  }
  if (mask.Has(9)) n += fStore->QueryPOIs(list, 9, area, nullptr, mapId, nameFilter);
  if (mask.Has(8)) n += fStore->QueryCPs(list, 8, area, nullptr, mapId, nullptr);
  if (mask.Has(10)) n += fStore->QueryWayPoints(list, 10, 0, mapId, area, nullptr, 0, -1);
  return n;
}

// Merges the extents of maps, lines and POIs into one box and stores it on the root segment list.
// Both that list and the global map must exist.
void qzvProjDoc_C::ComputeBounds() {
  utGeoBox_S box;
  auto take = [&box](const utGeoBox_S& part) {
    // A part with an invalid corner is dropped whole, so an unset extent cannot stretch the
    // project box.
    if (!part.min.IsValid() || !part.max.IsValid()) return;
    box.Extend(part.min.longitude, part.min.latitude);
    box.Extend(part.max.longitude, part.max.latitude);
  };
  for (qzvObj_C* r = fStore->GetFirst(12); r; r = fStore->GetNext(r)) {
    auto* map = static_cast<qzvMap_C*>(r);
    // The global map does not contribute; the box comes from the other maps and the objects.
    if (map->fMapGlobal == 1) continue;
    utGeoBox_S own;
    if (map->GetBounds(own)) take(own);
  }
  for (qzvObj_C* r = fStore->GetFirst(11); r; r = fStore->GetNext(r)) {
    auto* line = static_cast<qzvLine_C*>(r);
    if (!line->GetSegList()) continue;
    utGeoBox_S own;
    line->GetBounds(own);
    take(own);
  }
  for (qzvObj_C* r = fStore->GetFirst(9); r; r = fStore->GetNext(r)) {
    auto* poi = static_cast<qzvPOI_C*>(r);
    if (poi->fRealLong != 0.0 && poi->fRealLati != 0.0) box.Extend(poi->fRealLong, poi->fRealLati);
  }
  fRootSegList->SetGeoBox(box.min.longitude, box.min.latitude, box.max.longitude, box.max.latitude, true);
  fGlobalMap->fBeCal = 1;
}

// MarkBoundsStale only clears a flag, so several edits in a row cost one recomputation here. The
// null tests cover the two pointers ComputeBounds relies on.
bool qzvProjDoc_C::GetBounds(utGeoBox_S& out) {
  if (!fGlobalMap || !fRootSegList) return false;
  if (!fRootSegList->fBoundsValid) ComputeBounds();
  return fRootSegList->GetGeoBox(out);
}

void qzvProjDoc_C::MarkBoundsStale() {
  if (fRootSegList) fRootSegList->fBoundsValid = 0;
}

void* qzvProjDoc_C::AllocSegmentBlock() { return fSegPool ? fSegPool->Alloc() : nullptr; }

// The block must come from AllocSegmentBlock of this same document, since each document has its
// own pool.
void qzvProjDoc_C::FreeSegmentBlock(void* block) {
  if (fSegPool && block) fSegPool->Free(block);
}

// ---- project paths ----

namespace {

bool HasSeparator(std::u16string_view name) {
  return name.find(u'/') != std::u16string_view::npos || name.find(u'\\') != std::u16string_view::npos;
}

// One entry name of a folder: no separator, no "..", not absolute.
bool IsSingleSafeName(const char16_t* name) {
  if (!name) return false;
  std::u16string_view v(name);
  // A bare "." is refused as well, because as a path part it would name the folder itself.
  return !HasSeparator(v) && IsSafeEntryName(v) && v != u"." && v != u"..";
}

}  // namespace

// Only the name is checked here; the folder is used as the caller gives it. When the name is
// refused, Build does not run and the paths stay empty.
qzvProjPath_C::qzvProjPath_C(const char16_t* folder, const char16_t* name, bool withDoc) : fName(name) {
  if (IsSingleSafeName(name)) Build(folder, withDoc);
}

qzvProjPath_C::qzvProjPath_C(const qzvObj_C* namedRecord, const char16_t* name) : fName(name) {
  const char16_t* folder = namedRecord ? static_cast<const qzvNamedObj_C*>(namedRecord)->fName : nullptr;
  // A record's folder is relative to where the caller stands and never climbs out of it.
  if (!folder || !IsSingleSafeName(name)) return;
  // The check and Build both use the normalised text, so the path that was tested is the path that
  // is used.
  const std::u16string normal = NormaliseEntryName(folder);
  if (!IsSafeEntryName(normal)) return;
  Build(normal.c_str(), true);
}

// Starting from "maps/" with the name "trip", withDoc gives "maps/doc/trip.db" and
// "maps/doc/pic/"; without it the results are "maps/trip.db" and "maps/pic/".
void qzvProjPath_C::Build(const char16_t* folder, bool withDoc) {
  fDocFolder.Assign(folder);
  fDocFolder.SetTrailingBackslash(0);
  if (withDoc) fDocFolder.Append(u"doc/");
  fDatabasePath.Assign(fDocFolder);
  fDatabasePath.Append(fName);
  fDatabasePath.Append(u".db");
  fPictureFolder.Assign(fDocFolder);
  fPictureFolder.Append(u"pic/");
}

const char16_t* qzvProjPath_C::GetPicturePath(const char16_t* subFolder, const char16_t* fileName) const {
  // With both parts null the result points into this object, so it lasts until the object goes and
  // is not overwritten by later calls.
  if (!subFolder && !fileName) return fPictureFolder.GetBuffer();
  // One buffer per thread, kept between calls: the next call overwrites it and it grows as needed.
  thread_local std::u16string buffer(520, u'\0');
  buffer.clear();
  if (fPictureFolder.GetLength() == 0 || (subFolder && !IsSingleSafeName(subFolder)) ||
      (fileName && !IsSingleSafeName(fileName)))
    return buffer.c_str();
  buffer += fPictureFolder.GetBuffer();
  // A subfolder alone yields a path ending in a slash; "day1" with "a.jpg" yields "day1/a.jpg"
  // after the picture folder.
  if (subFolder) {
    buffer += subFolder;
    buffer += u'/';
  }
  if (fileName) buffer += fileName;
  return buffer.c_str();
}
