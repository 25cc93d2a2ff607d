// The steps that bring a project file written by an older program from schema version 9 to 16. Table
// and column names are fixed texts of each step, not taken from the type table. Every step runs in
// the open's transaction, which a failed step rolls back as a whole.
#include <vector>

#include "base/project/qzvProjDB.h"
#include "base/project/qzvSQLite.h"
#include "base/project/qzvSchema.h"

namespace {

// With the default, rows already in the table read 0 in the new column instead of NULL. The
// variant without the space before the semicolon has the same effect.
const char16_t kAddInt[] = u"ALTER TABLE %s ADD %s INT DEFAULT 0 ;";
const char16_t kAddIntNoSpace[] = u"ALTER TABLE %s ADD %s INT DEFAULT 0;";
// Used for TypeD's fUserFlag, so type records from before the column read 9 there, not 0.
const char16_t kAddInt9[] = u"ALTER TABLE %s ADD %s INT DEFAULT 9 ;";
const char16_t kAddDouble[] = u"ALTER TABLE %s ADD %s DOUBLE DEFAULT 0 ;";
// Text columns get no default: existing rows read NULL in them.
const char16_t kAddVarchar[] = u"ALTER TABLE %s ADD %s VARCHAR(256) ;";
const char16_t kAddText[] = u"ALTER TABLE %s ADD %s TEXT ;";
const char16_t kAddTextNoSpace[] = u"ALTER TABLE %s ADD %s TEXT;";

// The tables that step 11->12 creates before the later steps add their last columns.
const char16_t kCreateWayPoint12[] =
    u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s INT, %s INT, %s INT, %s INT, %s INT, %s INT, %s DOUBLE, "
    u"%s DOUBLE, %s DOUBLE, %s INT);";
// Stops at fGPSSpeed, because a later step adds the fGSensor columns and SQLite refuses to add a
// column that already exists.
const char16_t kCreateGPSLog12[] = u"CREATE TABLE %s (%s INT PRIMARY KEY, %s INT, %s INT, %s INT, %s DOUBLE);";

}  // namespace

// Takes the version the file has now. A file already at the current version also gives false, so
// the caller must test for that before calling. It starts no transaction itself.
bool qzvSchemaUpgrade_C::Run(int version) {
  if (!fSQL || version < 9 || version >= qzvProjDB_C::kSchemaVersion) return false;
  using Step = bool (qzvSchemaUpgrade_C::*)();
  // Indexed by version - 9, so raising kSchemaVersion needs one more entry here.
  static const Step kSteps[] = {&qzvSchemaUpgrade_C::Step9To10,  &qzvSchemaUpgrade_C::Step10To11,
                                &qzvSchemaUpgrade_C::Step11To12, &qzvSchemaUpgrade_C::Step12To13,
                                &qzvSchemaUpgrade_C::Step13To14, &qzvSchemaUpgrade_C::Step14To15,
                                &qzvSchemaUpgrade_C::Step15To16};
  // A file at version 12 starts with kSteps[3], which is Step12To13, and runs the four steps from
  // there. The first failure ends the loop and leaves the earlier changes for the caller's
  // rollback.
  for (int v = version; v < qzvProjDB_C::kSchemaVersion; ++v) {
    if (!(this->*kSteps[v - 9])()) return false;
  }
  return true;
}

bool qzvSchemaUpgrade_C::Exec(const char16_t* sql) {
  bool ok = fSQL->Execute(1, sql);
  // Runs after a failure too, so that no statement stays open into the next change of the schema.
  // The result was taken beforehand.
  fSQL->Finalize();
  return ok;
}

// Writes the number as two digits, so it holds for 0 to 99: version 12 yields SET fDBType=12 WHERE
// fUserType=0. An update that matches no row still counts as success.
bool qzvSchemaUpgrade_C::SetVersion(int version) {
  std::u16string format = u"UPDATE %s SET %s=" + std::u16string(1, u'0' + version / 10) +
                          std::u16string(1, u'0' + version % 10) + u" WHERE %s=0";
  const char16_t* names[] = {kqzvSummaryTable, u"fDBType", u"fUserType"};
  return Exec(qzvFillNames(format.c_str(), names, 3).c_str());
}

