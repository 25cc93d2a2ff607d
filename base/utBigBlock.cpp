#include "base/utBigBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

std::size_t RoundUp(std::size_t bytes) { return (bytes + kBigBlockBytes - 1) / kBigBlockBytes * kBigBlockBytes; }

}  // namespace

void utAskLargePages(void* base, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t begin = (start + kBigBlockBytes - 1) / kBigBlockBytes * kBigBlockBytes;
  const std::uintptr_t end = (start + bytes) / kBigBlockBytes * kBigBlockBytes;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void* BigBlockAlloc(std::size_t bytes, bool zeroed) {
  if (bytes == 0) return nullptr;
  if (bytes < kBigBlockBytes) return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
  if (bytes > SIZE_MAX - 2 * kBigBlockBytes) return nullptr;
  const std::size_t size = RoundUp(bytes);
  // One huge page more than needed, so that the block can start on a huge-page boundary; the parts
  // before and after it are given back at once.
  const std::size_t mapped = size + kBigBlockBytes;
  void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kBigBlockBytes - 1) / kBigBlockBytes * kBigBlockBytes;
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t tail = aligned + size;
  if (start + mapped > tail) ::munmap(reinterpret_cast<void*>(tail), start + mapped - tail);
  auto* block = reinterpret_cast<void*>(aligned);
  // Only a hint: without huge pages the block is still zero-filled memory of the kernel.
  utAskLargePages(block, size);
  return block;
}

void BigBlockFree(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes < kBigBlockBytes) {
    std::free(block);
    return;
  }
  ::munmap(block, RoundUp(bytes));
}
