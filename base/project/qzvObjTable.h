#pragma once
// The records of one object type in memory: a pool of fixed-size records, an index from id to
// record, and the last-in-first-out list of deleted records threaded through their in-memory fID.
//
// Ids are dense: the n-th record handed out has id n. The index keeps one slot per id at any size
// (it grows by half its size, in multiples of 256), so a lookup is one array access and a deleted
// record is always found by its real id.
#include <cstdint>
#include <memory>

#include "base/project/qzvObj.h"
#include "base/utPool.h"

class qzvObjIndex_C {
 public:
  // Capacity (expected / 256 + 1) * 256.
  explicit qzvObjIndex_C(std::uint32_t expected);
  qzvObjIndex_C(const qzvObjIndex_C&) = delete;
  qzvObjIndex_C& operator=(const qzvObjIndex_C&) = delete;

  // Puts the record in its id's slot, growing the slots when the id is beyond them; false for an id
  // below 1 or when no memory is left.
  bool Insert(qzvObj_C* record, std::int32_t id);
  // Empties the slot of the highest id (an id given back).
  void RemoveLast(std::int32_t id);
  qzvObj_C* Lookup(std::int32_t id) const {
    return id >= 1 && static_cast<std::uint32_t>(id) <= fHighest ? fSlots[id - 1] : nullptr;
  }
  std::uint32_t GetCapacity() const { return fCapacity; }
  std::uint32_t GetHighest() const { return fHighest; }

 private:
  std::uint32_t fCapacity = 0;
  std::uint32_t fHighest = 0;
  std::unique_ptr<qzvObj_C*[]> fSlots;
};

class qzvObjTable_C {
 public:
  qzvObjTable_C(std::uint8_t slot, std::uint8_t type, std::int32_t recordSize, std::int32_t expected);
  qzvObjTable_C(const qzvObjTable_C&) = delete;
  qzvObjTable_C& operator=(const qzvObjTable_C&) = delete;

  // A record for a new object: the most recently deleted one (reused, its fields as the delete left
  // them) or a zero record with the next id. Null when no memory is left.
  qzvObj_C* NewRecord(bool* reused);
  // A zero record with the next id, whatever the free list holds (the load of a table).
  qzvObj_C* TakeFresh();
  // Undoes the NewRecord of a fresh record: its id is handed out again next.
  void GiveBack(qzvObj_C* record);
  // Puts a record on the free list: fZero 1, fID the old free head.
  void PushFree(qzvObj_C* record);
  // The record in the id's place, deleted or not; null for an id without a record.
  qzvObj_C* Find(std::int32_t id) const { return fIndex.Lookup(id); }

  std::uint8_t GetSlot() const { return fSlot; }
  std::uint8_t GetType() const { return fType; }
  std::int32_t GetRecordSize() const { return fRecordSize; }
  std::int32_t GetCount() const { return fCount; }
  std::int32_t GetFreeCount() const { return fFreeCount; }
  std::int32_t GetFreeHead() const { return fFreeHead; }
  std::int32_t GetLiveCount() const { return fCount - fFreeCount; }
  const qzvObjIndex_C& GetIndex() const { return fIndex; }

 private:
  std::uint8_t fSlot;
  std::uint8_t fType;
  std::int32_t fRecordSize;
  std::int32_t fCount = 0;
  std::int32_t fFreeCount = 0;
  std::int32_t fFreeHead = 0;
  utPool_C fPool;
  qzvObjIndex_C fIndex;
};
