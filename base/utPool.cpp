#include "base/utPool.h"

#include <cstring>

#include "base/utBigBlock.h"

namespace {

size_t RoundUp8(size_t n) { return (n + 7) & ~size_t{7}; }

// The free list is chained through the first pointer-sized word of every free record.
void*& NextFree(void* record) { return *static_cast<void**>(record); }

}  // namespace

utPoolBlock_C::utPoolBlock_C(size_t n, bool zeroed)
    : fSize(n), fLeft(n), fBase(static_cast<unsigned char*>(BigBlockAlloc(n, zeroed))), fCursor(fBase) {
  if (!fBase) fSize = fLeft = 0;
}

utPoolBlock_C::~utPoolBlock_C() { BigBlockFree(fBase, fSize); }

void* utPoolBlock_C::Alloc(size_t n) {
  if (n > fLeft) return nullptr;  // tested before rounding, which wraps for n near SIZE_MAX
  n = RoundUp8(n);
  if (n > fLeft) return nullptr;
  void* record = fCursor;
  fCursor += n;
  fLeft -= n;
  return record;
}

bool utPoolBlock_C::Contains(const void* address) const {
  auto* p = static_cast<const unsigned char*>(address);
  return fBase && p >= fBase && p < fBase + fSize;
}

utPool_C::utPool_C(size_t recordSize, size_t minRecords)
    : fRecordSize(RoundUp8(recordSize < sizeof(void*) ? sizeof(void*) : recordSize)),
      fRecordsPerBlock((minRecords / 64 + 1) * 64) {
  fBlockBytes = fRecordSize * fRecordsPerBlock;
  AddBlock();
}

utPool_C::~utPool_C() {
  while (fBlocks) {
    utPoolBlock_C* next = fBlocks->GetNext();
    delete fBlocks;
    fBlocks = next;
  }
}

bool utPool_C::AddBlock() {
  auto* block = new utPoolBlock_C(fBlockBytes, false);
  if (!block->GetBase()) {
    delete block;
    return false;
  }
  // Fresh records are cut from the newest block in address order when the free list is empty; the
  // block is not walked in advance, so its pages are first touched when its records are.
  block->SetNext(fBlocks);
  fBlocks = block;
  return true;
}

void* utPool_C::Alloc() {
  if (void* record = fFree) {
    fFree = NextFree(record);
    NextFree(record) = nullptr;
    return record;
  }
  void* fresh = fBlocks ? fBlocks->Alloc(fRecordSize) : nullptr;
  if (!fresh && AddBlock()) fresh = fBlocks->Alloc(fRecordSize);
  if (fresh) std::memset(fresh, 0, fRecordSize);
  return fresh;
}

void utPool_C::Free(void* record) {
  if (!record) return;
  std::memset(record, 0, fRecordSize);
  NextFree(record) = fFree;
  fFree = record;
}

int utPool_C::GetBlockCount() const {
  int count = 0;
  for (const utPoolBlock_C* b = fBlocks; b; b = b->GetNext()) ++count;
  return count;
}
