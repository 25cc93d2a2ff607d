#include "platform/window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/messages.h"
#include "platform/window_table.h"

namespace vzplatform {
namespace {

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A queued message. A sent message carries the promise its sender waits on; an event that is dropped
// undelivered (its window died) answers 0 so the sender never waits forever, and a posted one lets
// its id's drop function free what it carries.
class MessageEvent : public QEvent {
 public:
  MessageEvent(std::uint64_t queued, UINT message, WPARAM wParam, LPARAM lParam,
               std::shared_ptr<std::promise<LRESULT>> reply = nullptr, PostedMessageDrop drop = nullptr)
      : QEvent(kMessageEvent), queued(queued), message(message), wParam(wParam), lParam(lParam),
        reply(std::move(reply)), drop(drop) {}
  ~MessageEvent() override {
    if (reply) reply->set_value(0);
    if (drop && !handled) drop(wParam, lParam);
  }
  void Answer(LRESULT result) {
    handled = true;
    if (reply) reply->set_value(result);
    reply.reset();
  }
  const std::uint64_t queued;  // its place in its window's queue
  const UINT message;
  const WPARAM wParam;
  const LPARAM lParam;

 private:
  std::shared_ptr<std::promise<LRESULT>> reply;
  const PostedMessageDrop drop;
  bool handled = false;
};

std::atomic<std::size_t> g_liveTimers{0};

}  // namespace

// Receives the queued messages and timer events of one handle on the thread that created it.
class WindowReceiver : public QObject {
 public:
  WindowReceiver(HWND handle, Window::Handler handler, QObject* host)
      : handle_(handle), handler_(std::move(handler)), host_(host) {}
  ~WindowReceiver() override { KillAllTimers(); }

  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    if (dead_) return 0;
    ++depth_;
    LRESULT result = handler_(message, wParam, lParam);
    --depth_;
    return result;
  }

  // Called once the handle is out of the table; deletes the receiver now or, when its handler is
  // running, as soon as the handler returns.
  void Retire() {
    dead_ = true;
    KillAllTimers();
    QCoreApplication::removePostedEvents(this);
    if (depth_ == 0) delete this;
  }

  UINT_PTR StartTimer(UINT_PTR id, UINT milliseconds) {
    StopTimer(id);
    // A window timer paces the device's pauses (a restart, the wait before a last message): the default
    // coarse timer may fire up to 5% late, seconds on a long pause, so these keep to the millisecond.
    int qtId = startTimer(static_cast<int>(milliseconds), Qt::PreciseTimer);
    if (qtId == 0) return 0;
    timers_[id] = {qtId, ++started_};
    g_liveTimers.fetch_add(1, std::memory_order_relaxed);
    return id;
  }
  bool StopTimer(UINT_PTR id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    killTimer(it->second.qtId);
    timers_.erase(it);
    g_liveTimers.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }

