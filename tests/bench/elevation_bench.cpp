// Terrain heights for a watch workout of 100 000 and of 400 000 records over tiles on disk: every
// record averages 121 posts, so 4x the records should cost about 4x. Each run starts from records
// without heights and checks, untimed, that every record got one.
// Left out beside a user's run: downloads of tiles (every tile is on disk) and the saving of the
// workout.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/sport/SportUserLogs.h"
#include "base/project/qzvWorkspace.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/bench_folder.h"

namespace {

// A sport database folder with a 5 x 5 block of whole tiles beside it (25.0..25.5 N, 121.0..121.5 E),
// so no record needs a download.
void PrepareTiles() {
  static bool done = [] {
    const std::filesystem::path home = vzbench::RunFolder("elevation");
    qzvWorkspace_C::GetInstance().SetRootFolder((home / "db.v5").u16string());
    std::string bytes(28800, '\0');
    for (int i = 0; i < 14400; ++i) {
      const int height = 100 + (i % 120) + i / 120;
      bytes[2 * i] = char(height & 0xff);
      bytes[2 * i + 1] = char(height >> 8);
    }
    for (int lat = 0; lat < 5; ++lat) {
      for (int lon = 0; lon < 5; ++lon) {
        char name[64];
        std::snprintf(name, sizeof name, "DTED/e121/n25/%.3d_%.3d.dt", lon * 6, lat * 6);
        const std::filesystem::path path = home / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
      }
    }
    return true;
  }();
  (void)done;
}

void BM_FillElevations(benchmark::State& state) {
  PrepareTiles();
  const int n = int(state.range(0));
  auto buffer = std::make_unique<GPSLogBuffer_C>(false);
  GPSLogRecord_S r;
  for (int i = 0; i < n; ++i) {
    // A winding route inside the tiled block, one record a second.
    const double t = double(i) / n;
    r.SetPoint(1700000000 + i, 25.25 + 0.2 * std::sin(6.28 * t * 3), 121.25 + 0.2 * std::cos(6.28 * t * 2), 0.0, 0.0,
               false, nullptr, nullptr);
    buffer->Add(r);
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < n; ++i) buffer->GetAt(i).altitude = 0;
    state.ResumeTiming();
    FillElevations(*buffer);
    state.PauseTiming();
    int filled = 0;
    for (int i = 0; i < n; ++i) filled += buffer->GetAt(i).altitude > 0;
    state.ResumeTiming();
    if (!vzbench::Check(state, filled == n, std::to_string(n - filled) + " records without a height")) break;
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FillElevations)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace
