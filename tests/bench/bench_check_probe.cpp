// Probes of the checks the benchmarks make of their own results: each probe hands a check a result
// known to be right or known to be wrong, as a measured run would, so that `tools/bench --self-test`
// shows that a ratio under the wire's floor, a failed result check and a record count unlike the
// peer's each end their run with an error and fail their row, and that a sound run holds.
#include <benchmark/benchmark.h>

#include "tests/bench/bench_check.h"

namespace {

enum class Fault { kNone, kUnderWire, kFailedCheck, kRecordsUnlikePeer };

void BM_CheckProbe(benchmark::State& state, Fault fault) {
  for (auto _ : state) {
    const bool checked = vzbench::Check(state, fault != Fault::kFailedCheck, "the probe's result") &&
                         vzbench::CheckRecordsLikePeer(state, fault == Fault::kRecordsUnlikePeer ? 999 : 1000, 1000);
    if (!checked) break;
    // A transfer that took half its wire time, or just over all of it.
    if (!vzbench::ReportWireRatio(state, "x_wire", fault == Fault::kUnderWire ? 0.5 : 1.01, 1.0)) break;
  }
}
BENCHMARK_CAPTURE(BM_CheckProbe, sound, Fault::kNone)->Iterations(1);
BENCHMARK_CAPTURE(BM_CheckProbe, under_wire, Fault::kUnderWire)->Iterations(1);
BENCHMARK_CAPTURE(BM_CheckProbe, failed_check, Fault::kFailedCheck)->Iterations(1);
BENCHMARK_CAPTURE(BM_CheckProbe, records_unlike_peer, Fault::kRecordsUnlikePeer)->Iterations(1);

}  // namespace
