// Value lookups come a field at a time for one object after another. The index is therefore keyed by
// object first: a small table of objects, each pointing at its fields laid side by side and sorted by
// end id. The lookups of one object's fields read one short run instead of a stretch of a table that
// grows with every value of the project, and objects read in the order they were filled read their
// runs front to back.
#include "base/project/qzvValIndex.h"

#include <algorithm>
#include <cstring>

#include "base/project/qzvObj.h"
#include "base/project/qzvObjTable.h"

namespace {

constexpr std::size_t kFirstObjectSlots = 16;
constexpr std::uint32_t kFirstRoom = 4;

// The first field of a sorted run whose end id is not below `endId`.
template <class F>
F* FirstNotBelow(F* first, F* last, std::int32_t endId) {
  return std::lower_bound(first, last, endId, [](const F& f, std::int32_t e) { return f.endId < e; });
}

}  // namespace

void qzvValIndex_C::Build(const qzvObjTable_C* table) {
  const std::int32_t count = table ? table->GetCount() : 0;
  byId.assign(static_cast<std::size_t>(count) + 1, Entry{});
  Rebuild(kFirstObjectSlots);
  for (std::int32_t id = 1; id <= count; ++id) {
    auto* v = static_cast<qzvVal_C*>(table->Find(id));
    if (v && v->fZero == 0) Insert(v);
  }
  Pack();
}

void qzvValIndex_C::Add(qzvVal_C* v) {
  Remove(v);
  Insert(v);
}

void qzvValIndex_C::Remove(qzvVal_C* v) {
  const std::int32_t id = v->fID;
  if (id <= 0 || static_cast<std::size_t>(id) >= byId.size() || !byId[id].indexed) return;
  Entry& e = byId[id];
  e.indexed = false;
  Object* o = FindObject(e.startType, e.startId);
  Field* f = o ? FindField(*o, e.endId) : nullptr;
  if (!f) return;
  if (f->head != id) {
    for (std::int32_t at = f->head; at != 0; at = byId[at].next) {
      if (byId[at].next != id) continue;
      byId[at].next = e.next;
      break;
    }
    NoteOnly(*f);
    return;
  }
  f->head = e.next;
  NoteOnly(*f);
  if (f->head != 0) return;
  // The key's last record went: its field leaves the run, which stays sorted.
  Field* end = fields.data() + o->begin + o->count;
  std::memmove(f, f + 1, static_cast<std::size_t>(end - (f + 1)) * sizeof(Field));
  --o->count;
  --liveFields;
}

qzvVal_C* qzvValIndex_C::Find(const Key& k) const {
  const Object* o = FindObject(k.startType, k.startId);
  const Field* f = o ? FindField(*o, k.endId) : nullptr;
  if (!f) return nullptr;
  if (const qzvVal_C* v = f->only)
    return v->fZero == 0 && Key{v->fStartType, v->fStartID, v->fEndID} == k ? f->only : nullptr;
  qzvVal_C* best = nullptr;
  for (std::int32_t at = f->head; at != 0; at = byId[at].next) {
    qzvVal_C* v = byId[at].record;
    if (v->fZero == 0 && Key{v->fStartType, v->fStartID, v->fEndID} == k && (!best || v->fID < best->fID))
      best = v;
  }
  return best;
}

std::size_t qzvValIndex_C::Home(std::uint8_t type, std::int32_t id) const {
  std::uint64_t x =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) ^ (static_cast<std::uint64_t>(type) << 40);
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<std::size_t>(x) & (objects.size() - 1);
}

const qzvValIndex_C::Object* qzvValIndex_C::FindObject(std::uint8_t type, std::int32_t id) const {
  if (objects.empty()) return nullptr;
  for (std::size_t slot = Home(type, id);; slot = (slot + 1) & (objects.size() - 1)) {
    const Object& o = objects[slot];
    if (!o.used) return nullptr;
    if (o.startId == id && o.startType == type) return &o;
  }
}

qzvValIndex_C::Object* qzvValIndex_C::FindObject(std::uint8_t type, std::int32_t id) {
  return const_cast<Object*>(static_cast<const qzvValIndex_C*>(this)->FindObject(type, id));
}

// Room for one more object is made by the caller before.
qzvValIndex_C::Object& qzvValIndex_C::ObjectFor(std::uint8_t type, std::int32_t id) {
  std::size_t slot = Home(type, id);
  for (; objects[slot].used; slot = (slot + 1) & (objects.size() - 1))
    if (objects[slot].startId == id && objects[slot].startType == type) return objects[slot];
  Object& o = objects[slot];
  o = Object{id, type, true, 0, 0, 0};
  ++objectCount;
  return o;
}

