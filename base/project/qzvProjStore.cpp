/*
 * Holds the records of one project in tables backed by a database, and creates, finds, lists,
 * updates and deletes them. Open sets up a string pool, registers the store under a one-byte slot
 * and opens the database; Close takes all of this down again. A Create call takes a record from
 * its table, fills in the fields and passes it to Finish, which writes the row or puts the record
 * back. Indexes for values and links are built on first use, and from then on every write or
 * deletion has to report to them. On a store that is not open, lookups return null and lists
 * return 0.
 */
#include "base/project/qzvProjStore.h"

#include <algorithm>
#include <vector>

#include <new>

#include "base/project/qzvLinkIndex.h"
#include "base/project/qzvObjTable.h"
#include "base/project/qzvProjDB.h"
#include "base/project/qzvValIndex.h"
#include "base/utStrPool.h"

namespace {

constexpr std::uint32_t kStringArenaBytes = 1048576;
// Slots run from 1 to 254. 0 means "not registered", and Lookup also answers null for 255, the one
// other value a byte can hold.
constexpr std::uint8_t kLastSlot = 254;

}  // namespace

// One registry serves all stores of the process; it is built on the first call.
qzvProjRegistry_C& qzvProjRegistry_C::Get() {
  static qzvProjRegistry_C registry;
  return registry;
}

// Hands out fNextFree and then searches upwards for the number to hand out next. With slots 1 and
// 2 taken and fNextFree at 3, the store gets 3 and fNextFree becomes 4. At 254 the search has
// nothing left to visit, so the call is refused and slot 254 itself stays empty.
std::uint8_t qzvProjRegistry_C::Register(qzvProjStore_C* store) {
  if (fCount >= kLastSlot || fNextFree == 0) return 0;
  const std::uint8_t slot = fNextFree;
  // The next free number is the first empty slot above this one; slot 254 is only ever the last
  // candidate, so when none is left the registration is refused instead.
  std::uint8_t next = 0;
  for (int s = slot + 1; s <= kLastSlot; ++s) {
    if (!fSlots[s]) {
      next = static_cast<std::uint8_t>(s);
      break;
    }
  }
  if (next == 0) {
    // Zero marks the registry as full, and later calls stop at the first test until Unregister
    // frees a slot.
    fNextFree = 0;
    return 0;
  }
  fSlots[slot] = store;
  ++fCount;
  fNextFree = next;
  return slot;
}

void qzvProjRegistry_C::Unregister(std::uint8_t slot) {
  // Skipping an empty slot keeps fCount right when the same slot is released twice.
  if (slot < 1 || slot > kLastSlot || !fSlots[slot]) return;
  --fCount;
  fSlots[slot] = nullptr;
  // Keeps the lowest free number: with fNextFree at 7, freeing 3 sets it to 3, while freeing 9
  // leaves it at 7, and Register finds 9 later on its way up.
  if (fNextFree == 0 || fNextFree > slot) fNextFree = slot;
}

qzvProjStore_C* qzvProjRegistry_C::Lookup(std::uint8_t slot) const {
  return slot == 0 || slot == 255 ? nullptr : fSlots[slot];
}

// Runs after the record has been cleared and put on the free list, so a hook must not expect its
// former field values.
void (*gqzvRecordDeletedHook)(qzvObj_C* record) = nullptr;
// Runs at the very start of Close and only for a store that was open, while its records and
// strings still exist.
void (*gqzvStoreClosingHook)(qzvProjStore_C* store) = nullptr;

qzvProjStore_C::qzvProjStore_C() = default;

qzvProjStore_C::~qzvProjStore_C() { Close(); }

// The first call indexes the whole value table by start type, start id and end id. After that the
// index is not rebuilt, so it is right only as long as NoteVal and ForgetVal hear of each change.
qzvVal_C* qzvProjStore_C::FindVal(int startType, std::int32_t startId, std::int32_t endId) {
  if (!IsOpen()) return nullptr;
  if (!fValIndex) {
    fValIndex = std::make_unique<qzvValIndex_C>();
    fValIndex->Build(fDB->GetTable(kqzvVal));
  }
  return fValIndex->Find(qzvValIndex_C::Key{static_cast<std::uint8_t>(startType), startId, endId});
}

