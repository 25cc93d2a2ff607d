// Opening the sport database: CSportProjMgr::Open on a workspace with 20 users and N tracks (lines of
// the type "TypeTrack" with two points and 30 values each), in a fresh process per run as at a start
// of the program; beside it SQLite stepping every row of every table of the same file and reading every
// column (text as UTF-16), the least any load of those rows costs.
// Left out beside a user's run: the rest of the program's start (its main window and page).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "tests/bench/bench_app.h"
#include "tests/bench/bench_folder.h"

namespace {

namespace fs = std::filesystem;

std::u16string W(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Builds the workspace once per size, in a child so that this process keeps no project open.
const fs::path& WorkspaceWithTracks(int tracks) {
  static std::map<int, fs::path> made;
  fs::path& folder = made[tracks];
  if (!folder.empty()) return folder;
  folder = vzbench::RunFolder("sport" + std::to_string(tracks));
  const pid_t child = ::fork();
  if (child == 0) {
    // The start-up makes the program folder before the manager keeps its working copies there.
    fs::create_directories(folder / "program");
    SportWorkspaceInit((folder / "program").u16string());
    SportSetRootFolder((folder / "db.v5").u16string());
    SportOpenProject(u"SportProjIndex");
    qzvProjDoc_C* doc = SportActiveDoc();
    std::vector<int> users;
    for (int u = 0; u < 20; ++u) {
      qzvPOI_C* user = qzvCreatePOI(doc, W("user" + std::to_string(u) + "@example.org").c_str(), GetUserType(),
                                    utPoint_S(-1, -1), utGeoPoint_S(), nullptr, false);
      WriteSportField(user, GetUserField(u"FieldNickName"), W("user" + std::to_string(u)));
      WriteSportField(user, GetUserField(u"ActiveUser"), u == 19 ? u"1" : u"0");
      users.push_back(user->GetID());
    }
    for (int t = 0; t < tracks; ++t) {
      qzvLine_C* line = qzvCreateLine(doc, W("track " + std::to_string(t)).c_str(), GetTrackType(),
                                      doc->GetGlobalMap(), nullptr);
      qzvWayPoint_C* first = qzvInsertWayPoint(doc, line, utPoint_S(5, 5), utGeoPoint_S(10, 10, -5000), nullptr,
                                               nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
      qzvInsertWayPoint(doc, line, utPoint_S(6, 6), utGeoPoint_S(20, 20, -5000), nullptr, first, 0, 0, 0, 0, 0, 0,
                        0, 0);
      // Each track belongs to a user and carries what an open of this program leaves on it: the current
      // summary version and the analysis mark.
      WriteSportField(line, GetTrackField(u"FieldUserID"), SportFormatInt(users[size_t(t) % users.size()]));
      WriteSportField(line, GetTrackField(u"DBVersion"), SportFormatDouble(kSportSummaryVersion));
      WriteSportField(line, GetTrackField(u"AnalysisUpload"), u"1");
      for (int v = 0; v < 30; ++v)
        WriteSportField(line, GetTrackField(W("Field" + std::to_string(v)).c_str()), SportFormatDouble(t + v * 0.5));
    }
    SportSaveProject();
    SportCloseProject();
    std::_Exit(0);
  }
  ::waitpid(child, nullptr, 0);
  return folder;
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

// Runs `body` in a child after the untimed `setup` and returns the seconds it reported, or a negative
// number when the child reported nothing (it failed or died): the parent's own write end is closed
// first, so a dead child ends the read instead of leaving it waiting.
template <class Setup, class Body>
double TimedInChild(Setup setup, Body body) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    setup();
    const auto begin = std::chrono::steady_clock::now();
    const bool done = body();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (done) (void)!::write(fds[1], &seconds, sizeof seconds);
    std::_Exit(done ? 0 : 1);
  }
  ::close(fds[1]);
  double seconds = -1;
  if (child < 0 || ::read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = -1;
  if (child > 0) ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  return seconds;
}

// Stops the run with `what` when a child failed; otherwise its time is the iteration's.
bool Report(benchmark::State& state, double seconds, const char* what) {
  if (seconds >= 0) {
    state.SetIterationTime(seconds);
    return true;
  }
  state.SkipWithError(what);
  return false;
}

// The rows of every table of the stored file, so that a fixture that stored nothing fails instead of
// timing an empty open.
std::int64_t StoredRowsOf(const fs::path& file) {
  sqlite3* db = nullptr;
  std::int64_t rows = 0;
  sqlite3_stmt* count = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table';", -1, &count, nullptr) == SQLITE_OK) {
    while (sqlite3_step(count) == SQLITE_ROW) {
      const std::string sql =
          std::string("SELECT count(*) FROM \"") + reinterpret_cast<const char*>(sqlite3_column_text(count, 0)) + "\";";
      sqlite3_stmt* each = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &each, nullptr) == SQLITE_OK && sqlite3_step(each) == SQLITE_ROW)
        rows += sqlite3_column_int64(each, 0);
      sqlite3_finalize(each);
    }
  }
  sqlite3_finalize(count);
  sqlite3_close(db);
  return rows;
}

// The program's application object, made before the open as at a start (the open may show a window).
void StartProgram() { vzbench::OffscreenApp(); }

void BM_SportOpen(benchmark::State& state) {
  const fs::path& ws = WorkspaceWithTracks(static_cast<int>(state.range(0)));
  const std::int64_t rows = StoredRowsOf(DatabaseFile(ws));
  if (rows < state.range(0)) return state.SkipWithError("the workspace holds no sport database with its tracks");
  for (auto _ : state) {
    const double seconds = TimedInChild(StartProgram, [&] {
      return OpenSportDatabase((ws / "program").u16string(), ws.u16string()) == 0 &&
             CSportProjMgr::GetInstance()->GetUsers().GetCount() == 20;
    });
    if (!Report(state, seconds, "the sport database did not open")) break;
  }
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_SportOpen)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// One prepared SELECT per table, every row stepped and every column read as its stored type.
bool StepEveryRow(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* tables = nullptr;
  sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table';", -1, &tables, nullptr);
  std::int64_t sum = 0;
  while (sqlite3_step(tables) == SQLITE_ROW) {
    const std::string sql =
        std::string("SELECT * FROM \"") + reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)) + "\";";
    sqlite3_stmt* rows = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr);
    const int columns = sqlite3_column_count(rows);
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(rows, c)) {
          case SQLITE_INTEGER: sum += sqlite3_column_int64(rows, c); break;
          case SQLITE_FLOAT: sum += std::int64_t(sqlite3_column_double(rows, c)); break;
          case SQLITE_TEXT:
            benchmark::DoNotOptimize(sqlite3_column_text16(rows, c));
            sum += sqlite3_column_bytes16(rows, c);
            break;
          case SQLITE_BLOB:
            benchmark::DoNotOptimize(sqlite3_column_blob(rows, c));
            sum += sqlite3_column_bytes(rows, c);
            break;
          default: break;
        }
      }
    }
    sqlite3_finalize(rows);
  }
  sqlite3_finalize(tables);
  sqlite3_close(db);
  benchmark::DoNotOptimize(sum);
  return true;
}

void BM_SportOpenSqliteStep(benchmark::State& state) {
  const fs::path file = DatabaseFile(WorkspaceWithTracks(static_cast<int>(state.range(0))));
  if (file.empty()) return state.SkipWithError("the workspace holds no sport database");
  for (auto _ : state)
    if (!Report(state, TimedInChild([] {}, [&] { return StepEveryRow(file); }), "the database did not open")) break;
}
BENCHMARK(BM_SportOpenSqliteStep)->Arg(2000)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
