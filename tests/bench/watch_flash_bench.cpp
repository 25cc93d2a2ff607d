// Reading the workout memory of a watch through the flash transfer engine, from a simulated watch
// whose line runs at 115200 baud. The time is set against the wire time of the bytes that crossed the
// line both ways (each byte 10 bits), counted on the line: the engine should add next to nothing to
// the watch's own time, and a read that skipped pieces cannot pass for a fast one. The read's bytes
// are checked against the watch's flash.
// Left out beside a user's run: the operation dialog is never shown, and what is done with the
// sectors read (the read ends with their bytes).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/global_memory.h"
#include "platform/serial_ports.h"
#include "platform/window.h"
#include "sdk/FlashEngine.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/watch_operation.h"
#include "tests/sim/WatchSimulator.h"

namespace {

using namespace vellix;

constexpr int kSessionSectors = 254;  // every sector a session list can name: 1 to 254

// Reads sectors 1 to `sectors` one after the other. Each complete sector reaches the caller window as
// a progress message, which starts the next read; the sector image is the target, since a sector-0
// read continues by the dialog's state and state 0 has no continuation.
void BM_ReadWorkoutMemory(benchmark::State& state) {
  vzbench::OffscreenApp();
  const int sectors = int(state.range(0));
  vzsim::WatchSimulator watch;
  // VZ_NOPACE runs the line unpaced for profiling; the read then reports no ratio to the wire time.
  const bool paced = std::getenv("VZ_NOPACE") == nullptr;
  watch.SetFaults({.pace = paced});
  const UINT msgId = RegisterWindowMessage(VELLIX_MSG_NAME);
  const UINT errorId = RegisterWindowMessage(VELLIX_ERROR_NAME);
  CWatchOpDlg dialog;
  QEventLoop loop;
  int next = 1;
  UINT failure = 0;
  bool whole = true;
  // A read that times out ends the run with its error rather than leaving the loop waiting for ever.
  Window caller([&](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == errorId) {
      failure = UINT(wParam);
      loop.quit();
      return 0;
    }
    if (message != msgId) return 0;
    if (lParam) GlobalFree(reinterpret_cast<HGLOBAL>(lParam));
    if (wParam != VELLIX_MSG_PROGRESS) return 0;
    const BYTE done = BYTE(next - 1);
    // Each sector read must hold the watch's bytes: a read that lost or skipped a piece is no read.
    whole = whole && std::equal(dialog.sectorImage.begin(), dialog.sectorImage.end(),
                                watch.ReadFlash(done * kFlashSectorSize, kFlashSectorSize).begin());
    if (next > sectors) loop.quit();
    else dialog.Flash().ReadBlock(BYTE(next++), kKindSectorZero, kFlashSectorSize);
    return 0;
  });
  dialog.SetCallerWnd(caller.Handle());
  dialog.RegisterMessages();
  auto link = std::make_unique<CWatchLink>(dialog.GetSafeHwnd(), LinkMessaging::Windows());
  DCB dcb;
  dcb.BaudRate = CBR_115200;
  if (!link->Open(watch.RegisterPort(), dcb)) return state.SkipWithError("no simulated watch");
  dialog.link = std::move(link);

  double seconds = 0, wireSeconds = 0, late = 0;
  for (auto _ : state) {
    next = 1;
    whole = true;
    const std::uint64_t before = watch.BytesReceived() + watch.BytesSent();
    const double lateBefore = watch.DeviceLateSeconds();
    QElapsedTimer clock;
    clock.start();
    dialog.Flash().ReadBlock(BYTE(next++), kKindSectorZero, kFlashSectorSize);
    loop.exec();
    seconds = clock.nsecsElapsed() / 1e9;
    state.SetIterationTime(seconds);
    if (failure != 0) {
      dialog.link.reset();
      return state.SkipWithError(("the read ended with error " + std::to_string(failure)).c_str());
    }
    wireSeconds = vzbench::WireSeconds(watch.BytesReceived() + watch.BytesSent() - before);
    late = watch.DeviceLateSeconds() - lateBefore;
    if (!vzbench::Check(state, whole, "a sector read differs from the watch's flash")) break;
  }
  state.counters["sectors"] = sectors;
  if (paced) vzbench::ReportWireRatio(state, "time_per_wire", seconds, wireSeconds, late);
  else state.SetLabel("unpaced: VZ_NOPACE is set");
  dialog.link.reset();
}

BENCHMARK(BM_ReadWorkoutMemory)->Arg(8)->Arg(kSessionSectors)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