// Fails when the table is missing or already has the column, so a step cannot be repeated on the
// same file.
bool qzvSchemaUpgrade_C::AddColumn(const char16_t* format, const char16_t* table, const char16_t* column) {
  const char16_t* names[] = {table, column};
  return Exec(qzvFillNames(format, names, 2).c_str());
}

bool qzvSchemaUpgrade_C::InsertSummary(int type, int kind, const char16_t* name) {
  const char16_t* names[] = {kqzvSummaryTable};
  std::u16string sql = qzvFillNames(u"INSERT INTO %s VALUES(?, ?, ?, ?, ?);", names, 1);
  bool ok = fSQL->Prepare(sql.c_str());
  if (ok) {
    fSQL->BindInt(1, type);
    fSQL->BindInt(2, kind);
    // The two counters start at 0, because the table that the row describes is created empty.
    fSQL->BindInt(3, 0);
    fSQL->BindInt(4, 0);
    fSQL->BindText(5, name);
    // An INSERT gives no row, so no row flag is asked for.
    ok = fSQL->Step(nullptr);
  }
  fSQL->Finalize();
  return ok;
}

// Builds the table from the kind's present definition, with all its columns. That suits only
// tables to which no later step adds a column. The table name is passed separately, since kind 4
// is used here for VSTag.
bool qzvSchemaUpgrade_C::CreateKindTable(int kind, const char16_t* table) {
  const qzvKindDef_S* def = qzvFindKind(kind);
  if (!def) return false;
  std::vector<const char16_t*> names = {table, u"fID", u"fZero"};
  for (int c = 0; c < def->count; ++c) names.push_back(def->columns[c].name);
  return Exec(qzvFillNames(def->create, names.data(), static_cast<int>(names.size())).c_str());
}

bool qzvSchemaUpgrade_C::Step9To10() {
  if (!SetVersion(10)) return false;
  const char16_t* names[] = {kqzvSummaryTable};
  // The number of summary rows serves as the next free type number: with 13 rows the property
  // tables get 13, 14 and 15.
  std::u16string count = qzvFillNames(u"SELECT COUNT(*) FROM %s;", names, 1);
  std::uint8_t hasRow = 0;
  bool ok = fSQL->Prepare(count.c_str()) && fSQL->Step(&hasRow) && hasRow;
  // The count must be read before Finalize, which ends access to the row.
  const int n = ok ? fSQL->ColumnInt(1) : 0;
  fSQL->Finalize();
  // The chain stops at the first failure. The order of the AddColumn calls fixes the order of the
  // columns in the file.
  return ok && InsertSummary(n, 17, u"PropInt") && InsertSummary(n + 1, 18, u"PropDouble") &&
         InsertSummary(n + 2, 19, u"PropText") && CreateKindTable(17, u"PropInt") &&
         CreateKindTable(18, u"PropDouble") && CreateKindTable(19, u"PropText") &&
         AddColumn(kAddInt, u"TypeD", u"fOrder") && AddColumn(kAddInt, u"Map", u"fOrder") &&
         AddColumn(kAddIntNoSpace, u"Map", u"fMapLevel") && AddColumn(kAddIntNoSpace, u"Map", u"fMapGSize") &&
         AddColumn(kAddIntNoSpace, u"Map", u"fMapWidth") && AddColumn(kAddIntNoSpace, u"Map", u"fMapHeight");
}

bool qzvSchemaUpgrade_C::Step10To11() {
  // fPosX and fPosY land at the end of WP only for now: the next step recreates that table with
  // them in the middle.
  if (!SetVersion(11) || !AddColumn(kAddTextNoSpace, u"CP", u"fName") ||
      !AddColumn(kAddDouble, u"POI", u"fRealLong") || !AddColumn(kAddDouble, u"POI", u"fRealLati") ||
      !AddColumn(kAddInt, u"WP", u"fPosX") || !AddColumn(kAddInt, u"WP", u"fPosY") ||
      !AddColumn(kAddInt, u"Map", u"fMapGlobal"))
    return false;
  for (const char16_t* column : {u"fMapLBLong", u"fMapLBLati", u"fMapLULong", u"fMapLULati", u"fMapRULong",
                                 u"fMapRULati", u"fMapRBLong", u"fMapRBLati"}) {
    if (!AddColumn(kAddDouble, u"Map", column)) return false;
  }
  return true;
}

