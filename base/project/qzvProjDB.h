#pragma once
// qzvProjDB_C keeps the records of one object store in a SQLite file: the summary table "QzvBaseLib"
// (a version row and one row per object type) and one table per object type with one row per id.
// It creates or checks and upgrades the file at open, loads every row into records, writes a row
// whenever a record changes, runs the store's queries (which return ids; records come from memory)
// and commits on save.
//
// Every value reaches SQLite as a bound parameter; SQL texts hold only the built-in table and column
// names. A failed open rolls back whatever it wrote. Once SQLite has rolled the transaction back
// after a failed write, the store refuses further writes and Save fails: the file keeps its last
// commit.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/project/qzvObj.h"
#include "base/utGeo.h"
#include "base/utList.h"

class qzvObjTable_C;
class qzvProjStore_C;
class qzvSQLite_C;

struct qzvTypeEntry_S {
  std::uint8_t type;           // object type id; 0 in entry 0
  std::uint8_t kind;           // record kind; in entry 0 the schema version this program writes
  std::int32_t size;           // record size
  std::int32_t storedCount;    // rows the type's table holds: fObjNo at open, then every insert
  std::int32_t storedFree;     // fObjFreeNo read at open
  const char16_t* name;        // interned table name; none in entry 0
  qzvObjTable_C* table;        // none in entry 0
  bool summaryDirty;           // the summary row waits to be written before the next commit
  std::u16string insertSql;    // the row statements, built on first use
  std::u16string updateSql;
};

class qzvProjDB_C {
 public:
  static constexpr int kSchemaVersion = 16;

  qzvProjDB_C();
  ~qzvProjDB_C();
  qzvProjDB_C(const qzvProjDB_C&) = delete;
  qzvProjDB_C& operator=(const qzvProjDB_C&) = delete;

  bool Open(qzvProjStore_C* store, const qzvTypeDef_S* typeTable, const char16_t* path);
  // Commits an open transaction (unless the open failed or SQLite dropped it), frees every record
  // and closes the connection.
  void Close();
  // Commit, then the summary rewritten in one transaction under full synchronous writes.
  bool Save();

  bool UpdateObject(qzvObj_C* record);
  // False when the record's id already has a row.
  bool InsertObject(qzvObj_C* record);
  // Writes a deleted record's row under its real id (its in-memory fID is the free-list link).
  bool WriteDeleted(qzvObj_C* record, std::int32_t id);
  // Marks the type's summary row for the write that precedes the next commit.
  bool UpdateSummaryRow(int typeId);
  // Clears the stored fields of the record's kind (a control point keeps its name, a line its group
  // mark); the header and the memory-only fields stay.
  void ClearObject(qzvObj_C* record);

  qzvObjTable_C* GetTable(int typeId) const;
  const char16_t* GetTypeName(int typeId) const;
  int GetKind(int typeId) const;
  int GetTypeCount() const { return fTypeCount; }
  qzvSQLite_C* GetConnection() const { return fSQL.get(); }
  // False once a failed write made SQLite drop the open transaction.
  bool IsWritable() const { return !fBroken; }

  int ListAll(utList_C<qzvObj_C*>& list, int typeId);
  int ListByRelated(utList_C<qzvObj_C*>& list, int typeId, int relatedType1, std::int32_t relatedId1,
                    int relatedType2, std::int32_t relatedId2);
  int QueryLinks(utList_C<qzvObj_C*>& list, int linkType, int startType, std::int32_t startId, int endType,
                 std::int32_t endId);
  int QueryProps(utList_C<qzvObj_C*>& list, int typeId, int ownerType, std::int32_t ownerId);
  int QueryPOIs(utList_C<qzvObj_C*>& list, int typeId, const utRect_S* rect, const utGeoBox_S* box,
                std::int32_t mapId, const char16_t* namePart);
  int QueryCPs(utList_C<qzvObj_C*>& list, int typeId, const utRect_S* rect, const utGeoBox_S* box,
               std::int32_t mapId, const char16_t* namePart);
  int QueryWayPoints(utList_C<qzvObj_C*>& list, int typeId, std::int32_t lineId, std::int32_t mapId,
                     const utRect_S* rect, const utGeoBox_S* box, std::int32_t orderFrom, std::int32_t orderTo);
  int QueryLines(utList_C<qzvObj_C*>& list, int typeId, std::int32_t parentId, std::int32_t vpId,
                 bool groupsOnly, std::int32_t mapId, const char16_t* namePart);
  int QueryVPs(utList_C<qzvObj_C*>& list, int typeId, std::int32_t lineId, std::int32_t poiId, std::int32_t wpId,
               const char16_t* namePart);
  int QueryMaps(utList_C<qzvObj_C*>& list, int typeId, int globalFilter, int calibrationFilter,
                const char16_t* namePart, std::int32_t parentId);

  class Condition;  // the WHERE text of a kind query and its bound values

 private:
  qzvTypeEntry_S* FindEntry(int typeId) const;
  bool Begin();
  bool CanWrite();
  // After a failed write: notices a transaction SQLite rolled back.
  void CheckTransaction();
  bool CheckTypeTable(const qzvTypeDef_S* typeTable);
  bool BuildEntries(const qzvTypeDef_S* typeTable);
  bool CreateSummaryAndTables();
  bool CheckSummary();
  bool LoadRows();
  bool LoadTable(qzvTypeEntry_S& entry);
  bool WriteRow(qzvObj_C* record, std::int32_t id, bool insert);
  const std::u16string& RowText(qzvTypeEntry_S& entry, bool insert);
  bool WriteSummaryRow(const qzvTypeEntry_S& entry);
  bool FlushSummaryRows();
  bool Commit();
  // Runs an id query and appends the records it names.
  int RunIdQuery(utList_C<qzvObj_C*>& list, const qzvTypeEntry_S& entry, const char16_t* sql,
                 const Condition* condition, const std::int32_t* ids, int idCount);
  int RunKindQuery(utList_C<qzvObj_C*>& list, int typeId, int kind, const Condition& condition,
                   const char16_t* order);
  void FreeTables();

  std::uint8_t fDense = 1;
  std::uint8_t fInTransaction = 0;
  bool fBroken = false;
  bool fCreated = false;
  int fTypeCount = 0;
  qzvProjStore_C* fStore = nullptr;
  std::vector<qzvTypeEntry_S> fEntries;
  std::vector<std::unique_ptr<qzvObjTable_C>> fTables;
  std::unique_ptr<qzvSQLite_C> fSQL;
  const char16_t* fPath = nullptr;
};

// Upgrades the tables of a project file from schema version 9 (or later) to 16, inside the
// transaction of the open.
class qzvSchemaUpgrade_C {
 public:
  explicit qzvSchemaUpgrade_C(qzvSQLite_C* sql) : fSQL(sql) {}
  // Runs the steps from the version to 16, stopping at the first that fails; false for a version
  // below 9 or from 16 on.
  bool Run(int version);

 private:
  bool Step9To10();
  bool Step10To11();
  bool Step11To12();
  bool Step12To13();
  bool Step13To14();
  bool Step14To15();
  bool Step15To16();
  bool SetVersion(int version);
  bool Exec(const char16_t* sql);
  bool AddColumn(const char16_t* format, const char16_t* table, const char16_t* column);
  bool InsertSummary(int type, int kind, const char16_t* name);
  bool CreateKindTable(int kind, const char16_t* table);

  qzvSQLite_C* fSQL;
};
