#include "platform/window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "tests/platform/window_fixture.h"
#include "tests/support/wait_for.h"

namespace {

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class WindowTest : public QtWindowTest {
 protected:
  // Runs the event loop until `done` holds or the patience of a test runs out.
  template <typename Done>
  bool PumpUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < vztest::kPatience.count())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }
};

TEST_F(WindowTest, RegisteredMessagesShareOneIdPerNameInAnyCase) {
  UINT a = RegisterWindowMessage(u"Test_Message_A");
  UINT b = RegisterWindowMessage(u"Test_Message_B");
  EXPECT_GE(a, 0xC000u);
  EXPECT_GE(b, 0xC000u);
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage(u"test_message_a"), a);
  EXPECT_EQ(RegisterWindowMessage(u""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST_F(WindowTest, PostsFromOtherThreadsArriveInOrderOnTheWindowsThread) {
  std::vector<Received> got;
  std::thread::id handlerThread;
  Window window([&](UINT m, WPARAM w, LPARAM l) {
    handlerThread = std::this_thread::get_id();
    got.push_back({m, w, l});
    return 0;
  });
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(PostMessage(window.Handle(), WM_USER + 1, i, -i));
  });
  poster.join();
  ASSERT_TRUE(PumpUntil([&] { return got.size() == 100; }));
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(got[i].wParam, WPARAM(i));
    EXPECT_EQ(got[i].lParam, LPARAM(-i));
  }
}

TEST_F(WindowTest, DeadHandlesRefusePostsAndAreNeverReused) {
  int delivered = 0;
  auto* first = new Window([&](UINT, WPARAM, LPARAM) { return ++delivered; });
  HWND dead = first->Handle();
  EXPECT_TRUE(PostMessage(dead, WM_USER, 0, 0));  // queued, then dropped with its window
  delete first;
  EXPECT_FALSE(IsWindow(dead));

  HGLOBAL block = GlobalAlloc(GPTR, 16);
  EXPECT_FALSE(PostMessage(dead, WM_USER, 0, reinterpret_cast<LPARAM>(block)));
  EXPECT_EQ(GlobalSize(block), 16u);  // the refused post left the block to its owner
  GlobalFree(block);
  EXPECT_EQ(SendMessage(dead, WM_USER, 0, 0), 0);

  Window second([&](UINT, WPARAM, LPARAM) { return 0; });
  EXPECT_NE(second.Handle(), dead);
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
}

// What an owned message carries is freed exactly once: by its handler, or by the drop function when
// the window dies first; other message ids and other windows keep theirs.
TEST_F(WindowTest, AnOwnedMessageDroppedWithItsWindowIsFreedByItsDropFunction) {
  static int dropped;
  dropped = 0;
  const auto drop = [](WPARAM text, LPARAM) {
    ++dropped;
    delete reinterpret_cast<std::string*>(text);
  };
  int handled = 0;
  Window kept([&](UINT, WPARAM text, LPARAM) {
    ++handled;
    delete reinterpret_cast<std::string*>(text);
    return 0;
  });
  SetPostedMessageDrop(kept.Handle(), WM_USER + 1, drop);
  EXPECT_TRUE(PostMessage(kept.Handle(), WM_USER + 1, reinterpret_cast<WPARAM>(new std::string("kept")), 0));
  QCoreApplication::processEvents();
  EXPECT_EQ(handled, 1);

  auto* dying = new Window([](UINT, WPARAM, LPARAM) { return 0; });
  SetPostedMessageDrop(dying->Handle(), WM_USER + 1, drop);
  EXPECT_TRUE(PostMessage(dying->Handle(), WM_USER + 1, reinterpret_cast<WPARAM>(new std::string("lost")), 0));
  EXPECT_TRUE(PostMessage(dying->Handle(), WM_USER + 2, 7, 0));  // carries nothing owned
  delete dying;
  EXPECT_EQ(dropped, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(dropped, 1);
}

TEST_F(WindowTest, SendRunsTheHandlerOnItsOwnThreadAndReturnsItsResult) {
  std::thread::id handlerThread;
  Window window([&](UINT m, WPARAM w, LPARAM) {
    handlerThread = std::this_thread::get_id();
    return LRESULT(m + w);
  });
  EXPECT_EQ(SendMessage(window.Handle(), 10, 5, 0), 15);

  LRESULT fromWorker = 0;
  std::thread sender([&] { fromWorker = SendMessage(window.Handle(), 20, 2, 0); });
  ASSERT_TRUE(PumpUntil([&] { return fromWorker != 0; }));
  sender.join();
  EXPECT_EQ(fromWorker, 22);
  EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

TEST_F(WindowTest, TimersTickUntilKilledAndDieWithTheirWindow) {
  std::vector<WPARAM> ticks;
  Window window([&](UINT m, WPARAM w, LPARAM) {
    if (m == WM_TIMER) ticks.push_back(w);
    return 0;
  });
  EXPECT_EQ(SetTimer(window.Handle(), 1004, 10), 1004u);
  EXPECT_EQ(SetTimer(window.Handle(), 7, 10), 7u);
  EXPECT_EQ(LiveTimerCount(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 4; }));
  EXPECT_TRUE(KillTimer(window.Handle(), 1004));
  EXPECT_FALSE(KillTimer(window.Handle(), 1004));
  ticks.clear();
  ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 2; }));
  for (WPARAM id : ticks) EXPECT_EQ(id, 7u);

  std::thread other([&] { EXPECT_EQ(SetTimer(window.Handle(), 9, 10), 0u); });
  other.join();
  window.Destroy();
  EXPECT_EQ(SetTimer(window.Handle(), 9, 10), 0u);
}

