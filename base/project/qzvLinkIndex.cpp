/*
 * Keeps two views in step: a map from a packed start key to sorted link ids, and an array from
 * link id back to its key. Note refiles a link through Forget and Add, and the array lets Forget
 * find the old list without searching the map.
 */
#include "base/project/qzvLinkIndex.h"

#include <algorithm>

#include "base/project/qzvObjTable.h"

qzvLinkIndex_C::qzvLinkIndex_C(const qzvObjTable_C& table) {
  const std::int32_t count = table.GetCount();
  // A key fills only the low 40 bits, so it can't equal kNone.
  fFiled.assign(static_cast<std::size_t>(count) + 1, kNone);
  for (std::int32_t id = 1; id <= count; ++id) {
    const auto* link = static_cast<const qzvTag_C*>(table.Find(id));
    if (link && link->fZero == 0) Add(id, KeyOf(link->fStartType, link->fStartID));
  }
}

void qzvLinkIndex_C::Add(std::int32_t id, std::uint64_t key) {
  // At least doubles: with size 11, id 11 gives max(12, 22) = 22 slots.
  if (static_cast<std::size_t>(id) >= fFiled.size())
    fFiled.resize(std::max<std::size_t>(static_cast<std::size_t>(id) + 1, fFiled.size() * 2), kNone);
  std::vector<std::int32_t>& ids = fByStart[key];
  // New links take the highest id, so they append; a reused id goes into its place.
  if (ids.empty() || ids.back() < id) ids.push_back(id);
  else ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
  fFiled[id] = key;
}

void qzvLinkIndex_C::Forget(const qzvTag_C* link) {
  const std::int32_t id = link->fID;
  if (id <= 0 || static_cast<std::size_t>(id) >= fFiled.size() || fFiled[id] == kNone) return;
  // Uses the filed key because the link's own start fields may have changed since.
  const auto it = fByStart.find(fFiled[id]);
  fFiled[id] = kNone;
  if (it == fByStart.end()) return;
  std::vector<std::int32_t>& ids = it->second;
  const auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at != ids.end() && *at == id) ids.erase(at);
  // Find then returns null, not an empty list.
  if (ids.empty()) fByStart.erase(it);
}

void qzvLinkIndex_C::Note(const qzvTag_C* link) {
  if (link->fID <= 0) return;
  Forget(link);
  if (link->fZero == 0) Add(link->fID, KeyOf(link->fStartType, link->fStartID));
}

const std::vector<std::int32_t>* qzvLinkIndex_C::Find(int startType, std::int32_t startId) const {
  const auto it = fByStart.find(KeyOf(startType, startId));
  return it == fByStart.end() ? nullptr : &it->second;
}
