// The point table and the summary values of one track of 25 000 and of 100 000 logged waypoints in a
// track database on disk; both are one pass over the points, so 4x the points should cost about 4x.
// Left out beside a user's run: the page or grid that shows the values.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/prod/win32/running/sport/TrackStatistics.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "tests/bench/bench_folder.h"

namespace {

// A hilly loop, one point a second, with a stop every few minutes.
struct StatisticsTrack {
  std::unique_ptr<qzvProjDoc_C> doc;
  qzvLine_C* line = nullptr;
};

StatisticsTrack& TrackOf(int n) {
  static std::map<int, StatisticsTrack> made;
  StatisticsTrack& t = made[n];
  if (t.doc) return t;
  const std::u16string path = (vzbench::RunFolder("stats") / ("TrackFile_" + std::to_string(n) + ".db")).u16string();
  t.doc = std::make_unique<qzvProjDoc_C>(nullptr);
  t.doc->Open(path.c_str());
  qzvType_C* type = t.doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  t.line = qzvCreateLine(t.doc.get(), u"Track", type, nullptr, nullptr);
  qzvWayPoint_C* after = nullptr;
  for (int i = 0; i < n; ++i) {
    const double a = i * 0.0005;
    const std::uint64_t time = (1700000000ULL + i + 11644473600ULL) * 10000000ULL;
    const double speed = (i % 300) < 20 ? 0.0 : 12.0;
    after = qzvInsertWayPointWithLog(t.doc.get(), t.line, utPoint_S(),
                                     utGeoPoint_S(8.5 + 0.05 * std::cos(a), 47.3 + 0.03 * std::sin(a),
                                                  400.0 + 80.0 * std::sin(a * 7)),
                                     nullptr, std::uint32_t(time >> 32), std::uint32_t(time), speed, after, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0);
  }
  return t;
}

void BM_TrackStatistics(benchmark::State& state) {
  const int n = int(state.range(0));
  StatisticsTrack& t = TrackOf(n);
  for (auto _ : state) {
    int count = 0;
    auto rows = BuildTrackPointTable(t.line, count);
    TrackStatisticsStru st;
    ComputeTrackStatistics(t.line, st);
    benchmark::DoNotOptimize(rows.get());
    benchmark::DoNotOptimize(st.movingTime);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_TrackStatistics)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
