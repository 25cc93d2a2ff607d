// Lines, waypoints and POIs as geographic objects: creation, chain edits that keep the segment list in
// step, start times, the level walks, split, merge and the deletes with everything that hangs at them.
#include "base/project/qzvObjOps.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/project/qzvLineWalk.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvVStyleOps.h"
#include "base/utFormat.h"
#include "base/utTime.h"

namespace {

// Looks a record up by type number and id in the store that self belongs to. Id 0 means "no
// reference" and gives null. The cast is unchecked, so the type number has to match T, and fZero
// is not looked at: callers that need a live record use LiveRec.
template <class T>
T* Rec(const qzvObj_C* self, int type, std::int32_t id) {
  if (!self || id == 0) return nullptr;
  qzvProjStore_C* store = self->GetStore();
  return store ? static_cast<T*>(store->FindObject(type, id)) : nullptr;
}

// Same lookup as Rec, but a record whose fZero is not 0 counts as missing.
template <class T>
T* LiveRec(const qzvObj_C* self, int type, std::int32_t id) {
  T* rec = Rec<T>(self, type, id);
  return rec && rec->fZero == 0 ? rec : nullptr;
}

// The creators get their store through here, so they return null for a null document and for one
// whose state is not 1.
qzvProjStore_C* StoreOfDoc(qzvProjDoc_C* doc) {
  if (!doc || doc->GetState() != 1) return nullptr;
  return doc->GetStore();
}

// Records whose delete is running on this thread: a damaged file whose lines hang at their own view
// points or contain themselves must not delete them twice or recurse forever.
thread_local std::unordered_set<const void*> tDeleting;

// Marks a record for the length of one delete call. entered is false if an outer call already
// holds the mark. In that case the destructor leaves the mark alone, because erasing it would let
// a third, deeper call start the same delete again.
struct DeleteGuard {
  const void* record;
  bool entered;
  explicit DeleteGuard(const void* r) : record(r), entered(tDeleting.insert(r).second) {}
  ~DeleteGuard() {
    if (entered) tDeleting.erase(record);
  }
};

// Properties are found by type 13, owner and interned name. One with a nonzero fZero counts as
// missing, so SetTimeProps then creates a new property instead of writing into the old record.
qzvPropInt_C* FindTimeProp(qzvObj_C* owner, const char16_t* name) {
  qzvProjStore_C* store = owner->GetStore();
  if (!store) return nullptr;
  auto* prop = static_cast<qzvPropInt_C*>(store->FindProp(13, owner, store->Intern(name)));
  return prop && prop->fZero == 0 ? prop : nullptr;
}

// Stores a 64-bit time as two signed properties, "t1" for the high half and "t2" for the low one.
// The casts keep the bits: a low half of 0xFFFFFFFF is stored as -1 and GetTimeProps turns it back
// into 0xFFFFFFFF.
void SetTimeProps(qzvObj_C* owner, std::uint32_t high, std::uint32_t low) {
  qzvProjStore_C* store = owner->GetStore();
  if (!store) return;
  const char16_t* names[2] = {u"t1", u"t2"};
  const std::int32_t values[2] = {static_cast<std::int32_t>(high), static_cast<std::int32_t>(low)};
  for (int i = 0; i < 2; ++i) {
    if (qzvPropInt_C* prop = FindTimeProp(owner, names[i]))
      prop->SetValue(values[i], true);
    else
      store->CreatePropInt(13, owner, names[i], values[i], 0);
  }
}

// Both halves must exist, otherwise it returns false and leaves high and low as they were. p1 and
// p2 may be null; a caller that wants to correct the stored values gets the property records
// through them.
bool GetTimeProps(qzvObj_C* owner, std::uint32_t& high, std::uint32_t& low, qzvPropInt_C** p1,
                  qzvPropInt_C** p2) {
  qzvPropInt_C* t1 = FindTimeProp(owner, u"t1");
  qzvPropInt_C* t2 = FindTimeProp(owner, u"t2");
  if (!t1 || !t2) return false;
  high = static_cast<std::uint32_t>(t1->fValue);
  low = static_cast<std::uint32_t>(t2->fValue);
  if (p1) *p1 = t1;
  if (p2) *p2 = t2;
  return true;
}

// The start-time properties go with their owner, so that a record that later reuses the id does not
// inherit them.
void DeleteTimeProps(qzvObj_C* owner) {
  qzvProjStore_C* store = owner->GetStore();
  if (!store) return;
  for (const char16_t* name : {u"t1", u"t2"})
    if (qzvPropInt_C* prop = FindTimeProp(owner, name)) store->DeleteObject(prop, false);
}

// The links are collected in a list of their own first, so the deletes do not disturb the store
// query that found them.
void DeleteLinksFrom(qzvObj_C* owner, int linkType) {
  qzvProjStore_C* store = owner->GetStore();
  if (!store) return;
  utList_C<qzvObj_C*> links;
  store->ListLinks(links, linkType, owner->fType, owner->fID, 0, 0);
  for (utListNode_S* pos = links.GetHeadPosition(); pos;) store->DeleteObject(links.GetNext(pos), false);
}

// Leaves fGPSLogID in the waypoint as it is; the callers delete the waypoint itself afterwards.
void DeleteLog(qzvWayPoint_C* wp) {
  if (wp->fGPSLogID == 0) return;
  qzvProjStore_C* store = wp->GetStore();
  if (qzvObj_C* log = store ? store->FindObject(17, wp->fGPSLogID) : nullptr) store->DeleteObject(log, false);
}

// Takes a line list from the document's pool and hangs it below the root list.
bool AttachSegList(qzvProjDoc_C* doc, qzvLine_C* line) {
  qzvSegList_C* root = doc->GetRootSegList();
  auto* list = static_cast<qzvSegList_C*>(doc->AllocSegmentBlock());
  if (!root || !list) return false;
  list->Init(true, false);
  line->SetSegList(list);
  root->InsertChild(list, root->fLastChild);
  return true;
}

// Gives the line's segments and its list back to the pool and takes the list out of the root list.
void DropSegList(qzvLine_C* line, bool markRootStale) {
  // Tears down in a fixed order: the segments are released while the line still has its list, the
  // list leaves the root before its block goes back to the pool, and the line's pointer is cleared
  // last. Freeing the block earlier would leave the root linked to memory the pool may hand out
  // again.
  qzvSegList_C* list = line->GetSegList();
  if (!list) return;
  line->ReleaseSegments();
  qzvProjDoc_C* doc = DocOfRecord(line);
  if (qzvSegList_C* root = list->fParent) {
    root->RemoveChild(list);
    if (markRootStale) root->fBoundsValid = 0;
  }
  if (doc) doc->FreeSegmentBlock(list);
  line->SetSegList(nullptr);
}

// Hands its waypoint through, so creators can wrap their result in it. Null stays null, and if the
// log record cannot be created the waypoint is still returned, just without a log.
qzvWayPoint_C* AddLog(qzvWayPoint_C* wp, std::uint32_t high, std::uint32_t low, double speed, double x, double y,
                      double z) {
  if (!wp) return nullptr;
  qzvProjStore_C* store = wp->GetStore();
  if (qzvGPSLog_C* log = store ? store->CreateGPSLog(17, static_cast<std::int32_t>(high),
                                                     static_cast<std::int32_t>(low), speed, x, y, z)
                               : nullptr)
    wp->SetGPSLogID(log->fID, true);
  return wp;
}

// Returns 1 if the record has a time and picks the source by fType. For a POI a time of 0/0 counts
// as none; lines and waypoints have no such test. For a line this can write: GetTimeRange brings
// the stored start time in step with the first waypoint's log.
int TimeOf(qzvObj_C* record, utTime_S& t) {
  if (!record) return 0;
  if (record->fType == 11) return static_cast<qzvLine_C*>(record)->GetTimeRange(t.high, t.low) ? 1 : 0;
  if (record->fType == 9) {
    if (!static_cast<qzvPOI_C*>(record)->GetTimeRange(t.high, t.low)) return 0;
    return (t.high | t.low) != 0 ? 1 : 0;
  }
  if (record->fType == 10) {
    double speed = 0.0;
    return static_cast<qzvWayPoint_C*>(record)->GetGPSTime(t.high, t.low, speed) ? 1 : 0;
  }
  return 0;
}

// The arguments point to record pointers, as in a qsort callback, hence the double indirection. A
// record without a time sorts behind one that has a time; two timed records compare by high and
// low half.
int CompareByTime(const void* a, const void* b) {
  qzvObj_C* ra = *static_cast<qzvObj_C* const*>(a);
  qzvObj_C* rb = *static_cast<qzvObj_C* const*>(b);
  utTime_S ta{}, tb{};
  const int hasA = TimeOf(ra, ta);
  const int hasB = TimeOf(rb, tb);
  if (!hasB) return -1;
  if (!hasA) return 1;
  return utTime_S::Compare(ta.high, ta.low, tb.high, tb.low);
}

}  // namespace

