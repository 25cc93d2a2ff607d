/*
 * Runs SQL on one SQLite connection that has a single current statement. A statement moves from
 * prepared to stepped to finished, and the bind, step and column calls act on it through shared
 * state: binding works only before the first step, reading only after it. ToState guards the moves
 * that Prepare, Step and Finalize make, and Execute combines preparing and stepping. Statements
 * prepared with keep stay cached by their SQL text until Close, so finishing one resets it instead
 * of destroying it.
 */
#include "base/project/qzvSQLite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "base/utMem.h"
#include "base/utUnicode.h"

namespace {

// SQLite's UTF-16 calls take lengths in bytes, so 3 code units give 6.
int Bytes(const char16_t* text) { return static_cast<int>(WcsLenSafe(text) * sizeof(char16_t)); }

bool FileExists(const char16_t* path) {
  struct stat st;
  return path && ::stat(Utf16ToUtf8(path).c_str(), &st) == 0;
}

}  // namespace

qzvSQLite_C::~qzvSQLite_C() { Close(); }

bool qzvSQLite_C::Open(const char16_t* path, std::uint8_t* created) {
  if (fState == 1 && !Close()) return false;
  fPath = path;
  // Tested before the open, because SQLite may create a missing file.
  if (created) *created = FileExists(path) ? 0 : 1;
  if (sqlite3_open16(path, &fDB) != SQLITE_OK) {
    // SQLite can hand back a handle even when the open fails, and it still has to be closed.
    if (fDB) sqlite3_close(fDB);
    fDB = nullptr;
    fState = 2;
    return false;
  }
  fState = 1;
  Execute(1, u"PRAGMA synchronous = OFF;");
  Execute(1, u"PRAGMA count_changes = 0;");
  Finalize();
  return true;
}

bool qzvSQLite_C::Close() {
  if (fState == 1) {
    ReleaseStatement();
    // SQLite refuses to close a connection with unfinalized statements. On SQLITE_BUSY the object
    // stays open, but its cache is already empty.
    for (auto& [sql, stmt] : fKept) sqlite3_finalize(stmt);
    fKept.clear();
    fStmtState = 0;
    fTag = 0;
    if (sqlite3_close(fDB) == SQLITE_BUSY) return false;
  }
  fDB = nullptr;
  fPath = nullptr;
  fState = 0;
  return true;
}

// SQLite rejects this change inside a transaction, so commit first.
bool qzvSQLite_C::SetSynchronous(bool full) {
  bool ok = Execute(1, full ? u"PRAGMA synchronous = FULL;" : u"PRAGMA synchronous = OFF;");
  Finalize();
  return ok;
}

bool qzvSQLite_C::Transaction(bool begin) {
  bool ok = Execute(1, begin ? u"BEGIN TRANSACTION;" : u"COMMIT TRANSACTION;");
  // Finalize comes first so that the statement is released even when Execute failed.
  return Finalize() && ok;
}

bool qzvSQLite_C::Rollback() {
  if (!InTransaction()) return false;
  bool ok = Execute(1, u"ROLLBACK TRANSACTION;");
  return Finalize() && ok;
}

bool qzvSQLite_C::InTransaction() const { return fState == 1 && sqlite3_get_autocommit(fDB) == 0; }

// A prepared statement that was never stepped blocks another Prepare until Finalize; a stepped one
// is released automatically.
bool qzvSQLite_C::ToState(std::uint8_t next) {
  if (fState != 1) return false;
  if (next == 1) {
    if (fStmtState == 1) return false;
    if (fStmtState == 2) ReleaseStatement();
  }
  fStmtState = next;
  return true;
}

void qzvSQLite_C::ReleaseStatement() {
  if (!fStmt) return;
  if (fStmtKept) {
    sqlite3_reset(fStmt);
    // A reset alone keeps the old values; clearing makes parameters left unbound in the next use
    // read as NULL.
    sqlite3_clear_bindings(fStmt);
  } else {
    sqlite3_finalize(fStmt);
  }
  fStmt = nullptr;
  fStmtKept = false;
}

