/*
 * Hands out process-wide message ids by name, passes posted and sent messages on to the window
 * table, and turns a quit request into a queued exit of the Qt event loop.
 */
#include "platform/messages.h"

#include <QCoreApplication>
#include <QString>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/window_table.h"

UINT RegisterWindowMessage(LPCWSTR name) {
  if (!name || !*name) return 0;
  static std::mutex lock;
  static auto* ids = new std::unordered_map<std::u16string, UINT>;  // lives as long as the process
  std::u16string key = QString::fromUtf16(name).toCaseFolded().toStdU16String();
  std::lock_guard guard(lock);
  auto [it, added] = ids->emplace(key, 0);
  // The new entry already counts in size(), so the first name gets 0xC000 + 1 - 1 = 0xC000 and the
  // second 0xC001. Entries are not erased, so an id is not given out twice.
  if (added) it->second = static_cast<UINT>(0xC000 + ids->size() - 1);
  return it->second;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return vzplatform::PostToWindow(window, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return vzplatform::SendToWindow(window, message, wParam, lParam);
}

namespace {
std::atomic<int> g_postedQuits{0};
}  // namespace

void PostQuitMessage(int exitCode) {
  g_postedQuits.fetch_add(1, std::memory_order_acq_rel);
  // The exit is queued to the application object's thread, so it runs from that thread's event
  // loop even when another thread asks for it.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

int GetPostedQuitCount() { return g_postedQuits.load(std::memory_order_acquire); }
