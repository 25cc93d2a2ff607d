// Visual styles bound by VSTag links, view points of a line's chain and the map boxes that the line
// and document code reach.
#include "base/project/qzvVStyleOps.h"

#include <unordered_set>

#include "base/project/qzvLineWalk.h"
#include "base/project/qzvLive.h"
#include "base/project/qzvProjDoc.h"
#include "base/utFormat.h"

namespace {

// Binds visual styles to objects, maintains the view points of a line and works out map boxes. An
// object does not hold its style; a link record of type 19 leads from the object to the style
// record of type 18, and a style goes when Detach leaves it without links. View points are singly
// linked through fVPID, with the two ends kept in the line's fStartID and fEndID, so creating,
// moving and deleting one must keep line and chain in step. The set marks view points being
// deleted on this thread, so a deletion that leads back to one is refused.
thread_local std::unordered_set<const void*> tDeletingVPs;


}  // namespace

// Red is the lowest byte and alpha the highest: 0x11, 0x22, 0x33, 0x44 gives 0x44332211. The casts
// come before the shifts because a byte would be promoted to a signed int, and alpha could reach
// its sign bit.
std::uint32_t qzvPackRGBA(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  return static_cast<std::uint32_t>(red) | static_cast<std::uint32_t>(green) << 8 |
         static_cast<std::uint32_t>(blue) << 16 | static_cast<std::uint32_t>(alpha) << 24;
}

qzvTag_C* qzvFindObjectVSTag(const qzvObj_C* object) {
  qzvProjStore_C* store = object ? object->GetStore() : nullptr;
  if (!store) return nullptr;
  utList_C<qzvObj_C*> links;
  store->ListLinks(links, 19, object->fType, object->fID, 0, 0);
  return static_cast<qzvTag_C*>(links.GetHead());
}

qzvVStyle_C* qzvGetObjectVStyle(qzvProjDoc_C* /*doc*/, const qzvObj_C* object) {
  qzvTag_C* tag = qzvFindObjectVSTag(object);
  if (!tag || tag->fEndID == 0) return nullptr;
  // The lookup is by FindObject, not Live, and the result can be a deleted record;
  // qzvCreateObjectVStyle tests fZero for that.
  return static_cast<qzvVStyle_C*>(object->GetStore()->FindObject(18, tag->fEndID));
}

// Replaces the object's style with a fresh one. Without an object the style is named "system" and
// gets no link; with one, the name joins the type name and the id, so id 12 ends in "_12".
qzvVStyle_C* qzvCreateObjectVStyle(qzvProjDoc_C* doc, qzvObj_C* object) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store) return nullptr;
  std::u16string name = u"system";
  std::uint8_t defineType = 0;
  if (object) {
    if (qzvVStyle_C* old = qzvGetObjectVStyle(doc, object)) {
      if (old->fZero != 0) {
        // A deleted record's fID is a free-list link: the links name the style by the id they hold.
        const std::int32_t styleId = qzvFindObjectVSTag(object)->fEndID;
        for (qzvObj_C* r = store->GetFirst(19); r; r = store->GetNext(r)) {
          auto* tag = static_cast<qzvTag_C*>(r);
          // The links of other objects to the deleted style go too, not just the one of this
          // object.
          if (tag->fEndType == 18 && tag->fEndID == styleId) store->DeleteObject(tag, false);
        }
      } else {
        // Deletes the old style as well if this object was its last user; other users keep it.
        old->Detach(object);
      }
    }
    const char16_t* table = store->GetTypeName(object->fType);
    name = utFormat(u"%s_%d", table ? table : u"", object->fID);
    defineType = object->fType;
  }
  qzvVStyle_C* style =
      store->CreateVStyle(18, name.c_str(), defineType, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr);
  if (style && object) style->LinkTo(object);
  return style;
}

// No earlier link is looked for here. Detach the old style first, as qzvCreateObjectVStyle does,
// because qzvFindObjectVSTag takes just the first link it gets.
qzvTag_C* qzvVStyle_C::LinkTo(qzvObj_C* object) {
  qzvProjStore_C* store = GetStore();
  if (!store || !object) return nullptr;
  return store->CreateLink(19, object, this);
}

int qzvVStyle_C::ListLinks(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  if (!store) return 0;
  int n = 0;
  // A scan over the link records of the whole store, since the match is on the style's end of the
  // link.
  for (qzvObj_C* r = store->GetFirst(19); r; r = store->GetNext(r)) {
    auto* tag = static_cast<qzvTag_C*>(r);
    if (tag->fEndType == 18 && tag->fEndID == fID) {
      list.AddTail(tag);
      ++n;
    }
  }
  return n;
}

