// The store of an open project document, and a record of it looked up by id that is not deleted:
// where the operations on every kind of record start.
#pragma once

#include <cstdint>

#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"

inline qzvProjStore_C* StoreOf(qzvProjDoc_C* doc) { return doc && doc->GetState() == 1 ? doc->GetStore() : nullptr; }

template <class T>
T* Live(qzvProjStore_C* store, int type, std::int32_t id) {
  if (!store || id == 0) return nullptr;
  qzvObj_C* r = store->FindObject(type, id);
  return r && r->fZero == 0 ? static_cast<T*>(r) : nullptr;
}