// Does nothing for a type that has no index yet, because ListLinks builds one from the full table
// when it is first needed. The cast holds since ListLinks creates entries only for the link kinds.
void qzvProjStore_C::NoteLink(qzvObj_C* record) {
  if (fLinkIndexes.empty() || !record) return;
  const auto it = fLinkIndexes.find(record->fType);
  if (it != fLinkIndexes.end() && it->second) it->second->Note(static_cast<qzvTag_C*>(record));
}

void qzvProjStore_C::ForgetLink(qzvObj_C* record) {
  if (fLinkIndexes.empty() || !record) return;
  const auto it = fLinkIndexes.find(record->fType);
  if (it != fLinkIndexes.end() && it->second) it->second->Forget(static_cast<qzvTag_C*>(record));
}

void qzvProjStore_C::NoteVal(qzvObj_C* record) {
  // Without an index there is nothing to update: FindVal will read the record from the table when
  // it builds one. Records marked deleted are not added.
  if (fValIndex && record && record->fType == kqzvVal && record->fZero == 0)
    fValIndex->Add(static_cast<qzvVal_C*>(record));
}

void qzvProjStore_C::ForgetVal(qzvObj_C* record) {
  if (fValIndex && record && record->fType == kqzvVal) fValIndex->Remove(static_cast<qzvVal_C*>(record));
}

qzvProjStore_C* qzvProjStore_C::FromSlot(std::uint8_t slot) { return qzvProjRegistry_C::Get().Lookup(slot); }

bool qzvProjStore_C::Open(const qzvTypeDef_S* typeTable, const char16_t* path, qzvProjDoc_C* owner) {
  if (fState != kClosed) Close();
  fOwner = owner;
  // The nothrow form turns a failed allocation into null, which the joint test below treats like
  // any other failure.
  fPool.reset(new (std::nothrow) utStrPool_C(kStringArenaBytes));
  fDB.reset(new (std::nothrow) qzvProjDB_C());
  // The path is interned so that fPath lasts as long as the pool, whatever the caller does with
  // its own string.
  fPath = fPool ? Intern(path) : nullptr;
  fSlot = qzvProjRegistry_C::Get().Register(this);
  if (fPool && fDB && fSlot != 0 && fDB->Open(this, typeTable, fPath)) {
    fState = kOpen;
    return true;
  }
  // Close releases whatever part of the setup succeeded, including the slot. It also sets kClosed,
  // so kFailed has to be assigned after it.
  Close();
  fState = kFailed;
  return false;
}

// Can be called in any state and more than once, since each member is reset as it is released.
// Open relies on this to clean up after a partial start.
void qzvProjStore_C::Close() {
  if (fState == kOpen && gqzvStoreClosingHook) gqzvStoreClosingHook(this);
  if (fSlot) qzvProjRegistry_C::Get().Unregister(fSlot);
  // The database goes before the string pool, because its records point at pooled text such as
  // property names.
  if (fDB) fDB->Close();
  fDB.reset();
  fPool.reset();
  fValIndex.reset();
  fLinkIndexes.clear();
  fError.Empty();
  fState = kClosed;
  fSlot = 0;
  fPath = nullptr;
  fOwner = nullptr;
}

bool qzvProjStore_C::Save() { return fDB && IsOpen() && fDB->Save(); }

// Equal texts give the same pointer while the pool lives. FindProp depends on this when it
// compares names by address.
const char16_t* qzvProjStore_C::Intern(const char16_t* text) {
  if (!text || !fPool) return nullptr;
  return fPool->Intern(text);
}

const char16_t* qzvProjStore_C::GetTypeName(int typeId) const {
  return IsOpen() ? fDB->GetTypeName(typeId) : nullptr;
}