// The way from a record to its document goes through the store's owner; null if the record has no
// store.
qzvProjDoc_C* DocOfRecord(const qzvObj_C* record) {
  qzvProjStore_C* store = record ? record->GetStore() : nullptr;
  return store ? store->GetOwner() : nullptr;
}

// The three comparators are the same function underneath, since TimeOf tells the record kinds
// apart by fType.
int CompareLinesByTime(const void* a, const void* b) { return CompareByTime(a, b); }
int CompareWayPointsByTime(const void* a, const void* b) { return CompareByTime(a, b); }
int ComparePOIsByTime(const void* a, const void* b) { return CompareByTime(a, b); }

// ---- creators ----

static qzvLine_C* CreateLineWithList(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvMap_C* map,
                                     qzvLine_C* parent, qzvVP_C* vp) {
  qzvProjStore_C* store = StoreOfDoc(doc);
  if (!store || !type) return nullptr;
  // A line made without a map is put on the document's global map.
  if (!map) map = doc->GetGlobalMap();
  qzvLine_C* line = store->CreateLine(11, name, type, parent, vp, map, 0);
  if (!line) return nullptr;
  // If no segment list can be had, the line is still created and returned; its list pointer is
  // then explicitly null, which DropSegList and MoveTo test for.
  if (!AttachSegList(doc, line)) line->SetSegList(nullptr);
  return line;
}

qzvLine_C* qzvCreateLine(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvMap_C* map,
                         qzvLine_C* parent) {
  return CreateLineWithList(doc, name, type, map, parent, nullptr);
}

qzvLine_C* qzvCreateVPLine(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvVP_C* vp, qzvMap_C* map) {
  return CreateLineWithList(doc, name, type, map, nullptr, vp);
}

// A group line gets no segment list, and DeleteLineParts accordingly does not try to drop one for
// groups. Unlike the other line creators, a null map is passed on as it is.
qzvLine_C* qzvCreateGroupLine(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvMap_C* map) {
  qzvProjStore_C* store = StoreOfDoc(doc);
  if (!store || !type) return nullptr;
  qzvLine_C* line = store->CreateLine(11, name, type, nullptr, nullptr, map, 1);
  if (line) line->SetSegList(nullptr);
  return line;
}

// Unlike the line creators this one insists on a name. The mark is stored as the flag value 0x80,
// which IsMarked compares for exactly. A new POI can lie outside the known bounds, so they are
// marked stale.
qzvPOI_C* qzvCreatePOI(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, const utPoint_S& point,
                       const utGeoPoint_S& geo, const char16_t* /*text*/, bool mark) {
  qzvProjStore_C* store = StoreOfDoc(doc);
  if (!store || !name || !type) return nullptr;
  qzvPOI_C* poi = store->CreatePOI(9, name, point, geo, type, nullptr, mark ? 0x80 : 0);
  if (poi) doc->MarkBoundsStale();
  return poi;
}

// Puts a new waypoint behind after, or at the end of the line if after is null. The steps build on
// each other: create the record already pointing at its successor, link the predecessor or the
// line's first id to it, correct the last id, then enter it into the segments. doc may be null; it
// is used just to find the default map.
qzvWayPoint_C* qzvInsertWayPoint(qzvProjDoc_C* doc, qzvLine_C* line, const utPoint_S& pixel,
                                 const utGeoPoint_S& geo, qzvMap_C* map, qzvWayPoint_C* after, double temperature,
                                 double pressure, double heartRate, double cadence, int code, int flag,
                                 double pressureAltitude, double cadenceSpeed) {
  qzvProjStore_C* store = line ? line->GetStore() : nullptr;
  if (!store) return nullptr;
  // Without a map the geographic position is all that places the waypoint, so it must be valid.
  if (!map && !geo.IsValid()) return nullptr;
  if (!map && doc) map = doc->GetGlobalMap();
  qzvWayPoint_C* next = nullptr;
  if (after) {
    // A waypoint of another line would tie two chains together.
    if (after->fParentID != line->fID || after->fZero != 0) return nullptr;
    next = ChainNext(after);
  } else {
    after = line->GetLastWayPoint();
  }
  // The flag is packed into the order number as an offset of 0x10000: code 5 with flag 1 gives
  // 65541. qzvPrependWayPoint uses the negative of the same form.
  const std::int32_t order = flag == 1 ? code + 0x10000 : code;
  qzvWayPoint_C* wp = store->CreateWayPoint(10, line, pixel, geo, map, next, nullptr, order, temperature, pressure,
                                            heartRate, cadence, pressureAltitude, cadenceSpeed);
  if (!wp) return nullptr;
  SetWpSegment(wp, nullptr);
  wp->SetZoomLevel(0);
  const std::int32_t oldFirst = line->f1stWPID, oldLast = line->fLstWPID;
  if (after)
    after->SetNextID(wp->fID, true);
  else
    line->f1stWPID = wp->fID;
  // No successor means the new waypoint is the new end, whether it was appended or is the first of
  // the line.
  if (!next) line->fLstWPID = wp->fID;
  line->InsertIntoSegments(wp, after);
  // The end ids were assigned straight to the fields, so the line has to be saved here. An insert
  // between two waypoints changes neither end and skips the save.
  if (line->f1stWPID != oldFirst || line->fLstWPID != oldLast) line->Save();
  return wp;
}

