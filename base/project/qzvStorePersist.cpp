// The persistence object of a store: the file's summary and tables, the load of its rows, the writes
// of records and the store's queries.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/project/qzvObjTable.h"
#include "base/project/qzvProjDB.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvSQLite.h"
#include "base/project/qzvSchema.h"
#include "base/utFormat.h"
#include "base/utUnicode.h"

namespace {

// CheckTypeTable refuses a table with more rows than this, so fEntries holds at most 256 entries:
// one per type and entry 0 for the summary's own row.
constexpr int kMaxTypeRows = 255;  // type ids are bytes
constexpr std::int32_t kMaxPresizedRecords = 262144;

// Five values in the order of the summary's columns: type id, kind, record count, free count, type
// name.
const char16_t kSummaryInsert[] = u"INSERT INTO %s VALUES(?, ?, ?, ?, ?);";
const char16_t kSummaryUpdate[] = u"UPDATE QzvBaseLib SET fObjNo=?, fObjFreeNo=? WHERE fUserType=? ;";

// Replaces the %s places in order, so the names must stand in the order the format uses them. The
// names become part of the SQL text itself; values belong in bound parameters instead.
std::u16string Fill(const char16_t* format, std::initializer_list<const char16_t*> names) {
  return qzvFillNames(format, names.begin(), static_cast<int>(names.size()));
}

bool IsKindOf(int kind, std::initializer_list<int> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The column of a record of `kind` that refers to a record of `related` kind; null when none.
const char16_t* LinkingColumn(int kind, int related) {
  // The direction matters: kind 7 refers to kind 16 through fMapID, while asking for (16, 7) finds
  // no row and gives null. Kinds paired with themselves, such as 9 and 9, link a record to its
  // parent of the same kind. Kind 0, which GetKind returns for an unknown type, is in no row.
  struct Link {
    int kind;
    int related;
    const char16_t* column;
  };
  static const Link kLinks[] = {
      {1, 1, u"fParentID"}, {3, 1, u"fParentID"}, {6, 16, u"fParentID"}, {7, 1, u"fTypeID"},
      {7, 16, u"fMapID"},   {8, 16, u"fMapID"},   {9, 1, u"fTypeID"},    {9, 9, u"fParentID"},
      {9, 20, u"fVPID"},    {16, 16, u"fParentID"}, {20, 1, u"fTypeID"},   {20, 7, u"fPOIID"},
      {20, 9, u"fParentID"},
  };
  for (const Link& link : kLinks) {
    if (link.kind == kind && link.related == related) return link.column;
  }
  return nullptr;
}

// A LIKE pattern that finds the text anywhere: its own "%", "_" and "\" match only themselves.
std::u16string ContainsPattern(const char16_t* text) {
  // The text "5%_a" becomes "%5\%\_a%". This works only together with the ESCAPE '\' clause that
  // Condition::Name adds.
  std::u16string pattern = u"%";
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'%' || *p == u'_' || *p == u'\\') pattern += u'\\';
    pattern += *p;
  }
  pattern += u'%';
  return pattern;
}

// The rollback journal goes with the database: SQLite would take a journal left beside a new file
// of the same name as belonging to that file.
void RemoveFile(const char16_t* path) {
  if (!path) return;
  std::string narrow = Utf16ToUtf8(path);
  ::unlink(narrow.c_str());
  ::unlink((narrow + "-journal").c_str());
}

}  // namespace

// The condition of a kind query: "fZero=0 " and the parts whose argument is given, each value a
// bound parameter.
class qzvProjDB_C::Condition {
 public:
  Condition() : fText(u"fZero=0 ") {}

  // Here 0 means "no filter", so callers can pass their arguments on unchecked. A column that must
  // be compared with 0 needs Is.
  void Equals(const char16_t* column, std::int32_t value) {
    if (value == 0) return;
    Append(u"AND %s = ? ", column);
    fValues.emplace_back(value);
  }
  // Always filters, also for 0.
  void Is(const char16_t* column, std::int32_t value) {
    Append(u"AND %s = ? ", column);
    fValues.emplace_back(value);
  }
  void Name(const char16_t* text) {
    if (!text || !*text) return;
    fText += u"AND fName LIKE ? ESCAPE '\\' ";
    fValues.emplace_back(ContainsPattern(text));
  }
  // A null rectangle or one without area adds no condition, so the query then matches records at
  // any position. BETWEEN includes both ends, so points on the edges match.
  void Rect(const utRect_S* rect, const char16_t* xColumn, const char16_t* yColumn) {
    if (!rect || !rect->HasArea()) return;
    Between(xColumn, rect->min.x, rect->max.x);
    Between(yColumn, rect->min.y, rect->max.y);
  }
  void Box(const utGeoBox_S* box, const char16_t* lonColumn, const char16_t* latColumn) {
    if (!box || !box->HasArea()) return;
    Between(lonColumn, box->min.longitude, box->max.longitude);
    Between(latColumn, box->min.latitude, box->max.latitude);
  }
  // Adds two parameters for one column. T must be a type the variant in fValues holds.
  template <class T>
  void Between(const char16_t* column, T from, T to) {
    Append(u"AND ( %s BETWEEN ? AND ? ) ", column);
    fValues.emplace_back(from);
    fValues.emplace_back(to);
  }