int qzvProjStore_C::GetKind(int typeId) const { return IsOpen() ? fDB->GetKind(typeId) : 0; }

// The common gate for table access: a store that is not open has no tables to offer, so
// FindObject, GetFirst and GetNext need no state test of their own.
const qzvObjTable_C* qzvProjStore_C::GetOpenTable(int typeId) const {
  return IsOpen() ? fDB->GetTable(typeId) : nullptr;
}

qzvObj_C* qzvProjStore_C::FindObject(int typeId, std::int32_t id) const {
  const qzvObjTable_C* table = id != 0 ? GetOpenTable(typeId) : nullptr;
  return table ? table->Find(id) : nullptr;
}

// Ids start at 1 and have no gaps, because deleted records stay in the table with fZero set. The
// walk therefore skips those and ends at the first id that Find does not know.
qzvObj_C* qzvProjStore_C::GetFirst(int typeId) const {
  const qzvObjTable_C* table = GetOpenTable(typeId);
  if (!table) return nullptr;
  for (std::int32_t id = 1;; ++id) {
    qzvObj_C* record = table->Find(id);
    if (!record || !record->fZero) return record;
  }
}

qzvObj_C* qzvProjStore_C::GetNext(const qzvObj_C* record) const {
  // A deleted record cannot serve as a starting point. A loop that deletes as it goes must fetch
  // the next record before it deletes the current one.
  if (!record || record->fZero) return nullptr;
  const qzvObjTable_C* table = GetOpenTable(record->fType);
  if (!table) return nullptr;
  for (std::int32_t id = record->fID + 1;; ++id) {
    qzvObj_C* next = table->Find(id);
    if (!next || !next->fZero) return next;
  }
}

int qzvProjStore_C::ListByType(int typeId, utList_C<qzvObj_C*>& list) {
  return IsOpen() ? fDB->ListAll(list, typeId) : 0;
}

int qzvProjStore_C::ListByRelated(utList_C<qzvObj_C*>& list, int typeId, int relatedType1, std::int32_t relatedId1,
                                  int relatedType2, std::int32_t relatedId2) {
  return IsOpen() ? fDB->ListByRelated(list, typeId, relatedType1, relatedId1, relatedType2, relatedId2) : 0;
}

// Returns the links that start at one object, optionally only those ending at another. With
// endType 0 the end is not checked and endId is ignored.
int qzvProjStore_C::ListLinks(utList_C<qzvObj_C*>& list, int linkType, int startType, std::int32_t startId,
                              int endType, std::int32_t endId) {
  if (!IsOpen()) return 0;
  const int kind = fDB->GetKind(linkType);
  qzvObjTable_C* table = fDB->GetTable(linkType);
  // A start type is a byte: no link starts at another.
  if (!table || (kind != 4 && kind != 5) || startType < 0 || startType > 255) return 0;
  // This lookup creates an empty entry when the type is new, which is why NoteLink and ForgetLink
  // also test the pointer inside the entry.
  std::unique_ptr<qzvLinkIndex_C>& index = fLinkIndexes[linkType];
  if (!index) index = std::make_unique<qzvLinkIndex_C>(*table);
  const std::vector<std::int32_t>* ids = index->Find(startType, startId);
  int n = 0;
  for (size_t i = 0; ids && i < ids->size(); ++i) {
    auto* link = static_cast<qzvTag_C*>(table->Find((*ids)[i]));
    // The index supplies candidates only. Each record is compared again, so an entry whose link
    // was deleted or now starts elsewhere is passed over.
    if (!link || link->fZero || link->fStartType != startType || link->fStartID != startId) continue;
    if (endType != 0 && (link->fEndType != endType || link->fEndID != endId)) continue;
    list.AddTail(link);
    ++n;
  }
  return n;
}

// Like the queries below, it forwards to the database and adds nothing when the store is not open.
int qzvProjStore_C::QueryPOIs(utList_C<qzvObj_C*>& list, int typeId, const utRect_S* rect, const utGeoBox_S* box,
                              std::int32_t mapId, const char16_t* namePart) {
  return IsOpen() ? fDB->QueryPOIs(list, typeId, rect, box, mapId, namePart) : 0;
}