// Puts a new waypoint in front of the line's first one. The old first waypoint becomes its
// successor, so no existing waypoint needs a new link; what changes in the line is its first id.
qzvWayPoint_C* qzvPrependWayPoint(qzvProjDoc_C* doc, qzvLine_C* line, const utPoint_S& pixel,
                                  const utGeoPoint_S& geo, qzvMap_C* map, double temperature, double pressure,
                                  double heartRate, double cadence, int code, int flag, double pressureAltitude,
                                  double cadenceSpeed) {
  if (!doc || !line) return nullptr;
  // An empty line has no front to insert at, so the ordinary insert does the work. The order
  // number is then positive, not negated.
  if (line->f1stWPID == 0)
    return qzvInsertWayPoint(doc, line, pixel, geo, map, nullptr, temperature, pressure, heartRate, cadence, code,
                             flag, pressureAltitude, cadenceSpeed);
  qzvProjStore_C* store = line->GetStore();
  if (!store) return nullptr;
  if (!map) map = doc->GetGlobalMap();
  qzvWayPoint_C* first = line->GetFirstWayPoint();
  // A negative order marks a prepended waypoint: code 5 becomes -5, or -65541 with flag 1. code
  // must stay below 0x10000, otherwise HasOrderFlag and GetOrderIndex would take part of it for
  // the flag.
  const std::int32_t order = flag == 1 ? -(code + 0x10000) : -code;
  qzvWayPoint_C* wp = store->CreateWayPoint(10, line, pixel, geo, map, first, nullptr, order, temperature, pressure,
                                            heartRate, cadence, pressureAltitude, cadenceSpeed);
  if (!wp) return nullptr;
  SetWpSegment(wp, nullptr);
  wp->SetZoomLevel(0);
  // The line has a first id, but it may not lead to a live waypoint of this line. The new waypoint
  // is then the whole chain and becomes its end too.
  if (!first) line->fLstWPID = wp->fID;
  line->f1stWPID = wp->fID;
  line->InsertIntoSegments(wp, nullptr);
  line->Save();
  return wp;
}

// Creates the waypoint first and hangs the log at it afterwards, because the log's id is stored in
// the waypoint. A failed creation passes through AddLog as null.
qzvWayPoint_C* qzvPrependWayPointWithLog(qzvProjDoc_C* doc, qzvLine_C* line, const utPoint_S& pixel,
                                         const utGeoPoint_S& geo, qzvMap_C* map, std::uint32_t timeHigh,
                                         std::uint32_t timeLow, double speed, double temperature, double pressure,
                                         double heartRate, double cadence, int code, int flag, double sensorX,
                                         double sensorY, double sensorZ, double pressureAltitude,
                                         double cadenceSpeed) {
  return AddLog(qzvPrependWayPoint(doc, line, pixel, geo, map, temperature, pressure, heartRate, cadence, code, flag,
                                   pressureAltitude, cadenceSpeed),
                timeHigh, timeLow, speed, sensorX, sensorY, sensorZ);
}

qzvWayPoint_C* qzvInsertWayPointWithLog(qzvProjDoc_C* doc, qzvLine_C* line, const utPoint_S& pixel,
                                        const utGeoPoint_S& geo, qzvMap_C* map, std::uint32_t timeHigh,
                                        std::uint32_t timeLow, double speed, qzvWayPoint_C* after,
                                        double temperature, double pressure, double heartRate, double cadence,
                                        int code, int flag, double sensorX, double sensorY, double sensorZ,
                                        double pressureAltitude, double cadenceSpeed) {
  return AddLog(qzvInsertWayPoint(doc, line, pixel, geo, map, after, temperature, pressure, heartRate, cadence, code,
                                  flag, pressureAltitude, cadenceSpeed),
                timeHigh, timeLow, speed, sensorX, sensorY, sensorZ);
}

// ---- line accessors ----

qzvType_C* qzvLine_C::GetType() const { return Rec<qzvType_C>(this, 1, fTypeID); }
// These plain lookups do not test fZero. The two waypoint ends below do, and they check the parent
// id as well.
qzvMap_C* qzvLine_C::GetMap() const { return Rec<qzvMap_C>(this, 12, fMapID); }
qzvLine_C* qzvLine_C::GetParentLine() const { return Rec<qzvLine_C>(this, 11, fParentID); }
qzvVP_C* qzvLine_C::GetHostVP() const { return Rec<qzvVP_C>(this, 16, fVPID); }
qzvVP_C* qzvLine_C::GetFirstVP() const { return Rec<qzvVP_C>(this, 16, fStartID); }
qzvVP_C* qzvLine_C::GetLastVP() const { return Rec<qzvVP_C>(this, 16, fEndID); }

// The parent test matters when the stored id leads to a waypoint of another line: a walk starting
// there would run through, and a delete would destroy, a foreign chain.
qzvWayPoint_C* qzvLine_C::GetFirstWayPoint() const {
  qzvWayPoint_C* wp = LiveRec<qzvWayPoint_C>(this, 10, f1stWPID);
  return wp && wp->fParentID == fID ? wp : nullptr;
}

qzvWayPoint_C* qzvLine_C::GetLastWayPoint() const {
  qzvWayPoint_C* wp = LiveRec<qzvWayPoint_C>(this, 10, fLstWPID);
  return wp && wp->fParentID == fID ? wp : nullptr;
}

qzvVStyle_C* qzvLine_C::GetVStyle() const { return qzvGetObjectVStyle(DocOfRecord(this), this); }

bool qzvLine_C::IsGroup() const { return fIsGroup == 1; }

// Children are found by their parent id. A line that is not a group reports none.
int qzvLine_C::ListChildLines(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  if (!store || !IsGroup()) return 0;
  return store->QueryLines(list, 11, fID, 0, false, 0, nullptr);
}

// Asks the store by this line's id instead of following the chain from fStartID, so a view point
// that has dropped out of the chain is found as well. DeleteLineParts relies on this.
int qzvLine_C::ListVPs(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->QueryVPs(list, 16, fID, 0, 0, nullptr) : 0;
}