  const std::u16string& GetText() const { return fText; }
  // Parameters count from 1 and follow the order in which the parts were added. Equals on fMapID
  // with 5 and then a Rect gives the values 5, min.x, max.x, min.y, max.y at indexes 1 to 5. A
  // part that adds a "?" must therefore add its value in the same step.
  void Bind(qzvSQLite_C& sql) const {
    int index = 1;
    for (const auto& value : fValues) {
      if (const auto* i = std::get_if<std::int32_t>(&value)) sql.BindInt(index, *i);
      else if (const auto* d = std::get_if<double>(&value)) sql.BindDouble(index, *d);
      else sql.BindText(index, std::get<std::u16string>(value).c_str());
      ++index;
    }
  }

 private:
  void Append(const char16_t* format, const char16_t* column) { fText += Fill(format, {column}); }

  std::u16string fText;
  std::vector<std::variant<std::int32_t, double, std::u16string>> fValues;
};

qzvProjDB_C::qzvProjDB_C() = default;

// Destroying an open object commits its pending transaction, as Close does, unless the transaction
// is marked broken.
qzvProjDB_C::~qzvProjDB_C() { Close(); }

// Returns a pointer into fEntries, which stays good until Open or Close refills or empties the
// vector. Id 0 gives null, so the summary's own row at index 0 can't be reached from here. With a
// dense type table the id is the index: id 3 is fEntries[3].
qzvTypeEntry_S* qzvProjDB_C::FindEntry(int typeId) const {
  if (typeId < 1 || typeId > fTypeCount || fEntries.empty()) return nullptr;
  auto* entries = const_cast<qzvTypeEntry_S*>(fEntries.data());
  if (fDense) return &entries[typeId];
  for (int i = 1; i <= fTypeCount; ++i) {
    if (entries[i].type == typeId) return &entries[i];
  }
  return nullptr;
}

// Null for an unknown type, and also for a known one whose table has not been created or loaded
// yet.
qzvObjTable_C* qzvProjDB_C::GetTable(int typeId) const {
  qzvTypeEntry_S* entry = FindEntry(typeId);
  return entry ? entry->table : nullptr;
}

const char16_t* qzvProjDB_C::GetTypeName(int typeId) const {
  qzvTypeEntry_S* entry = FindEntry(typeId);
  return entry ? entry->name : nullptr;
}

int qzvProjDB_C::GetKind(int typeId) const {
  qzvTypeEntry_S* entry = FindEntry(typeId);
  return entry ? entry->kind : 0;
}

// Opens the transaction on first use and leaves it open, so that many writes share one commit.
// After Commit or Save has ended it, the next write or query starts a new one here.
bool qzvProjDB_C::Begin() {
  if (!fSQL) return false;
  if (!fInTransaction) {
    fSQL->Transaction(true);
    fInTransaction = 1;
  }
  return true;
}

// To be asked before a write. CheckTransaction runs after Begin, so a transaction that did not
// start is noticed as well as one that was lost earlier.
bool qzvProjDB_C::CanWrite() {
  if (fBroken || !Begin()) return false;
  CheckTransaction();
  return !fBroken;
}

// SQLite can roll a transaction back by itself after errors such as a full disk. Later statements
// would then be committed one by one, without the rows that were lost, so fBroken blocks writes,
// Commit and Save until Close or a new Open resets it.
void qzvProjDB_C::CheckTransaction() {
  if (fInTransaction && fSQL && !fSQL->InTransaction()) fBroken = true;
}