int qzvProjStore_C::QueryCPs(utList_C<qzvObj_C*>& list, int typeId, const utRect_S* rect, const utGeoBox_S* box,
                             std::int32_t mapId, const char16_t* namePart) {
  return IsOpen() ? fDB->QueryCPs(list, typeId, rect, box, mapId, namePart) : 0;
}

int qzvProjStore_C::QueryWayPoints(utList_C<qzvObj_C*>& list, int typeId, std::int32_t lineId, std::int32_t mapId,
                                   const utRect_S* rect, const utGeoBox_S* box, std::int32_t orderFrom,
                                   std::int32_t orderTo) {
  return IsOpen() ? fDB->QueryWayPoints(list, typeId, lineId, mapId, rect, box, orderFrom, orderTo) : 0;
}

int qzvProjStore_C::QueryLines(utList_C<qzvObj_C*>& list, int typeId, std::int32_t parentId, std::int32_t vpId,
                               bool groupsOnly, std::int32_t mapId, const char16_t* namePart) {
  return IsOpen() ? fDB->QueryLines(list, typeId, parentId, vpId, groupsOnly, mapId, namePart) : 0;
}

int qzvProjStore_C::QueryVPs(utList_C<qzvObj_C*>& list, int typeId, std::int32_t lineId, std::int32_t poiId,
                             std::int32_t wpId, const char16_t* namePart) {
  return IsOpen() ? fDB->QueryVPs(list, typeId, lineId, poiId, wpId, namePart) : 0;
}

int qzvProjStore_C::QueryMaps(utList_C<qzvObj_C*>& list, int typeId, int globalFilter, int calibrationFilter,
                              const char16_t* namePart, std::int32_t parentId) {
  return IsOpen() ? fDB->QueryMaps(list, typeId, globalFilter, calibrationFilter, namePart, parentId) : 0;
}

namespace {

// The three property kinds share the qzvProp_C layout; both property searches refuse a type of any
// other kind before casting.
bool IsPropKind(int kind) { return kind >= 17 && kind <= 19; }

}  // namespace

// Walks the table by id and returns the first live property with this owner and name, so the
// lowest id wins if there are duplicates. The owner is matched by type and id together, since ids
// repeat between types.
qzvProp_C* qzvProjStore_C::FindProp(int typeId, const qzvObj_C* owner, const char16_t* name) {
  if (!IsOpen() || !owner || !IsPropKind(fDB->GetKind(typeId))) return nullptr;
  qzvObjTable_C* table = fDB->GetTable(typeId);
  const char16_t* pooled = Intern(name);
  for (std::int32_t id = 1; table && id <= table->GetCount(); ++id) {
    auto* prop = static_cast<qzvProp_C*>(table->Find(id));
    if (prop && !prop->fZero && prop->fObjType == owner->fType && prop->fObjID == owner->fID &&
        prop->fName == pooled)
      return prop;
  }
  return nullptr;
}

// Same search as FindProp, but the database picks the owner's properties and only the names are
// compared here. With duplicates, the order of that query decides.
qzvProp_C* qzvProjStore_C::FindPropByQuery(int typeId, const qzvObj_C* owner, const char16_t* name) {
  if (!IsOpen() || !owner || !IsPropKind(fDB->GetKind(typeId))) return nullptr;
  utList_C<qzvObj_C*> list;
  fDB->QueryProps(list, typeId, owner->fType, owner->fID);
  const char16_t* pooled = Intern(name);
  for (utListNode_S* position = list.GetHeadPosition(); position;) {
    auto* prop = static_cast<qzvProp_C*>(list.GetNext(position));
    if (prop->fName == pooled) return prop;
  }
  return nullptr;
}

