// A watch operation run in this process against the simulated watch on a paced 115200-baud line, for
// the benchmarks that set a whole operation against its wire time. The operation dialog is bound to
// the watch and hidden (never shown or painted, which a user's run has); a caller window ends the run
// on the operation's final message or on any error. The
// files an operation writes (sector copy, EPO packets) go to a data folder of the run's own, never
// into the user's documents.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/global_memory.h"
#include "platform/window.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "tests/bench/bench_app.h"
#include "tests/bench/bench_folder.h"
#include "tests/bench/serial_wire.h"
#include "tests/sim/WatchSimulator.h"

namespace vzbench {

// The bytes the simulated watch puts on the line for one command (frame included): a read answers
// its identifier and the bytes asked for, the identify request four status bytes, the clock setting
// one status byte; every other command a bare acknowledgement.
inline double WatchReplyFrameBytes(const std::vector<uint8_t>& command) {
  double payload = 1;
  if (command[0] == 0x12 && command.size() == 5) payload += command[4];
  if (command[0] == 0x2C) payload += 4;
  if (command[0] == 0x39) payload += 1;
  return kFrameBytes + payload;
}

class WatchOperationRun {
 public:
  WatchOperationRun() {
    watch.SetFaults({.pace = true});
    dialog.SetCallerWnd(caller_.Handle());
    dialog.RegisterMessages();
    dialog.visibleFlag = FALSE;
  }
  ~WatchOperationRun() { dialog.link.reset(); }

  // Opens the dialog's link to the watch; false when the simulated watch's port does not open.
  bool Open() {
    auto link = std::make_unique<CWatchLink>(dialog.GetSafeHwnd(), LinkMessaging::Windows());
    DCB dcb;
    dcb.BaudRate = CBR_115200;
    if (!link->Open(watch.RegisterPort(), dcb)) return false;
    dialog.link = std::move(link);
    return true;
  }

  // Starts the operation with `start` and pumps messages until the caller gets MSG `finalCode` or
  // an ERROR. The seconds it took; `error` holds the ERROR code, 0 when the final message came.
  double Run(UINT finalCode, const std::function<void()>& start) {
    final_ = finalCode;
    error = 0;
    firstCommand_ = watch.Commands().size();
    lateBefore_ = watch.DeviceLateSeconds();
    QElapsedTimer clock;
    clock.start();
    start();
    if (!done_) loop_.exec();
    return double(clock.nsecsElapsed()) / 1e9;
  }

  // How far the watch's replies of the last run ended behind their own schedule (see ReportWireRatio).
  double DeviceLateSeconds() const { return watch.DeviceLateSeconds() - lateBefore_; }

  // The wire time of the commands of the last run and their replies, each byte 10 bits at 115200 baud.
  double WireSeconds() const {
    const std::vector<vzsim::Bytes> commands = watch.Commands();
    double bytes = 0;
    for (std::size_t i = firstCommand_; i < commands.size(); ++i)
      bytes += kFrameBytes + double(commands[i].size()) + WatchReplyFrameBytes(commands[i]);
    return bytes * kBitsPerByte / kBaud;
  }

  QApplication& app = OffscreenApp();  // first: the dialog is a widget
  vzbench::PrivateHome home{"vz_bench_home"};  // the documents folder is the run's own
  vzsim::WatchSimulator watch;
  vellix::CWatchOpDlg dialog;
  UINT error = 0;

 private:
  LRESULT OnCallerMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == msgId_ && lParam) GlobalFree(reinterpret_cast<HGLOBAL>(lParam));
    const bool failed = message == errorId_;
    if (failed) error = UINT(wParam);
    if (failed || (message == msgId_ && UINT(wParam) == final_)) {
      done_ = true;
      loop_.quit();
    }
    return 0;
  }

  const UINT msgId_ = RegisterWindowMessage(VELLIX_MSG_NAME);
  const UINT errorId_ = RegisterWindowMessage(VELLIX_ERROR_NAME);
  QEventLoop loop_;
  bool done_ = false;
  UINT final_ = 0;
  std::size_t firstCommand_ = 0;
  double lateBefore_ = 0;
  Window caller_{[this](UINT message, WPARAM wParam, LPARAM lParam) { return OnCallerMessage(message, wParam, lParam); }};
};

}  // namespace vzbench