bool qzvSQLite_C::Prepare(const char16_t* sql, bool keep) {
  if (!sql || !ToState(1)) return false;
  ReleaseStatement();
  if (keep) {
    const std::u16string_view key(sql);
    auto found = fKept.find(key);
    if (found != fKept.end()) {
      fStmt = found->second;
      fStmtKept = true;
      return true;
    }
    sqlite3_stmt* stmt = nullptr;
    fLastCode = sqlite3_prepare16_v2(fDB, sql, Bytes(sql), &stmt, nullptr);
    if (fLastCode != SQLITE_OK || !stmt) {
      sqlite3_finalize(stmt);
      fStmtState = 0;
      return false;
    }
    fKept.emplace(std::u16string(key), stmt);
    fStmt = stmt;
    fStmtKept = true;
    return true;
  }
  fLastCode = sqlite3_prepare16_v2(fDB, sql, Bytes(sql), &fStmt, nullptr);
  if (fLastCode != SQLITE_OK || !fStmt) {
    sqlite3_finalize(fStmt);
    fStmt = nullptr;
    fStmtState = 0;
    return false;
  }
  return true;
}

// True means a row or the normal end; only hasRow tells them apart. After an error the statement
// stays held until the next Prepare, Finalize or Close releases it.
bool qzvSQLite_C::Step(std::uint8_t* hasRow) {
  if (!ToState(2)) return false;
  if (hasRow) *hasRow = 0;
  if (!fStmt) return false;
  int rc = sqlite3_step(fStmt);
  if (rc == SQLITE_ROW) {
    if (hasRow) *hasRow = 1;
    return true;
  }
  if (rc == SQLITE_DONE) return true;
  fLastCode = rc;
  fStmtState = 0;
  return false;
}

bool qzvSQLite_C::Finalize() {
  if (!ToState(3)) return false;
  if (!fStmt) return false;
  ReleaseStatement();
  return true;
}

// Leaves the statement on its first row, so the column calls can read it before Finalize.
bool qzvSQLite_C::Execute(std::int32_t tag, const char16_t* sql) {
  if (fStmtState == 2) Finalize();
  if (tag == 0 || fState != 1) return false;
  if (!Prepare(sql)) return false;
  std::uint8_t hasRow = 0;
  if (!Step(&hasRow)) return false;
  fTag = tag;
  return true;
}

bool qzvSQLite_C::BindInt(int index, int value) {
  if (fStmtState != 1) return false;
  return sqlite3_bind_int(fStmt, index, value) == SQLITE_OK;
}

bool qzvSQLite_C::BindDouble(int index, double value) {
  if (fStmtState != 1) return false;
  return sqlite3_bind_double(fStmt, index, value) == SQLITE_OK;
}

// With pooled, SQLite keeps the pointer, so the text must stay unchanged until the statement is
// released; otherwise SQLite copies it. Null text is refused, leaving the parameter as it was.
bool qzvSQLite_C::BindText(int index, const char16_t* text, bool pooled) {
  if (fStmtState != 1 || !text) return false;
  return sqlite3_bind_text16(fStmt, index, text, Bytes(text), pooled ? SQLITE_STATIC : SQLITE_TRANSIENT) ==
         SQLITE_OK;
}

bool qzvSQLite_C::BindBlob(int index, int size, const void* bytes) {
  if (fStmtState != 1 || !bytes) return false;
  return sqlite3_bind_blob(fStmt, index, bytes, size, SQLITE_TRANSIENT) == SQLITE_OK;
}

// Columns count from 1 here and from 0 in SQLite, so index 1 reads column 0.
int qzvSQLite_C::ColumnInt(int index) { return fStmtState == 2 ? sqlite3_column_int(fStmt, index - 1) : 0; }

double qzvSQLite_C::ColumnDouble(int index) {
  return fStmtState == 2 ? sqlite3_column_double(fStmt, index - 1) : 0.0;
}

// The text belongs to SQLite and goes stale at the next step or release.
const char16_t* qzvSQLite_C::ColumnText(int index) {
  if (fStmtState != 2) return nullptr;
  return static_cast<const char16_t*>(sqlite3_column_text16(fStmt, index - 1));
}

const void* qzvSQLite_C::ColumnBlob(int index) {
  return fStmtState == 2 ? sqlite3_column_blob(fStmt, index - 1) : nullptr;
}

bool qzvSQLite_C::ColumnIsNull(int index) {
  return fStmtState != 2 || sqlite3_column_type(fStmt, index - 1) == SQLITE_NULL;
}
