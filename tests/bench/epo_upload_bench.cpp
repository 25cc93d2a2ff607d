// The EPO upload of a 7-day file (53760 bytes, 299 packets) to the simulated logger, whose line is
// paced at 115200 baud: the time from the first packet to the last acknowledgement against the wire
// time of the bytes that crossed the line both ways, counted on the line (in full 299 packets and
// their acknowledgements, 299 x 203 bytes x 10 bits / 115200 = 5.27 s). The logger must hold every
// record sent, none refused.
// Left out beside a user's run: the logger's identification and the pauses around the mode switches
// (untimed, or set to 0), the progress dialog and the EPO file's download.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/prod/win32/running/device/EpoFile.h"
#include "app/prod/win32/running/device/MtkBinarySession.h"
#include "app/prod/win32/running/device/PzqkProbe.h"
#include "tests/bench/bench_check.h"
#include "tests/sim/LoggerSimulator.h"

namespace {

constexpr std::size_t kRecords = 896;  // 7 days of 60-byte records

void BM_EpoUpload(benchmark::State& state) {
  vzsim::LoggerSimulator sim;
  vzsim::LoggerFaults faults;
  faults.pace = true;
  sim.SetFaults(faults);
  sim.SetModelText("ZQK-TR3");
  const int port = sim.RegisterPort();
  // The pauses around the mode switches are not part of the transfer.
  MtkBinarySession_C::SetTimingForTesting(3000, 0, 0);
  std::string bytes;
  for (std::size_t i = 0; i < kRecords; ++i) {
    std::string r(60, char(1 + i % 200));
    const uint32_t hour = 2300 * 168 + uint32_t(i / 32) * 6;
    r[0] = char(hour & 0xFF);
    r[1] = char((hour >> 8) & 0xFF);
    r[2] = char(hour >> 16);
    bytes += r;
  }
  for (auto _ : state) {
    state.PauseTiming();
    PzqkProbe_C probe(3, port, 115200);
    GPSProgress_S probeProgress;
    if (probe.Open(probeProgress) != 0) {
      state.SkipWithError("the simulated logger was not identified");
      break;
    }
    MtkBinarySession_C session(3, port, 115200);
    session.Open(probe.DetachPort(), probe.GetModelIndex());
    FILE* file = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
    GPSProgress_S progress;
    EpoWindow_S window;
    const std::uint64_t before = sim.BytesReceived() + sim.BytesSent();
    const double lateBefore = sim.DeviceLateSeconds();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const int result = UploadEpoFile(file, progress, session, &window);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    const std::uint64_t crossed = sim.BytesReceived() + sim.BytesSent() - before;
    const double late = sim.DeviceLateSeconds() - lateBefore;
    std::fclose(file);
    session.Close();
    if (!vzbench::Check(state, result == 0, "the upload failed") ||
        !vzbench::Check(state, sim.EpoRecords().size() == kRecords && sim.RefusedEpoPackets() == 0,
                        "the logger holds " + std::to_string(sim.EpoRecords().size()) + " of " +
                            std::to_string(kRecords) + " records") ||
        !vzbench::ReportWireRatio(state, "ratio_to_wire_time", seconds, vzbench::WireSeconds(crossed), late))
      break;
    state.ResumeTiming();
  }
  MtkBinarySession_C::SetTimingForTesting(3000, 200, 500);
}
BENCHMARK(BM_EpoUpload)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