bool qzvProjDB_C::Open(qzvProjStore_C* store, const qzvTypeDef_S* typeTable, const char16_t* path) {
  // Assumed dense until CheckTypeTable meets a row whose id is not its position; that check only
  // ever clears the flag.
  fDense = 1;
  fInTransaction = 0;
  fTypeCount = 0;
  fBroken = false;
  fCreated = false;
  if (!store || !typeTable) return false;
  fStore = store;
  fPath = path;
  if (path) {
    fSQL = std::make_unique<qzvSQLite_C>();
    std::uint8_t created = 0;
    if (!fSQL->Open(path, &created)) {
      fSQL.reset();
      return false;
    }
    fCreated = created != 0;
  }
  // The order counts: the entries must exist before the summary is compared with them or tables
  // are attached to them, and Begin comes before the schema work so that a failure can be rolled
  // back. Without a path there is no database, and the chain ends in false.
  bool ok = CheckTypeTable(typeTable) && BuildEntries(typeTable) && fSQL && Begin() &&
            (fCreated ? CreateSummaryAndTables() : CheckSummary() && LoadRows());
  if (ok) return true;

  // Nothing of a failed open stays: the transaction is rolled back and a file it made is removed.
  FreeTables();
  if (fSQL) {
    fSQL->Finalize();
    fSQL->Rollback();
    fSQL->Close();
    fSQL.reset();
    if (fCreated) RemoveFile(path);
  }
  fInTransaction = 0;
  fEntries.clear();
  fTypeCount = 0;
  return false;
}

// The row with id 0 ends the table. Each kind is looked up here once, which is why BuildEntries,
// WriteRow and the queries can use the result of qzvFindKind without testing it.
bool qzvProjDB_C::CheckTypeTable(const qzvTypeDef_S* typeTable) {
  int n = 0;
  for (const qzvTypeDef_S* row = typeTable; row->id != 0; ++row) {
    if (++n > kMaxTypeRows) return false;
    if (row->id != n) fDense = 0;
    if (!qzvFindKind(row->kind) || !row->name) return false;
  }
  fTypeCount = n;
  return true;
}

bool qzvProjDB_C::BuildEntries(const qzvTypeDef_S* typeTable) {
  // Sized once for the whole time the project is open; the pointers from FindEntry and the texts
  // from RowText point into these entries, so the vector must not grow later.
  fEntries.assign(fTypeCount + 1, qzvTypeEntry_S{});
  // The kind field of entry 0 carries the schema version. It is written as fDBType of the first
  // summary row, which is where CheckSummary reads the version back.
  fEntries[0].kind = kSchemaVersion;
  for (int i = 1; i <= fTypeCount; ++i) {
    const qzvTypeDef_S& row = typeTable[i - 1];
    qzvTypeEntry_S& entry = fEntries[i];
    entry.type = row.id;
    entry.kind = row.kind;
    // The pool's records must hold the kind's record whatever size the table gives.
    entry.size = static_cast<std::int32_t>(std::max<std::size_t>(row.size, qzvFindKind(row.kind)->recordSize));
    // CheckSummary compares names by pointer, so the name has to be the store's interned one.
    entry.name = fStore->Intern(row.name);
  }
  return true;
}

bool qzvProjDB_C::CreateSummaryAndTables() {
  bool ok = fSQL->Execute(
      1, Fill(kqzvSummaryCreate, {kqzvSummaryTable, u"fUserType", u"fDBType", u"fObjNo", u"fObjFreeNo", u"fTypeName"})
             .c_str());
  fSQL->Finalize();
  const std::u16string insert = Fill(kSummaryInsert, {kqzvSummaryTable});
  // Starts at 0 so that the version row comes first; the types follow in table order. CheckSummary
  // relies on this sequence when it reads the rows without sorting them.
  for (int i = 0; ok && i <= fTypeCount; ++i) {
    const qzvTypeEntry_S& entry = fEntries[i];
    ok = fSQL->Prepare(insert.c_str());
    if (ok) {
      fSQL->BindInt(1, entry.type);
      fSQL->BindInt(2, entry.kind);
      fSQL->BindInt(3, 0);
      fSQL->BindInt(4, 0);
      fSQL->BindText(5, entry.name, true);
      ok = fSQL->Step(nullptr);
    }
    fSQL->Finalize();
  }
  if (!ok) {
    fStore->SetLastError(u"insert data to summary table failed.");
    return false;
  }
  for (int i = 1; i <= fTypeCount; ++i) {
    qzvTypeEntry_S& entry = fEntries[i];
    const qzvKindDef_S* def = qzvFindKind(entry.kind);
    // The kind's create text takes the table name, fID and fZero, then the kind's columns.
    // LoadTable and RowText count on this order: result columns 1 and 2 are fID and fZero, and the
    // kind's columns start at 3.
    std::vector<const char16_t*> names = {entry.name, u"fID", u"fZero"};
    for (int c = 0; c < def->count; ++c) names.push_back(def->columns[c].name);
    ok = fSQL->Execute(1, qzvFillNames(def->create, names.data(), static_cast<int>(names.size())).c_str());
    fSQL->Finalize();
    if (!ok) return false;
    fTables.push_back(std::make_unique<qzvObjTable_C>(fStore->GetSlot(), entry.type, entry.size, 0));
    entry.table = fTables.back().get();
  }
  return true;
}

