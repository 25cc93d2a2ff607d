// Types, value definitions and values, the sibling order of types and maps, and the rule by which an
// object keeps its values when it changes type. Walks over stored ids are bounded: a damaged file with
// a cycle in a chain or a parent tree ends the walk instead of hanging it.
#include "base/project/qzvTypeOps.h"

#include <unordered_set>
#include <vector>

#include "base/project/qzvLive.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvVStyleOps.h"

namespace {

// Keeps types, value definitions and values consistent while they are created, reordered, deleted
// or rebound. Records refer to each other by stored ids, which Live resolves in the store;
// Ancestors follows fParentID upwards and Chain follows fNextID from a type's fValID, and much of
// the rest builds on these two walks. Changing an object's type runs CarryValues before the new
// type id is stored. Deleting a type deals with its objects, definitions and sub-types before its
// own record goes. The two thread-local sets hold the records whose deletion is in progress on
// this thread.
thread_local std::unordered_set<const void*> tDeletingTypes;
// Entries are addresses, so they must be erased when the deletion ends: a later record at the same
// address would otherwise be refused. A failed insert means the record is already being deleted,
// which stops a deletion that leads back to itself.
thread_local std::unordered_set<const void*> tDeletingValDs;

// A record that is not a type is cast to a map without a check, so no other kind may be passed.
std::int32_t& OrderOf(qzvObj_C* r) {
  return r->fType == kqzvTypeD ? static_cast<qzvType_C*>(r)->fOrder : static_cast<qzvMap_C*>(r)->fOrder;
}
std::int32_t ParentOf(const qzvObj_C* r) {
  return r->fType == kqzvTypeD ? static_cast<const qzvType_C*>(r)->fParentID
                               : static_cast<const qzvMap_C*>(r)->fParentID;
}
// Saves on a change only, so renumbering a long list writes just the records whose number moved.
void SetOrder(qzvObj_C* r, std::int32_t order) {
  if (OrderOf(r) == order) return;
  OrderOf(r) = order;
  r->Save();
}

std::vector<qzvObj_C*> ToVector(utList_C<qzvObj_C*>& list) {
  std::vector<qzvObj_C*> out;
  for (utListNode_S* pos = list.GetHeadPosition(); pos;) out.push_back(list.GetNext(pos));
  return out;
}

// The ancestors of a type, parent first; a cycle ends the walk.
std::vector<qzvType_C*> Ancestors(const qzvType_C* type) {
  std::vector<qzvType_C*> out;
  qzvProjStore_C* store = type ? type->GetStore() : nullptr;
  // Seeding the set with the start keeps a type out of its own ancestors even when the parent ids
  // form a loop.
  std::unordered_set<const qzvType_C*> seen{type};
  for (auto* t = store ? Live<qzvType_C>(store, kqzvTypeD, type->fParentID) : nullptr; t && seen.insert(t).second;
       t = Live<qzvType_C>(store, kqzvTypeD, t->fParentID))
    out.push_back(t);
  return out;
}

// The definitions of a type's own chain in chain order; a cycle ends the walk.
std::vector<qzvValD_C*> Chain(const qzvType_C* type) {
  std::vector<qzvValD_C*> out;
  qzvProjStore_C* store = type ? type->GetStore() : nullptr;
  if (!store) return out;
  std::unordered_set<const qzvValD_C*> seen;
  // A definition whose fParentID names another type also ends the chain, so a stray fNextID cannot
  // pull in foreign definitions.
  for (auto* d = Live<qzvValD_C>(store, kqzvValD, type->fValID); d && d->fParentID == type->fID && seen.insert(d).second;
       d = Live<qzvValD_C>(store, kqzvValD, d->fNextID))
    out.push_back(d);
  return out;
}

// The value records from an object: all, or those of the definitions of the type's own chain.
int ListValuesOf(const qzvObj_C* object, const qzvType_C* type, utList_C<qzvObj_C*>& list) {
  qzvProjStore_C* store = object ? object->GetStore() : nullptr;
  if (!store) return 0;
  if (!type) return store->ListLinks(list, kqzvVal, object->fType, object->fID, 0, 0);
  int n = 0;
  for (qzvValD_C* d : Chain(type)) n += store->ListLinks(list, kqzvVal, object->fType, object->fID, kqzvValD, d->fID);
  return n;
}

void DeleteValuesOf(const qzvObj_C* object, const qzvType_C* type) {
  utList_C<qzvObj_C*> values;
  ListValuesOf(object, type, values);
  qzvProjStore_C* store = object ? object->GetStore() : nullptr;
  // The values are gathered before the first deletion, so the links are not walked while they
  // shrink. Without a store the list is empty and the null pointer is not used.
  for (utListNode_S* pos = values.GetHeadPosition(); pos;) store->DeleteObject(values.GetNext(pos), false);
}

// Carries the object's values from its old type to the new one (see qzvVP_C::SetType).
void CarryValues(qzvObj_C* object, std::int32_t oldTypeId, qzvType_C* newType) {
  qzvProjStore_C* store = object->GetStore();
  qzvType_C* oldType = Live<qzvType_C>(store, kqzvTypeD, oldTypeId);
  if (!oldType || oldType == newType) return;
  // A type below the old one still inherits the old definitions, so the values stay valid as they
  // are.
  if (newType && (newType == oldType || oldType->IsAncestorOf(newType))) return;
  const std::vector<qzvType_C*> oldUp = Ancestors(oldType);
  // Moving up drops the levels that are left behind. With A over B over C, a change from C to A
  // deletes the values of C and B, while those of A and its ancestors stay.
  if (newType && newType->IsAncestorOf(oldType)) {
    DeleteValuesOf(object, oldType);
    for (qzvType_C* t : oldUp) {
      if (t == newType) break;
      DeleteValuesOf(object, t);
    }
    return;
  }
  // The new type's ancestors are walked parent first, so the first hit is the nearest shared one.
  // Its definitions and those above it apply to both types, and their values are not touched
  // below.
  qzvType_C* common = nullptr;
  if (newType) {
    std::unordered_set<const qzvType_C*> oldSet(oldUp.begin(), oldUp.end());
    for (qzvType_C* t : Ancestors(newType))
      if (oldSet.count(t)) {
        common = t;
        break;
      }
  }
  // Without a shared ancestor no definition carries over. A null new type ends here as well, so it
  // drops all values of the object.
  if (!common) {
    DeleteValuesOf(object, nullptr);
    return;
  }
  // Only the levels from the old type up to, but not including, the shared ancestor have values
  // that need a new definition.
  utList_C<qzvObj_C*> values;
  ListValuesOf(object, oldType, values);
  for (qzvType_C* t : oldUp) {
    if (t == common) break;
    ListValuesOf(object, t, values);
  }
  // The candidates are the new type's own definitions first, then those of its ancestors below the
  // shared one, so the nearest match wins.
  std::vector<qzvValD_C*> defs = Chain(newType);
  for (qzvType_C* t : Ancestors(newType)) {
    if (t == common) break;
    for (qzvValD_C* d : Chain(t)) defs.push_back(d);
  }
  for (utListNode_S* pos = values.GetHeadPosition(); pos;) {
    auto* value = static_cast<qzvVal_C*>(values.GetNext(pos));
    // A value whose definition cannot be resolved finds no match and is deleted.
    qzvValD_C* old = value->GetValD();
    auto match = defs.end();
    for (auto it = defs.begin(); old && it != defs.end(); ++it)
      if ((*it)->fName == old->fName && (*it)->fObjType == old->fObjType) {
        match = it;
        break;
      }
    if (match == defs.end()) {
      store->DeleteObject(value, false);
      continue;
    }
    value->SetValD(*match);
    // A definition is used up once matched, so two values with equally named definitions cannot
    // end on the same one; the second takes the next match or is deleted.
    defs.erase(match);
  }
}

}  // namespace