// Gets a blank record from the table without writing its row. The reused flag tells whether it
// came from the free list, and the caller needs it to choose between update and insert. The
// summary row is refreshed at once, so a record that is given back later needs a second refresh.
qzvObj_C* qzvProjStore_C::NewRecord(int typeId, bool* reused) {
  if (!IsOpen()) return nullptr;
  qzvObjTable_C* table = fDB->GetTable(typeId);
  if (!table || !fDB->IsWritable()) return nullptr;
  qzvObj_C* record = table->NewRecord(reused);
  if (record) fDB->UpdateSummaryRow(typeId);
  return record;
}

bool qzvProjStore_C::InsertObject(qzvObj_C* record) {
  const bool ok = IsOpen() && record && fDB->InsertObject(record);
  // The indexes hear of the record only after its row is written, so a failed insert leaves no
  // entry behind.
  if (ok) NoteVal(record);
  if (ok) NoteLink(record);
  return ok;
}

bool qzvProjStore_C::UpdateObject(qzvObj_C* record) {
  // A deleted record is refused, so an update cannot bring it back.
  const bool ok = IsOpen() && record && !record->fZero && fDB->UpdateObject(record);
  if (ok) NoteVal(record);
  if (ok) NoteLink(record);
  return ok;
}

// Clears a record and puts it on the free list for reuse. With noWrite the database is not told:
// Finish uses this to put back a reused record whose update failed.
bool qzvProjStore_C::DeleteObject(qzvObj_C* record, bool noWrite) {
  if (!IsOpen() || !record || record->fZero) return false;
  qzvObjTable_C* table = fDB->GetTable(record->fType);
  // The table must hold this very record under its id, which rejects a pointer that belongs to
  // another store.
  if (!table || table->Find(record->fID) != record) return false;
  // The index entries are removed while the record still has its fields, so this has to come
  // before ClearObject.
  ForgetVal(record);
  ForgetLink(record);
  fDB->ClearObject(record);
  bool ok = true;
  if (!noWrite) {
    record->fZero = 1;
    ok = fDB->WriteDeleted(record, record->fID);
  }
  // The record is put on the free list even if writing the deletion failed; the return value is
  // the only sign of that.
  table->PushFree(record);
  if (gqzvRecordDeletedHook) gqzvRecordDeletedHook(record);
  if (!noWrite) fDB->UpdateSummaryRow(record->fType);
  return ok;
}

// The cast is unchecked: typeId must name a table whose records really are of type T.
template <class T>
T* qzvProjStore_C::Take(int typeId, bool* reused) {
  return static_cast<T*>(NewRecord(typeId, reused));
}

// Writes the filled record, or undoes Take and returns null. A reused record already has a row and
// is updated, while a fresh one is inserted: id 7 taken from the free list updates row 7, a new id
// 12 inserts row 12. It calls the database directly, so only links are reported to an index here.
template <class T>
T* qzvProjStore_C::Finish(T* record, bool reused) {
  if (reused ? fDB->UpdateObject(record) : fDB->InsertObject(record)) {
    NoteLink(record);
    return record;
  }
  if (reused) {
    DeleteObject(record, true);
  } else {
    // A fresh record gives its id back, so the table's ids stay dense and the file loads again.
    fDB->GetTable(record->fType)->GiveBack(record);
    fDB->UpdateSummaryRow(record->fType);
  }
  return nullptr;
}

qzvType_C* qzvProjStore_C::CreateType(int typeId, const char16_t* name, const char16_t* icon,
                                      const qzvType_C* parent, std::uint8_t flag) {
  bool reused = false;
  auto* r = Take<qzvType_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  r->SetIcon(icon, false);
  r->SetUserFlag(flag, false);
  // Parent id 0 marks a top-level type, which is what ListTypes looks for when it is given no
  // parent.
  r->SetParentID(parent ? parent->fID : 0, false);
  return Finish(r, reused);
}