// Reads the summary twice: first only the version in the first row, then, after any upgrade, the
// rows of the types. These must match the type table in number order, type id, kind and name; a
// summary with fewer rows than the table has types is refused.
bool qzvProjDB_C::CheckSummary() {
  const std::u16string select = Fill(u"SELECT * FROM %s", {kqzvSummaryTable});
  std::uint8_t hasRow = 0;
  int version = 0;
  if (fSQL->Prepare(select.c_str()) && fSQL->Step(&hasRow) && hasRow) version = fSQL->ColumnInt(2);
  fSQL->Finalize();
  // Version 0, which is also what remains when the first row can't be read, is treated as version
  // 9.
  if (version == 0) version = 9;
  // A file with a newer schema than this code knows is refused and left unchanged.
  if (version > kSchemaVersion) return false;
  if (version < kSchemaVersion) {
    if (!qzvSchemaUpgrade_C(fSQL.get()).Run(version)) return false;
  }
  // Prepared again because the upgrade may have changed the rows. This first Step passes over the
  // version row, so the loop begins at the row of type 1.
  if (!fSQL->Prepare(select.c_str()) || !fSQL->Step(&hasRow)) {
    fSQL->Finalize();
    return false;
  }
  bool ok = true;
  for (int i = 1; ok && i <= fTypeCount; ++i) {
    qzvTypeEntry_S& entry = fEntries[i];
    ok = fSQL->Step(&hasRow) && hasRow && fSQL->ColumnInt(1) == entry.type && fSQL->ColumnInt(2) == entry.kind &&
         fStore->Intern(fSQL->ColumnText(5)) == entry.name;
    if (!ok) break;
    entry.storedCount = fSQL->ColumnInt(3);
    entry.storedFree = fSQL->ColumnInt(4);
    // A count no table can hold is refused before anything is sized by it.
    ok = entry.storedCount >= 0 && entry.storedFree >= 0 && entry.storedFree <= entry.storedCount;
  }
  fSQL->Finalize();
  return ok;
}

bool qzvProjDB_C::LoadRows() {
  for (int i = 1; i <= fTypeCount; ++i) {
    if (!LoadTable(fEntries[i])) return false;
  }
  return true;
}

// Rebuilds one table in memory from its rows. The rows must come with the ids 1, 2, 3 and so on
// without a gap, since the record taken for row k stands for id k; a missing or misplaced row
// fails the load.
bool qzvProjDB_C::LoadTable(qzvTypeEntry_S& entry) {
  const qzvKindDef_S* def = qzvFindKind(entry.kind);
  if (!def) return false;

  // The summary's count sizes the pool and index only up to a bound; beyond it they grow with the
  // rows really read, so a count the table does not hold fails at its first missing row without a
  // block sized by the claim, and no separate count of the rows is needed.
  std::uint8_t hasRow = 0;
  bool ok = true;
  // A summary count of 1000 sizes the table for 1000 records; a count of 1000000 sizes it for
  // 262144, and TakeFresh adds the rest as rows arrive.
  const std::int32_t presized = std::min(entry.storedCount, kMaxPresizedRecords);
  fTables.push_back(std::make_unique<qzvObjTable_C>(fStore->GetSlot(), entry.type, entry.size, presized));
  qzvObjTable_C* table = fTables.back().get();
  entry.table = table;
  if (!fSQL->Prepare(Fill(u"SELECT * FROM %s ;", {entry.name}).c_str())) return false;
  for (std::int32_t k = 1; ok && k <= entry.storedCount; ++k) {
    ok = fSQL->Step(&hasRow) && hasRow && fSQL->ColumnInt(1) == k;
    if (!ok) break;
    qzvObj_C* record = table->TakeFresh();
    if (!record) {
      ok = false;
      break;
    }
    const bool deleted = fSQL->ColumnInt(2) != 0;
    // Deleted rows are read in full too. They keep their place in the id sequence and go to the
    // free list afterwards.
    for (int c = 0; c < def->count; ++c) def->columns[c].read(*fSQL, c + 3, record, *fStore);
    if (deleted) table->PushFree(record);
  }
  fSQL->Finalize();
  return ok;
}

