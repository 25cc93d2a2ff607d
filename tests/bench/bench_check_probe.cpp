// Probes of the checks the benchmarks make of their own results: each probe hands a check a result
// known to be right or known to be wrong, as a measured run would, so that `tools/bench --self-test`
// shows that a ratio under the wire's floor, a failed result check and a record count unlike the
// peer's each end their run with an error and fail their row, and that a sound run holds. A paced
// probe stands for a program that is slow to send its next command to a paced device: the device's own
// lateness, which the wire rows count as the device's time, must never absorb the program's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "tests/bench/bench_check.h"
#include "tests/sim/PtySimulator.h"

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

// A device that answers every byte it gets with a block of 133 bytes on its paced line, as a logger
// answers a block request.
class BlockDevice : public vzsim::PtySimulator {
 public:
  static constexpr size_t kReplyBytes = 133;
  BlockDevice() { Start(); }
  ~BlockDevice() override { Stop(); }

 protected:
  void TakeBytes(const uint8_t*, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      CountArrival(1);
      WriteOut(vzsim::Bytes(kReplyBytes, 0x5A), true);
    }
  }
};

// Requests 40 blocks, pausing `turnaroundMs` after each before the next request: a program that adds
// that much turnaround of its own. Its ratio to the device's time (wire and the device's lateness)
// must show the turnaround (3 ms on 11.6 ms of wire a block: about 1.26), however late the device ran.
void BM_PacedProbe(benchmark::State& state, int turnaroundMs) {
  BlockDevice device;
  const int fd = open(device.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (!vzbench::Check(state, fd >= 0, "the device's terminal does not open")) return;
  double seconds = 0, wire = 0, late = 0;
  for (auto _ : state) {
    const std::uint64_t before = device.BytesReceived() + device.BytesSent();
    const double lateBefore = device.DeviceLateSeconds();
    const auto start = std::chrono::steady_clock::now();
    bool whole = true;
    for (int block = 0; block < 40 && whole; ++block) {
      const uint8_t request = 0x15;
      whole = write(fd, &request, 1) == 1;
      uint8_t reply[BlockDevice::kReplyBytes];
      for (size_t got = 0; whole && got < sizeof reply;) {
        const ssize_t n = read(fd, reply + got, sizeof reply - got);
        whole = n > 0;
        got += size_t(std::max<ssize_t>(n, 0));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(turnaroundMs));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    wire = vzbench::WireSeconds(device.BytesReceived() + device.BytesSent() - before);
    late = device.DeviceLateSeconds() - lateBefore;
    if (!vzbench::Check(state, whole, "a block did not arrive whole")) break;
  }
  close(fd);
  if (!state.error_occurred()) vzbench::ReportWireRatio(state, "x_wire", seconds, wire, late);
}
BENCHMARK_CAPTURE(BM_PacedProbe, prompt_program, 0)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PacedProbe, slow_program, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