bool qzvSchemaUpgrade_C::Step11To12() {
  // The rows go with the tables: way points and lines of the old file are not carried over.
  if (!Exec(u"DROP TABLE WP ;") || !Exec(u"DROP TABLE Line ;")) return false;
  // The dropped tables come back empty, so their summary rows must count no records any more (a file
  // whose summary counts rows its table lacks never loads).
  for (const char16_t* table : {u"WP", u"Line"}) {
    const char16_t* names[] = {kqzvSummaryTable, u"fObjNo", u"fObjFreeNo", u"fTypeName"};
    bool ok = fSQL->Prepare(qzvFillNames(u"UPDATE %s SET %s=0, %s=0 WHERE %s=? ;", names, 4).c_str());
    if (ok) {
      // The table name is a value to compare with here, not an identifier, so it is bound instead
      // of filled into the text.
      fSQL->BindText(1, table);
      ok = fSQL->Step(nullptr);
    }
    fSQL->Finalize();
    if (!ok) return false;
  }
  // These type numbers are fixed, unlike the counted ones of step 9 to 10.
  if (!InsertSummary(16, 20, u"VP") || !InsertSummary(17, 21, u"GPSLog") || !InsertSummary(18, 22, u"VStyle") ||
      !InsertSummary(19, 4, u"VSTag"))
    return false;
  // Table, fID, fZero and ten columns make the 13 names passed below; the count must follow any
  // change to the array.
  const char16_t* wp[] = {u"WP",       u"fID",  u"fZero", u"fParentID",  u"fNextID",    u"fGPSLogID", u"fMapID",
                          u"fPosX",    u"fPosY", u"fLongitude", u"fLatitude", u"fAltitude", u"fOrder"};
  const char16_t* log[] = {u"GPSLog", u"fID", u"fZero", u"fGPSTime1", u"fGPSTime2", u"fGPSSpeed"};
  // WP and GPSLog use their own older texts because later steps extend them. Created from the
  // present definition, WP would already have fTemperature, and the next step would fail on it.
  return Exec(qzvFillNames(kCreateWayPoint12, wp, 13).c_str()) && CreateKindTable(9, u"Line") &&
         CreateKindTable(20, u"VP") && Exec(qzvFillNames(kCreateGPSLog12, log, 6).c_str()) &&
         CreateKindTable(22, u"VStyle") && CreateKindTable(4, u"VSTag") &&
         AddColumn(kAddDouble, u"POI", u"fAltitude") && AddColumn(kAddInt9, u"TypeD", u"fUserFlag") &&
         AddColumn(kAddInt, u"TypeD", u"fVStyleID") && AddColumn(kAddInt, u"ValD", u"fUserFlag") &&
         AddColumn(kAddVarchar, u"TagD", u"fDescription") && AddColumn(kAddText, u"TagD", u"fUserText") &&
         AddColumn(kAddVarchar, u"FileD", u"fDescription") && AddColumn(kAddText, u"FileD", u"fUserText") &&
         SetVersion(12);
}

bool qzvSchemaUpgrade_C::Step12To13() {
  // This order continues the WP columns after fOrder, as the record's column list expects.
  for (const char16_t* column : {u"fTemperature", u"fMBar", u"fBPM", u"fRPM"}) {
    if (!AddColumn(kAddDouble, u"WP", column)) return false;
  }
  return SetVersion(13);
}

bool qzvSchemaUpgrade_C::Step13To14() {
  for (const char16_t* column : {u"fGSensorX", u"fGSensorY", u"fGSensorZ"}) {
    if (!AddColumn(kAddDouble, u"GPSLog", column)) return false;
  }
  return SetVersion(14);
}

// Must add its column before the next step adds fRPMSpeed, since the position in the file follows
// the order of adding.
bool qzvSchemaUpgrade_C::Step14To15() { return AddColumn(kAddDouble, u"WP", u"fMBarAlti") && SetVersion(15); }

bool qzvSchemaUpgrade_C::Step15To16() { return AddColumn(kAddDouble, u"WP", u"fRPMSpeed") && SetVersion(16); }
