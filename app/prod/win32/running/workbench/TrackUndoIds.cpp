/*
 * Keeps two maps in step: from document, kind and recorded id to the record, and from a record
 * back to its keys. The first use of the tables hooks into the store's delete and close notices,
 * ahead of the hooks set before, which are still called. A deletion uses the backward map to drop
 * a record's entries without a search; a closing store drops its document's entries and then, if
 * actions still count on that document, the undo history.
 */
#include "app/prod/win32/running/workbench/TrackUndoIds.h"

#include <functional>
#include <unordered_map>
#include <vector>

#include "base/UndoObj.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjStore.h"

namespace {

// The kind is part of the key, so a waypoint and a line recorded under the same number stay two
// entries.
struct Key {
  const qzvProjDoc_C* doc;
  TrackUndoKind_E kind;
  std::int32_t id;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    const std::size_t h = std::hash<const void*>()(k.doc);
    // The id is widened to 64 bits before the shift, so none of its bits are lost, and the two
    // freed bits take the kind: id 5 as a line (1) gives 21.
    return h ^ (std::hash<std::int64_t>()((std::int64_t{k.id} << 2) | static_cast<std::int64_t>(k.kind)) +
                0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

struct Tables {
  std::unordered_map<Key, qzvObj_C*, KeyHash> entries;
  // The keys each record stands for (a record created again may stand for its own id as well).
  std::unordered_map<const qzvObj_C*, std::vector<Key>> byRecord;
  // How many TrackUndoDocUse_C objects are alive for a document; the entry goes when the count
  // reaches 0.
  std::unordered_map<const qzvProjDoc_C*, int> actionsOfDoc;
  void (*nextDeletedHook)(qzvObj_C*) = nullptr;
  void (*nextClosingHook)(qzvProjStore_C*) = nullptr;
};

void OnRecordDeleted(qzvObj_C* record);
void OnStoreClosing(qzvProjStore_C* store);

// Never destroyed: stores may close while the process ends, after function statics are gone.
Tables& Get() {
  static Tables* tables = [] {
    auto* t = new Tables();
    // The earlier hooks must be saved before ours are set, or ours would call themselves without
    // end.
    t->nextDeletedHook = gqzvRecordDeletedHook;
    t->nextClosingHook = gqzvStoreClosingHook;
    gqzvRecordDeletedHook = &OnRecordDeleted;
    gqzvStoreClosingHook = &OnStoreClosing;
    return t;
  }();
  return *tables;
}

// Cleans the backward map only; the caller changes or erases the entry itself. The record serves
// just as a key and isn't read.
void Unlink(Tables& t, const Key& key, const qzvObj_C* record) {
  auto it = t.byRecord.find(record);
  if (it == t.byRecord.end()) return;
  std::erase(it->second, key);
  if (it->second.empty()) t.byRecord.erase(it);
}

void OnRecordDeleted(qzvObj_C* record) {
  Tables& t = Get();
  if (auto it = t.byRecord.find(record); it != t.byRecord.end()) {
    // The key list is read here, so it may be erased only after the loop.
    for (const Key& key : it->second) t.entries.erase(key);
    t.byRecord.erase(it);
  }
  if (t.nextDeletedHook) t.nextDeletedHook(record);
}

void OnStoreClosing(qzvProjStore_C* store) {
  Tables& t = Get();
  const qzvProjDoc_C* doc = store->GetOwner();
  for (auto it = t.entries.begin(); it != t.entries.end();) {
    if (it->first.doc == doc || (it->second && it->second->GetStore() == store)) {
      // Before the erase, because the key passed on lives in the entry.
      Unlink(t, it->first, it->second);
      it = t.entries.erase(it);
    } else {
      ++it;
    }
  }
  // Clearing the history can destroy actions whose TrackUndoDocUse_C erases this very count, so
  // `it` must not be used afterwards.
  if (auto it = t.actionsOfDoc.find(doc); it != t.actionsOfDoc.end() && it->second > 0) ClearUndoHistory();
  if (t.nextClosingHook) t.nextClosingHook(store);
}

}  // namespace

namespace TrackUndoIds {

void Enter(TrackUndoKind_E kind, qzvProjDoc_C* doc, std::int32_t recordedId, qzvObj_C* record) {
  if (!doc || !record || record->IsDeleted()) return;
  Tables& t = Get();
  const Key key{doc, kind, recordedId};
  auto [it, added] = t.entries.try_emplace(key, record);
  if (!added) {
    // The backward map already has this key; going on would list it twice.
    if (it->second == record) return;
    // Without this, deleting the former record later would also remove the entry that now belongs
    // to the new one.
    Unlink(t, key, it->second);
    it->second = record;
  }
  t.byRecord[record].push_back(key);
}

qzvObj_C* Find(TrackUndoKind_E kind, const qzvProjDoc_C* doc, std::int32_t recordedId) {
  if (!doc) return nullptr;
  Tables& t = Get();
  const auto it = t.entries.find(Key{doc, kind, recordedId});
  return it == t.entries.end() || it->second->IsDeleted() ? nullptr : it->second;
}

std::size_t Count() { return Get().entries.size(); }

}  // namespace TrackUndoIds

TrackUndoDocUse_C::TrackUndoDocUse_C(qzvProjDoc_C* doc) : fDoc(doc) {
  if (fDoc) ++Get().actionsOfDoc[fDoc];
}

TrackUndoDocUse_C::~TrackUndoDocUse_C() {
  if (!fDoc) return;
  Tables& t = Get();
  auto it = t.actionsOfDoc.find(fDoc);
  // Dropping the entry at 0 leaves no old count for a later document at the same address.
  if (it != t.actionsOfDoc.end() && --it->second <= 0) t.actionsOfDoc.erase(it);
}
