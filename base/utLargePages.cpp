/*
 * Rounds the block inward to two-megabyte boundaries and asks for huge pages there, ignoring the
 * result because a refusal changes nothing but speed.
 */
#include "base/utLargePages.h"

#include <sys/mman.h>

#include <cstdint>

void utAskLargePages(void* base, std::size_t bytes) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{1} << 21;
  const auto start = reinterpret_cast<std::uintptr_t>(base);
  const auto begin = (start + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (start + bytes) & ~(kLargePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
