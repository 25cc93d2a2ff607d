// The firmware write of an update, from the prepared sector 0 to the watch's restart and the
// restored settings, against the simulated watch on a paced 115200-baud line. Its time is set against
// the wire time of every command and reply of the write plus the pauses the update leaves the watch:
// 100 ms after the language sectors, the restart pause and the first poll after it, and the second
// before the final message. The restart pause is 1 s here rather than 30 s, so that it does not hide
// what the program adds to the transfer; it counts as wire time as it stands.
// Left out beside a user's run: the operation dialog is hidden (never shown or painted), and the
// package's download and check (the write starts from what the check leaves).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "sdk/WatchOpMessages.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/watch_operation.h"
#include "tests/support/byte_pattern.h"

namespace {

constexpr std::size_t kPackageHeader = 256;
constexpr std::size_t kImageV11 = 151552;  // boot and main image and the language sectors
constexpr UINT kRestartPauseMs = 1000;
constexpr UINT kRestartPollMs = 250;
constexpr double kLanguagePauseS = 0.100;
constexpr double kBeforeDoneS = 1.000;

void BM_FirmwareWrite(benchmark::State& state) {
  vellix::FirmwareTimings& timings = vellix::FirmwareUpdateTimings();
  const vellix::FirmwareTimings saved = timings;
  timings.reconnectPauseMs = kRestartPauseMs;
  timings.reconnectPollMs = kRestartPollMs;
  double seconds = 0, wireSeconds = 0, late = 0;
  for (auto _ : state) {
    vzbench::WatchOperationRun run;
    const std::vector<std::uint8_t> sector0 = vztest::BytePattern(4096, 3);
    run.watch.WriteFlash(0, sector0);
    run.watch.SetUpdateBehaviour(vzsim::WatchSimulator::Restart::SamePort, "1.21.0_X");
    if (!run.Open()) {
      state.SkipWithError("no simulated watch");
      break;
    }
    vellix::CWatchOpDlg& dialog = run.dialog;
    // What the check of the package leaves for the write.
    dialog.packageBytes = vztest::BytePattern(kPackageHeader + kImageV11, 7);
    dialog.imageSize = std::int32_t(kImageV11);
    dialog.customerSettings = {1, 0, 2, 40};
    std::memcpy(dialog.sectorImage.data(), sector0.data(), sector0.size());
    dialog.featureByte = 1;
    dialog.watchVersion = 1.20f;
    seconds = run.Run(VELLIX_MSG_FIRMWARE_DONE, [&] { dialog.StartFirmwareWrite(); });
    if (run.error != 0) {
      state.SkipWithError(("the write ended with error " + std::to_string(run.error)).c_str());
      break;
    }
    wireSeconds = run.WireSeconds() + kLanguagePauseS + (kRestartPauseMs + kRestartPollMs) / 1000.0 + kBeforeDoneS;
    late = run.DeviceLateSeconds();
    state.SetIterationTime(seconds);
  }
  timings = saved;
  if (!state.error_occurred()) vzbench::ReportWireRatio(state, "x_wire", seconds, wireSeconds, late);
}

}  // namespace

BENCHMARK(BM_FirmwareWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