// ---- sibling order ----

void qzvPlaceSibling(utList_C<qzvObj_C*>& siblingList, qzvObj_C* record, qzvObj_C* after) {
  std::vector<qzvObj_C*> siblings = ToVector(siblingList);
  const int n = static_cast<int>(siblings.size());
  bool found = false;
  for (qzvObj_C* s : siblings) found = found || s == after;
  if (!after || n == 0 || !found || ParentOf(after) != ParentOf(record)) {
    SetOrder(record, n + 1);
    return;
  }
  // A first sibling with order 0 counts as not yet numbered, so the siblings before `after` are
  // numbered too; otherwise they keep their numbers.
  const bool renumberAll = OrderOf(siblings.front()) == 0;
  int number = 1;
  bool passed = false;
  for (qzvObj_C* s : siblings) {
    if (renumberAll || passed) SetOrder(s, number);
    ++number;
    if (s == after) {
      SetOrder(record, number);
      ++number;
      passed = true;
    }
  }
}

// Here the list does contain the record. It is skipped where it stands and numbered right behind
// the target: in A, B, C, D, moving A behind C gives B 1, C 2, A 3, D 4. Siblings ahead of both
// places keep their numbers unless the first one is not 1.
void qzvMoveSibling(utList_C<qzvObj_C*>& siblingList, qzvObj_C* record, qzvObj_C* target) {
  if (target && (target == record || ParentOf(target) != ParentOf(record))) return;
  std::vector<qzvObj_C*> siblings = ToVector(siblingList);
  if (siblings.empty()) return;
  if (!target) {
    if (OrderOf(record) == 1) return;
    SetOrder(record, 1);
    int number = 2;
    for (qzvObj_C* s : siblings)
      if (s != record) SetOrder(s, number++);
    return;
  }
  const bool renumberAll = OrderOf(siblings.front()) != 1;
  bool passedOld = false, passedTarget = false;
  int counter = 1;
  for (qzvObj_C* s : siblings) {
    if (s == record) {
      passedOld = true;
      continue;
    }
    if (renumberAll || passedOld || passedTarget) SetOrder(s, counter);
    ++counter;
    if (s == target) {
      SetOrder(record, counter++);
      passedTarget = true;
    }
  }
}

