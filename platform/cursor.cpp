/*
 * Forwards wait cursor requests to registered handlers; without them, nothing happens.
 */
#include "platform/cursor.h"

#include <atomic>

namespace {

std::atomic<bool (*)()> g_begin{nullptr};
std::atomic<void (*)()> g_end{nullptr};

}  // namespace

bool BeginWaitCursor() {
  bool (*begin)() = g_begin.load(std::memory_order_acquire);
  return begin && begin();
}

void EndWaitCursor() {
  if (void (*end)() = g_end.load(std::memory_order_acquire)) end();
}

void SetWaitCursorHandlers(bool (*begin)(), void (*end)()) {
  // Stored before begin, so a thread that sees the new begin also finds its end.
  g_end.store(end, std::memory_order_release);
  g_begin.store(begin, std::memory_order_release);
}
