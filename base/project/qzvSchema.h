#pragma once
// The tables of a project file, one column list per record kind: the list drives the kind's CREATE
// TABLE, its INSERT and UPDATE, the load of its rows and the clear of a deleted record, so the
// column order of the file and of the code cannot drift apart. A table starts with fID and fZero;
// the list holds the columns after them, in the file's order (which is not always the record's).
#include <cstddef>
#include <cstdint>
#include <string>

class qzvObj_C;
class qzvProjStore_C;
class qzvSQLite_C;

struct qzvColumn_S {
  const char16_t* name;
  void (*bind)(qzvSQLite_C& sql, int index, const qzvObj_C* record);
  // Sets the field from the column as a setter without saving would (texts interned in the store).
  void (*read)(qzvSQLite_C& sql, int index, qzvObj_C* record, qzvProjStore_C& store);
  void (*clear)(qzvObj_C* record);
};

struct qzvKindDef_S {
  std::uint8_t kind;
  const char16_t* create;  // CREATE TABLE text: the table, fID, fZero and the columns fill its %s
  const qzvColumn_S* columns;
  int count;
  bool ordered;            // lists come in fOrder order
  std::size_t recordSize;  // the size of the kind's record
};

// The definition of a record kind; null for a kind without a table (10 to 15, above 22).
const qzvKindDef_S* qzvFindKind(int kind);

// The format text with its %s filled, in order, with the names.
std::u16string qzvFillNames(const char16_t* format, const char16_t* const* names, int count);

// The name of the summary table and of its columns.
extern const char16_t kqzvSummaryTable[];
extern const char16_t kqzvSummaryCreate[];

// A double read back into a 32-bit integer: truncated toward zero, saturating at the ends, NaN 0.
std::int32_t qzvSaturateToInt(double value);
