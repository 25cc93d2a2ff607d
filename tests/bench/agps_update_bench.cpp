// The AGPS data update from today's EPO file at hand to the watch's confirmation, against the
// simulated watch on a paced 115200-baud line: the packets written into sectors 230 to 243, sector 0
// read and written with the expiry date, the date command and the identify request that confirms it.
// Its time is set against the wire time of every command and reply plus the 500 ms the update
// leaves before its final message.
// Left out beside a user's run: the operation dialog is hidden (never shown or painted) and the EPO
// file's download (today's file is at hand).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "tests/bench/bench_check.h"
#include "tests/bench/watch_operation.h"
#include "tests/support/byte_pattern.h"

namespace {

constexpr std::size_t kEpoBytes = 53760;
constexpr double kBeforeWrittenS = 0.500;

void PutBenchFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void BM_AgpsUpdate(benchmark::State& state) {
  double seconds = 0, wireSeconds = 0, late = 0;
  for (auto _ : state) {
    vzbench::WatchOperationRun run;
    // Today's pair in the data folder: the update writes it without a download.
    const std::vector<std::uint8_t> pattern = vztest::BytePattern(kEpoBytes, 1);
    const std::string epo(pattern.begin(), pattern.end());
    PutBenchFile(run.home.Documents() / "Vellix" / "MTK7d.EPO", epo);
    PutBenchFile(run.home.Documents() / "Vellix" / "datetime.txt", "2024-5-17\r\n");
    run.watch.SetIdentifyBytes({0, 0, 0, 1});
    run.watch.SetIdentifyAfterExpiry({0, 3, 0, 1});
    if (!run.Open()) {
      state.SkipWithError("no simulated watch");
      break;
    }
    vellix::CWatchOpDlg& dialog = run.dialog;
    dialog.featureByte = 1;
    dialog.watchVersion = 1.20f;
    seconds = run.Run(VELLIX_MSG_AGPS_WRITTEN, [&] { dialog.CheckAgpsStatus(0, 0); });
    if (run.error != 0) {
      state.SkipWithError(("the update ended with error " + std::to_string(run.error)).c_str());
      break;
    }
    wireSeconds = run.WireSeconds() + kBeforeWrittenS;
    late = run.DeviceLateSeconds();
    state.SetIterationTime(seconds);
  }
  if (!state.error_occurred()) vzbench::ReportWireRatio(state, "x_wire", seconds, wireSeconds, late);
}

}  // namespace

BENCHMARK(BM_AgpsUpdate)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