  QObject* Host() const { return host_.data(); }
  // Numbers the messages queued for the window in the order of their queueing; called under the table's
  // lock, which also orders the queueing itself.
  std::uint64_t Enqueued() {
    const std::uint64_t number = queued_.fetch_add(1, std::memory_order_relaxed) + 1;
    // The thread is tested first: another thread never reads the flush's fields.
    if (QThread::currentThread() == thread() && flushDepth_ > 0 && followUps_ < kMostFollowUps) {
      ++followUps_;
      followUpsTo_ = number;
    }
    return number;
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != kMessageEvent) return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    delivered_ = m->queued;
    if (!dead_) m->Answer(Dispatch(m->message, m->wParam, m->lParam));  // else the event drops it
    FinishIfRetired();
    return true;
  }
  // A due timer comes after the messages already posted to the window, as WM_TIMER does: a reply that
  // arrived before a time-out ran out is handled first, even when the thread was busy past the time,
  // and a timer that its handling stops or restarts does not fire. A reply may be handled in steps
  // that the window posts to itself, so what the flushed messages post to their own window goes first
  // too, but only up to a fixed count: a window that keeps posting to itself cannot hold the thread
  // here while other windows wait. Messages other threads queue after the timer came due wait their
  // turn unless they are queued ahead of such a step. A restarted timer is told apart by its start,
  // not by Qt's id: Qt hands a new timer the id it has just freed.
  void timerEvent(QTimerEvent* e) override {
    const auto due = FindStarted(e->timerId());
    if (due == timers_.end()) return;
    const UINT_PTR id = due->first;
    const std::uint64_t start = due->second.start;
    auto stillDue = [&] {
      auto it = timers_.find(id);
      return !dead_ && it != timers_.end() && it->second.start == start;
    };
    FlushBeforeTimer(stillDue);
    if (stillDue()) Dispatch(WM_TIMER, id, 0);
    FinishIfRetired();
  }

 private:
  struct Timer {
    int qtId;
    std::uint64_t start;  // which start of the window's timers made it
  };

  std::map<UINT_PTR, Timer>::const_iterator FindStarted(int qtId) const {
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
      if (it->second.qtId == qtId) return it;
    return timers_.end();
  }
  // Delivers the messages queued when the timer came due and the steps they post to the window, while
  // the timer is still due. A flush inside a flush (a handler that pumps the loop) shares the count.
  template <typename StillDue>
  void FlushBeforeTimer(StillDue stillDue) {
    if (flushDepth_++ == 0) {
      followUps_ = 0;
      followUpsTo_ = 0;
    }
    const std::uint64_t queuedWhenDue = queued_.load(std::memory_order_relaxed);
    while (stillDue() && delivered_ < std::max(queuedWhenDue, followUpsTo_)) {
      const std::uint64_t before = delivered_;
      QCoreApplication::sendPostedEvents(this, kMessageEvent);
      if (delivered_ == before) break;
    }
    --flushDepth_;
  }
  void FinishIfRetired() {
    if (dead_ && depth_ == 0) deleteLater();
  }
  void KillAllTimers() {
    while (!timers_.empty()) StopTimer(timers_.begin()->first);
  }

  HWND handle_;
  Window::Handler handler_;
  QPointer<QObject> host_;
  std::map<UINT_PTR, Timer> timers_;
  std::uint64_t started_ = 0;
  int depth_ = 0;
  std::atomic<std::uint64_t> queued_{0};  // messages queued for the window so far
  std::uint64_t delivered_ = 0;           // the number of the last one taken from the queue
  // A flush before a due timer: how deep it runs, how many steps its messages posted to the window, and
  // the number of the last one it delivers. Owned by the window's thread.
  static constexpr int kMostFollowUps = 64;
  int flushDepth_ = 0;
  int followUps_ = 0;
  std::uint64_t followUpsTo_ = 0;
  bool dead_ = false;
};

namespace {

struct Entry {
  WindowReceiver* receiver;
  QThread* thread;
  bool enabled = true;
};

// The process-wide table. Posting happens under its lock, and a handle leaves the table under the same
// lock before its receiver goes away, so a post never reaches a receiver that is being deleted.
struct Table {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, Entry> entries;
  std::map<std::pair<std::uintptr_t, UINT>, PostedMessageDrop> drops;
  std::uintptr_t lastId = 0;
};

Table& TheTable() {
  static Table* table = new Table;  // lives as long as the process; windows may outlive static objects
  return *table;
}

std::uintptr_t IdOf(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

// The receiver of a live handle owned by the calling thread, or null.
WindowReceiver* LocalReceiver(HWND window) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  auto it = t.entries.find(IdOf(window));
  if (it == t.entries.end() || it->second.thread != QThread::currentThread()) return nullptr;
  return it->second.receiver;
}

}  // namespace