// The entries' pointers are cleared first because fTables owns the tables they point to.
void qzvProjDB_C::FreeTables() {
  for (qzvTypeEntry_S& entry : fEntries) entry.table = nullptr;
  fTables.clear();
}

// Commits what is pending; if that fails or the transaction is broken, whatever is still open is
// rolled back. Statements are finalized before this, and the tables are freed only after the
// commit because WriteSummaryRow takes the counts from them.
void qzvProjDB_C::Close() {
  if (fSQL) {
    fSQL->Finalize();
    if (fInTransaction && !fBroken) Commit();
    if (fSQL->InTransaction()) fSQL->Rollback();
    fSQL->Close();
    fSQL.reset();
  }
  FreeTables();
  fEntries.clear();
  fTypeCount = 0;
  fInTransaction = 0;
  fBroken = false;
}

// Built on first use for each type and kept in its entry, as the text depends only on the kind's
// columns. The order of the "?" marks is a contract with WriteRow: an insert has fID, fZero,
// columns; an update has fZero, columns, fID.
const std::u16string& qzvProjDB_C::RowText(qzvTypeEntry_S& entry, bool insert) {
  std::u16string& text = insert ? entry.insertSql : entry.updateSql;
  if (!text.empty()) return text;
  const qzvKindDef_S* def = qzvFindKind(entry.kind);
  std::vector<const char16_t*> names = {entry.name};
  if (insert) {
    text = u"INSERT INTO %s VALUES (?, ?";
    for (int c = 0; c < def->count; ++c) text += u", ?";
    text += u");";
  } else {
    text = u"UPDATE %s SET %s=?";
    names.push_back(u"fZero");
    for (int c = 0; c < def->count; ++c) {
      text += u", %s=?";
      names.push_back(def->columns[c].name);
    }
    text += u" WHERE %s=? ;";
    names.push_back(u"fID");
  }
  text = qzvFillNames(text.c_str(), names.data(), static_cast<int>(names.size()));
  return text;
}

// For a kind with three columns, an insert binds the id at 1, fZero at 2 and the columns at 3 to
// 5; an update binds fZero at 1, the columns at 2 to 4 and the id at 5. After a failed step the
// transaction is checked, since the error may have ended it.
bool qzvProjDB_C::WriteRow(qzvObj_C* record, std::int32_t id, bool insert) {
  qzvTypeEntry_S* entry = FindEntry(record->fType);
  if (!entry || !entry->table || !CanWrite()) return false;
  const qzvKindDef_S* def = qzvFindKind(entry->kind);
  if (!fSQL->Prepare(RowText(*entry, insert).c_str(), true)) return false;
  int index = 1;
  if (insert) fSQL->BindInt(index++, id);
  fSQL->BindInt(index++, record->fZero);
  for (int c = 0; c < def->count; ++c) def->columns[c].bind(*fSQL, index++, record);
  if (!insert) fSQL->BindInt(index, id);
  bool ok = fSQL->Step(nullptr);
  fSQL->Finalize();
  if (!ok) CheckTransaction();
  return ok;
}

// Returning true for a record without a row means that writing is possible, not that something was
// written; InsertObject later stores the record's values as they are then.
bool qzvProjDB_C::UpdateObject(qzvObj_C* record) {
  if (!record) return false;
  qzvTypeEntry_S* entry = FindEntry(record->fType);
  if (!entry) return false;
  // A record created but not yet inserted has no row to change.
  if (record->fID > entry->storedCount) return CanWrite();
  return WriteRow(record, record->fID, false);
}

// Takes the id as an argument, so the row is found by it and not by the record's fID. The row
// stays in the table with the record's current fZero and columns; removing it would leave a gap
// that LoadTable refuses.
bool qzvProjDB_C::WriteDeleted(qzvObj_C* record, std::int32_t id) {
  if (!record) return false;
  qzvTypeEntry_S* entry = FindEntry(record->fType);
  if (!entry) return false;
  if (id > entry->storedCount) return CanWrite();
  return WriteRow(record, id, false);
}

// With seven rows stored, only the record with fID 8 is accepted; 9 has to wait until 8 is in.
// storedCount moves on only after the row was written, so a failed insert can be tried again with
// the same id.
bool qzvProjDB_C::InsertObject(qzvObj_C* record) {
  if (!record) return false;
  qzvTypeEntry_S* entry = FindEntry(record->fType);
  // Rows stay dense: only the id right after the last row can be inserted.
  if (!entry || record->fID != entry->storedCount + 1) return false;
  if (!WriteRow(record, record->fID, true)) return false;
  entry->storedCount = record->fID;
  return true;
}