qzvTagD_C* qzvProjStore_C::CreateTagD(int typeId, const char16_t* name, const char16_t* description,
                                      std::uint8_t fileKind, const char16_t* userText) {
  bool reused = false;
  auto* r = Take<qzvTagD_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  r->SetDescription(description, false);
  r->SetObjType(fileKind, false);
  r->SetUserText(userText, false);
  return Finish(r, reused);
}

// Adds a value definition to the owner's chain, after previous if one is given. With 4 followed by
// 6 and previous = 4, new definition 9 gets previous id 4 and next id 6, and then 4 is saved with
// next id 9. Without an owner, previous is ignored and no chain is touched.
qzvValD_C* qzvProjStore_C::CreateValD(int typeId, const char16_t* name, qzvType_C* owner, std::uint8_t valueType,
                                      qzvValD_C* previous, std::uint8_t flag) {
  bool reused = false;
  auto* r = Take<qzvValD_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  r->SetObjType(valueType, false);
  r->SetUserFlag(flag, false);
  if (owner) {
    r->SetParentID(owner->fID, false);
    if (previous) {
      r->SetPrevID(previous->fID, false);
      r->SetNextID(previous->fNextID, false);
    }
  }
  // The chain is linked to the new definition only once its row is written, so a failed write leaves
  // no link to an id that has no row.
  if (!Finish(r, reused)) return nullptr;
  if (owner) {
    // These two records already have rows, so the change is saved at once. Without a previous
    // definition, the owner itself is pointed at the new one.
    if (previous) previous->SetNextID(r->fID, true);
    else owner->SetValID(r->fID, true);
  }
  return r;
}

// Joins two objects by storing the type and id of each. A null start or end leaves that side
// unset, and Finish adds the link to an index if its type has one.
qzvTag_C* qzvProjStore_C::CreateLink(int typeId, const qzvObj_C* start, const qzvObj_C* end) {
  bool reused = false;
  auto* r = Take<qzvTag_C>(typeId, &reused);
  if (!r) return nullptr;
  if (start) {
    r->SetStartType(start->fType, false);
    r->SetStartID(start->fID, false);
  }
  if (end) {
    r->SetEndType(end->fType, false);
    r->SetEndID(end->fID, false);
  }
  return Finish(r, reused);
}

qzvVal_C* qzvProjStore_C::CreateVal(int typeId, const qzvObj_C* start, const qzvValD_C* end,
                                    const char16_t* value) {
  bool reused = false;
  auto* r = Take<qzvVal_C>(typeId, &reused);
  if (!r) return nullptr;
  if (start) {
    r->SetStartType(start->fType, false);
    r->SetStartID(start->fID, false);
  }
  if (end) {
    r->SetEndType(end->fType, false);
    r->SetEndID(end->fID, false);
  }
  r->SetValue(value, false);
  qzvVal_C* made = Finish(r, reused);
  // Finish does not report values, so it is done here; otherwise FindVal would miss the new value
  // once its index exists. NoteVal ignores null, which covers a failed write.
  NoteVal(made);
  return made;
}

qzvCP_C* qzvProjStore_C::CreateCP(int typeId, const char16_t* name, const qzvMap_C* map, const utPoint_S& pixel,
                                  const utGeoPoint_S& geo) {
  bool reused = false;
  auto* r = Take<qzvCP_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  // The map is stored as the parent here, whereas POIs, way points and lines keep it in a separate
  // map id.
  r->SetParentID(map ? map->fID : 0, false);
  r->SetPos(pixel, false);
  r->SetGeoPos(geo, false);
  return Finish(r, reused);
}

// The flag is the field ListMarkedPOIs reads, so a POI created with 0x80 counts as marked from the
// start.
qzvPOI_C* qzvProjStore_C::CreatePOI(int typeId, const char16_t* name, const utPoint_S& position,
                                    const utGeoPoint_S& geo, const qzvType_C* type, const qzvMap_C* map,
                                    std::uint8_t flag) {
  bool reused = false;
  auto* r = Take<qzvPOI_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  r->SetPos(position, false);
  r->SetGeoPos(geo, false);
  r->fUserFlag = flag;  // kept in memory only
  r->SetTypeID(type ? type->fID : 0, false);
  r->SetMapID(map ? map->fID : 0, false);
  return Finish(r, reused);
}

