#pragma once
// qzvSQLite_C: the project store's one thin wrapper over a SQLite connection, with one current
// statement at a time and every text in UTF-16 (a file it creates has UTF-16 encoding).
//
// Statements prepared with keep = true stay compiled, one per SQL text: their Finalize only resets
// them and clears their bindings, so a parameter left unbound reads NULL as after a fresh prepare.
// They are compiled with sqlite3_prepare16_v2, which recompiles by itself after ALTER TABLE.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

class qzvSQLite_C {
 public:
  qzvSQLite_C() = default;
  ~qzvSQLite_C();
  qzvSQLite_C(const qzvSQLite_C&) = delete;
  qzvSQLite_C& operator=(const qzvSQLite_C&) = delete;

  // Closes a database still open (false when that fails), then opens the file; *created is 1 when no
  // file existed at the path. Writes run with synchronous OFF until SetSynchronous(true).
  bool Open(const char16_t* path, std::uint8_t* created);
  // False, and still open, while SQLite reports the connection busy.
  bool Close();

  bool SetSynchronous(bool full);
  // BEGIN for true, COMMIT for false; true when the statement ran.
  bool Transaction(bool begin);
  // Undoes the open transaction; true when one was rolled back.
  bool Rollback();
  // True while SQLite holds a transaction open. A failed write (disk full, I/O error, no memory,
  // busy) may roll the whole transaction back, after which SQLite commits every statement alone.
  bool InTransaction() const;

  bool Prepare(const char16_t* sql, bool keep = false);
  bool Step(std::uint8_t* hasRow);
  bool Finalize();
  // Prepares and steps the text; the statement stays until the next prepare or finalize.
  bool Execute(std::int32_t tag, const char16_t* sql);

  // Parameters are 1-based and bind only while a statement is prepared and not yet stepped.
  bool BindInt(int index, int value);
  bool BindDouble(int index, double value);
  // A null text binds nothing: the parameter stays NULL. SQLite copies the text unless `pooled`
  // promises that it outlives the statement (texts of a store's string pool do).
  bool BindText(int index, const char16_t* text, bool pooled = false);
  bool BindBlob(int index, int size, const void* bytes);

  // Columns are 1-based and read only while stepping; 0, 0.0 or null otherwise. A text stays valid
  // until the next step or finalize.
  int ColumnInt(int index);
  double ColumnDouble(int index);
  const char16_t* ColumnText(int index);
  const void* ColumnBlob(int index);
  bool ColumnIsNull(int index);

  bool IsOpen() const { return fState == 1; }
  bool IsPrepared() const { return fStmtState == 1; }
  bool IsStepping() const { return fStmtState == 2; }
  std::int32_t GetTag() const { return fTag; }
  // The error code of the last failed prepare or step (SQLITE_OK when none).
  int GetLastCode() const { return fLastCode; }
  sqlite3* GetHandle() const { return fDB; }

 private:
  bool ToState(std::uint8_t next);
  void ReleaseStatement();

  std::uint8_t fState = 0;      // 0 closed, 1 open, 2 open failed
  std::uint8_t fStmtState = 0;  // 0 none, 1 prepared, 2 stepping, 3 finalized
  const char16_t* fPath = nullptr;
  sqlite3* fDB = nullptr;
  sqlite3_stmt* fStmt = nullptr;
  bool fStmtKept = false;
  std::int32_t fTag = 0;
  int fLastCode = 0;
  // Looked up by the text as given, without copying it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>{}(text); }
  };
  std::unordered_map<std::u16string, sqlite3_stmt*, TextHash, std::equal_to<>> fKept;
};
