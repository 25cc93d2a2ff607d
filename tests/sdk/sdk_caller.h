#pragma once
// A caller of the SDK for tests: a QApplication on the offscreen platform, a caller window that
// records the SDK's messages (copying and freeing every block at once), and a pump that runs the
// event loop until an operation's final message or a time-out.
#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "sdk/FlashEngine.h"
#include "sdk/WatchOpDlg.h"
#include "tests/support/wait_for.h"
#include "sdk/Vellix.h"

namespace vztest {

struct SdkMessage {
  bool error;
  UINT code;
  bool hadBlock;
  std::string bytes;  // the block's contents
};

class SdkCaller {
 public:
  SdkCaller();
  ~SdkCaller();

  HWND Window() const { return window_->Handle(); }
  const std::vector<SdkMessage>& Messages() const { return messages_; }
  void Clear() { messages_.clear(); }
  // Runs the event loop until a final message (any ERROR or a final MSG) arrives or `ms` pass; true
  // when one arrived. Deferred deletions are done before it returns.
  bool RunUntilFinal(int ms = int(kPatience.count()));
  // Runs the event loop until a message with `code` has arrived (or any ERROR when `orError`), or
  // `ms` pass; true when it arrived.
  bool RunUntilCode(UINT code, int ms = int(kPatience.count()), bool orError = true);
  // Runs the event loop until `done` holds or `ms` pass; what `done` says at the end.
  bool RunUntil(const std::function<bool()>& done, int ms = int(kPatience.count()));
  // Runs the event loop for `ms` milliseconds.
  void Pump(int ms);
  // Runs the event loop until the operation has ended its window and timers and given the caller's
  // window back, which may follow its final message on a loaded machine.
  bool RunUntilTornDown(int ms = int(kPatience.count()));
  // The library loaded by name from beside the test program.
  void* Library();
  // The same entry points linked into the test program: what a test sets in the library's code (its
  // waits) holds for the operations started through them.
  void* Program();

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<::Window> window_;
  std::vector<SdkMessage> messages_;
  UINT msgId_ = 0;
  UINT errorId_ = 0;
  void* library_ = nullptr;
};

// Lengthens the library's waits for a watch's reply while it lives (the next piece of a block, the
// clock's acknowledgement). A simulated watch answers at once, so only a pause of a loaded machine can
// outlast them; the tests of a watch that stops answering keep the watch's own waits by setting them back.
struct PatientWatchWaits {
  vellix::PieceWaits savedPieces = vellix::FlashPieceWaits();
  UINT savedClock = vellix::ClockAckWaitMs();
  PatientWatchWaits() {
    vellix::FlashPieceWaits() = {2000, 2000};
    vellix::ClockAckWaitMs() = 2000;
  }
  ~PatientWatchWaits() {
    vellix::FlashPieceWaits() = savedPieces;
    vellix::ClockAckWaitMs() = savedClock;
  }
  PatientWatchWaits(const PatientWatchWaits&) = delete;
  PatientWatchWaits& operator=(const PatientWatchWaits&) = delete;
};

}  // namespace vztest