// Only marks the row. The counts are written once by FlushSummaryRows at the commit, however often
// the type changed before.
bool qzvProjDB_C::UpdateSummaryRow(int typeId) {
  qzvTypeEntry_S* entry = FindEntry(typeId);
  if (!entry || !CanWrite()) return false;
  entry->summaryDirty = true;
  return true;
}

bool qzvProjDB_C::WriteSummaryRow(const qzvTypeEntry_S& entry) {
  if (!fSQL->Prepare(kSummaryUpdate, true)) return false;
  // The counts come from the table in memory, not from storedCount. Entry 0 has no table and gets
  // zeros.
  fSQL->BindInt(1, entry.table ? entry.table->GetCount() : 0);
  fSQL->BindInt(2, entry.table ? entry.table->GetFreeCount() : 0);
  fSQL->BindInt(3, entry.type);
  bool ok = fSQL->Step(nullptr);
  fSQL->Finalize();
  if (!ok) CheckTransaction();
  return ok;
}

// Stops at the first failure and leaves that row and the ones after it marked, so a later call
// takes them up again.
bool qzvProjDB_C::FlushSummaryRows() {
  for (qzvTypeEntry_S& entry : fEntries) {
    if (!entry.summaryDirty) continue;
    if (!CanWrite() || !WriteSummaryRow(entry)) {
      std::u16string text = utFormat(u"update row data(%s) to summary table failed.", entry.name);
      fStore->SetLastError(text.c_str());
      return false;
    }
    entry.summaryDirty = false;
  }
  return true;
}

// The marked summary rows are written inside the same transaction as the records, so the file's
// counts and rows change together. On failure fInTransaction stays set, which lets Close roll
// back.
bool qzvProjDB_C::Commit() {
  if (!fInTransaction) return true;
  if (fBroken || !FlushSummaryRows()) return false;
  CheckTransaction();
  if (fBroken || !fSQL->Transaction(false)) return false;
  fInTransaction = 0;
  return true;
}

// The pending work is committed first, then a second transaction rewrites the summary. If that one
// fails, only the rewrite is rolled back; the records are already committed. The second
// transaction bypasses fInTransaction and is finished before the return, so the flag stays 0.
bool qzvProjDB_C::Save() {
  if (!fSQL || fBroken || !Commit()) return false;
  // The summary is rewritten with every write synced, so a saved file survives a power loss.
  fSQL->SetSynchronous(true);
  bool ok = fSQL->Transaction(true);
  for (const qzvTypeEntry_S& entry : fEntries) {
    if (!ok) break;
    ok = WriteSummaryRow(entry);
  }
  if (ok) ok = fSQL->Transaction(false);
  if (!ok) {
    fSQL->Rollback();
    fStore->SetLastError(u"update data to summary table failed.");
  }
  fSQL->SetSynchronous(false);
  return ok;
}

// Resets the columns in memory only; writing the row is up to the caller. Kind 6 keeps its fName
// and kind 9 its fIsGroup.
void qzvProjDB_C::ClearObject(qzvObj_C* record) {
  qzvTypeEntry_S* entry = record ? FindEntry(record->fType) : nullptr;
  const qzvKindDef_S* def = entry ? qzvFindKind(entry->kind) : nullptr;
  if (!def) return;
  for (int c = 0; c < def->count; ++c) {
    std::u16string_view name = def->columns[c].name;
    if ((def->kind == 6 && name == u"fName") || (def->kind == 9 && name == u"fIsGroup")) continue;
    def->columns[c].clear(record);
  }
}

// Runs a query whose first column is the id and adds the matching records in memory to the end of
// the list. The list is not emptied first, and ids the table does not find are skipped and not
// counted. Condition and ids both bind from index 1, so a caller may pass only one of them. A
// result of 0 can mean no match or a query that could not run.
int qzvProjDB_C::RunIdQuery(utList_C<qzvObj_C*>& list, const qzvTypeEntry_S& entry, const char16_t* sql,
                            const Condition* condition, const std::int32_t* ids, int idCount) {
  if (!entry.table || !Begin()) return 0;
  if (!fSQL->Prepare(sql, true)) return 0;
  if (condition) condition->Bind(*fSQL);
  for (int i = 0; i < idCount; ++i) fSQL->BindInt(i + 1, ids[i]);
  int n = 0;
  std::uint8_t hasRow = 0;
  while (fSQL->Step(&hasRow) && hasRow) {
    if (qzvObj_C* record = entry.table->Find(fSQL->ColumnInt(1))) {
      list.AddTail(record);
      ++n;
    }
  }
  fSQL->Finalize();
  return n;
}

