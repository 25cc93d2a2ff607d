#pragma once
// Helpers of the store tests: fresh database paths and a plain sqlite3 connection that reads and
// writes the files behind the store's back, so every check of the file is made apart from the store.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/project/qzvProjStore.h"
#include "base/utUnicode.h"
#include "tests/support/test_env.h"

namespace vztest {

inline std::filesystem::path NewDbPath(const std::string& name = "project.db") {
  return MakeTempDir("store") / name;
}

inline std::u16string U16(const std::filesystem::path& path) { return Utf8ToUtf16(path.string()); }

// A plain connection to a database file.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    EXPECT_EQ(sqlite3_open(path.string().c_str(), &fDb), SQLITE_OK);
  }
  ~RawDb() { sqlite3_close(fDb); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs statements; true when all succeeded.
  bool Exec(const std::string& sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(fDb, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) ADD_FAILURE() << sql << ": " << (error ? error : "?");
    sqlite3_free(error);
    return rc == SQLITE_OK;
  }

  // Every row of a query, each value as text ("NULL" for SQL NULL), joined with "|".
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(fDb, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(fDb);
      return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c) row += "|";
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) row += "NULL";
        else row += reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(stmt);
    return rows;
  }

  std::string One(const std::string& sql) {
    std::vector<std::string> rows = Rows(sql);
    return rows.empty() ? std::string("<none>") : rows.front();
  }

  sqlite3* Handle() const { return fDb; }

 private:
  sqlite3* fDb = nullptr;
};

inline bool OpenStore(qzvProjStore_C& store, const std::filesystem::path& path) {
  return store.Open(kqzvTypeDefs, U16(path).c_str(), nullptr);
}

inline std::string Narrow(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string("<null>"); }

}  // namespace vztest