// Every related object is stored by id, so each must already exist when this is called; a null one
// becomes 0. The line is kept as the parent.
qzvVP_C* qzvProjStore_C::CreateVP(int typeId, const char16_t* name, const qzvType_C* type, const qzvLine_C* line,
                                  const qzvPOI_C* poi, const qzvWayPoint_C* wayPoint, const qzvVP_C* next,
                                  std::int32_t order) {
  bool reused = false;
  auto* r = Take<qzvVP_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  r->SetOrder(order, false);
  r->SetTypeID(type ? type->fID : 0, false);
  r->SetParentID(line ? line->fID : 0, false);
  r->SetPOIID(poi ? poi->fID : 0, false, false);
  r->SetWPID(wayPoint ? wayPoint->fID : 0, false, false);
  r->SetVPID(next ? next->fID : 0, false);
  return Finish(r, reused);
}

// Stores only the forward reference to next. The way point before it is not changed, so inserting
// into a line also means setting that neighbour's next id.
qzvWayPoint_C* qzvProjStore_C::CreateWayPoint(int typeId, const qzvLine_C* line, const utPoint_S& pixel,
                                              const utGeoPoint_S& geo, const qzvMap_C* map,
                                              const qzvWayPoint_C* next, const qzvGPSLog_C* log, std::int32_t order,
                                              double temperature, double mbar, double bpm, double rpm,
                                              double mbarAltitude, double rpmSpeed) {
  bool reused = false;
  auto* r = Take<qzvWayPoint_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetParentID(line ? line->fID : 0, false);
  r->SetPos(pixel, false);
  r->SetGeoPos(geo, false);
  r->SetMapID(map ? map->fID : 0, false);
  // Saved at once; a fresh record has no row yet, so only a reused one writes here.
  r->SetNextID(next ? next->fID : 0, true);
  r->SetGPSLogID(log ? log->fID : 0, true);
  r->SetOrder(order, false);
  r->SetTemperature(temperature, false);
  r->SetMBar(mbar, false);
  r->SetBPM(bpm, false);
  r->SetRPM(rpm, false);
  r->SetMBarAlti(mbarAltitude, false);
  r->SetRPMSpeed(rpmSpeed, false);
  return Finish(r, reused);
}

// The log holds no reference to its way point; the way point refers to the log. The log therefore
// has to be created first and passed to CreateWayPoint.
qzvGPSLog_C* qzvProjStore_C::CreateGPSLog(int typeId, std::int32_t time1, std::int32_t time2, double speed,
                                          double sensorX, double sensorY, double sensorZ) {
  bool reused = false;
  auto* r = Take<qzvGPSLog_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetGPSTime1(time1, false);
  r->SetGPSTime2(time2, false);
  r->SetGPSSpeed(speed, false);
  r->SetGSensorX(sensorX, false);
  r->SetGSensorY(sensorY, false);
  r->SetGSensorZ(sensorZ, false);
  return Finish(r, reused);
}

// Values are handed to the setters as they come, with no range check at this level.
qzvVStyle_C* qzvProjStore_C::CreateVStyle(int typeId, const char16_t* name, std::uint8_t defineType,
                                          std::uint16_t styleType, std::int32_t pattern, std::int32_t width,
                                          std::int32_t height, std::uint32_t foreColor, std::uint32_t backColor,
                                          std::uint32_t outlineColor, std::int32_t fontSize,
                                          const char16_t* fontName, const char16_t* patternName,
                                          const char16_t* iconName) {
  bool reused = false;
  auto* r = Take<qzvVStyle_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  r->SetVSDefineType(defineType, false);
  r->SetVSStyleType(styleType, false);
  r->SetVSPattern(pattern);
  r->SetVSWidth(width);
  r->SetVSHeight(height, false);
  r->SetVSFColor(foreColor, false);
  r->SetVSBColor(backColor, false);
  r->SetVSOColor(outlineColor, false);
  r->SetVSFontSize(fontSize, false);
  r->SetVSFontName(fontName, false);
  r->SetVSPatternName(patternName, false);
  r->SetVSIconName(iconName, false);
  return Finish(r, reused);
}