// Returns the last view point lying before wp; those at wp itself do not count. With view points
// at A and C in the chain A B C D, D gives the last one of C, and C gives the last one of A. It
// needs built segments: once they are released, WpSegment has nothing to start from.
qzvVP_C* qzvLine_C::FindVPBefore(qzvWayPoint_C* wp) const {
  if (fStartID == 0 || !wp) return nullptr;
  // The nearest waypoint before the given one that has view points, searched backwards segment by
  // segment.
  for (qzvSegList_C* seg = WpSegment(wp); seg; seg = seg->fPrev) {
    qzvWayPoint_C* found = nullptr;
    qzvWayPoint_C* w = seg->fFirstWP;
    // In wp's own segment the scan ends at wp, in earlier ones at the segment's last waypoint.
    // found is overwritten on the way, so the latest hit wins. The count bound ends the scan if
    // the chain has a loop.
    for (int seen = 0; w && w != wp && seen < seg->fCount; ++seen) {
      if (w->GetVP()) found = w;
      if (w == seg->fLastWP) break;
      w = ChainNext(w);
    }
    if (found) {
      utList_C<qzvObj_C*> run;
      found->ListVPs(run);
      // A waypoint can carry several view points in a row. The last of that run is the one
      // directly before whatever follows in the line's chain.
      return static_cast<qzvVP_C*>(run.GetAt(run.FindIndex(run.GetCount() - 1)));
    }
  }
  return nullptr;
}

int qzvLine_C::GetWayPoints(utList_C<qzvObj_C*>& list, int level) { return GetWayPointsEx(list, false, level); }

// Appends the waypoints visible at a zoom level to the list and returns how many. The two ends are
// taken whatever their level, so the line keeps its extent. For level 3 and zooms 0, 5, 3, -1, 9
// the result is the first, the third and the last. A level above 17 means all of them.
int qzvLine_C::GetWayPointsEx(utList_C<qzvObj_C*>& list, bool sameMap, int level) {
  qzvWayPoint_C* first = GetFirstWayPoint();
  if (!GetStore() || !first) return 0;
  if (level > 17) level = -1;
  // A line without a map of its own cannot be matched, so the filter is off for it. With the
  // filter on, even the ends must be on the line's map.
  const bool filterMap = sameMap && fMapID != 0;
  auto passes = [&](const qzvWayPoint_C* w) { return !filterMap || w->fMapID == fMapID; };
  qzvProjStore_C* store = GetStore();
  int n = 0;
  for (qzvWayPoint_C* w = first; w; w = ChainNext(w, store)) {
    const bool isLast = w->fID == fLstWPID;
    const int z = w->GetZoomLevel();
    if ((w == first || isLast || level == -1 || (z != -1 && z <= level)) && passes(w)) {
      list.AddTail(w);
      ++n;
    }
    // The line's last id ends the walk, even if that waypoint still has a successor.
    if (isLast) break;
  }
  return n;
}

// Distance in km along the line from its start to wp; 0 for the first waypoint and for one of
// another line. Whole segments before wp add their length, the steps inside its own segment are
// summed singly: earlier segments of 1.2 and 0.8 and steps of 0.1 and 0.2 give 2.3.
double qzvLine_C::GetDistanceTo(qzvWayPoint_C* wp) {
  if (!wp || wp->fParentID != fID || wp->fID == f1stWPID) return 0.0;
  if (wp->fID == fLstWPID) return GetDistance();
  qzvSegList_C* seg = WpSegment(wp);
  if (!seg) return 0.0;
  double km = 0.0;
  // No step between two segments is added here, so a segment's length has to reach up to the first
  // waypoint of the next.
  for (qzvSegList_C* s = seg->fPrev; s; s = s->fPrev) km += s->GetLength();
  qzvWayPoint_C* w = seg->fFirstWP;
  for (int seen = 0; w && w != wp && seen < seg->fCount; ++seen) {
    qzvWayPoint_C* next = ChainNext(w);
    if (!next) break;
    km += StepKm(w, next);
    w = next;
  }
  return km;
}

void qzvLine_C::SetTimeRange(std::uint32_t high, std::uint32_t low) { SetTimeProps(this, high, low); }

// The line needs both time properties, otherwise it has no start time even if its waypoints have
// logs. If the first waypoint has a live log, that one wins and the properties are corrected to
// it, so this getter can change stored records.
bool qzvLine_C::GetTimeRange(std::uint32_t& high, std::uint32_t& low) {
  if (!GetStore()) return false;
  qzvPropInt_C* t1 = nullptr;
  qzvPropInt_C* t2 = nullptr;
  if (!GetTimeProps(this, high, low, &t1, &t2)) return false;
  qzvWayPoint_C* first = GetFirstWayPoint();
  qzvGPSLog_C* log = first ? LiveRec<qzvGPSLog_C>(first, 17, first->fGPSLogID) : nullptr;
  if (log) {
    // The halves are compared and written separately, which avoids a write where nothing differs.
    if (log->fGPSTime1 != t1->fValue) {
      t1->SetValue(log->fGPSTime1, true);
      high = static_cast<std::uint32_t>(log->fGPSTime1);
    }
    if (log->fGPSTime2 != t2->fValue) {
      t2->SetValue(log->fGPSTime2, true);
      low = static_cast<std::uint32_t>(log->fGPSTime2);
    }
  }
  return true;
}

// Read from the last waypoint's log; nothing is stored at the line for it.
bool qzvLine_C::GetLastGPSTime(std::uint32_t& high, std::uint32_t& low) {
  qzvWayPoint_C* last = GetLastWayPoint();
  double speed = 0.0;
  return last && last->GetGPSTime(high, low, speed);
}

static void DeleteLineParts(qzvLine_C* line, bool deletePOIs, bool withWayPoints, bool markRootStale) {
  qzvProjStore_C* store = line->GetStore();
  // Everything here runs while the line record still exists, because the lookups of style, view
  // points, children and time properties all start from it. The callers delete the record itself
  // afterwards.
  if (qzvVStyle_C* style = line->GetVStyle(); style && style->fZero == 0) style->Detach(line);
  utList_C<qzvObj_C*> vps;
  line->ListVPs(vps);
  std::vector<qzvPOI_C*> pois;
  for (utListNode_S* pos = vps.GetHeadPosition(); pos;) {
    auto* vp = static_cast<qzvVP_C*>(vps.GetNext(pos));
    if (vp->fZero != 0) continue;
    // The POI is noted before its view point goes, since that view point holds the reference to
    // it. Two view points may show the same POI, which is then in the vector twice; the fZero test
    // below is for that second turn.
    if (auto* poi = LiveRec<qzvPOI_C>(vp, 9, vp->fPOIID)) pois.push_back(poi);
    vp->Delete();
  }
  if (deletePOIs)
    for (qzvPOI_C* poi : pois)
      if (poi->fZero == 0) poi->Delete();
  // The segments go first, while the chain still tells which waypoints they hold.
  if (!line->IsGroup()) DropSegList(line, markRootStale);
  if (withWayPoints) {
    std::unordered_set<const qzvWayPoint_C*> seen;
    // The successor is read before the waypoint is deleted, and the seen set ends the walk if a
    // damaged chain leads back into itself.
    for (qzvWayPoint_C* w = line->GetFirstWayPoint(); w && seen.insert(w).second;) {
      qzvWayPoint_C* next = ChainNext(w);
      DeleteLog(w);
      store->DeleteObject(w, false);
      w = next;
    }
  }
  if (line->IsGroup()) {
    utList_C<qzvObj_C*> children;
    line->ListChildLines(children);
    for (utListNode_S* pos = children.GetHeadPosition(); pos;) {
      auto* child = static_cast<qzvLine_C*>(children.GetNext(pos));
      // Children are deleted with 0, so their POIs stay even if the group was deleted with its
      // own. A group that contains itself is skipped here; longer circles are stopped by the guard
      // in Delete.
      if (child != line && child->fZero == 0) child->Delete(0);
    }
  }
  DeleteTimeProps(line);
}

