#pragma once
// The node memory of the document parser: 64 KB blocks carved without zero-filling (the parser writes
// every field of a node it takes), and a free list per node kind, so that the nodes of a subtree a
// reader has consumed serve the elements that follow instead of new blocks.
#include <cstddef>

class yqXNodeStore_C {
 public:
  explicit yqXNodeStore_C(std::size_t blockBytes) : fBlockBytes(blockBytes) {}
  ~yqXNodeStore_C();
  yqXNodeStore_C(const yqXNodeStore_C&) = delete;
  yqXNodeStore_C& operator=(const yqXNodeStore_C&) = delete;

  // Uninitialised room for one node of kind (0 or 1) of the given size: a released node of that kind, else
  // n bytes (rounded up to 8) from the newest block, else from a new one. Null when memory is short or n is
  // a whole block or more.
  void* Take(int kind, std::size_t n);
  // Puts the node on its kind's free list; it must have come from Take with the same kind.
  void Give(int kind, void* node);

  std::size_t GetTotalBytes() const { return fTotal; }

 private:
  struct Block {
    Block* next;
  };
  struct Free {
    Free* next;
  };

  std::size_t fBlockBytes;
  Block* fBlocks = nullptr;
  unsigned char* fCursor = nullptr;
  std::size_t fLeft = 0;
  Free* fFree[2] = {nullptr, nullptr};
  std::size_t fTotal = 0;
};
