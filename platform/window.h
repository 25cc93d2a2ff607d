#pragma once
// Window handles. A window is an id in one process-wide table (ids are never reused) together with a
// handler for its messages and the QObject it stands for. Messages and timers are delivered by the Qt
// event loop of the thread that created the window.
#include <cstddef>
#include <functional>

#include "platform/win_types.h"

class QObject;

namespace vzplatform {
class WindowReceiver;
}

using UINT_PTR = std::uintptr_t;

class Window {
 public:
  using Handler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;

  // Registers a new handle on the calling thread. `host` is the object the window stands for: when it
  // is a widget, enabling the handle enables the widget.
  explicit Window(Handler handler, QObject* host = nullptr);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND Handle() const { return handle_; }
  // The handle becomes invalid for good: its timers stop and messages not yet delivered are dropped.
  // Safe inside the window's own handler.
  void Destroy();
  bool IsAlive() const { return receiver_ != nullptr; }

 private:
  HWND handle_;
  vzplatform::WindowReceiver* receiver_;
};

BOOL IsWindow(HWND window);
// Enables or disables the window (and its host widget). Returns TRUE when it was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// The object a live handle stands for; null otherwise.
QObject* WindowHost(HWND window);

// Starts (or restarts) the window timer `id`; each period the window gets WM_TIMER with wParam = id.
// Only on the window's own thread. Returns id, or 0 when the window is not live or the call comes
// from another thread.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds);
BOOL KillTimer(HWND window, UINT_PTR id);

// What is alive in the whole process, so tests can show that nothing was left behind.
std::size_t LiveWindowCount();
std::size_t LiveTimerCount();
