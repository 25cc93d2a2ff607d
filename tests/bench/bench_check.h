// The checks a measured run makes of its own result. A run whose work was not all done, or not done
// right, must never report a figure: a regression that fails fast would otherwise pass its row. Each
// failed check ends the run with an error, which tools/bench counts as a failure of every row that
// uses the run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "tests/bench/serial_wire.h"

namespace vzbench {

// Ends the run with `what` as its error when `ok` is false; returns `ok`, so that a caller can stop.
inline bool Check(benchmark::State& state, bool ok, const std::string& what) {
  if (!ok) state.SkipWithError(("check failed: " + what).c_str());
  return ok;
}

// A transfer cannot beat the line: complete work takes at least the wire time of the bytes that
// crossed it. Under this share of it, some of the work was skipped, or the count is wrong.
inline constexpr double kWireFloor = 0.98;

// The wire time of the bytes that crossed the line both ways, plus the device's own pauses.
inline double WireSeconds(std::uint64_t bytesBothWays, double devicePauses = 0) {
  return double(bytesBothWays) * kBitsPerByte / kBaud + devicePauses;
}

// Sets the run's ratio to the device's time in `counter`: the wire time, plus `deviceLateSeconds`, how far
// the simulated device's paced replies ended behind their own schedule (its thread woke late on a busy
// machine: the device's slowness, which the program cannot help; never a wait for the program). The
// wire time goes to "wire_s", the lateness to "device_late_s". A ratio under the floor, or a wire time
// of nothing, is an error of the run.
inline bool ReportWireRatio(benchmark::State& state, const char* counter, double seconds, double wireSeconds,
                            double deviceLateSeconds = 0) {
  if (!Check(state, wireSeconds > 0, "nothing crossed the line")) return false;
  const double ratio = seconds / (wireSeconds + deviceLateSeconds);
  state.counters["wire_s"] = wireSeconds;
  state.counters["device_late_s"] = deviceLateSeconds;
  state.counters[counter] = ratio;
  return Check(state, ratio >= kWireFloor,
               "faster than the wire (" + std::to_string(ratio) + " of its wire time): some work was skipped");
}

// A read of the race must give as many records as the peer's read of the same file.
inline bool CheckRecordsLikePeer(benchmark::State& state, long ours, long peer) {
  return Check(state, peer > 0 && ours == peer,
               std::to_string(ours) + " records read where the peer read " + std::to_string(peer));
}

}  // namespace vzbench