// ---- types ----

qzvType_C* qzvCreateType(qzvProjDoc_C* doc, const char16_t* name, const char16_t* icon, qzvType_C* parent,
                         qzvType_C* after, std::uint8_t describedType, bool hidden) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store || !name || !icon) return nullptr;
  std::uint8_t flag = describedType;
  if (flag == 0 && parent) flag = static_cast<std::uint8_t>(parent->GetDescribedType());
  if (hidden) flag |= 0x80;
  utList_C<qzvObj_C*> siblings;
  // Listed before the creation, because qzvPlaceSibling counts the siblings without the new type.
  doc->ListTypes(siblings, parent);
  qzvType_C* type = store->CreateType(kqzvTypeD, name, icon, parent, flag);
  if (!type) return nullptr;
  qzvPlaceSibling(siblings, type, after);
  return type;
}

qzvType_C* qzvType_C::GetParent() const { return Live<qzvType_C>(GetStore(), kqzvTypeD, fParentID); }

bool qzvType_C::SetParent(qzvType_C* parent) {
  // Refusing the type itself and its descendants keeps the parent tree free of loops.
  if (parent && (parent == this || IsAncestorOf(parent))) return false;
  SetParentID(parent ? parent->fID : 0, true);
  return true;
}

bool qzvType_C::HasAncestor(const qzvType_C* type) const {
  if (!type) return false;
  for (qzvType_C* t : Ancestors(this))
    if (t == type) return true;
  return false;
}

