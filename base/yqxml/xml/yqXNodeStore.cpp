#include "base/yqxml/xml/yqXNodeStore.h"

#include <cstdlib>

namespace {
constexpr std::size_t kHeader = 16;  // the block link, kept apart so nodes stay 16-byte aligned
}

yqXNodeStore_C::~yqXNodeStore_C() {
  while (fBlocks) {
    Block* next = fBlocks->next;
    std::free(fBlocks);
    fBlocks = next;
  }
}

void* yqXNodeStore_C::Take(int kind, std::size_t n) {
  if (Free* node = fFree[kind]) {
    fFree[kind] = node->next;
    return node;
  }
  if (n >= fBlockBytes) return nullptr;
  const std::size_t rounded = (n + 7) & ~std::size_t{7};
  if (rounded > fLeft) {
    // What is left of the newest block is too small for any node, so only the new block is carved from.
    auto* block = static_cast<Block*>(std::malloc(kHeader + fBlockBytes));
    if (!block) return nullptr;
    block->next = fBlocks;
    fBlocks = block;
    fCursor = reinterpret_cast<unsigned char*>(block) + kHeader;
    fLeft = fBlockBytes;
    fTotal += fBlockBytes;
  }
  void* p = fCursor;
  fCursor += rounded;
  fLeft -= rounded;
  return p;
}

void yqXNodeStore_C::Give(int kind, void* node) {
  auto* free = static_cast<Free*>(node);
  free->next = fFree[kind];
  fFree[kind] = free;
}