// POIs are deleted along with the line just for the value 1. Returns false without touching
// anything if the record is already deleted or its delete is already running further up the stack.
bool qzvLine_C::Delete(int deletePOIs) {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0) return false;
  DeleteGuard guard(this);
  if (!guard.entered) return false;
  DeleteLineParts(this, deletePOIs == 1, true, true);
  return store->DeleteObject(this, false);
}

// Removes a line whose waypoints and view points now belong to another line, as in qzvMergeLines.
// The waypoints are left alone, and the root bounds are not marked stale because those points
// still exist.
bool qzvLine_C::DeleteEmpty() {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0) return false;
  DeleteGuard guard(this);
  if (!guard.entered) return false;
  DeleteLineParts(this, false, false, false);
  return store->DeleteObject(this, false);
}

// ---- waypoints ----

qzvLine_C* qzvWayPoint_C::GetLine() const { return Rec<qzvLine_C>(this, 11, fParentID); }
qzvMap_C* qzvWayPoint_C::GetMap() const { return Rec<qzvMap_C>(this, 12, fMapID); }

// Converting a floating value outside the int range is undefined in C++, so the limits are tested
// first: 3e9 gives INT32_MAX and -3e9 gives INT32_MIN. The negated comparison also catches NaN,
// which becomes -1, the level the walks skip.
int qzvWayPoint_C::GetZoomLevel() const {
  if (!(fZoom > -2147483648.0)) return fZoom != fZoom ? -1 : INT32_MIN;
  if (fZoom >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(fZoom);
}

void qzvWayPoint_C::SetZoomLevel(int level) { fZoom = level; }

// A level outside 0 to 17 gives the direct neighbour. Otherwise waypoints are skipped until one
// has a level from the requested range. The last waypoint gets no exception here, unlike in
// GetWayPointsEx, so the walk can end before it.
qzvWayPoint_C* qzvWayPoint_C::GetNext(int level) const {
  if (level < 0 || level > 17) return ChainNext(this);
  for (qzvWayPoint_C* w = ChainNext(this); w; w = ChainNext(w)) {
    const int z = w->GetZoomLevel();
    if (z != -1 && z <= level) return w;
  }
  return nullptr;
}

// Waypoints are linked forwards, so the predecessor has to be searched. For level -1 the segment
// narrows the search; without a segment, and for the other levels, the chain is walked from its
// start.
qzvWayPoint_C* qzvWayPoint_C::GetPrev(int level) const {
  if (level > 17) level = -1;
  qzvLine_C* line = GetLine();
  if (!line) return nullptr;
  if (level == -1) {
    if (qzvSegList_C* seg = WpSegment(this)) {
      // The first waypoint of a segment has its predecessor in the segment before; without such a
      // segment it is the start of the line.
      if (seg->fFirstWP != this) return seg->GetPrevWayPoint(this);
      return seg->fPrev ? seg->fPrev->GetPrevWayPoint(this) : nullptr;
    }
    qzvWayPoint_C* prev = nullptr;
    for (qzvWayPoint_C* w = line->GetFirstWayPoint(); w && w != this; w = ChainNext(w)) prev = w;
    return prev;
  }
  qzvWayPoint_C* first = line->GetFirstWayPoint();
  if (!first || first == this) return nullptr;
  // The first waypoint is the fallback whatever its own level. With zooms 0, 7, 2, 7 in front of
  // this one, level 3 gives the third; with 0, 7, 7 it gives the first.
  qzvWayPoint_C* found = first;
  for (qzvWayPoint_C* w = ChainNext(first); w && w != this; w = ChainNext(w)) {
    const int z = w->GetZoomLevel();
    if (z != -1 && z <= level) found = w;
  }
  return found;
}

// Follows the line's view point chain from fStartID and collects those at this waypoint. View
// points of one waypoint stand together, so the walk stops behind the run: in a chain for A A B B
// C, B skips two, takes two and stops at C. It depends on fParentID still naming the line whose
// chain holds them.
int qzvWayPoint_C::ListVPs(utList_C<qzvObj_C*>& list) const {
  qzvLine_C* line = GetLine();
  if (!line) return 0;
  int n = 0;
  std::unordered_set<const qzvVP_C*> seen;
  for (qzvVP_C* vp = line->GetFirstVP(); vp && seen.insert(vp).second;
       vp = Rec<qzvVP_C>(vp, 16, vp->fVPID)) {
    if (vp->fWPID == fID && vp->fZero == 0) {
      list.AddTail(vp);
      ++n;
    } else if (n > 0) {
      break;
    }
  }
  return n;
}

qzvVP_C* qzvWayPoint_C::GetVP() const {
  utList_C<qzvObj_C*> run;
  return ListVPs(run) > 0 ? static_cast<qzvVP_C*>(run.GetHead()) : nullptr;
}

utGeoPoint_S qzvWayPoint_C::GetGeoPoint() const { return GetGeoPos(); }
void qzvWayPoint_C::SetPosition(const utPoint_S& p) { SetPos(p, true); }
void qzvWayPoint_C::SetPos(const utPoint_S& p) { SetPos(p, true); }
void qzvWayPoint_C::SetGeoPoint(const utGeoPoint_S& p) { SetGeoPos(p, true); }

// Without a live log the three outputs keep their old values.
bool qzvWayPoint_C::GetGPSTime(std::uint32_t& high, std::uint32_t& low, double& speed) const {
  qzvGPSLog_C* log = LiveRec<qzvGPSLog_C>(this, 17, fGPSLogID);
  if (!log) return false;
  high = static_cast<std::uint32_t>(log->fGPSTime1);
  low = static_cast<std::uint32_t>(log->fGPSTime2);
  speed = log->fGPSSpeed;
  return true;
}

// Three zeros count as no reading: the outputs are then set, but the result is false.
bool qzvWayPoint_C::GetGSensor(double& x, double& y, double& z) const {
  qzvGPSLog_C* log = LiveRec<qzvGPSLog_C>(this, 17, fGPSLogID);
  if (!log) return false;
  x = log->fGSensorX;
  y = log->fGSensorY;
  z = log->fGSensorZ;
  return x != 0.0 || y != 0.0 || z != 0.0;
}

// Undoes the packing of a negative order: -5 gives 5, and -65541 gives 65541 - 65536 = 5. Zero and
// positive orders give 0. The 64-bit step is needed because the smallest 32-bit value cannot be
// negated in 32 bits.
int qzvWayPoint_C::GetOrderIndex() const {
  if (fOrder >= 0) return 0;
  const std::int64_t v = -static_cast<std::int64_t>(fOrder);
  return static_cast<int>(v >= 0x10000 ? v - 0x10000 : v);
}

bool qzvWayPoint_C::HasOrderFlag() const { return fOrder < 0 && -static_cast<std::int64_t>(fOrder) >= 0x10000; }

// Takes the waypoint out of its line's segments and chain; returns whether the line's ends changed.
static bool Unlink(qzvWayPoint_C* wp, qzvLine_C* line, qzvWayPoint_C*& prev, qzvWayPoint_C*& next) {
  // Both neighbours are read first, because GetPrev works through the segments that are changed
  // next. The end ids are set without saving, so the caller has to save the line. The waypoint's
  // own next id is left as it was.
  prev = wp->GetPrev(-1);
  next = wp->GetNext(-1);
  line->RemoveFromSegments(wp);
  const std::int32_t oldFirst = line->f1stWPID, oldLast = line->fLstWPID;
  if (prev)
    prev->SetNextID(next ? next->fID : 0, true);
  else
    line->f1stWPID = next ? next->fID : 0;
  if (wp->fID == line->fLstWPID) line->fLstWPID = prev ? prev->fID : 0;
  return line->f1stWPID != oldFirst || line->fLstWPID != oldLast;
}

// Removes the log, takes the waypoint out of its line and then deletes the record. If the line is
// itself deleted, its chain and segments are not touched.
bool qzvWayPoint_C::Delete() {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0) return false;
  DeleteLog(this);
  qzvLine_C* line = GetLine();
  if (line && line->fZero == 0) {
    const bool wasFirst = line->f1stWPID == fID;
    qzvWayPoint_C* prev = nullptr;
    qzvWayPoint_C* next = nullptr;
    bool changed = Unlink(this, line, prev, next);
    // The line's start time follows its first waypoint. When that one goes, the time of the next
    // is taken over, provided the line has a start time at all and the next waypoint has a log.
    if (wasFirst && next) {
      std::uint32_t h = 0, l = 0, nh = 0, nl = 0;
      double speed = 0.0;
      if (GetTimeProps(line, h, l, nullptr, nullptr) && next->GetGPSTime(nh, nl, speed)) line->SetTimeRange(nh, nl);
    }
    if (changed) line->Save();
  }
  return store->DeleteObject(this, false);
}

