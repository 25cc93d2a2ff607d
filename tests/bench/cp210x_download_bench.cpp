// The CP210x log download from the simulated logger, whose line is paced at 115200 baud: the time for
// the whole transfer against its wire time, every byte that crossed the line both ways at 10 bits,
// counted on the line (in full: the start command and its "OK!", per block the one request byte and
// the 133-byte reply, the last request and the end reply, the closing two bytes), plus the 50 ms the
// session leaves the logger after them; a full 4 MiB memory is 32768 blocks, 381 s. The image
// downloaded must be the logger's memory. Arg: bytes.
// Left out beside a user's run: the progress dialog, the USB adapter (the line is a simulated one)
// and the decoding and saving of the log downloaded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "app/prod/win32/running/device/CP210xLoggerLink.h"
#include "base/utDM/MemFile.h"
#include "tests/bench/bench_check.h"
#include "tests/sim/CP210xLoggerSimulator.h"

namespace {

void BM_CP210xDownload(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  vzsim::CP210xLoggerSimulator sim;
  vzsim::CP210xFaults faults;
  faults.pace = true;
  sim.SetFaults(faults);
  vzsim::Bytes memory(bytes);
  for (size_t i = 0; i < bytes; ++i) memory[i] = uint8_t(i * 7 + i / 251);
  sim.SetMemory(memory);
  const int port = sim.RegisterPort();
  constexpr double kEndPause = 0.050;
  double seconds = 0, wireSeconds = 0, late = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CP210xSession_C session(3, port, 115200, false);
    GPSProgress_S progress;
    if (session.Open(progress) != 0) {
      state.SkipWithError("the simulated logger did not answer");
      break;
    }
    CMemFile image(1024);
    const std::uint64_t before = sim.BytesReceived() + sim.BytesSent();
    const double lateBefore = sim.DeviceLateSeconds();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int result = session.DownloadLog(&image, nullptr, progress);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    wireSeconds = vzbench::WireSeconds(sim.BytesReceived() + sim.BytesSent() - before, kEndPause);
    late = sim.DeviceLateSeconds() - lateBefore;
    if (!vzbench::Check(state, result == 0 && image.GetLength() == bytes &&
                                   std::equal(memory.begin(), memory.end(), image.GetData()),
                        "the image downloaded is not the logger's memory"))
      break;
    session.Close();
    state.ResumeTiming();
  }
  vzbench::ReportWireRatio(state, "x_wire", seconds, wireSeconds, late);
}

}  // namespace

BENCHMARK(BM_CP210xDownload)->Arg(512 * 1024)->Arg(4 * 1024 * 1024)->Iterations(1)->Unit(benchmark::kSecond);
