// The CP210x log download from the simulated logger, whose line is paced at 115200 baud: the time for
// the whole transfer against its wire time, every byte both ways at 10 bits (the start command and its
// "OK!", per block the one request byte and the 133-byte reply, the last request and the end reply,
// the closing two bytes) plus the 50 ms the session leaves the logger after them; a full 4 MiB memory
// is 32768 blocks, 381 s. Arg: bytes.
// Left out beside a user's run: the progress dialog, the USB adapter (the line is a simulated one)
// and the decoding and saving of the log downloaded.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/prod/win32/running/device/CP210xLoggerLink.h"
#include "base/utDM/MemFile.h"
#include "tests/sim/CP210xLoggerSimulator.h"

namespace {

void BM_CP210xDownload(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0));
  vzsim::CP210xLoggerSimulator sim;
  vzsim::CP210xFaults faults;
  faults.pace = true;
  sim.SetFaults(faults);
  sim.SetMemory(vzsim::Bytes(bytes, 0xFF));
  const int port = sim.RegisterPort();
  const double blocks = double((bytes + 127) / 128);
  constexpr double kStart = 4 + 6, kPerBlock = 1 + 133, kEnd = 1 + 10 + 2, kEndPause = 0.050;
  const double wireSeconds = (kStart + blocks * kPerBlock + kEnd) * 10 / 115200 + kEndPause;
  double ratio = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CP210xSession_C session(3, port, 115200, false);
    GPSProgress_S progress;
    if (session.Open(progress) != 0) {
      state.SkipWithError("the simulated logger did not answer");
      break;
    }
    CMemFile image(1024);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const int result = session.DownloadLog(&image, nullptr, progress);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (result != 0 || image.GetLength() != bytes) {
      state.SkipWithError("the download failed");
      break;
    }
    ratio = seconds / wireSeconds;
    session.Close();
    state.ResumeTiming();
  }
  state.counters["wire_s"] = wireSeconds;
  state.counters["x_wire"] = ratio;
}

}  // namespace

BENCHMARK(BM_CP210xDownload)->Arg(512 * 1024)->Arg(4 * 1024 * 1024)->Iterations(1)->Unit(benchmark::kSecond);