// A null object removes all links. With two users, detaching one leaves the style in place and
// detaching the other deletes it, so the style must not be used afterwards without a check.
void qzvVStyle_C::Detach(const qzvObj_C* object) {
  qzvProjStore_C* store = GetStore();
  if (!store) return;
  utList_C<qzvObj_C*> links;
  ListLinks(links);
  int left = 0;
  for (utListNode_S* pos = links.GetHeadPosition(); pos;) {
    auto* tag = static_cast<qzvTag_C*>(links.GetNext(pos));
    if (!object || (tag->fStartType == object->fType && tag->fStartID == object->fID))
      store->DeleteObject(tag, false);
    else
      ++left;
  }
  if (left == 0) store->DeleteObject(this, false);
}

void qzvVStyle_C::SetFColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  SetVSFColor(qzvPackRGBA(red, green, blue, alpha), true);
}

void qzvVStyle_C::GetFColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue,
                            std::uint8_t& alpha) const {
  red = fVSFColor & 0xFF;
  green = (fVSFColor >> 8) & 0xFF;
  blue = (fVSFColor >> 16) & 0xFF;
  // The stored alpha byte is not read back; callers get 255.
  alpha = 255;
}

// ---- view points ----

namespace {

// Takes the view point out of its line's chain; the previous view point is saved at once, the line's
// start and end are updated (not saved). Returns the previous view point.
qzvVP_C* UnlinkVP(qzvVP_C* vp, qzvLine_C* line, qzvProjStore_C* store) {
  qzvVP_C* prev = nullptr;
  std::unordered_set<const qzvVP_C*> seen;
  // The chain has no back links, so the previous view point is found by walking from the start. A
  // loop ends the walk.
  for (auto* v = Live<qzvVP_C>(store, 16, line->fStartID); v && v != vp && seen.insert(v).second;
       v = Live<qzvVP_C>(store, 16, v->fVPID))
    prev = v;
  if (prev && prev->fVPID == vp->fID)
    prev->SetVPID(vp->fVPID, true);
  else if (line->fStartID == vp->fID)
    line->fStartID = vp->fVPID;
  // For 5, 6, 7, taking out 7 makes 6 the end; taking out a sole view point leaves start and end
  // at 0.
  if (line->fEndID == vp->fID) line->fEndID = prev ? prev->fID : 0;
  return prev;
}

}  // namespace


// A null `after` appends at the end; qzvCreateFirstVP is the way to the front. In 5, 6 a new 9
// behind 5 points to 6, 5 then points to 9, and the end stays 6. The line and way point are
// required.
qzvVP_C* qzvCreateVP(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvLine_C* line, qzvPOI_C* poi,
                     qzvWayPoint_C* wp, qzvVP_C* after) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store || !line || !wp) return nullptr;
  // A view point of another line is no place in this chain.
  if (after && (after->fZero != 0 || after->fParentID != line->fID)) after = nullptr;
  qzvVP_C* next = nullptr;
  if (after)
    next = after->fVPID ? static_cast<qzvVP_C*>(store->FindObject(16, after->fVPID)) : nullptr;
  else
    after = line->fEndID ? static_cast<qzvVP_C*>(store->FindObject(16, line->fEndID)) : nullptr;
  qzvVP_C* vp = store->CreateVP(16, name, type, line, poi, wp, next, 0);
  if (!vp) return nullptr;
  const std::int32_t oldStart = line->fStartID, oldEnd = line->fEndID;
  if (after) {
    after->SetVPID(vp->fID, true);
    // Without a follower the new view point is the last, so the line's end moves to it.
    if (!next) line->fEndID = vp->fID;
  } else {
    line->fStartID = line->fEndID = vp->fID;
  }
  // The line is saved only when an end changed; an insertion in the middle touches just the chain.
  if (line->fStartID != oldStart || line->fEndID != oldEnd) line->Save();
  return vp;
}

