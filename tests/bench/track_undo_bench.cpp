// Undo of removing a whole track of 5 000 and of 20 000 logged points: the line, its style and every
// point created again and entered in the id tables; the cost should grow linearly with the points.
// Each undo is checked, untimed: it must report success and give back the line with every point.
// Left out beside a user's run: the map's redraw and the refresh of the undo menu.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/prod/win32/running/workbench/trackCmdObj.h"
#include "base/UndoObj.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvVStyleOps.h"
#include "base/utMapView.h"
#include "base/utTime.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/bench_folder.h"
#include "tests/bench/bench_line.h"

namespace {

// The points of the project's line, -1 without one.
int LinePoints(qzvProjDoc_C& doc) { return vzbench::LinePoints(static_cast<qzvLine_C*>(doc.GetStore()->GetFirst(11))); }

void BM_UndoTrackRemoval(benchmark::State& state) {
  const int n = int(state.range(0));
  utMapView_C::GetShared().SetView(8.5, 47.4, 12, 800, 600);
  const std::u16string path = (vzbench::RunFolder("undo") / ("undo" + std::to_string(n) + ".db")).u16string();
  auto doc = std::make_unique<qzvProjDoc_C>(nullptr);
  doc->Open(path.c_str());
  qzvType_C* type = doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  qzvLine_C* line = qzvCreateLine(doc.get(), u"Track", type, nullptr, nullptr);
  qzvCreateObjectVStyle(doc.get(), line)->SetFColor(200, 40, 40, 255);
  qzvWayPoint_C* after = nullptr;
  utTime_S t{};
  for (int i = 0; i < n; ++i) {
    t.SetFromUnixTime(1700000000LL + i, 0);
    after = qzvInsertWayPointWithLog(doc.get(), line, utPoint_S(), utGeoPoint_S(8.5 + i * 1e-5, 47.4, 400.0), nullptr,
                                     t.high, t.low, 3.0, after, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  line->BuildZoomLevels(0);
  ClearUndoHistory();
  utList_C<qzvObj_C*> list;
  list.AddTail(line);
  trackCmdObj_C::GetInstance()->removeObject(list, doc.get());
  // Each undo starts on a saved project, as it would after the user's last save.
  doc->Save();

  if (!vzbench::Check(state, LinePoints(*doc) == -1, "the line was not removed")) return;
  for (auto _ : state) {
    const int status = UndoLastAction()->status;
    state.PauseTiming();
    const int points = LinePoints(*doc);
    if (!vzbench::Check(state, status == 1 && points == n,
                        "the undo gave back " + std::to_string(points) + " of " + std::to_string(n) + " points"))
      break;
    RedoLastAction();
    doc->Save();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  ClearUndoHistory();
}

}  // namespace

BENCHMARK(BM_UndoTrackRemoval)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