// Moves the waypoint behind other, or to the front if other is null. Nothing happens for a line
// with a single waypoint, or if other is this waypoint, deleted, or from another line.
void qzvWayPoint_C::MoveAfter(qzvWayPoint_C* other) {
  qzvLine_C* line = GetLine();
  if (!GetStore() || !line || other == this || line->f1stWPID == line->fLstWPID) return;
  if (other && (other->fParentID != fParentID || other->fZero != 0)) return;
  qzvWayPoint_C* prev = nullptr;
  qzvWayPoint_C* next = nullptr;
  Unlink(this, line, prev, next);
  if (other) {
    // other's next id is read after the unlinking on purpose. If other was the direct predecessor
    // it pointed at this waypoint until then, and copying it earlier would link the waypoint to
    // itself. Moving B behind C in A B C gives A C B, with B as the new end.
    SetNextID(other->fNextID, true);
    other->SetNextID(fID, true);
    if (other->fID == line->fLstWPID) line->fLstWPID = fID;
  } else {
    SetNextID(line->f1stWPID, true);
    line->f1stWPID = fID;
  }
  line->Save();
  line->InsertIntoSegments(this, other);
}

// Marks a segment's length stale and keeps its box (and the boxes above it) holding the moved point.
static bool TouchForMove(qzvSegList_C* seg, qzvLine_C* line, double oldLon, double oldLat, double lon, double lat) {
  if (!seg) return false;
  seg->fLengthValid = 0;
  bool rootStale = false;
  // If the box reports a change for the old position, it cannot be kept by extending it. The
  // bounds are made invalid all the way up, and the new position need not be tested.
  if (seg->TouchGeoBox(oldLon, oldLat, false)) {
    seg->InvalidateBoundsUp();
    return true;
  }
  // Otherwise the boxes are extended from the segment upwards. The climb ends at a node whose
  // bounds are already stale. At the line's own list a change just marks the parent stale instead
  // of going on, and the caller learns this from the result.
  for (qzvSegList_C* node = seg; node && node->fBoundsValid; node = node->fParent) {
    const bool changed = node->TouchGeoBox(lon, lat, true) != 0;
    if (changed && node == line->GetSegList() && node->fParent) {
      node->fParent->fBoundsValid = 0;
      rootStale = true;
      break;
    }
  }
  return rootStale;
}

// The segments are told of the move before SetGeoPos, because they need the old position, which is
// still in the fields at that point. The zoom level is set to 0, so the moved waypoint shows in
// the walks for all levels from 0 to 17.
void qzvWayPoint_C::MoveTo(utGeoPoint_S& geo) {
  if (!GetStore()) return;
  SetZoomLevel(0);
  // An altitude of 0 or less counts as not given: the present one is kept and also written back
  // into the caller's geo.
  if (geo.altitude <= 0.0) geo.altitude = fAltitude;
  bool rootStale = false;
  qzvLine_C* line = GetLine();
  if (line && line->GetSegList()) {
    qzvSegList_C* seg = nullptr;
    qzvSegList_C* prevSeg = nullptr;
    // A waypoint at a border can concern two segments, and both have a length and a box to update.
    line->FindSegments(this, seg, prevSeg);
    rootStale |= TouchForMove(seg, line, fLongitude, fLatitude, geo.longitude, geo.latitude);
    rootStale |= TouchForMove(prevSeg, line, fLongitude, fLatitude, geo.longitude, geo.latitude);
  }
  SetGeoPos(geo, true);
  if (rootStale) {
    if (qzvProjDoc_C* doc = DocOfRecord(this)) {
      // The box is thrown away; what matters is the call, made after SetGeoPos so that it works
      // with the new position.
      utGeoBox_S box;
      doc->GetBounds(box);
    }
  }
}

// ---- POIs ----

qzvType_C* qzvPOI_C::GetType() const { return Rec<qzvType_C>(this, 1, fTypeID); }

// If the POI's own map cannot be found, the first map from the store's query stands in; null if
// there is none.
qzvMap_C* qzvPOI_C::GetMap() const {
  if (qzvMap_C* map = Rec<qzvMap_C>(this, 12, fMapID)) return map;
  qzvProjStore_C* store = GetStore();
  if (!store) return nullptr;
  utList_C<qzvObj_C*> maps;
  store->QueryMaps(maps, 12, 2, 0, nullptr, 0);
  return static_cast<qzvMap_C*>(maps.GetHead());
}