bool PostToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  auto it = t.entries.find(IdOf(window));
  if (it == t.entries.end()) return false;
  auto drop = t.drops.find({IdOf(window), message});
  WindowReceiver* receiver = it->second.receiver;
  QCoreApplication::postEvent(receiver, new MessageEvent(receiver->Enqueued(), message, wParam, lParam, nullptr,
                                                         drop == t.drops.end() ? nullptr : drop->second));
  return true;
}

LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (WindowReceiver* local = LocalReceiver(window)) return local->Dispatch(message, wParam, lParam);
  auto reply = std::make_shared<std::promise<LRESULT>>();
  std::future<LRESULT> answer = reply->get_future();
  {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    auto it = t.entries.find(IdOf(window));
    if (it == t.entries.end()) return 0;
    WindowReceiver* receiver = it->second.receiver;
    QCoreApplication::postEvent(receiver,
                                new MessageEvent(receiver->Enqueued(), message, wParam, lParam, std::move(reply)));
  }
  return answer.get();
}

}  // namespace vzplatform

using vzplatform::Table;
using vzplatform::TheTable;

Window::Window(Handler handler, QObject* host) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  std::uintptr_t id = ++t.lastId;
  handle_ = reinterpret_cast<HWND>(id);
  receiver_ = new vzplatform::WindowReceiver(handle_, std::move(handler), host);
  t.entries.emplace(id, vzplatform::Entry{receiver_, QThread::currentThread()});
}

Window::~Window() { Destroy(); }

void Window::Destroy() {
  if (!receiver_) return;
  {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    t.entries.erase(vzplatform::IdOf(handle_));
  }
  std::exchange(receiver_, nullptr)->Retire();  // drops what is still queued for the handle
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  const std::uintptr_t id = vzplatform::IdOf(handle_);
  t.drops.erase(t.drops.lower_bound({id, 0}), t.drops.upper_bound({id, ~UINT(0)}));
}

void SetPostedMessageDrop(HWND window, UINT message, PostedMessageDrop drop) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  if (!t.entries.count(vzplatform::IdOf(window))) return;
  if (drop) t.drops[{vzplatform::IdOf(window), message}] = drop;
  else t.drops.erase({vzplatform::IdOf(window), message});
}

BOOL IsWindow(HWND window) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  return t.entries.count(vzplatform::IdOf(window)) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  QObject* widget = nullptr;
  bool wasDisabled = false;
  {
    Table& t = TheTable();
    std::lock_guard guard(t.lock);
    auto it = t.entries.find(vzplatform::IdOf(window));
    if (it == t.entries.end()) return FALSE;
    wasDisabled = !it->second.enabled;
    it->second.enabled = enable != FALSE;
    if (it->second.thread == QThread::currentThread()) {
      QObject* host = it->second.receiver->Host();
      if (host && host->isWidgetType()) widget = host;
    }
  }
  // Through the widget's property, so that the window table needs no widget library.
  if (widget) widget->setProperty("enabled", QVariant(enable != FALSE));
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  auto it = t.entries.find(vzplatform::IdOf(window));
  return it != t.entries.end() && it->second.enabled ? TRUE : FALSE;
}

QObject* WindowHost(HWND window) {
  vzplatform::WindowReceiver* receiver = vzplatform::LocalReceiver(window);
  return receiver ? receiver->Host() : nullptr;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
  vzplatform::WindowReceiver* receiver = vzplatform::LocalReceiver(window);
  return receiver ? receiver->StartTimer(id, milliseconds) : 0;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  vzplatform::WindowReceiver* receiver = vzplatform::LocalReceiver(window);
  return receiver && receiver->StopTimer(id) ? TRUE : FALSE;
}

std::size_t LiveWindowCount() {
  Table& t = TheTable();
  std::lock_guard guard(t.lock);
  return t.entries.size();
}

std::size_t LiveTimerCount() { return vzplatform::g_liveTimers.load(std::memory_order_relaxed); }