int qzvProjDB_C::ListAll(utList_C<qzvObj_C*>& list, int typeId) {
  qzvTypeEntry_S* entry = FindEntry(typeId);
  if (!entry) return 0;
  const bool ordered = qzvFindKind(entry->kind)->ordered;
  std::u16string sql = Fill(u"SELECT %s FROM %s WHERE %s=0 %s;",
                            {u"fID", entry->name, u"fZero", ordered ? u"ORDER BY fOrder" : u" "});
  return RunIdQuery(list, *entry, sql.c_str(), nullptr, nullptr, 0);
}

// Which column is compared follows from the kinds, not from the caller: for a type of kind 7
// related to one of kind 16 the test is on fMapID. If the first relation has no column, nothing is
// listed.
int qzvProjDB_C::ListByRelated(utList_C<qzvObj_C*>& list, int typeId, int relatedType1, std::int32_t relatedId1,
                               int relatedType2, std::int32_t relatedId2) {
  qzvTypeEntry_S* entry = FindEntry(typeId);
  if (!entry) return 0;
  const char16_t* column1 = LinkingColumn(entry->kind, GetKind(relatedType1));
  if (!column1) return 0;
  const char16_t* column2 = relatedType2 ? LinkingColumn(entry->kind, GetKind(relatedType2)) : nullptr;
  const char16_t* order = qzvFindKind(entry->kind)->ordered ? u"ORDER BY fOrder" : u" ";
  const std::int32_t ids[2] = {relatedId1, relatedId2};
  std::u16string sql =
      column2 ? Fill(u"SELECT %s FROM %s WHERE %s=0 AND %s=? AND %s=? %s;",
                     {u"fID", entry->name, u"fZero", column1, column2, order})
              : Fill(u"SELECT %s FROM %s WHERE %s=0 AND %s=? %s;", {u"fID", entry->name, u"fZero", column1, order});
  return RunIdQuery(list, *entry, sql.c_str(), nullptr, ids, column2 ? 2 : 1);
}

int qzvProjDB_C::QueryLinks(utList_C<qzvObj_C*>& list, int linkType, int startType, std::int32_t startId,
                            int endType, std::int32_t endId) {
  qzvTypeEntry_S* entry = FindEntry(linkType);
  if (!entry || !IsKindOf(entry->kind, {4, 5})) return 0;
  // An end point counts only when both its type and its id are given, because ids are unique only
  // within a type.
  const bool start = startType != 0 && startId != 0;
  const bool end = endType != 0 && endId != 0;
  std::int32_t ids[4] = {startType, startId, endType, endId};
  if (start && end) {
    std::u16string sql = Fill(u"SELECT %s FROM %s WHERE %s=0 AND %s=? AND %s=? AND %s=? AND %s=? %s;",
                              {u"fID", entry->name, u"fZero", u"fStartType", u"fStartID", u"fEndType", u"fEndID", u" "});
    return RunIdQuery(list, *entry, sql.c_str(), nullptr, ids, 4);
  }
  if (!start && !end) return 0;
  std::u16string sql = Fill(u"SELECT %s FROM %s WHERE %s=0 AND %s=? AND %s=? %s;",
                            {u"fID", entry->name, u"fZero", start ? u"fStartType" : u"fEndType",
                             start ? u"fStartID" : u"fEndID", u" "});
  // ids holds the start pair and then the end pair, so the end query begins two places further on.
  return RunIdQuery(list, *entry, sql.c_str(), nullptr, start ? ids : ids + 2, 2);
}

int qzvProjDB_C::QueryProps(utList_C<qzvObj_C*>& list, int typeId, int ownerType, std::int32_t ownerId) {
  qzvTypeEntry_S* entry = FindEntry(typeId);
  if (!entry || !IsKindOf(entry->kind, {17, 18, 19})) return 0;
  const std::int32_t ids[2] = {ownerType, ownerId};
  std::u16string sql = Fill(u"SELECT %s FROM %s WHERE %s=0 AND %s=? AND %s=?;",
                            {u"fID", entry->name, u"fZero", u"fObjType", u"fObjID"});
  return RunIdQuery(list, *entry, sql.c_str(), nullptr, ids, 2);
}