// A reply queued before its time-out's timer is handled is handled first, even when the thread was
// busy past the time-out, and also when its handling ends the wait only in a second step it posts to
// its window (the flash read's piece, then its follow-up). The reply is posted before the thread gets
// busy (by the window's thread or by a reader thread), or by another due timer's handling in the same
// pass; when it restarts the timer, Qt hands the restarted timer the id it just freed, and that must
// still not fire now.
TEST_F(WindowTest, MessagesPostedBeforeADueTimerComeFirst) {
  enum class OnReply { kKill, kPostThenKill, kRestart, kPostThenRestart };
  const OnReply replies[] = {OnReply::kKill, OnReply::kPostThenKill, OnReply::kRestart, OnReply::kPostThenRestart};
  enum class From { kThisThread, kAnotherTimer, kAnotherThread };
  for (From from : {From::kThisThread, From::kAnotherTimer, From::kAnotherThread}) {
    const bool byAnotherTimer = from == From::kAnotherTimer;
    for (OnReply onReply : replies) {
      SCOPED_TRACE(testing::Message() << "reply from " << int(from) << ", reply handling " << int(onReply));
      const bool secondStep = onReply == OnReply::kPostThenKill || onReply == OnReply::kPostThenRestart;
      const bool kill = onReply == OnReply::kKill || onReply == OnReply::kPostThenKill;
      int ticks = 0;
      bool waitEnded = false;
      HWND handle = nullptr;
      Window window([&](UINT m, WPARAM id, LPARAM) {
        if (m == WM_TIMER && id == 2) {
          KillTimer(handle, 2);
          PostMessage(handle, WM_USER, 0, 0);  // the reply, arriving just as the wait runs out
        } else if (m == WM_TIMER) {
          ++ticks;
        }
        if (m == WM_USER && secondStep) PostMessage(handle, WM_USER + 1, 0, 0);
        if (m == (secondStep ? WM_USER + 1 : WM_USER))
          waitEnded = kill ? KillTimer(handle, 1) != FALSE : SetTimer(handle, 1, 60000) == 1;
        return 0;
      });
      handle = window.Handle();
      if (byAnotherTimer) SetTimer(handle, 2, 5);
      SetTimer(handle, 1, 5);
      if (from == From::kThisThread) PostMessage(handle, WM_USER, 0, 0);
      if (from == From::kAnotherThread) std::thread([&] { PostMessage(handle, WM_USER, 0, 0); }).join();
      std::this_thread::sleep_for(std::chrono::milliseconds(40));  // busy past the time-out(s)
      // Until the reply has ended the wait, however long a loaded machine holds the thread first; a
      // timer that fired before it has ticked by then.
      EXPECT_TRUE(PumpUntil([&] { return waitEnded; }));
      EXPECT_EQ(ticks, 0);
      KillTimer(handle, 1);
    }
  }
}

// What the messages flushed before a due timer post to their own window goes first only up to a bound:
// a window that keeps posting to itself neither holds the thread inside the timer nor keeps another
// window's message waiting. The checks are of the chain's steps, so that no dispatcher's pace decides.
TEST_F(WindowTest, ASelfPostingWindowCannotHoldTheThreadInsideADueTimer) {
  constexpr int kChain = 100000;
  int steps = 0;
  int ticks = 0;
  int firstTickAt = -1;  // how far the chain was when the timer first fired
  int otherRanAt = -1;   // how far it was when the other window's message ran
  Window other([&](UINT, WPARAM, LPARAM) { return otherRanAt = steps; });
  HWND self = nullptr;
  Window poster([&](UINT m, WPARAM, LPARAM) {
    if (m == WM_TIMER) {
      if (ticks++ == 0) firstTickAt = steps;
      return 0;
    }
    if (++steps == 10) PostMessage(other.Handle(), WM_USER, 0, 0);
    if (steps < kChain) PostMessage(self, WM_USER, 0, 0);
    return 0;
  });
  self = poster.Handle();
  SetTimer(self, 1, 1);
  PostMessage(self, WM_USER, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the timer is due before the chain starts
  while (steps < kChain) QCoreApplication::processEvents();
  KillTimer(self, 1);
  EXPECT_GT(ticks, 0);
  EXPECT_GE(firstTickAt, 1);
  EXPECT_LT(firstTickAt, kChain / 100);
  EXPECT_GE(otherRanAt, 10);
  EXPECT_LT(otherRanAt, kChain / 100);
}

TEST_F(WindowTest, AWindowMayDestroyItselfInsideItsHandler) {
  int calls = 0;
  Window* self = nullptr;
  Window window([&](UINT, WPARAM, LPARAM) {
    ++calls;
    self->Destroy();
    return 0;
  });
  self = &window;
  SetTimer(window.Handle(), 1, 1);
  PostMessage(window.Handle(), WM_USER, 0, 0);
  PostMessage(window.Handle(), WM_USER, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(IsWindow(window.Handle()));
}

TEST_F(WindowTest, EnablingAHandleEnablesItsWidget) {
  QWidget widget;
  Window window([](UINT, WPARAM, LPARAM) { return 0; }, &widget);
  EXPECT_EQ(WindowHost(window.Handle()), &widget);
  EXPECT_FALSE(EnableWindow(window.Handle(), FALSE));
  EXPECT_FALSE(widget.isEnabled());
  EXPECT_FALSE(IsWindowEnabled(window.Handle()));
  EXPECT_TRUE(EnableWindow(window.Handle(), TRUE));
  EXPECT_TRUE(widget.isEnabled());
  EXPECT_TRUE(IsWindowEnabled(window.Handle()));
}

}  // namespace
