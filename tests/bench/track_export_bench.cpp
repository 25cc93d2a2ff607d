// The project exports on one line of 250 000 and of 1 000 000 waypoints with GPS logs (a seeded walk,
// one point a second; built once, untimed): the GPX and the KML driver against GPSBabel converting the
// same points (gpx to gpx, gpx to kml) in the same run. Peak RSS is reported by the run's own
// getrusage counter "maxrss_kb".
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/TrackExport.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utTime.h"
#include "base/utUnicode.h"

namespace {

// The lambda runs once, on the first call, so every later call gets the same folder. mkdtemp fills
// in the X's in place, which is why the pattern is a writable array; if it returns null, the files
// go straight into /tmp.
std::filesystem::path ExportBenchFolder() {
  static std::filesystem::path folder = [] {
    char pattern[] = "/tmp/vz_export_bench_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::filesystem::path(made ? made : "/tmp");
  }();
  return folder;
}

// The line is created inside doc, so the two stay together here, and Track keeps each instance in
// a static map for the whole run.
struct ExportTrack {
  std::unique_ptr<qzvProjDoc_C> doc = std::make_unique<qzvProjDoc_C>(nullptr);
  qzvLine_C* line = nullptr;
  std::u16string gpx;  // the same points as GPX, GPSBabel's input
};

// Builds the track for n on the first call and returns the same one afterwards. The benchmarks
// call it before their timing loop, so the build stays out of the measured time. The reference
// stays valid because the map owns the object through a unique_ptr.
ExportTrack& Track(int n) {
  static std::map<int, std::unique_ptr<ExportTrack>> made;
  auto& slot = made[n];
  if (slot) return *slot;
  slot = std::make_unique<ExportTrack>();
  const auto db = ExportBenchFolder() / ("export" + std::to_string(n) + ".db");
  slot->doc->Open(db.u16string().c_str());
  qzvType_C* type = slot->doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  slot->line = qzvCreateLine(slot->doc.get(), u"Track", type, nullptr, nullptr);
  // Each size starts again from the same seed and start values, so the 250 000 points are exactly
  // the first quarter of the 1 000 000.
  std::mt19937 rng(4711);
  std::normal_distribution<double> turn(0.0, 0.05);
  double lon = 8.54, lat = 47.37, heading = 0.3;
  utTime_S t{};
  for (int i = 0; i < n; ++i) {
    heading += turn(rng);
    // At latitude 47.37 both factors come to about 3 m on the ground, so a step has nearly the
    // same length whatever the heading.
    lon += 0.00004 * std::cos(heading);
    lat += 0.000027 * std::sin(heading);
    t.SetFromUnixTime(1700000000LL + i, 0);
    qzvInsertWayPointWithLog(slot->doc.get(), slot->line, utPoint_S(), utGeoPoint_S(lon, lat, 400.0 + i % 50),
                             nullptr, t.high, t.low, 3.0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  // The peer's input is written by our own GPX export from the finished line, so both sides
  // convert the same points.
  slot->gpx = (ExportBenchFolder() / ("points" + std::to_string(n) + ".gpx")).u16string();
  utList_C<qzvObj_C*> lines, pois;
  lines.AddTail(slot->line);
  ExportTracksGPX(*slot->doc, slot->gpx.c_str(), lines, pois, nullptr, nullptr, 0, false, false, 0);
  return *slot;
}

// ru_maxrss is the highest value since the process started and never falls: it includes building
// the track and every benchmark run before. RUSAGE_SELF leaves out child processes, so gpsbabel's
// memory is not in it.
void ReportRss(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxrss_kb"] = double(usage.ru_maxrss);
}

void BM_ExportTracksGPX(benchmark::State& state) {
  ExportTrack& track = Track(int(state.range(0)));
  const auto out = (ExportBenchFolder() / "out.gpx").u16string();
  utList_C<qzvObj_C*> lines, pois;
  lines.AddTail(track.line);
  for (auto _ : state)
    benchmark::DoNotOptimize(
        ExportTracksGPX(*track.doc, out.c_str(), lines, pois, nullptr, nullptr, 0, false, false, 0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ReportRss(state);
}

void BM_ExportTracksKML(benchmark::State& state) {
  ExportTrack& track = Track(int(state.range(0)));
  const auto out = (ExportBenchFolder() / "out.kml").u16string();
  utList_C<qzvObj_C*> lines;
  lines.AddTail(track.line);
  for (auto _ : state)
    benchmark::DoNotOptimize(ExportTracksKML(*track.doc, out.c_str(), lines, true, false, false));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  ReportRss(state);
}

// A missing program makes execvp return, and the child ends with 127, which the parent reports as
// false. _exit skips the exit handlers and stdio buffers copied from the parent.
bool RunBabel(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // The test pid > 0 comes first, so a failed fork never turns into a wait for some other child.
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BabelConvert(benchmark::State& state, const char* format) {
  ExportTrack& track = Track(int(state.range(0)));
  const std::string in = Utf16ToUtf8(track.gpx);
  const std::string out = (ExportBenchFolder() / (std::string("babel.") + format)).string();
  for (auto _ : state) {
    if (!RunBabel({"gpsbabel", "-t", "-i", "gpx", "-f", in, "-o", format, "-F", out})) {
      state.SkipWithError("gpsbabel failed or is not installed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GpsbabelGpxToGpx(benchmark::State& state) { BabelConvert(state, "gpx"); }
void BM_GpsbabelGpxToKml(benchmark::State& state) { BabelConvert(state, "kml"); }

}  // namespace

// Benchmarks run in the order registered here. In a full run the KML export of 250 000 points
// follows the GPX export of 1 000 000, so its maxrss_kb cannot be lower than that one's.
BENCHMARK(BM_ExportTracksGPX)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GpsbabelGpxToGpx)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExportTracksKML)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GpsbabelGpxToKml)->Arg(250000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