bool qzvType_C::IsAncestorOf(const qzvType_C* type) const { return type && type != this && type->HasAncestor(this); }

int qzvType_C::ListSubTypes(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListByRelated(list, kqzvTypeD, kqzvTypeD, fID) : 0;
}

int qzvType_C::ListValDs(utList_C<qzvObj_C*>& list, bool withAncestors) const {
  qzvProjStore_C* store = GetStore();
  if (!store) return 0;
  int n = 0;
  if (withAncestors) {
    std::vector<qzvType_C*> up = Ancestors(this);
    // Ancestors are added from the outermost down to the parent, so inherited definitions come
    // before the type's own.
    for (auto it = up.rbegin(); it != up.rend(); ++it) n += store->ListByRelated(list, kqzvValD, kqzvTypeD, (*it)->fID);
  }
  for (qzvValD_C* d : Chain(this)) {
    list.AddTail(d);
    ++n;
  }
  return n;
}

int qzvType_C::ListPOIs(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListByRelated(list, kqzvPOI, kqzvTypeD, fID) : 0;
}

int qzvType_C::ListLines(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListByRelated(list, kqzvLine, kqzvTypeD, fID) : 0;
}

int qzvType_C::ListVPs(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  return store ? store->ListByRelated(list, kqzvVP, kqzvTypeD, fID) : 0;
}

// A null sibling moves the type to the front of its siblings.
void qzvType_C::MoveAfter(qzvType_C* sibling) {
  qzvProjStore_C* store = GetStore();
  if (!store) return;
  utList_C<qzvObj_C*> siblings;
  qzvProjDoc_C* doc = store->GetOwner();
  if (doc) doc->ListTypes(siblings, GetParent());
  qzvMoveSibling(siblings, this, sibling);
}

// The steps that look things up by fID run before the type's own record is deleted. Deleting B in
// A over B over C also deletes C; while that happens B is still in tDeletingTypes, so C's objects
// pass over B and land at A, or at type 0 if nothing is left above.
void qzvType_C::Delete(bool deleteContents) {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0 || !tDeletingTypes.insert(this).second) return;
  // The objects of the type move to the nearest live ancestor that is not being deleted with it.
  std::int32_t heir = 0;
  for (qzvType_C* t : Ancestors(this))
    if (!tDeletingTypes.count(t)) {
      heir = t->fID;
      break;
    }
  utList_C<qzvObj_C*> pois, vps, lines;
  ListPOIs(pois);
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(pois.GetNext(pos));
    // The list was taken beforehand, so a record deleted in the meantime can still be in it; fZero
    // tells.
    if (poi->fZero) continue;
    if (deleteContents) {
      poi->Delete();
    } else {
      // The values go first and the type id is set directly, since SetType would try to carry
      // values over.
      poi->DeleteValues(nullptr);
      poi->SetTypeID(heir, true);
    }
  }
  ListVPs(vps);
  for (utListNode_S* pos = vps.GetHeadPosition(); pos;) {
    auto* vp = static_cast<qzvVP_C*>(vps.GetNext(pos));
    if (vp->fZero) continue;
    if (deleteContents) {
      vp->Delete();
    } else {
      vp->DeleteValues(nullptr);
      vp->SetTypeID(heir, true);
    }
  }
  ListLines(lines);
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
    auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
    if (line->fZero) continue;
    if (deleteContents) {
      line->Delete(0);
    } else {
      line->DeleteValues(nullptr);
      line->SetTypeID(heir, true);
    }
  }
  // Chain returns a copy, so deleting definitions does not disturb the loop.
  for (qzvValD_C* d : Chain(this)) d->Delete();
  utList_C<qzvObj_C*> subs;
  ListSubTypes(subs);
  for (utListNode_S* pos = subs.GetHeadPosition(); pos;) {
    auto* sub = static_cast<qzvType_C*>(subs.GetNext(pos));
    // Sub-types get false whatever deleteContents is, so their objects move to the heir instead of
    // being deleted.
    if (!tDeletingTypes.count(sub)) sub->Delete(false);
  }
  store->DeleteObject(this, false);
  tDeletingTypes.erase(this);
}

