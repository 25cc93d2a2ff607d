/*
 * Each block is one malloc allocation with its size in a header just before the data; callers hold
 * the data pointer, and measuring or freeing steps back one header to reach the allocation.
 */
#include "platform/global_memory.h"

#include <cstdlib>
#include <cstring>

namespace {
// The header keeps the size and keeps the data aligned as malloc would.
struct alignas(std::max_align_t) BlockHeader {
  SIZE_T size;
};
BlockHeader* HeaderOf(HGLOBAL block) { return static_cast<BlockHeader*>(block) - 1; }
}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // Without this bound the sum below could wrap and malloc would return a block smaller than asked
  // for.
  if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->size = bytes;
  if (flags & GMEM_ZEROINIT) std::memset(header + 1, 0, bytes);
  return header + 1;
}

SIZE_T GlobalSize(HGLOBAL block) { return block ? HeaderOf(block)->size : 0; }

void* GlobalLock(HGLOBAL block) { return block; }

bool GlobalUnlock(HGLOBAL) { return false; }

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block) std::free(HeaderOf(block));
  return nullptr;
}