// Values and lines hanging on this view point go first, while fID still names it; then the chain
// is closed and the record deleted. Returns false if it is already deleted or being deleted.
bool qzvVP_C::Delete() {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0) return false;
  auto entered = tDeletingVPs.insert(this).second;
  if (!entered) return false;
  utList_C<qzvObj_C*> values;
  store->ListLinks(values, 7, 16, fID, 0, 0);
  for (utListNode_S* pos = values.GetHeadPosition(); pos;) store->DeleteObject(values.GetNext(pos), false);
  utList_C<qzvObj_C*> hanging;
  store->QueryLines(hanging, 11, 0, fID, false, 0, nullptr);
  for (utListNode_S* pos = hanging.GetHeadPosition(); pos;) {
    auto* line = static_cast<qzvLine_C*>(hanging.GetNext(pos));
    // The list was made before the loop, so a line that went with an earlier one is skipped.
    if (line->fZero == 0) line->Delete(0);
  }
  auto* line = fParentID ? static_cast<qzvLine_C*>(store->FindObject(11, fParentID)) : nullptr;
  if (line && line->fZero == 0) {
    const std::int32_t oldStart = line->fStartID, oldEnd = line->fEndID;
    UnlinkVP(this, line, store);
    // UnlinkVP changes the line in memory only, so the caller must save it.
    if (line->fStartID != oldStart || line->fEndID != oldEnd) line->Save();
  }
  const bool ok = store->DeleteObject(this, false);
  tDeletingVPs.erase(this);
  return ok;
}

qzvVP_C* qzvCreateFirstVP(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvLine_C* line, qzvPOI_C* poi,
                          qzvWayPoint_C* wp) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store || !line || !wp) return nullptr;
  auto* first = Live<qzvVP_C>(store, 16, line->fStartID);
  // Without a live first view point, qzvCreateVP is used because it can set both ends; below, only
  // the start moves.
  if (!first) return qzvCreateVP(doc, name, type, line, poi, wp, nullptr);
  qzvVP_C* vp = store->CreateVP(16, name, type, line, poi, wp, first, 0);
  if (!vp) return nullptr;
  line->SetStartID(vp->fID, true);
  return vp;
}

qzvVP_C* qzvCreateVPForWayPoint(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvLine_C* line,
                                qzvPOI_C* poi, qzvWayPoint_C* wp) {
  if (!StoreOf(doc) || !line || !wp) return nullptr;
  // The line's first way point can have nothing before it, so no search is made. A null result
  // must not reach qzvCreateVP, which would append instead of putting the view point first.
  qzvVP_C* before = line->f1stWPID != wp->fID ? line->FindVPBefore(wp) : nullptr;
  if (before) return qzvCreateVP(doc, name, type, line, poi, wp, before);
  return qzvCreateFirstVP(doc, name, type, line, poi, wp);
}

void qzvVP_C::MoveAfter(qzvVP_C* other) {
  qzvProjStore_C* store = GetStore();
  qzvLine_C* line = GetLine();
  // Equal ends mean one view point or none, so there is nothing to reorder.
  if (!store || !line || other == this || (other && other->fParentID != fParentID) || line->fStartID == line->fEndID)
    return;
  const std::int32_t oldStart = line->fStartID, oldEnd = line->fEndID;
  UnlinkVP(this, line, store);
  if (other) {
    SetVPID(other->fVPID, true);
    // Tested after the unlinking, which may have made `other` the last. Moving B behind A in A, B
    // first sets the end to A, then back to B, and the line is not saved.
    const bool wasLast = line->fEndID == other->fID;
    other->SetVPID(fID, true);
    if (wasLast) line->fEndID = fID;
  } else {
    SetVPID(line->fStartID, true);
    line->fStartID = fID;
    if (line->fEndID == 0) line->fEndID = fID;
  }
  if (line->fStartID != oldStart || line->fEndID != oldEnd) line->Save();
}

// Numbers this view point order + 1 and its followers upwards until one already has a larger
// number, which is returned; 0 means the chain's end was reached. With order 4 and followers 4, 5,
// 9 they become 5, 6, 7, and 9 is returned unchanged.
int qzvVP_C::Renumber(int order) {
  qzvProjStore_C* store = GetStore();
  if (!store) return 0;
  std::unordered_set<const qzvVP_C*> seen{this};
  SetOrder(order + 1, true);
  int n = order + 1;
  for (auto* next = Live<qzvVP_C>(store, 16, fVPID); next && seen.insert(next).second;
       next = Live<qzvVP_C>(store, 16, next->fVPID)) {
    if (next->fOrder > n) return next->fOrder;
    next->SetOrder(++n, true);
  }
  return 0;
}

// A null POI stores id 0.
void qzvVP_C::SetPOI(const qzvPOI_C* poi) {
  if (GetStore()) SetPOIID(poi ? poi->fID : 0, true, false);
}

void qzvVP_C::SetWayPoint(const qzvWayPoint_C* wp) {
  if (GetStore()) SetWPID(wp ? wp->fID : 0, true, false);
}