// ---- value definitions ----

qzvValD_C* qzvCreateValD(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, std::uint8_t valueType,
                         qzvValD_C* after, bool hidden) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store || !type) return nullptr;
  if (after && (after->fZero || after->fParentID != type->fID)) after = nullptr;
  if (!after) {
    // The last definition of the chain stands in for a missing `after`; with an empty chain it
    // remains null.
    std::vector<qzvValD_C*> chain = Chain(type);
    if (!chain.empty()) after = chain.back();
  }
  return store->CreateValD(kqzvValD, name, type, valueType, after, hidden ? 0x80 : 0);
}

qzvType_C* qzvValD_C::GetType() const { return Live<qzvType_C>(GetStore(), kqzvTypeD, fParentID); }

// The same test by fName and fObjType that CarryValues uses to match definitions of different
// types.
bool qzvValD_C::IsSameAs(const qzvValD_C* other) const {
  return other && (other == this || (other->fObjType == fObjType && other->fName == fName));
}

int qzvValD_C::ListVals(utList_C<qzvObj_C*>& list) const {
  qzvProjStore_C* store = GetStore();
  if (!store) return 0;
  int n = 0;
  // Scans the value records of the whole store, so the cost grows with their total number, not
  // with the matches.
  for (qzvObj_C* r = store->GetFirst(kqzvVal); r; r = store->GetNext(r)) {
    auto* v = static_cast<qzvVal_C*>(r);
    if (v->fZero == 0 && v->fEndType == kqzvValD && v->fEndID == fID) {
      list.AddTail(v);
      ++n;
    }
  }
  return n;
}

qzvVal_C* qzvValD_C::FindValOfPOI(const qzvPOI_C* poi) const {
  qzvProjStore_C* store = GetStore();
  return store && poi ? store->FindVal(kqzvPOI, poi->fID, fID) : nullptr;
}

qzvVal_C* qzvValD_C::FindValOfLine(const qzvLine_C* line) const {
  qzvProjStore_C* store = GetStore();
  return store && line ? store->FindVal(kqzvLine, line->fID, fID) : nullptr;
}

qzvVal_C* qzvValD_C::FindValOfVP(const qzvVP_C* vp) const {
  qzvProjStore_C* store = GetStore();
  return store && vp ? store->FindVal(kqzvVP, vp->fID, fID) : nullptr;
}

namespace {

// Takes the definition out of its type's chain: the neighbours (or the type's first) are relinked.
void UnlinkValD(qzvValD_C* d) {
  qzvProjStore_C* store = d->GetStore();
  if (auto* prev = Live<qzvValD_C>(store, kqzvValD, d->fPrevID)) {
    prev->SetNextID(d->fNextID, true);
  } else if (auto* type = d->GetType(); type && type->fValID == d->fID) {
    type->SetValID(d->fNextID, true);
  }
  if (auto* next = Live<qzvValD_C>(store, kqzvValD, d->fNextID)) next->SetPrevID(d->fPrevID, true);
}

}  // namespace

bool qzvValD_C::Delete() {
  qzvProjStore_C* store = GetStore();
  if (!store || fZero != 0 || !tDeletingValDs.insert(this).second) return false;
  utList_C<qzvObj_C*> values;
  ListVals(values);
  // Done while fID still names this definition, which is how its values are found.
  for (utListNode_S* pos = values.GetHeadPosition(); pos;) store->DeleteObject(values.GetNext(pos), false);
  UnlinkValD(this);
  const bool ok = store->DeleteObject(this, false);
  tDeletingValDs.erase(this);
  return ok;
}

