/*
 * Serves each request by walking the chain from its newest block, so room left in older blocks is
 * still used, and adds a block only when none has room.
 */
#include "base/yqxml/xml/yqXArena.h"

#include <new>

yqXArena_C::yqXArena_C(unsigned blockBytes) : fBlockBytes(blockBytes) {}

yqXArena_C::~yqXArena_C() {
  while (fBlocks) {
    utPoolBlock_C* next = fBlocks->GetNext();
    delete fBlocks;
    fBlocks = next;
  }
}

void* yqXArena_C::Alloc(size_t n) {
  if (n >= fBlockBytes) return nullptr;
  const size_t rounded = (n + 7) & ~size_t{7};  // as the block rounds
  for (utPoolBlock_C* block = fBlocks; block; block = block->GetNext()) {
    if (void* p = block->Alloc(n)) {
      fUsed += rounded;
      return p;
    }
  }
  auto* block = new (std::nothrow) utPoolBlock_C(fBlockBytes);
  if (!block) return nullptr;
  void* p = block->Alloc(n);
  if (!p) {  // the block's own bytes could not be had
    delete block;
    return nullptr;
  }
  // Linked only after its first allocation succeeded, so a block without memory never joins the
  // chain or the totals.
  block->SetNext(fBlocks);
  fBlocks = block;
  fTotal += fBlockBytes;
  fUsed += rounded;
  return p;
}
