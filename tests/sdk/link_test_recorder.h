#pragma once
// Records the messages a watch link posts, for tests that run a link without a window.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/WatchCommands.h"
#include "sdk/WatchLink.h"
#include "tests/support/wait_for.h"

namespace linktest {

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  std::string text;        // the version text of WM_WATCH_VERSION
  std::vector<BYTE> bytes; // the block of WM_WATCH_IDENTIFY
};

constexpr UINT kLowLevelId = 0xC123;

class Recorder {
 public:
  static Recorder& Get() {
    static Recorder recorder;
    return recorder;
  }
  static LinkMessaging Messaging() { return {&Post, &Register}; }

  // Waits until `count` messages have arrived or the time is up; returns what arrived.
  std::vector<Posted> WaitFor(size_t count, int timeoutMs = int(vztest::kPatience.count())) {
    std::unique_lock lock(m_lock);
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_posted.size() >= count; });
    return m_posted;
  }
  // Removes and returns the first message other than the low-level announcement, waiting for it;
  // a message 0 when none arrives in time. Announcements before it are dropped.
  Posted Next(int timeoutMs) {
    std::unique_lock lock(m_lock);
    auto found = [&] {
      for (size_t i = 0; i < m_posted.size(); ++i)
        if (m_posted[i].message != kLowLevelId) return i + 1;
      return size_t{0};
    };
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return found() != 0; });
    size_t end = found();
    if (end == 0) return Posted{0, 0, 0, {}, {}};
    Posted posted = m_posted[end - 1];
    m_posted.erase(m_posted.begin(), m_posted.begin() + long(end));
    return posted;
  }
  std::vector<Posted> Take() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_posted, {});
  }

 private:
  // Takes ownership of the objects that a message hands over, as the dialog does.
  static BOOL Post(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    Posted posted{message, wParam, lParam, {}, {}};
    if (message == watchcmd::WM_WATCH_VERSION) {
      auto* text = reinterpret_cast<std::string*>(wParam);
      posted.text = *text;
      delete text;
    } else if (message == watchcmd::WM_WATCH_IDENTIFY) {
      auto* bytes = reinterpret_cast<BYTE*>(wParam);
      posted.bytes.assign(bytes, bytes + lParam);
      delete[] bytes;
    }
    Recorder& r = Get();
    std::lock_guard lock(r.m_lock);
    r.m_posted.push_back(std::move(posted));
    r.m_changed.notify_all();
    return TRUE;
  }
  static UINT Register(const char16_t*) { return kLowLevelId; }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Posted> m_posted;
};

}  // namespace linktest