const qzvValIndex_C::Field* qzvValIndex_C::FindField(const Object& o, std::int32_t endId) const {
  const Field* first = fields.data() + o.begin;
  const Field* last = first + o.count;
  const Field* at = FirstNotBelow(first, last, endId);
  return at != last && at->endId == endId ? at : nullptr;
}

qzvValIndex_C::Field* qzvValIndex_C::FindField(const Object& o, std::int32_t endId) {
  return const_cast<Field*>(static_cast<const qzvValIndex_C*>(this)->FindField(o, endId));
}

// The key's field, made in its sorted place when missing. A full run moves to the end of `fields`
// with twice the room; the room it leaves is reclaimed when the index is rebuilt.
qzvValIndex_C::Field& qzvValIndex_C::FieldFor(Object& o, std::int32_t endId) {
  if (Field* f = FindField(o, endId)) return *f;
  if (o.count == o.room) {
    const std::uint32_t room = std::max(kFirstRoom, 2 * o.room);
    const std::size_t begin = fields.size();
    fields.resize(begin + room);
    std::memcpy(fields.data() + begin, fields.data() + o.begin, o.count * sizeof(Field));
    o.begin = static_cast<std::uint32_t>(begin);
    o.room = room;
  }
  Field* first = fields.data() + o.begin;
  Field* at = FirstNotBelow(first, first + o.count, endId);
  std::memmove(at + 1, at, static_cast<std::size_t>(first + o.count - at) * sizeof(Field));
  *at = Field{endId, 0, nullptr};
  ++o.count;
  ++liveFields;
  return *at;
}

void qzvValIndex_C::Insert(qzvVal_C* v) {
  const std::int32_t id = v->fID;
  if (id <= 0) return;
  if (static_cast<std::size_t>(id) >= byId.size()) byId.resize(std::max<std::size_t>(id + 1, byId.size() * 2));
  if (2 * (objectCount + 1) > objects.size())
    Rebuild(std::max(kFirstObjectSlots, 2 * objects.size()));
  else if (fields.size() > 8 * liveFields + 64)
    Rebuild(objects.size());
  Entry& e = byId[id];
  e = Entry{v, v->fStartID, v->fEndID, 0, v->fStartType, true};
  Link(id, e);
}

// Makes the record the head of its key's chain; room for a new object is made by the caller.
void qzvValIndex_C::Link(std::int32_t id, Entry& e) {
  Field& f = FieldFor(ObjectFor(e.startType, e.startId), e.endId);
  e.next = f.head;
  f.head = id;
  NoteOnly(f);
}

void qzvValIndex_C::NoteOnly(Field& f) const {
  f.only = f.head != 0 && byId[f.head].next == 0 ? byId[f.head].record : nullptr;
}

// Every indexed record linked again into `objectSlots` object slots and freshly packed runs; objects
// without fields are left out.
void qzvValIndex_C::Rebuild(std::size_t objectSlots) {
  objects.assign(objectSlots, Object{});
  fields.clear();
  objectCount = 0;
  liveFields = 0;
  for (std::size_t id = 1; id < byId.size(); ++id) {
    Entry& e = byId[id];
    if (e.indexed) Link(static_cast<std::int32_t>(id), e);
  }
  Pack();
}

// The runs laid side by side without the room that growing runs left behind, in the order of their
// objects' first record id: objects filled one after the other are read front to back.
void qzvValIndex_C::Pack() {
  std::vector<Field, utBigBlockAllocator<Field>> packed;
  packed.reserve(liveFields);
  std::vector<bool> moved(objects.size(), false);
  for (std::size_t id = 1; id < byId.size(); ++id) {
    const Entry& e = byId[id];
    if (!e.indexed) continue;
    Object* o = FindObject(e.startType, e.startId);
    const std::size_t slot = static_cast<std::size_t>(o - objects.data());
    if (moved[slot]) continue;
    moved[slot] = true;
    const std::size_t begin = packed.size();
    packed.insert(packed.end(), fields.begin() + o->begin, fields.begin() + o->begin + o->count);
    o->begin = static_cast<std::uint32_t>(begin);
    o->room = o->count;
  }
  for (std::size_t slot = 0; slot < objects.size(); ++slot)
    if (!moved[slot]) objects[slot].begin = objects[slot].count = objects[slot].room = 0;
  fields.swap(packed);
}