utGeoPoint_S qzvPOI_C::GetGeoPoint() const { return GetGeoPos(); }
bool qzvPOI_C::IsMarked() const { return fUserFlag == 0x80; }
qzvVStyle_C* qzvPOI_C::GetVStyle() const { return qzvGetObjectVStyle(DocOfRecord(this), this); }

// A POI keeps no list of its view points, so all view point records of the store are scanned and
// the cost grows with the project. Deleted ones are not filtered out, which is why Delete tests
// fZero.
int qzvPOI_C::ListVPs(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  if (!store) return 0;
  int n = 0;
  for (qzvObj_C* r = store->GetFirst(16); r; r = store->GetNext(r)) {
    if (static_cast<qzvVP_C*>(r)->fPOIID == fID) {
      list.AddTail(r);
      ++n;
    }
  }
  return n;
}

int qzvPOI_C::ListFTags(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListLinks(list, 6, 9, fID, 0, 0) : 0;
}

int qzvPOI_C::ListNTags(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListLinks(list, 5, 9, fID, 0, 0) : 0;
}

// Goes from the POI's links of type 6 to the file records they end at. fileKind 0 takes them all,
// and a link whose file is gone is left out, so the count can be lower than that of ListFTags.
int qzvPOI_C::ListFileDs(utList_C<qzvObj_C*>& list, int fileKind) const {
  utList_C<qzvObj_C*> tags;
  ListFTags(tags);
  int n = 0;
  for (utListNode_S* pos = tags.GetHeadPosition(); pos;) {
    auto* tag = static_cast<qzvTag_C*>(tags.GetNext(pos));
    auto* file = LiveRec<qzvFileD_C>(this, 3, tag->fEndID);
    if (file && (fileKind == 0 || file->fObjType == fileKind)) {
      list.AddTail(file);
      ++n;
    }
  }
  return n;
}

// The same two steps for links of type 5 and tag definitions. HasTags stops at the first step and
// counts the links alone.
int qzvPOI_C::ListTagDs(utList_C<qzvObj_C*>& list) const {
  utList_C<qzvObj_C*> tags;
  ListNTags(tags);
  int n = 0;
  for (utListNode_S* pos = tags.GetHeadPosition(); pos;) {
    auto* tag = static_cast<qzvTag_C*>(tags.GetNext(pos));
    if (auto* def = LiveRec<qzvTagD_C>(this, 2, tag->fEndID)) {
      list.AddTail(def);
      ++n;
    }
  }
  return n;
}

bool qzvPOI_C::HasTags() const {
  utList_C<qzvObj_C*> tags;
  return ListNTags(tags) > 0;
}

void qzvPOI_C::SetTimeRange(std::uint32_t high, std::uint32_t low) { SetTimeProps(this, high, low); }

// The POI's own properties come first. Without them the time is borrowed from the waypoint of its
// first view point, and unlike for a line nothing is written back.
bool qzvPOI_C::GetTimeRange(std::uint32_t& high, std::uint32_t& low) {
  if (!GetStore()) return false;
  if (GetTimeProps(this, high, low, nullptr, nullptr)) return true;
  utList_C<qzvObj_C*> vps;
  ListVPs(vps);
  auto* vp = static_cast<qzvVP_C*>(vps.GetHead());
  qzvWayPoint_C* wp = vp ? LiveRec<qzvWayPoint_C>(vp, 10, vp->fWPID) : nullptr;
  double speed = 0.0;
  return wp && wp->GetGPSTime(high, low, speed);
}

// The line is taken from the waypoint under the first view point; 0 if the POI hangs at no
// waypoint.
std::int32_t qzvPOI_C::GetLineID() const {
  utList_C<qzvObj_C*> vps;
  ListVPs(vps);
  auto* vp = static_cast<qzvVP_C*>(vps.GetHead());
  qzvWayPoint_C* wp = vp ? Rec<qzvWayPoint_C>(vp, 10, vp->fWPID) : nullptr;
  return wp ? wp->fParentID : 0;
}

// Detaches the style, then deletes the links of three types, the view points and the time
// properties while the POI can still be found as their owner; the record itself goes last. The
// bounds are marked stale because the POI may have lain at their edge.
bool qzvPOI_C::Delete() {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0) return false;
  DeleteGuard guard(this);
  if (!guard.entered) return false;
  if (qzvVStyle_C* style = GetVStyle(); style && style->fZero == 0) style->Detach(this);
  DeleteLinksFrom(this, 7);
  DeleteLinksFrom(this, 5);
  DeleteLinksFrom(this, 6);
  utList_C<qzvObj_C*> vps;
  ListVPs(vps);
  for (utListNode_S* pos = vps.GetHeadPosition(); pos;) {
    auto* vp = static_cast<qzvVP_C*>(vps.GetNext(pos));
    if (vp->fZero == 0) vp->Delete();
  }
  DeleteTimeProps(this);
  const bool ok = store->DeleteObject(this, false);
  if (qzvProjDoc_C* doc = store->GetOwner()) doc->MarkBoundsStale();
  return ok;
}

// ---- sorting, merging, splitting ----

void qzvSortLinesByTime(utList_C<qzvObj_C*>& lines) {
  // The list is copied to a vector, sorted and filled again. The sort is stable, so lines with the
  // same start time keep their order.
  std::vector<qzvObj_C*> items;
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) items.push_back(lines.GetNext(pos));
  if (items.size() > 1)
    std::stable_sort(items.begin(), items.end(),
                     [](qzvObj_C* a, qzvObj_C* b) { return CompareLinesByTime(&a, &b) < 0; });
  lines.RemoveAll();
  for (qzvObj_C* item : items) lines.AddTail(item);
}