// The new line has no segment list from this call; qzvProjDoc_C::Open hands them out to lines that
// are not groups. The group value therefore decides whether the line gets one at the next opening.
qzvLine_C* qzvProjStore_C::CreateLine(int typeId, const char16_t* name, const qzvType_C* type,
                                      const qzvLine_C* parent, const qzvVP_C* vp, const qzvMap_C* map,
                                      std::uint8_t group) {
  bool reused = false;
  auto* r = Take<qzvLine_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  r->SetTypeID(type ? type->fID : 0, false);
  r->SetParentID(parent ? parent->fID : 0, false);
  r->SetVPID(vp ? vp->fID : 0, false);
  r->SetMapID(map ? map->fID : 0, false);
  r->SetIsGroup(group, false);
  return Finish(r, reused);
}

// The document calls this with no file and global set to 1 for its "GLOBAL" map. Maps with that
// value are left out when the project bounds are computed.
qzvMap_C* qzvProjStore_C::CreateMap(int typeId, const char16_t* name, const char16_t* file, const qzvMap_C* parent,
                                    std::uint8_t global) {
  bool reused = false;
  auto* r = Take<qzvMap_C>(typeId, &reused);
  if (!r) return nullptr;
  r->SetName(name, false);
  r->SetFile(file, false);
  r->SetParentID(parent ? parent->fID : 0, false);
  r->SetMapGlobal(global, false);
  return Finish(r, reused);
}

namespace {

// Fills the fields common to the three property types. The owner must not be null, and its type
// and id form the pair FindProp searches by.
template <class T, class V>
void SetProp(T* r, const qzvObj_C* owner, const char16_t* name, V value, std::int32_t userFlag) {
  r->SetName(name, false);
  r->SetObjType(owner->fType, false);
  r->SetObjID(owner->fID, false);
  r->SetValue(value, false);
  // A flag of 0 is not stored; the field keeps what the record already has.
  if (userFlag != 0) r->SetUserFlag(userFlag, false);
}

}  // namespace

qzvPropInt_C* qzvProjStore_C::CreatePropInt(int typeId, const qzvObj_C* owner, const char16_t* name,
                                            std::int32_t value, std::int32_t userFlag) {
  // The owner is tested before a record is taken, so a refused call leaves the table unchanged.
  // The other two property calls do the same.
  if (!owner) return nullptr;
  bool reused = false;
  auto* r = Take<qzvPropInt_C>(typeId, &reused);
  if (!r) return nullptr;
  SetProp(r, owner, name, value, userFlag);
  return Finish(r, reused);
}

// Does not look for an existing property of this name, so a second call makes a second record. A
// caller that wants one per name has to try FindProp first.
qzvPropDouble_C* qzvProjStore_C::CreatePropDouble(int typeId, const qzvObj_C* owner, const char16_t* name,
                                                  double value, std::int32_t userFlag) {
  if (!owner) return nullptr;
  bool reused = false;
  auto* r = Take<qzvPropDouble_C>(typeId, &reused);
  if (!r) return nullptr;
  SetProp(r, owner, name, value, userFlag);
  return Finish(r, reused);
}

// typeId must be that of a text property table. FindProp returns only the base type, so a reader
// has to cast to the same type that was created here.
qzvPropText_C* qzvProjStore_C::CreatePropText(int typeId, const qzvObj_C* owner, const char16_t* name,
                                              const char16_t* value, std::int32_t userFlag) {
  if (!owner) return nullptr;
  bool reused = false;
  auto* r = Take<qzvPropText_C>(typeId, &reused);
  if (!r) return nullptr;
  SetProp(r, owner, name, value, userFlag);
  return Finish(r, reused);
}
