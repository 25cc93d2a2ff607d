// A GPS-like track (a smooth random walk, one point a second) of 25 000 and of 100 000 waypoints:
// zoom levels and opening a project grow as n log n, the polyline, the level walk and appending
// points grow linearly. The zoom levels are timed as a first build, what a user triggers by loading or
// drawing a line (its levels reset to a fresh line's, untimed, before every build), and as a rebuild
// of levels already built, what an edit triggers. Left out beside a user's run: the map and its
// drawing, and the undo records of an edit. An opened project is checked, untimed, for its line's points.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utTime.h"
#include "base/utWStrBuf.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/bench_folder.h"
#include "tests/bench/bench_line.h"

namespace {

// Appends n points of a seeded walk to the line: about 3 m a second on a slowly turning heading.
void FillTrack(qzvProjDoc_C* doc, qzvLine_C* line, int n) {
  std::mt19937 rng(4711);
  std::normal_distribution<double> turn(0.0, 0.05);
  std::normal_distribution<double> jitter(0.0, 0.000003);
  double lon = 8.54, lat = 47.37, heading = 0.3;
  utTime_S t{};
  for (int i = 0; i < n; ++i) {
    heading += turn(rng);
    lon += 0.00004 * std::cos(heading) + jitter(rng);
    lat += 0.000027 * std::sin(heading) + jitter(rng);
    t.SetFromUnixTime(1700000000LL + i, 0);
    qzvInsertWayPointWithLog(doc, line, utPoint_S(), utGeoPoint_S(lon, lat, 400.0), nullptr, t.high, t.low, 3.0,
                             nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
}

// One saved project per size, built on first use.
std::u16string TrackProject(int n) {
  static std::map<int, std::u16string> made;
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  const std::u16string path = (vzbench::RunFolder("line") / ("track" + std::to_string(n) + ".db")).u16string();
  auto doc = std::make_unique<qzvProjDoc_C>(nullptr);
  doc->Open(path.c_str());
  qzvType_C* type = doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  qzvLine_C* line = qzvCreateLine(doc.get(), u"Track", type, nullptr, nullptr);
  FillTrack(doc.get(), line, n);
  doc->Save();
  made[n] = path;
  return path;
}

struct OpenTrack {
  std::unique_ptr<qzvProjDoc_C> doc = std::make_unique<qzvProjDoc_C>(nullptr);
  qzvLine_C* line = nullptr;
  explicit OpenTrack(int n) {
    doc->Open(TrackProject(n).c_str());
    line = static_cast<qzvLine_C*>(doc->GetStore()->GetFirst(11));
  }
};

// Every level back to a fresh line's (a memory-only value of 0), so that the next build writes them all.
void ResetZoomLevels(qzvLine_C* line) {
  qzvWayPoint_C* last = line->GetLastWayPoint();
  for (qzvWayPoint_C* w = line->GetFirstWayPoint(); w; w = w->GetNext(-1)) {
    w->SetZoom(0);
    if (w == last) break;
  }
}

void BM_BuildZoomLevelsFirst(benchmark::State& state) {
  OpenTrack track(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    ResetZoomLevels(track.line);
    state.ResumeTiming();
    track.line->BuildZoomLevels(0);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BuildZoomLevels(benchmark::State& state) {
  OpenTrack track(int(state.range(0)));
  for (auto _ : state) track.line->BuildZoomLevels(0);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_OpenProject(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::u16string path = TrackProject(n);
  for (auto _ : state) {
    qzvProjDoc_C doc(nullptr);
    const bool opened = doc.Open(path.c_str());
    state.PauseTiming();
    const int points = opened ? vzbench::LinePoints(static_cast<qzvLine_C*>(doc.GetStore()->GetFirst(11))) : -1;
    state.ResumeTiming();
    if (!vzbench::Check(state, points == n, "the project opened with " + std::to_string(points) + " points")) break;
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_EncodePolyline(benchmark::State& state) {
  OpenTrack track(int(state.range(0)));
  utWStrBuf_C points(0), levels(0);
  for (auto _ : state) benchmark::DoNotOptimize(track.line->EncodePolyline(&points, &levels, 0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WayPointsAtLevel10(benchmark::State& state) {
  OpenTrack track(int(state.range(0)));
  for (auto _ : state) {
    utList_C<qzvObj_C*> list;
    benchmark::DoNotOptimize(track.line->GetWayPointsEx(list, false, 10));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AppendWayPoints(benchmark::State& state) {
  const int n = int(state.range(0));
  int round = 0;
  for (auto _ : state) {
    const std::u16string path =
        (vzbench::RunFolder("line") / ("append" + std::to_string(n) + "_" + std::to_string(round++) + ".db")).u16string();
    qzvProjDoc_C doc(nullptr);
    doc.Open(path.c_str());
    qzvType_C* type = doc.GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
    qzvLine_C* line = qzvCreateLine(&doc, u"Track", type, nullptr, nullptr);
    FillTrack(&doc, line, n);
    state.PauseTiming();
    doc.Save();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_BuildZoomLevelsFirst)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildZoomLevels)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenProject)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePolyline)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WayPointsAtLevel10)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendWayPoints)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(4);
