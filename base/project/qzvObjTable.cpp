/*
 * Hands out fixed-size records under dense ids and recycles deleted ones. A fresh record comes
 * from the pool and enters the index under the next id. A deleted record keeps its pool memory and
 * index slot, so the free list can link records by id alone and the next request reaches its head
 * through the index.
 */
#include "base/project/qzvObjTable.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr std::uint32_t kSlotStep = 256;
constexpr std::uint32_t kMaxSlots = 0x80000000u;  // ids are positive 32-bit numbers
constexpr std::int32_t kMinPoolRecords = 64;

std::uint32_t RoundUpSlots(std::uint64_t n) {
  std::uint64_t rounded = (n + kSlotStep - 1) / kSlotStep * kSlotStep;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, kMaxSlots));
}

}  // namespace

// fCapacity is declared before fSlots, so the array is sized from the finished value: 300 expected
// ids give 512 slots. If the allocation fails, capacity 0 makes the first Insert try again.
qzvObjIndex_C::qzvObjIndex_C(std::uint32_t expected)
    : fCapacity(RoundUpSlots(std::uint64_t{expected} / kSlotStep * kSlotStep + kSlotStep)),
      fSlots(new (std::nothrow) qzvObj_C*[fCapacity]()) {
  if (!fSlots) fCapacity = 0;
}

bool qzvObjIndex_C::Insert(qzvObj_C* record, std::int32_t id) {
  if (id < 1) return false;
  const auto position = static_cast<std::uint32_t>(id);
  // Id 1025 at capacity 1024 compares 1280 with 1536 and grows to 1536.
  if (position > fCapacity) {
    // (id / 256 + 1) * 256 slots, or half as many again as now when that is more.
    std::uint64_t wanted = std::max<std::uint64_t>(std::uint64_t{position} / kSlotStep * kSlotStep + kSlotStep,
                                                   std::uint64_t{fCapacity} + fCapacity / 2);
    std::uint32_t capacity = RoundUpSlots(wanted);
    // Only the slots beyond the old ones are cleared: the others are copied over at once.
    auto* grown = new (std::nothrow) qzvObj_C*[capacity];
    // The old slots and capacity are still untouched here, so existing lookups keep working.
    if (!grown) return false;
    if (fCapacity) std::memcpy(grown, fSlots.get(), fCapacity * sizeof(qzvObj_C*));
    std::fill(grown + fCapacity, grown + capacity, nullptr);
    fSlots.reset(grown);
    fCapacity = capacity;
  }
  fSlots[position - 1] = record;
  fHighest = std::max(fHighest, position);
  return true;
}

void qzvObjIndex_C::RemoveLast(std::int32_t id) {
  if (id < 1 || static_cast<std::uint32_t>(id) != fHighest) return;
  fSlots[id - 1] = nullptr;
  --fHighest;
}

qzvObjTable_C::qzvObjTable_C(std::uint8_t slot, std::uint8_t type, std::int32_t recordSize, std::int32_t expected)
    : fSlot(slot),
      fType(type),
      fRecordSize(recordSize),
      fPool(static_cast<size_t>(recordSize), static_cast<size_t>(std::max(expected, kMinPoolRecords))),
      fIndex(static_cast<std::uint32_t>(std::max(expected, 0))) {}

qzvObj_C* qzvObjTable_C::NewRecord(bool* reused) {
  if (fFreeCount > 0) {
    qzvObj_C* record = fIndex.Lookup(fFreeHead);
    if (!record) return nullptr;
    const std::int32_t id = fFreeHead;
    // The link must be read before the real id overwrites it. After deleting 3 and then 5, the
    // head is 5 and its fID is 3; reuse returns 5 and leaves 3 as head.
    fFreeHead = record->fID;
    record->fID = id;
    record->fZero = 0;
    --fFreeCount;
    if (reused) *reused = true;
    return record;
  }
  if (reused) *reused = false;
  return TakeFresh();
}

qzvObj_C* qzvObjTable_C::TakeFresh() {
  if (fCount == 0x7FFFFFFF) return nullptr;
  auto* record = static_cast<qzvObj_C*>(fPool.Alloc());
  if (!record) return nullptr;
  if (!fIndex.Insert(record, fCount + 1)) {
    fPool.Free(record);
    return nullptr;
  }
  // Counting only after the insert succeeds keeps ids without gaps on failure.
  ++fCount;
  record->fSlot = fSlot;
  record->fType = fType;
  record->fID = fCount;
  return record;
}

void qzvObjTable_C::GiveBack(qzvObj_C* record) {
  // Only the newest id can be withdrawn, since removing an earlier one would leave a hole.
  if (!record || record->fID != fCount) return;
  fIndex.RemoveLast(fCount);
  --fCount;
  fPool.Free(record);
}

void qzvObjTable_C::PushFree(qzvObj_C* record) {
  const std::int32_t id = record->fID;
  record->fZero = 1;
  record->fID = fFreeHead;
  fFreeHead = id;
  ++fFreeCount;
}
