#pragma once
// Large zero-filled blocks taken straight from the kernel and marked for huge pages. A block of many
// megabytes is otherwise filled one 4 KiB page fault at a time, and on a virtual machine those faults
// cost more than the work done in the block; with huge pages a block costs a few. Blocks under
// kBigBlockBytes come from the heap as usual.
#include <cstddef>
#include <new>

constexpr std::size_t kBigBlockBytes = std::size_t{2} << 20;

// Advice for a block that is filled front to back: on large pages it costs one page fault for every two
// megabytes written instead of one for every four kilobytes. Only the aligned inside of the block can take
// them; a kernel without them ignores the advice, and untouched pages still cost no memory.
void utAskLargePages(void* base, std::size_t bytes);

// Zero-filled; null when no memory is left (or for 0 bytes). With zeroed false a block under
// kBigBlockBytes comes from the heap as it is, for callers that clear what they hand out themselves:
// clearing all of it at once would pass every byte through the cache twice.
void* BigBlockAlloc(std::size_t bytes, bool zeroed = true);
// Gives back a block of BigBlockAlloc with the same byte count; null is ignored.
void BigBlockFree(void* block, std::size_t bytes);

// For containers whose storage can grow to many megabytes.
template <class T>
struct utBigBlockAllocator {
  using value_type = T;
  utBigBlockAllocator() = default;
  template <class U>
  utBigBlockAllocator(const utBigBlockAllocator<U>&) {}
  T* allocate(std::size_t n) {
    if (n == 0) return nullptr;
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = BigBlockAlloc(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) { BigBlockFree(block, n * sizeof(T)); }
  template <class U>
  bool operator==(const utBigBlockAllocator<U>&) const {
    return true;
  }
};
