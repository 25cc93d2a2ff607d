// Opening the sport database: CSportProjMgr::Open on a workspace with 20 users and N tracks (lines of
// the type "TypeTrack" with two points and 30 values each), in a fresh process per run as at a start
// of the program; beside it SQLite stepping every row of every table of the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"

namespace {

namespace fs = std::filesystem;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Workspace {
  fs::path folder;
  ~Workspace() {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }
};

// Builds the workspace once per size, in a child so that this process keeps no project open.
const fs::path& WorkspaceWithTracks(int tracks) {
  static std::map<int, Workspace> made;
  Workspace& ws = made[tracks];
  if (!ws.folder.empty()) return ws.folder;
  char pattern[] = "/tmp/vz_sport_bench_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return ws.folder;
  ws.folder = pattern;
  const pid_t child = ::fork();
  if (child == 0) {
    SportWorkspaceInit((ws.folder / "program").u16string());
    SportSetRootFolder((ws.folder / "db.v5").u16string());
    SportOpenProject(u"SportProjIndex");
    qzvProjDoc_C* doc = SportActiveDoc();
    for (int u = 0; u < 20; ++u) {
      qzvPOI_C* user = qzvCreatePOI(doc, W("user" + std::to_string(u) + "@example.org").c_str(), GetUserType(),
                                    utPoint_S(-1, -1), utGeoPoint_S(), nullptr, false);
      WriteSportField(user, GetUserField(u"FieldNickName"), W("user" + std::to_string(u)));
      WriteSportField(user, GetUserField(u"ActiveUser"), u == 19 ? u"1" : u"0");
    }
    for (int t = 0; t < tracks; ++t) {
      qzvLine_C* line = qzvCreateLine(doc, W("track " + std::to_string(t)).c_str(), GetTrackType(),
                                      doc->GetGlobalMap(), nullptr);
      qzvWayPoint_C* first = qzvInsertWayPoint(doc, line, utPoint_S(5, 5), utGeoPoint_S(10, 10, -5000), nullptr,
                                               nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
      qzvInsertWayPoint(doc, line, utPoint_S(6, 6), utGeoPoint_S(20, 20, -5000), nullptr, first, 0, 0, 0, 0, 0, 0,
                        0, 0);
      for (int v = 0; v < 30; ++v)
        WriteSportField(line, GetTrackField(W("Field" + std::to_string(v)).c_str()), SportFormatDouble(t + v * 0.5));
    }
    SportSaveProject();
    SportCloseProject();
    std::_Exit(0);
  }
  ::waitpid(child, nullptr, 0);
  return ws.folder;
}

// The stored project's SQLite file.
fs::path DatabaseFile(const fs::path& workspace) {
  for (const auto& e : fs::recursive_directory_iterator(workspace / "db.v5" / "SportProjIndex")) {
    if (!e.is_regular_file()) continue;
    char head[16] = {};
    std::FILE* f = std::fopen(e.path().c_str(), "rb");
    if (f == nullptr) continue;
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n == sizeof head && std::string(head, 15) == "SQLite format 3") return e.path();
  }
  return {};
}

// Runs `body` in a child and returns the seconds it reported.
template <class Body>
double TimedInChild(Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  const pid_t child = ::fork();
  if (child == 0) {
    const auto begin = std::chrono::steady_clock::now();
    body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    (void)!::write(fds[1], &seconds, sizeof seconds);
    std::_Exit(0);
  }
  double seconds = 0;
  (void)!::read(fds[0], &seconds, sizeof seconds);
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  ::close(fds[1]);
  return seconds;
}

void BM_SportOpen(benchmark::State& state) {
  const fs::path& ws = WorkspaceWithTracks(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.SetIterationTime(TimedInChild([&] {
      CSportProjMgr* manager = CSportProjMgr::GetInstance();
      manager->SetWorkspace((ws / "program").u16string());
      benchmark::DoNotOptimize(manager->Open(ws.u16string().c_str()));
    }));
  }
}
BENCHMARK(BM_SportOpen)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SportOpenSqliteStep(benchmark::State& state) {
  const fs::path file = DatabaseFile(WorkspaceWithTracks(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.SetIterationTime(TimedInChild([&] {
      sqlite3* db = nullptr;
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* tables = nullptr;
      sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table';", -1, &tables, nullptr);
      std::int64_t cells = 0;
      while (sqlite3_step(tables) == SQLITE_ROW) {
        const std::string sql = std::string("SELECT * FROM \"") +
                                reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)) + "\";";
        sqlite3_stmt* rows = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr);
        while (sqlite3_step(rows) == SQLITE_ROW) cells += sqlite3_column_count(rows);
        sqlite3_finalize(rows);
      }
      sqlite3_finalize(tables);
      sqlite3_close(db);
      benchmark::DoNotOptimize(cells);
    }));
  }
}
BENCHMARK(BM_SportOpenSqliteStep)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
