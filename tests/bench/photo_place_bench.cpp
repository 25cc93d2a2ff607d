// PlaceAll: 200 photos placed on one track of 25 000 and of 100 000 timed points. The table of points is
// built once and walked once with a forward-only index, so four times the points should cost well
// under 4.4 times as much (a search per photo from the start would grow with photos x points).
// Left out beside a user's run: reading the photos' times and thumbnails (done once, untimed) and
// the map's redraw.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QImage>
#include <exiv2/exiv2.hpp>

#include <ctime>
#include <filesystem>
#include <string>

#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoManager.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "base/utTime.h"
#include "tests/bench/bench_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kStart = 1700000000;

void MakePhoto(const fs::path& file, std::int64_t unixTime) {
  QImage image(32, 24, QImage::Format_RGB32);
  image.fill(0x336699);
  image.save(QString::fromStdString(file.string()), "JPEG", 90);
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm fields{};
  gmtime_r(&t, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &fields);
  auto tagged = Exiv2::ImageFactory::open(file.string());
  tagged->readMetadata();
  tagged->exifData()["Exif.Photo.DateTimeOriginal"] = std::string(text);
  tagged->writeMetadata();
}

void BM_PlaceAll(benchmark::State& state) {
  // The manager's scratch and viewer folders stay inside the private home.
  static vzbench::PrivateHome home("vz_place_bench");
  const int points = static_cast<int>(state.range(0));
  qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
  const fs::path base = home.path() / ("ws" + std::to_string(points));
  fs::create_directories(base);
  ws.Init(FromFsPath(base));
  ws.SetRootFolder(FromFsPath(base / "db.v5"));
  int code = -1;
  ws.CreateProject(u"Place" + FromFsPath(std::to_string(points)), &code);
  qzvProjDoc_C* doc = ws.GetActiveDocument();
  if (doc == nullptr) {
    state.SkipWithError("no project");
    return;
  }
  // One point a second; the photos spread over the whole track.
  qzvLine_C* line = qzvCreateLine(doc, u"Long", qzvWorkspace_C::GetDefaultLineType(doc), nullptr, nullptr);
  qzvWayPoint_C* after = nullptr;
  for (int i = 0; i < points; ++i) {
    utTime_S t{};
    t.SetFromUnixTime(kStart + i, 0);
    after = qzvInsertWayPointWithLog(doc, line, utPoint_S(), utGeoPoint_S(121.0 + i * 1e-4, 25.0, 0), nullptr, t.high,
                                     t.low, 1.0, after, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (i == 0) line->SetTimeRange(t.high, t.low);
  }
  CPhotoManager* manager = CPhotoManager::GetInstance();
  manager->ClearAll();
  const fs::path photos = base / "photos";
  fs::create_directories(photos);
  for (int p = 0; p < 200; ++p) MakePhoto(photos / ("p" + std::to_string(p) + ".jpg"), kStart + p * (points / 200));
  manager->AddFolder(FromFsPath(photos), false, nullptr, nullptr);
  for (auto _ : state) manager->PlaceAll();
  state.SetItemsProcessed(state.iterations() * points);
  manager->ClearAll();
}
BENCHMARK(BM_PlaceAll)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
