// The project store against plain SQLite on the same tables: N waypoints with a GPS log record each and
// N/10 named POIs. Load: qzvProjStore_C::Open against reading the three tables into structs. Write:
// the creators and Save against one prepared INSERT per table in one transaction. Every run checks its
// result, untimed: the rows loaded, or the rows the file holds once written.
// Left out beside a user's run: the document, views and map around the store; the file is read from
// the page cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/project/qzvProjStore.h"
#include "base/utUnicode.h"
#include "tests/bench/bench_check.h"

namespace {

// A private folder for the files of one run, removed at exit.
struct StoreBenchFolder {
  std::filesystem::path path;
  StoreBenchFolder() {
    // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vz_store_bench_XXXXXX";
    if (::mkdtemp(pattern)) path = pattern;
  }
  ~StoreBenchFolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor that runs
    // at exit.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// Made on first use and shared by the whole process, so a file filled for one benchmark is still
// there for the next.
const std::filesystem::path& StoreBenchDir() {
  static StoreBenchFolder folder;
  return folder.path;
}

std::u16string Wide(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

// An empty project file: the store's own tables and summary.
std::filesystem::path EmptyFile(const std::string& name) {
  // A file left by an earlier iteration goes first, so the store starts without rows. WriteRaw
  // depends on this step: it only inserts, and the tables it inserts into are the ones the store
  // creates here.
  auto path = StoreBenchDir() / name;
  std::filesystem::remove(path);
  qzvProjStore_C store;
  store.Open(kqzvTypeDefs, Wide(path).c_str(), nullptr);
  store.Close();
  return path;
}

std::u16string PoiName(int i) { return u"POI " + Utf8ToUtf16(std::to_string(i)); }

// Opening, creating, saving and closing all fall in the caller's timed part. The values match
// those WriteRaw binds, so both sides store the same data; a change to one needs the same change
// in the other.
void WriteThroughStore(const std::filesystem::path& path, int n) {
  qzvProjStore_C store;
  store.Open(kqzvTypeDefs, Wide(path).c_str(), nullptr);
  for (int i = 1; i <= n; ++i) {
    // The log comes first because the waypoint takes a pointer to it.
    qzvGPSLog_C* log = store.CreateGPSLog(kqzvGPSLog, i, i + 1, 3.5, 0.1, 0.2, 0.3);
    // The longitude moves by 1e-5 degrees a waypoint: with n = 100000 it runs from just above 8 to
    // 9.
    store.CreateWayPoint(kqzvWP, nullptr, utPoint_S(i, i), utGeoPoint_S(8 + i * 1e-5, 47, 500), nullptr, nullptr,
                         log, i, 20, 1013, 120, 90, 480, 25);
  }
  for (int i = 1; i <= n / 10; ++i)
    store.CreatePOI(kqzvPOI, PoiName(i).c_str(), utPoint_S(i, i), utGeoPoint_S(8, 47, 0), nullptr, nullptr, 0);
  store.Save();
  store.Close();
}

// Fills the tables of a file made by EmptyFile. The INSERTs name no columns, so the count and
// order of the bound values must follow the tables: 8 for GPSLog, 18 for WP, 10 for POI.
void WriteRaw(const std::filesystem::path& path, int n) {
  sqlite3* db = nullptr;
  sqlite3_open(path.string().c_str(), &db);
  // Without one transaction around the loops, SQLite would commit each INSERT by itself, and the
  // time would be mostly commits.
  sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* log = nullptr;
  sqlite3_stmt* wp = nullptr;
  sqlite3_stmt* poi = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO GPSLog VALUES (?, ?, ?, ?, ?, ?, ?, ?);", -1, &log, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO WP VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);", -1, &wp,
                     nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO POI VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);", -1, &poi, nullptr);
  for (int i = 1; i <= n; ++i) {
    // Parameters count from 1: these four fill 1 to 4 and the doubles below fill 5 to 8. For i = 7
    // the row is 7, 0, 7, 8, 3.5, 0.1, 0.2, 0.3.
    const int ints[] = {i, 0, i, i + 1};
    for (int c = 0; c < 4; ++c) sqlite3_bind_int(log, c + 1, ints[c]);
    const double doubles[] = {3.5, 0.1, 0.2, 0.3};
    for (int c = 0; c < 4; ++c) sqlite3_bind_double(log, c + 5, doubles[c]);
    sqlite3_step(log);
    // A statement must be reset before it can be bound and run again. Old bindings survive the
    // reset, but each parameter is bound anew for the next row.
    sqlite3_reset(log);
    // The fifth value is the id of the waypoint's log, so waypoint i points to log i, as in
    // WriteThroughStore.
    const int wpInts[] = {i, 0, 0, 0, i, 0, i, i};
    for (int c = 0; c < 8; ++c) sqlite3_bind_int(wp, c + 1, wpInts[c]);
    sqlite3_bind_double(wp, 9, 8 + i * 1e-5);
    sqlite3_bind_double(wp, 10, 47);
    sqlite3_bind_double(wp, 11, 500);
    sqlite3_bind_int(wp, 12, i);
    const double wpDoubles[] = {20, 1013, 120, 90, 480, 25};
    for (int c = 0; c < 6; ++c) sqlite3_bind_double(wp, c + 13, wpDoubles[c]);
    sqlite3_step(wp);
    sqlite3_reset(wp);
  }
  for (int i = 1; i <= n / 10; ++i) {
    std::u16string name = PoiName(i);
    sqlite3_bind_int(poi, 1, i);
    sqlite3_bind_int(poi, 2, 0);
    // The length is in bytes, two for each UTF-16 unit: "POI 12" has 6 units and passes 12.
    // SQLITE_STATIC makes no copy, so the name has to live until the step below has run.
    sqlite3_bind_text16(poi, 3, name.c_str(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
    sqlite3_bind_int(poi, 4, 0);
    sqlite3_bind_int(poi, 5, 0);
    const double doubles[] = {double(i), double(i), 8, 47, 0};
    for (int c = 0; c < 5; ++c) sqlite3_bind_double(poi, c + 6, doubles[c]);
    sqlite3_step(poi);
    sqlite3_reset(poi);
  }
  // The statements go before the connection, since sqlite3_close refuses to close while one is
  // still open.
  sqlite3_finalize(log);
  sqlite3_finalize(wp);
  sqlite3_finalize(poi);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The rows a store of n waypoints holds: waypoints, GPS logs, POIs.
struct RowCounts {
  long wayPoints = 0, logs = 0, pois = 0;
  bool operator==(const RowCounts&) const = default;
};

// The integer division is the writers' own, so the POI count agrees also when n is no multiple of
// 10.
RowCounts Expected(int n) { return {n, n, n / 10}; }

bool CheckRows(benchmark::State& state, const RowCounts& rows, int n) {
  return vzbench::Check(state, rows == Expected(n),
                        std::to_string(rows.wayPoints) + " waypoints, " + std::to_string(rows.logs) + " logs, " +
                            std::to_string(rows.pois) + " POIs where " + std::to_string(n) + " were stored");
}

// The rows of the file, as plain SQLite counts them.
RowCounts RowsInFile(const std::filesystem::path& path) {
  // Counts start at 0 and stay there when the file does not open or a query fails, so such a
  // failure shows up as a mismatch in CheckRows.
  RowCounts rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const std::pair<const char*, long*> tables[] = {
        {"SELECT COUNT(*) FROM WP;", &rows.wayPoints}, {"SELECT COUNT(*) FROM GPSLog;", &rows.logs},
        {"SELECT COUNT(*) FROM POI;", &rows.pois}};
    for (const auto& [sql, count] : tables) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
        *count = sqlite3_column_int64(stmt, 0);
      sqlite3_finalize(stmt);
    }
  }
  sqlite3_close(db);
  return rows;
}

// The records the open store holds.
RowCounts RowsInStore(const qzvProjStore_C& store) {
  RowCounts rows;
  const std::pair<int, long*> types[] = {{kqzvWP, &rows.wayPoints}, {kqzvGPSLog, &rows.logs}, {kqzvPOI, &rows.pois}};
  for (const auto& [type, count] : types)
    for (const qzvObj_C* o = store.GetFirst(type); o; o = store.GetNext(o)) ++*count;
  return rows;
}

// Fields follow the column order of WP, which BM_RawLoad relies on when it reads by index.
struct RawWayPoint {
  int id, zero, parent, next, log, map, x, y;
  double lon, lat, alt;
  int order;
  double extra[6];
};
struct RawLog {
  int id, zero, time1, time2;
  double speed, gx, gy, gz;
};
struct RawPoi {
  int id, zero;
  std::u16string name;
  int type, map;
  double x, y, lon, lat, alt;
};

// Built once for each n and then reused, so both load benchmarks read the very same file.
// EmptyFile takes a bare name because it adds the folder itself.
std::filesystem::path FilledFile(int n) {
  auto path = StoreBenchDir() / ("filled_" + std::to_string(n) + ".db");
  if (!std::filesystem::exists(path)) {
    EmptyFile(path.filename().string());
    WriteThroughStore(path, n);
  }
  return path;
}

void BM_StoreLoad(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto path = FilledFile(n);
  for (auto _ : state) {
    qzvProjStore_C store;
    const bool opened = store.Open(kqzvTypeDefs, Wide(path).c_str(), nullptr);
    benchmark::DoNotOptimize(store.FindObject(kqzvWP, n));
    state.PauseTiming();
    // The records are walked only if the open succeeded, and outside the timed part, as is the
    // Close.
    const bool whole = vzbench::Check(state, opened, "open failed") && CheckRows(state, RowsInStore(store), n);
    store.Close();
    state.ResumeTiming();
    if (!whole) break;
  }
}

void BM_RawLoad(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto path = FilledFile(n);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(path.string().c_str(), &db);
    std::vector<RawWayPoint> wps;
    std::vector<RawLog> logs;
    std::vector<RawPoi> pois;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM WP;", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      RawWayPoint w;
      // Result columns count from 0, unlike the parameters in WriteRaw: the longitude bound as 9
      // is read as 8.
      int* ints[] = {&w.id, &w.zero, &w.parent, &w.next, &w.log, &w.map, &w.x, &w.y};
      for (int c = 0; c < 8; ++c) *ints[c] = sqlite3_column_int(stmt, c);
      w.lon = sqlite3_column_double(stmt, 8);
      w.lat = sqlite3_column_double(stmt, 9);
      w.alt = sqlite3_column_double(stmt, 10);
      w.order = sqlite3_column_int(stmt, 11);
      for (int c = 0; c < 6; ++c) w.extra[c] = sqlite3_column_double(stmt, 12 + c);
      wps.push_back(w);
    }
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT * FROM GPSLog;", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      logs.push_back({sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1), sqlite3_column_int(stmt, 2),
                      sqlite3_column_int(stmt, 3), sqlite3_column_double(stmt, 4), sqlite3_column_double(stmt, 5),
                      sqlite3_column_double(stmt, 6), sqlite3_column_double(stmt, 7)});
    }
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT * FROM POI;", -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      RawPoi p;
      p.id = sqlite3_column_int(stmt, 0);
      p.zero = sqlite3_column_int(stmt, 1);
      // A NULL name leaves the string empty. The text is copied here because SQLite's buffer lasts
      // only until the next step.
      if (auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, 2))) p.name = text;
      p.type = sqlite3_column_int(stmt, 3);
      p.map = sqlite3_column_int(stmt, 4);
      double* doubles[] = {&p.x, &p.y, &p.lon, &p.lat, &p.alt};
      for (int c = 0; c < 5; ++c) *doubles[c] = sqlite3_column_double(stmt, 5 + c);
      pois.push_back(std::move(p));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    benchmark::DoNotOptimize(wps.data());
    benchmark::DoNotOptimize(logs.data());
    benchmark::DoNotOptimize(pois.data());
    if (!CheckRows(state, {long(wps.size()), long(logs.size()), long(pois.size())}, n)) break;
  }
}

void BM_StoreWrite(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Creating the tables is kept out of the time, so the store is measured on a file that already
    // has them, just as WriteRaw is.
    auto path = EmptyFile("write_store.db");
    state.ResumeTiming();
    WriteThroughStore(path, n);
    state.PauseTiming();
    // Counted over a new connection once the store is closed, so it sees what reached the file and
    // not what the store held in memory.
    const bool whole = CheckRows(state, RowsInFile(path), n);
    state.ResumeTiming();
    if (!whole) break;
  }
}

void BM_RawWrite(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto path = EmptyFile("write_raw.db");
    state.ResumeTiming();
    WriteRaw(path, n);
    state.PauseTiming();
    const bool whole = CheckRows(state, RowsInFile(path), n);
    state.ResumeTiming();
    if (!whole) break;
  }
}

}  // namespace

// The iteration count is fixed, so the library does not repeat runs to settle on one.
BENCHMARK(BM_StoreLoad)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawLoad)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StoreWrite)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawWrite)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
