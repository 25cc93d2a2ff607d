// A folder of photos stored turned (orientation 6), loaded again once the program has made their
// upright copies and edited them: each photo finds its copy by its name and the digest of its image
// data, without decoding the copy. The floor loads the same pictures stored upright (read, thumbnail
// made) and reads every original and copy of the turned folder once; loading the turned folder should
// cost little more. Four times the photos should cost about four times as much.
#include <benchmark/benchmark.h>

#include <QImage>
#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoManager.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "tests/bench/bench_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1600;  // a camera's picture scaled down: decoding it still outweighs its tags
constexpr int kHeight = 1200;
constexpr std::int64_t kMoved = 2 * 3600 * 10000000LL;  // the edit: two hours, in 100-ns units

void MakePhoto(const fs::path& file, int seed, int orientation) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) row[x] = qRgb((x + seed) & 255, (y * 3 + seed) & 255, (x ^ y) & 255);
  }
  image.save(QString::fromStdString(file.string()), "JPEG", 90);
  auto tagged = Exiv2::ImageFactory::open(file.string());
  tagged->readMetadata();
  tagged->exifData()["Exif.Photo.DateTimeOriginal"] = std::string("2024:05:01 10:20:30");
  tagged->exifData()["Exif.Image.Orientation"] = std::uint16_t(orientation);
  tagged->writeMetadata();
}

// The photos of one count, turned and upright, made once for the whole run.
struct Folders {
  fs::path turned;
  fs::path upright;
};

Folders MakeFolders(int count) {
  const fs::path base = vzbench::RunFolder("photo_turned_load") / std::to_string(count);
  Folders folders{base / "turned", base / "upright"};
  if (fs::exists(folders.turned)) return folders;
  fs::create_directories(folders.turned);
  fs::create_directories(folders.upright);
  for (int i = 0; i < count; ++i) {
    const std::string name = "p" + std::to_string(1000 + i) + ".jpg";
    MakePhoto(folders.turned / name, i, 6);
    MakePhoto(folders.upright / name, i, 1);
  }
  return folders;
}

// An open project, so that each loaded photo gets its record and its thumbnail as in a user's run.
bool OpenProject(const std::string& name) {
  static vzbench::PrivateHome home("vz_turned_load_bench");
  qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
  const fs::path base = home.path() / name;
  fs::create_directories(base);
  ws.Init(FromFsPath(base));
  ws.SetRootFolder(FromFsPath(base / "db.v5"));
  int code = -1;
  ws.CreateProject(FromFsPath(name), &code);
  return ws.GetActiveDocument() != nullptr;
}

// The photos and their records gone, so that the next round loads the folder as the first did.
void Unload(CPhotoManager* manager) {
  manager->ClearAll();
  utList_C<qzvObj_C*> records;
  qzvWorkspace_C::GetInstance().GetActiveDocument()->ListFileDs(records, 5);
  for (utListNode_S* pos = records.GetHeadPosition(); pos;) static_cast<qzvFileD_C*>(records.GetNext(pos))->Delete();
}

std::size_t ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).size();
}

// Every photo of the turned folder shown through its copy with its edit applied.
bool LoadedWithEdits(CPhotoManager* manager, int count, std::int64_t movedTime) {
  if (manager->GetPhotoCount() != count) return false;
  for (CPhoto* photo = manager->GetFirstPhoto(); photo; photo = manager->GetNextPhoto(photo))
    if (photo->GetWorkingPath() == photo->GetFilePath() || photo->GetOrientation() != 1 ||
        photo->GetRecordedTime() != movedTime)
      return false;
  return true;
}

// Each round loads the folder (and does what else the side's work holds), then checks the load and
// takes it away outside the timing; a failed check fails the run.
template <typename Extra, typename Check>
void TimeLoads(benchmark::State& state, CPhotoManager* manager, const fs::path& folder, Extra extra, Check check) {
  for (auto _ : state) {
    manager->AddFolder(FromFsPath(folder), false, nullptr, nullptr);
    extra();
    state.PauseTiming();
    const bool loaded = check();
    Unload(manager);
    state.ResumeTiming();
    if (!loaded) {
      state.SkipWithError("the photos were not all loaded as they should be");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TurnedPhotoLoad(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Folders folders = MakeFolders(count);
  if (!OpenProject("Turned" + std::to_string(count))) {
    state.SkipWithError("no project");
    return;
  }
  CPhotoManager* manager = CPhotoManager::GetInstance();
  manager->ClearAll();
  // The first load makes the copies; each gets its edit, which every later load must find.
  manager->AddFolder(FromFsPath(folders.turned), false, nullptr, nullptr);
  std::int64_t movedTime = 0;
  for (CPhoto* photo = manager->GetFirstPhoto(); photo; photo = manager->GetNextPhoto(photo)) {
    if (!photo->SetTime(kMoved)) {
      state.SkipWithError("a turned copy took no edit");
      return;
    }
    movedTime = photo->GetRecordedTime();
  }
  Unload(manager);
  TimeLoads(state, manager, folders.turned, [] {}, [&] { return LoadedWithEdits(manager, count, movedTime); });
}
// Three loads a run: one load of a shared machine's slow spell does not decide the figure.
BENCHMARK(BM_TurnedPhotoLoad)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TurnedPhotoLoadFloor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const Folders folders = MakeFolders(count);
  if (!OpenProject("Upright" + std::to_string(count))) {
    state.SkipWithError("no project");
    return;
  }
  CPhotoManager* manager = CPhotoManager::GetInstance();
  manager->ClearAll();
  const auto readTurnedFolder = [&] {
    std::size_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folders.turned)) bytes += ReadWhole(entry.path());
    benchmark::DoNotOptimize(bytes);
  };
  TimeLoads(state, manager, folders.upright, readTurnedFolder, [&] { return manager->GetPhotoCount() == count; });
}
BENCHMARK(BM_TurnedPhotoLoadFloor)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