// Joins the lines into the one with the earliest start by relinking their waypoints and view
// points; no waypoint is copied. On return the list holds just the result. A single line is
// returned as it is, without a rebuild.
qzvLine_C* qzvMergeLines(utList_C<qzvObj_C*>& lines) {
  if (lines.GetCount() == 0) return nullptr;
  if (lines.GetCount() == 1) return static_cast<qzvLine_C*>(lines.GetHead());
  qzvSortLinesByTime(lines);
  auto* result = static_cast<qzvLine_C*>(lines.RemoveHead());
  qzvWayPoint_C* tail = result->GetLastWayPoint();
  qzvVP_C* lastVP = result->fEndID ? result->GetLastVP() : nullptr;
  bool vpAppended = false;
  // The segments describe the old chains, so they are released before any relinking and built
  // again when the chain is complete.
  result->ReleaseSegments();
  while (lines.GetCount() > 0) {
    auto* line = static_cast<qzvLine_C*>(lines.RemoveHead());
    // Repeated entries of the result, deleted records, groups and other record types are dropped
    // from the list without being merged.
    if (!line || line == result || line->fType != 11 || line->fZero != 0 || line->IsGroup()) continue;
    line->ReleaseSegments();
    bool firstVPOfLine = true;
    qzvWayPoint_C* first = line->GetFirstWayPoint();
    std::unordered_set<const qzvWayPoint_C*> seen;
    for (qzvWayPoint_C* w = first; w && seen.insert(w).second;) {
      qzvWayPoint_C* next = w->fID == line->fLstWPID ? nullptr : ChainNext(w);
      utList_C<qzvObj_C*> run;
      // ListVPs finds the view points through the waypoint's parent line, so it has to run before
      // SetParentID gives the waypoint to the result.
      if (w->ListVPs(run) > 0) {
        auto* vp = static_cast<qzvVP_C*>(run.GetHead());
        // One link joins the two view point chains, at the first view point of the incoming line;
        // those behind it are already linked to each other. If the result had none so far, its
        // chain starts here.
        if (firstVPOfLine) {
          if (lastVP) {
            lastVP->SetVPID(vp->fID, true);
          } else {
            result->SetStartID(vp->fID, true);
            result->SetEndID(vp->fID, true);
          }
          firstVPOfLine = false;
        }
        // The whole run of the waypoint moves, so that the chain behind it stays the result's.
        for (utListNode_S* pos = run.GetHeadPosition(); pos;) {
          auto* v = static_cast<qzvVP_C*>(run.GetNext(pos));
          v->SetParentID(result->fID, true);
          lastVP = v;
        }
        vpAppended = true;
      }
      // The waypoint chains are joined the same way: the tail so far points to the incoming first
      // waypoint, and the links inside the line stay as they are.
      if (w == first) {
        if (tail)
          tail->SetNextID(w->fID, true);
        else
          result->Set1stWPID(w->fID, true);
      }
      w->SetParentID(result->fID, true);
      tail = w;
      w = next;
    }
    // By now the waypoints and their view points name the result as parent, so deleting the
    // emptied line does not take them along.
    line->DeleteEmpty();
  }
  if (vpAppended && lastVP) result->SetEndID(lastVP->fID, true);
  if (tail) {
    // Closes the chain, in case the last waypoint still pointed somewhere, before the segments are
    // built from it.
    tail->SetNextID(0, true);
    result->SetLstWPID(tail->fID, true);
  }
  result->BuildSegments();
  result->BuildZoomLevels(0);
  lines.AddTail(result);
  return result;
}

// Cuts the line behind wp, which stays as its last waypoint; the rest moves to a new line.
// Splitting A B C D at B leaves A B and gives C D, and a line named Tour gets a partner Tour-2.
// Returns false for the last waypoint, as nothing would move.
bool qzvSplitLineAtWayPoint(qzvWayPoint_C* wp, qzvLine_C** newLineOut) {
  if (newLineOut) *newLineOut = nullptr;
  qzvLine_C* line = wp ? wp->GetLine() : nullptr;
  if (!line || wp->fID == line->fLstWPID) return false;
  qzvWayPoint_C* next = ChainNext(wp);
  if (!next) return false;
  // Must come before ReleaseSegments, because the search runs over the segments. It starts from
  // next, not wp, so that view points at wp itself count as staying.
  qzvVP_C* cut = line->FindVPBefore(next);
  line->ReleaseSegments();
  qzvProjDoc_C* doc = DocOfRecord(line);
  const std::u16string name = utFormat(u"%s-2", line->fName ? line->fName : u"");
  qzvLine_C* fresh = qzvCreateLine(doc, name.c_str(), line->GetType(), line->GetMap(), nullptr);
  // The segments are already released, so a failed creation has to build them again to leave the
  // line usable.
  if (!fresh) {
    line->BuildSegments();
    line->BuildZoomLevels(0);
    return false;
  }
  if (qzvVStyle_C* style = line->GetVStyle(); style && style->fZero == 0) {
    if (qzvVStyle_C* copy = qzvCreateObjectVStyle(doc, fresh)) {
      // Texts of one store are pooled once: the pointers are shared as they are.
      if (style->fVSIconName) copy->SetVSIconName(style->fVSIconName, true);
      copy->SetVSFColor(style->fVSFColor, true);
      copy->SetVSBColor(style->fVSBColor, true);
      copy->SetVSWidth(style->fVSWidth);
      copy->SetVSHeight(style->fVSHeight, true);
      copy->SetVSPattern(style->fVSPattern);
      if (style->fVSPatternName) copy->SetVSPatternName(style->fVSPatternName, true);
      copy->SetVSFontSize(style->fVSFontSize, true);
      if (style->fVSFontName) copy->SetVSFontName(style->fVSFontName, true);
    }
  }
  qzvWayPoint_C* lastMoved = nullptr;
  std::int32_t startVP = 0, endVP = 0;
  std::unordered_set<const qzvWayPoint_C*> seen;
  for (qzvWayPoint_C* w = next; w && seen.insert(w).second;) {
    qzvWayPoint_C* after = w->fID == line->fLstWPID ? nullptr : ChainNext(w);
    utList_C<qzvObj_C*> run;
    // As in the merge, the view points are listed while the waypoint still belongs to the old
    // line, and that line's view point chain is not cut until the loop is done.
    w->ListVPs(run);
    for (utListNode_S* pos = run.GetHeadPosition(); pos;) {
      auto* vp = static_cast<qzvVP_C*>(run.GetNext(pos));
      vp->SetParentID(fresh->fID, true);
      if (!startVP) startVP = vp->fID;
      endVP = vp->fID;
    }
    w->SetParentID(fresh->fID, true);
    // The first moved waypoint becomes the start of the new line and gives it its start time.
    // Without a log there the new line has no start time.
    if (!lastMoved) {
      fresh->Set1stWPID(w->fID, true);
      std::uint32_t h = 0, l = 0;
      double speed = 0.0;
      if (w->GetGPSTime(h, l, speed)) fresh->SetTimeRange(h, l);
    }
    lastMoved = w;
    w = after;
  }
  if (startVP) {
    fresh->SetStartID(startVP, true);
    fresh->SetEndID(endVP, true);
  }
  if (cut) {
    // Cuts the view point chain at the last one that stays. The moved ones keep their links among
    // themselves and already end where the old chain ended.
    cut->SetVPID(0, true);
    line->SetEndID(cut->fID, true);
  } else if (startVP) {
    // Every view point of the line moved: its chain is empty now.
    line->SetStartID(0, true);
    line->SetEndID(0, true);
  }
  // Ends the old chain at wp. This waits until after the loop, as does the end of the new chain
  // below.
  wp->SetNextID(0, true);
  line->SetLstWPID(wp->fID, true);
  if (lastMoved) {
    lastMoved->SetNextID(0, true);
    fresh->SetLstWPID(lastMoved->fID, true);
  }
  // Both chains and their end ids are final here, so segments and zoom levels can be built for
  // each line.
  line->BuildSegments();
  line->BuildZoomLevels(0);
  fresh->BuildSegments();
  fresh->BuildZoomLevels(0);
  if (newLineOut) *newLineOut = fresh;
  return true;
}