// The order format decides the shape: its first %s takes the condition and a second one, if
// present, takes fOrder. The kind must match because the conditions name columns of that kind
// alone.
int qzvProjDB_C::RunKindQuery(utList_C<qzvObj_C*>& list, int typeId, int kind, const Condition& condition,
                              const char16_t* order) {
  qzvTypeEntry_S* entry = FindEntry(typeId);
  if (!entry || entry->kind != kind) return 0;
  std::u16string clause = Fill(order, {condition.GetText().c_str(), u"fOrder"});
  std::u16string sql = Fill(u"SELECT %s FROM %s %s;", {u"fID", entry->name, clause.c_str()});
  return RunIdQuery(list, *entry, sql.c_str(), &condition, nullptr, 0);
}

int qzvProjDB_C::QueryPOIs(utList_C<qzvObj_C*>& list, int typeId, const utRect_S* rect, const utGeoBox_S* box,
                           std::int32_t mapId, const char16_t* namePart) {
  Condition c;
  c.Equals(u"fMapID", mapId);
  c.Name(namePart);
  // In this kind the rectangle is matched with fLongitude and fLatitude, and the geographic box
  // with fRealLong and fRealLati. QueryCPs and QueryWayPoints use fPosX and fPosY for the
  // rectangle and fLongitude and fLatitude for the box.
  c.Rect(rect, u"fLongitude", u"fLatitude");
  c.Box(box, u"fRealLong", u"fRealLati");
  return RunKindQuery(list, typeId, 7, c, u"WHERE %s ");
}

int qzvProjDB_C::QueryCPs(utList_C<qzvObj_C*>& list, int typeId, const utRect_S* rect, const utGeoBox_S* box,
                          std::int32_t mapId, const char16_t* namePart) {
  Condition c;
  c.Equals(u"fParentID", mapId);
  c.Name(namePart);
  c.Rect(rect, u"fPosX", u"fPosY");
  c.Box(box, u"fLongitude", u"fLatitude");
  return RunKindQuery(list, typeId, 6, c, u"WHERE %s ");
}

int qzvProjDB_C::QueryWayPoints(utList_C<qzvObj_C*>& list, int typeId, std::int32_t lineId, std::int32_t mapId,
                                const utRect_S* rect, const utGeoBox_S* box, std::int32_t orderFrom,
                                std::int32_t orderTo) {
  Condition c;
  c.Equals(u"fParentID", lineId);
  c.Equals(u"fMapID", mapId);
  c.Rect(rect, u"fPosX", u"fPosY");
  c.Box(box, u"fLongitude", u"fLatitude");
  // The range includes both ends and is left out when orderFrom is 0 or orderTo is negative. The
  // result is sorted by fOrder either way.
  if (orderFrom != 0 && orderTo >= 0) c.Between(u"fOrder", orderFrom, orderTo);
  return RunKindQuery(list, typeId, 8, c, u"WHERE %s ORDER BY %s ;");
}

int qzvProjDB_C::QueryLines(utList_C<qzvObj_C*>& list, int typeId, std::int32_t parentId, std::int32_t vpId,
                            bool groupsOnly, std::int32_t mapId, const char16_t* namePart) {
  Condition c;
  c.Equals(u"fParentID", parentId);
  c.Equals(u"fVPID", vpId);
  c.Equals(u"fMapID", mapId);
  // Without groupsOnly there is no test on fIsGroup, so groups and other lines are listed
  // together.
  if (groupsOnly) c.Equals(u"fIsGroup", 1);
  c.Name(namePart);
  return RunKindQuery(list, typeId, 9, c, u"WHERE %s ");
}

int qzvProjDB_C::QueryVPs(utList_C<qzvObj_C*>& list, int typeId, std::int32_t lineId, std::int32_t poiId,
                          std::int32_t wpId, const char16_t* namePart) {
  Condition c;
  c.Equals(u"fParentID", lineId);
  c.Equals(u"fPOIID", poiId);
  c.Equals(u"fWPID", wpId);
  c.Name(namePart);
  return RunKindQuery(list, typeId, 20, c, u"WHERE %s ORDER BY %s ;");
}

int qzvProjDB_C::QueryMaps(utList_C<qzvObj_C*>& list, int typeId, int globalFilter, int calibrationFilter,
                           const char16_t* namePart, std::int32_t parentId) {
  Condition c;
  // The filters are shifted by one so that 0 can mean "no filter": 1 asks for the value 0 and 2
  // for the value 1. Is must be used here, as Equals would drop the test for 0.
  if (globalFilter == 1 || globalFilter == 2) c.Is(u"fMapGlobal", globalFilter - 1);
  if (calibrationFilter == 1 || calibrationFilter == 2) c.Is(u"fBeCal", calibrationFilter - 1);
  c.Equals(u"fParentID", parentId);
  c.Name(namePart);
  return RunKindQuery(list, typeId, 16, c, u"WHERE %s ORDER BY %s ");
}
