#pragma once
// A chain of fixed-size blocks from which the XML library carves its nodes and table parts. Nothing is
// freed on its own: the whole chain goes when the owner is destroyed.
#include <cstddef>

#include "base/utPool.h"

class yqXArena_C {
 public:
  explicit yqXArena_C(unsigned blockBytes);
  ~yqXArena_C();
  yqXArena_C(const yqXArena_C&) = delete;
  yqXArena_C& operator=(const yqXArena_C&) = delete;

  // n zeroed bytes (rounded up to a multiple of 8) from the newest block that has room, else from a new
  // block put at the head of the chain. Null for requests of a whole block or more, or when memory is short.
  void* Alloc(size_t n);
  // Typed form for the node records, which are plain structs.
  template <class T>
  T* New() {
    return static_cast<T*>(Alloc(sizeof(T)));
  }

  // Bytes of all blocks, and bytes handed out of them.
  size_t GetTotalBytes() const { return fTotal; }
  size_t GetUsedBytes() const { return fUsed; }

 private:
  unsigned fBlockBytes;
  utPoolBlock_C* fBlocks = nullptr;
  size_t fTotal = 0;
  size_t fUsed = 0;
};