void qzvValD_C::MoveAfter(qzvValD_C* target) {
  qzvProjStore_C* store = GetStore();
  if (!store || target == this || (target && target->fParentID != fParentID)) return;
  qzvType_C* type = GetType();
  if (target) {
    UnlinkValD(this);
    // Read after the unlinking, which may have changed it: if this definition already stood behind
    // the target, fNextID now names the one that followed.
    auto* next = Live<qzvValD_C>(store, kqzvValD, target->fNextID);
    SetPrevID(target->fID, false);
    SetNextID(next ? next->fID : 0, false);
    Save();
    target->SetNextID(fID, true);
    if (next) next->SetPrevID(fID, true);
    return;
  }
  // A definition that is already first needs no change; without a live type there is no first
  // place to take.
  if (!type || type->fValID == fID) return;
  UnlinkValD(this);
  auto* first = Live<qzvValD_C>(store, kqzvValD, type->fValID);
  SetPrevID(0, false);
  SetNextID(first ? first->fID : 0, false);
  Save();
  if (first) first->SetPrevID(fID, true);
  type->SetValID(fID, true);
}

// ---- values ----

qzvVal_C* qzvCreateVal(qzvProjDoc_C* doc, const char16_t* text, qzvObj_C* object, qzvValD_C* definition) {
  qzvProjStore_C* store = StoreOf(doc);
  if (!store || !text || !object || !definition) return nullptr;
  return store->CreateVal(kqzvVal, object, definition, text);
}

void qzvVal_C::SetValD(const qzvValD_C* definition) {
  const std::int32_t id = definition ? definition->fID : 0;
  // The end type is compared too, so a link of another kind is rewritten even if the ids agree.
  if (fEndID == id && fEndType == kqzvValD) return;
  fEndType = kqzvValD;
  fEndID = id;
  Save();
}

qzvValD_C* qzvVal_C::GetValD() const { return Live<qzvValD_C>(GetStore(), kqzvValD, fEndID); }

qzvObj_C* qzvVal_C::GetObject() const { return Live<qzvObj_C>(GetStore(), fStartType, fStartID); }

bool qzvVal_C::Delete() {
  qzvProjStore_C* store = GetStore();
  return store && store->DeleteObject(this, false);
}

// ---- values of POIs, lines and view points ----

int qzvPOI_C::ListValues(utList_C<qzvObj_C*>& list, const qzvType_C* type) const { return ListValuesOf(this, type, list); }
void qzvPOI_C::DeleteValues(const qzvType_C* type) { DeleteValuesOf(this, type); }
void qzvPOI_C::SetType(qzvType_C* type) {
  if (!GetStore()) return;
  // Must precede SetTypeID: it needs the old type id, and afterwards old and new would be equal
  // and no value would be carried.
  CarryValues(this, fTypeID, type);
  SetTypeID(type ? type->fID : 0, true);
}

int qzvLine_C::ListValues(utList_C<qzvObj_C*>& list, const qzvType_C* type) const {
  return ListValuesOf(this, type, list);
}
void qzvLine_C::DeleteValues(const qzvType_C* type) { DeleteValuesOf(this, type); }
void qzvLine_C::SetType(qzvType_C* type) {
  if (!GetStore()) return;
  // The same order as for POIs: values are carried while fTypeID still names the old type.
  CarryValues(this, fTypeID, type);
  SetTypeID(type ? type->fID : 0, true);
}

int qzvVP_C::ListValues(utList_C<qzvObj_C*>& list, const qzvType_C* type) const { return ListValuesOf(this, type, list); }
void qzvVP_C::DeleteValues(const qzvType_C* type) { DeleteValuesOf(this, type); }
void qzvVP_C::SetType(qzvType_C* type) {
  if (!GetStore()) return;
  // Runs before the type id changes, as in the other two SetType methods.
  CarryValues(this, fTypeID, type);
  SetTypeID(type ? type->fID : 0, true);
}