qzvType_C* qzvVP_C::GetType() const { return Live<qzvType_C>(GetStore(), 1, fTypeID); }
qzvLine_C* qzvVP_C::GetLine() const { return Live<qzvLine_C>(GetStore(), 11, fParentID); }
qzvVP_C* qzvVP_C::GetNext() const { return Live<qzvVP_C>(GetStore(), 16, fVPID); }
qzvPOI_C* qzvVP_C::GetPOI() const { return Live<qzvPOI_C>(GetStore(), 9, fPOIID); }
qzvWayPoint_C* qzvVP_C::GetWayPoint() const { return Live<qzvWayPoint_C>(GetStore(), 10, fWPID); }

// The POI takes precedence: if there is one, its map is the answer even when null, and the way
// point is not asked.
qzvMap_C* qzvVP_C::GetMap() const {
  if (qzvPOI_C* poi = GetPOI()) return poi->GetMap();
  if (qzvWayPoint_C* wp = GetWayPoint()) return wp->GetMap();
  return nullptr;
}

// `out` is left untouched when there is no live way point.
bool qzvVP_C::GetPos(utPoint_S& out) const {
  qzvWayPoint_C* wp = GetWayPoint();
  if (!wp) return false;
  out = wp->GetPos();
  return true;
}

bool qzvVP_C::GetGeoPoint(utGeoPoint_S& out) const {
  qzvWayPoint_C* wp = GetWayPoint();
  if (!wp) return false;
  out = wp->GetGeoPoint();
  return true;
}

// The same query as in Delete, so these are the lines that would go with the view point.
int qzvVP_C::ListChildLines(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->QueryLines(list, 11, 0, fID, false, 0, nullptr) : 0;
}

// Packs the bytes in the same order as SetFColor.
void qzvVStyle_C::SetBColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  SetVSBColor(qzvPackRGBA(red, green, blue, alpha), true);
}

void qzvVStyle_C::GetBColor(std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue,
                            std::uint8_t& alpha) const {
  red = fVSBColor & 0xFF;
  green = (fVSBColor >> 8) & 0xFF;
  blue = (fVSBColor >> 16) & 0xFF;
  alpha = 255;
}

void qzvVStyle_C::SetIconName(const char16_t* name) {
  if (GetStore()) SetVSIconName(name, true);
}
void qzvVStyle_C::SetFontName(const char16_t* name) {
  if (GetStore()) SetVSFontName(name, true);
}
void qzvVStyle_C::SetPatternName(const char16_t* name) {
  if (GetStore()) SetVSPatternName(name, true);
}

// ---- maps ----

bool qzvMap_C::GetQuad(utGeoBox_S& out) const {
  out.SetQuad(fMapLBLong, fMapLBLati, fMapLULong, fMapLULati, fMapRULong, fMapRULati, fMapRBLong, fMapRBLati);
  return out.HasArea();
}

// A map with fMapGlobal 1 takes the box of the whole document. Otherwise the quad counts only when
// fBeCal is 1; if not, `out` is reset to a default box.
bool qzvMap_C::GetBounds(utGeoBox_S& out) const {
  if (fMapGlobal == 1) {
    qzvProjStore_C* store = GetStore();
    qzvProjDoc_C* doc = store ? store->GetOwner() : nullptr;
    return doc ? doc->GetBounds(out) : false;
  }
  if (fBeCal == 1) return GetQuad(out);
  out = utGeoBox_S();
  return false;
}

int qzvMap_C::ListOverlappingMaps(utList_C<qzvObj_C*>& list, const utGeoBox_S& box) const {
  qzvProjStore_C* store = GetStore();
  if (!store) return 0;
  utList_C<qzvObj_C*> maps;
  if (store->QueryMaps(maps, 12, 1, 2, nullptr, 0) == 0) return 0;
  utGeoBox_S query = box;
  bool all = false;
  // A box without area stands for this map's own quad, and if this map has fMapGlobal 1, for no
  // limit at all. A box with area is tested even for such a map.
  if (!box.HasArea()) {
    GetQuad(query);
    all = fMapGlobal == 1;
  }
  int n = 0;
  for (utListNode_S* pos = maps.GetHeadPosition(); pos;) {
    auto* map = static_cast<qzvMap_C*>(maps.GetNext(pos));
    // The map itself is not reported as overlapping.
    if (map == this) continue;
    utGeoBox_S bounds;
    map->GetBounds(bounds);
    if (all || bounds.Intersects(query)) {
      list.AddTail(map);
      ++n;
    }
  }
  return n;
}
