// The analysis files of one new track of N points (10 m and 5 s apart, with heart rates), in a sport
// database opened once; the track is unmarked and its folder removed between runs. The time should grow
// with the points, not with their square: 40,000 points within 4.4 times 10,000.
// Left out beside a user's run: the main dialog and page that start it and read its answer.
#include <QApplication>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/AnalysisUpload.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvWorkspace.h"
#include "platform/prompts.h"
#include "tests/bench/bench_app.h"
#include "tests/bench/bench_folder.h"

namespace {

namespace fs = std::filesystem;

struct Setup {
  vzbench::PrivateHome home{"vz_analysis_bench"};  // the settings written here never reach the user's own
  const fs::path& root = home.path();
  std::unique_ptr<RecordedPrompts> prompts;  // a box never waits for an answer
  CSportUser* user = nullptr;
  std::map<int, CSportTrack*> tracks;

  Setup() {
    vzbench::OffscreenApp();  // the sport manager's windows need one
    prompts = std::make_unique<RecordedPrompts>();
    SetElevationBase(u"");  // heights only from tiles on disk: none here
    fs::create_directories(root / "program");
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    manager->SetWorkspace((root / "program").u16string());
    if (manager->Open((root / "ws").u16string().c_str()) != 0) return;
    user = manager->CreateUser(u"bench@example.org", true);
    if (user != nullptr) user->SetDeviceName(u"7");
  }

  CSportTrack* Track(int points) {
    CSportTrack*& track = tracks[points];
    if (track != nullptr || user == nullptr) return track;
    const std::u16string file = u"TrackFile_" + fs::path(std::to_string(points)).u16string();
    const std::u16string folder = qzvWorkspace_C::GetInstance().GetRootFolder() + u"/" + file + u"/";
    fs::create_directories(fs::path(folder));
    auto* projFile = new qzvProjFile_C();
    qzvProjDoc_C* doc = projFile->NewProj(folder.c_str(), 0);
    if (doc == nullptr || !RegisterTrackDBFile(projFile, doc, file)) return nullptr;
    qzvLine_C* line = qzvCreateLine(doc, u"Track", doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11),
                                    nullptr, nullptr);
    qzvWayPoint_C* after = nullptr;
    const std::uint64_t start = std::uint64_t(1700000000LL + 11644473600LL) * 10000000ULL;
    for (int i = 0; i < points; ++i) {
      const std::uint64_t t = start + std::uint64_t(i) * 5 * 10000000ULL;
      const double lat = 25.0 - i * 0.01 / 111.19;
      after = qzvInsertWayPointWithLog(doc, line, utPoint_S(), utGeoPoint_S(121.5 + (i % 7) * 1e-5, lat, 10), nullptr,
                                       std::uint32_t(t >> 32), std::uint32_t(t), 7.2, after, 0, 0, 120 + i % 30, 0, 0,
                                       0, 0, 0, 0, 0, 0);
    }
    line->BuildZoomLevels(0);
    projFile->SaveProj();
    track = user->CreateTrack(line, file, 0);
    track->UpdateSummary();
    track->SetDeviceModel(5);
    return track;
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_UploadAnalysisData(benchmark::State& state) {
  Setup& setup = Shared();
  CSportTrack* track = setup.Track(int(state.range(0)));
  if (track == nullptr) {
    state.SkipWithError("no sport database");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    track->SetAnalysisUploaded(false);
    for (const auto& e : fs::directory_iterator(setup.root / "tmp")) fs::remove_all(e.path());
    // Other tracks stay marked, so the run writes this one alone.
    for (auto& [points, other] : setup.tracks) other->SetAnalysisUploaded(other != track);
    utList_C<CSportTrack*> uploaded;
    std::u16string files;
    state.ResumeTiming();
    UploadAnalysisData(setup.user, uploaded, files, true, false, false, false);
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_UploadAnalysisData)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
