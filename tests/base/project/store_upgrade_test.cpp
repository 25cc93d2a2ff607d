// Files of older schema versions, built here in SQL from the file format's history, open as version
// 16 with the tables of a new file; files the store cannot take stay byte for byte as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/project/qzvProjStore.h"
#include "tests/base/project/schema_texts.h"
#include "tests/base/project/store_fixture.h"

using vztest::Narrow;
using vztest::RawDb;

namespace {

// Columns each upgrade step from `version` adds at the end of an existing table.
struct Added {
  // The version the step starts from, so a file of this version or an older one does not have the
  // columns yet.
  int version;
  const char* table;
  int count;
};
// A table may appear several times, and the counts add up. For a version 9 file Map loses 5 + 9 =
// 14 columns, while for version 10 only the 9 go.
const Added kAdded[] = {
    {9, "TypeD", 1},  {9, "Map", 5},   {10, "CP", 1},    {10, "POI", 2},  {10, "Map", 9}, {11, "POI", 1},
    {11, "TypeD", 2}, {11, "ValD", 1}, {11, "TagD", 2},  {11, "FileD", 2}, {12, "WP", 4},  {13, "GPSLog", 3},
    {14, "WP", 1},    {15, "WP", 1},
};

// The first version that has the table. Names not listed count as present from version 9, the
// oldest one built here.
int FirstVersionOf(const std::string& table) {
  if (table == "PropInt" || table == "PropDouble" || table == "PropText") return 10;
  if (table == "VP" || table == "GPSLog" || table == "VStyle" || table == "VSTag") return 12;
  return 9;
}

// Splits only at a comma followed by a space: "fID INT, fZero INT" is cut at position 7 and goes
// on at 9. Text without a separator comes back as one part.
std::vector<std::string> SplitColumns(const std::string& columns) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t comma; (comma = columns.find(", ", start)) != std::string::npos; start = comma + 2)
    out.push_back(columns.substr(start, comma - start));
  out.push_back(columns.substr(start));
  return out;
}

// Puts the parts together with the separator SplitColumns cuts at, so an unshortened column list
// comes out as it went in.
std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// A project file as a program of `version` wrote it, with a few records; `versionRow` is what the
// version row holds (0 stands for 9).
void MakeOldFile(const std::filesystem::path& path, int version, int versionRow, bool withLines) {
  RawDb db(path);
  // SQLite fixes the text encoding when the database is first written, so this has to run before
  // any table is created.
  db.Exec("PRAGMA encoding = 'UTF-16le';");
  db.Exec("CREATE TABLE QzvBaseLib (fUserType INT, fDBType INT, fObjNo INT, fObjFreeNo INT, fTypeName VARCHAR(128));");
  db.Exec("INSERT INTO QzvBaseLib VALUES (0, " + std::to_string(versionRow) + ", 0, 0, NULL);");
  for (const vztest::TableText& table : vztest::CurrentTables()) {
    const std::string name = table.name;
    // User type 0 belongs to the version row written above, so an entry with type 0 gets no
    // summary row and no table here. Tables younger than the version are left out as well.
    if (table.type == 0 || version < FirstVersionOf(name)) continue;
    db.Exec("INSERT INTO QzvBaseLib VALUES (" + std::to_string(table.type) + ", " + std::to_string(table.kind) +
            ", 0, 0, '" + name + "');");
    // Starts from today's columns and takes away what later versions added, so the old layouts
    // need not be written out one by one.
    std::vector<std::string> columns = SplitColumns(table.columns);
    if ((name == "WP" || name == "Line") && version < 12) {
      // Tables of the old line model; the upgrade drops them.
      columns = name == "WP" ? std::vector<std::string>{"fID INT PRIMARY KEY", "fZero INT", "fParentID INT",
                                                        "fNextID INT", "fLongitude DOUBLE", "fLatitude DOUBLE"}
                             : std::vector<std::string>{"fID INT PRIMARY KEY", "fZero INT", "fName VARCHAR(256)"};
    } else {
      for (const Added& added : kAdded) {
        // Every step from this version on still lies ahead of the file, so its columns come off
        // the end. A version 12 WP loses 4 + 1 + 1 = 6 columns and a version 14 one loses 2.
        if (added.table == name && added.version >= version) columns.resize(columns.size() - added.count);
      }
    }
    db.Exec("CREATE TABLE " + name + " (" + Join(columns) + ");");
  }
  // Names only columns that the oldest version already has, so the same statements work for all
  // versions. The last one sets fObjNo to 1, because the summary has to agree with the rows in the
  // table.
  db.Exec(
      "INSERT INTO TypeD (fID, fZero, fName, fIcon, fParentID, fValID) VALUES (1, 0, 'Sights', 'i.png', 0, 0);"
      "INSERT INTO Map (fID, fZero, fName, fFile, fParentID, fBeCal) VALUES (1, 0, 'GLOBAL', NULL, 0, 1);"
      "INSERT INTO POI (fID, fZero, fName, fTypeID, fMapID, fLongitude, fLatitude) VALUES (1, 0, 'Hut', 1, 1, 5, 6);"
      "INSERT INTO CP (fID, fZero, fParentID, fPosX, fPosY, fLongitude, fLatitude) VALUES (1, 0, 1, 3, 4, 8.5, 47.5);"
      "UPDATE QzvBaseLib SET fObjNo=1 WHERE fTypeName IN ('TypeD', 'Map', 'POI', 'CP');");
  // Works only for versions below 12, as fParentID and fNextID of these waypoints belong to the
  // old line model.
  if (withLines) {
    db.Exec(
        "INSERT INTO Line (fID, fZero, fName) VALUES (1, 0, 'old');"
        "INSERT INTO WP (fID, fZero, fParentID, fNextID) VALUES (1, 0, 1, 2), (2, 0, 1, 0);"
        "UPDATE QzvBaseLib SET fObjNo=1 WHERE fTypeName='Line';"
        "UPDATE QzvBaseLib SET fObjNo=2, fObjFreeNo=0 WHERE fTypeName='WP';");
  }
}

// Gives name, type and key position of each column in table order. Defaults are left out, so two
// tables that differ only there compare as equal.
std::vector<std::string> Columns(RawDb& db, const std::string& table) {
  return db.Rows("SELECT name, type, pk FROM pragma_table_info('" + table + "')");
}

}  // namespace

TEST(StoreUpgrade, OldVersionsOpenWithTheTablesOfANewFile) {
  auto fresh = vztest::NewDbPath("fresh.db");
  {
    // The inner block closes the store before the plain connection reads the file as the reference
    // for all cases.
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, fresh));
  }
  RawDb freshDb(fresh);

  // The second row has the tables of version 9 but 0 in the version row. Old lines are included
  // only for versions below 12, where that model exists.
  struct Case {
    int version;
    int versionRow;
    bool withLines;
  } cases[] = {{9, 9, false}, {9, 0, true}, {10, 10, true}, {11, 11, true},
               {12, 12, false}, {13, 13, false}, {14, 14, false}, {15, 15, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + " row " + std::to_string(c.versionRow));
    auto path = vztest::NewDbPath("old.db");
    MakeOldFile(path, c.version, c.versionRow, c.withLines);
    {
      qzvProjStore_C store;
      ASSERT_TRUE(vztest::OpenStore(store, path));
      auto* type = static_cast<qzvType_C*>(store.FindObject(kqzvTypeD, 1));
      ASSERT_NE(type, nullptr);
      EXPECT_EQ(Narrow(type->fName), "Sights");
      EXPECT_EQ(Narrow(type->fIcon), "i.png");
      EXPECT_EQ(type->fOrder, 0);
      // Before version 12 the column is missing, so the upgrade adds it and the old row gets the
      // default 9. From version 12 on it is there already, but the insert left it NULL, which
      // reads as 0.
      EXPECT_EQ(type->fUserFlag, c.version < 12 ? 9 : 0) << "the added column's default";
      auto* map = static_cast<qzvMap_C*>(store.FindObject(kqzvMap, 1));
      ASSERT_NE(map, nullptr);
      EXPECT_EQ(map->fBeCal, 1);
      // The insert named none of the map fields checked from here on, so they have to read as 0
      // whether the upgrade added them or they were already there.
      EXPECT_EQ(map->fMapGlobal, 0);
      EXPECT_EQ(map->fMapRBLati, 0.0);
      auto* poi = static_cast<qzvPOI_C*>(store.FindObject(kqzvPOI, 1));
      ASSERT_NE(poi, nullptr);
      EXPECT_EQ(poi->fLongitude, 5);
      EXPECT_EQ(poi->fLatitude, 6);
      EXPECT_EQ(poi->fRealLong, 0.0);
      auto* cp = static_cast<qzvCP_C*>(store.FindObject(kqzvCP, 1));
      ASSERT_NE(cp, nullptr);
      EXPECT_EQ(cp->fPosY, 4);
      EXPECT_EQ(cp->fLatitude, 47.5);
      EXPECT_EQ(cp->fName, nullptr);
      // The old line model is gone; new lines start at id 1.
      EXPECT_EQ(store.GetFirst(kqzvLine), nullptr);
      // Id 1 shows that the summary counts of the old lines went away with their table; had the
      // old count of 1 survived, the new line would get 2.
      auto* line = store.CreateLine(kqzvLine, u"new", nullptr, nullptr, nullptr, nullptr, 0);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->fID, 1);
      ASSERT_TRUE(store.Save());
    }
    RawDb db(path);
    // Compares each table with the fresh file column by column, order included, so a column added
    // at the wrong place fails too.
    for (const vztest::TableText& table : vztest::CurrentTables())
      EXPECT_EQ(Columns(db, table.name), Columns(freshDb, table.name)) << table.name;
    EXPECT_EQ(db.One("SELECT COUNT(*) FROM QzvBaseLib"), "20");
    EXPECT_EQ(db.One("SELECT fDBType FROM QzvBaseLib WHERE fUserType=0"), "16");
    // The old files with lines stored a count of 2 here, so 0 shows that the upgrade reset it.
    EXPECT_EQ(db.One("SELECT fObjNo, fObjFreeNo FROM QzvBaseLib WHERE fTypeName='WP'"), "0|0");
    EXPECT_EQ(db.One("SELECT fObjNo FROM QzvBaseLib WHERE fTypeName='Line'"), "1");
    if (c.version == 9) {
      EXPECT_EQ(db.Rows("SELECT fUserType, fDBType FROM QzvBaseLib WHERE fUserType BETWEEN 13 AND 15"),
                (std::vector<std::string>{"13|17", "14|18", "15|19"}));
    }
    // Opens the result a second time, now as a version 16 file, to show that the upgrade left a
    // summary and tables the store accepts.
    qzvProjStore_C again;
    EXPECT_TRUE(vztest::OpenStore(again, path));
  }
}

TEST(StoreUpgrade, RefusedFilesStayByteForByte) {
  // Version 16 files are made by the store itself and older ones by MakeOldFile; damage is the SQL
  // run on the finished file. Dropping CP makes the step from version 10 fail, since that step
  // adds a column to it. The count rows alter a summary that was correct for one POI.
  struct Case {
    const char* name;
    int version;
    const char* damage;
  } cases[] = {
      {"version 17", 16, "UPDATE QzvBaseLib SET fDBType=17 WHERE fUserType=0;"},
      {"failing upgrade step", 10, "DROP TABLE CP;"},
      {"failing last step", 15, "DROP TABLE WP; CREATE TABLE WP (fID INT PRIMARY KEY, fZero INT, fRPMSpeed DOUBLE);"},
      {"fifth summary row renamed", 16, "UPDATE QzvBaseLib SET fTypeName='Ntag' WHERE fUserType=5;"},
      {"negative count", 16, "UPDATE QzvBaseLib SET fObjNo=-1 WHERE fUserType=9;"},
      {"huge count", 16, "UPDATE QzvBaseLib SET fObjNo=2147483647 WHERE fUserType=9;"},
      {"count above the rows", 16, "UPDATE QzvBaseLib SET fObjNo=2 WHERE fUserType=9;"},
      {"free count above the count", 16, "UPDATE QzvBaseLib SET fObjFreeNo=5 WHERE fUserType=9;"},
      {"rows out of id order", 16, "UPDATE POI SET fID=7 WHERE fID=1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = vztest::NewDbPath("refused.db");
    if (c.version == 16) {
      qzvProjStore_C store;
      ASSERT_TRUE(vztest::OpenStore(store, path));
      // One POI is needed so that the damaged counts have a real row to disagree with and the out
      // of order case has an id to change.
      ASSERT_NE(store.CreatePOI(kqzvPOI, u"p", utPoint_S(1, 2), utGeoPoint_S(), nullptr, nullptr, 0), nullptr);
      ASSERT_TRUE(store.Save());
    } else {
      MakeOldFile(path, c.version, c.version, false);
    }
    // The temporary connection closes at the end of this statement, so the damage is in the file
    // before its bytes are read.
    RawDb(path).Exec(c.damage);
    const std::string before = vztest::ReadFileBytes(path);
    qzvProjStore_C store;
    EXPECT_FALSE(vztest::OpenStore(store, path));
    EXPECT_EQ(store.GetState(), qzvProjStore_C::kFailed);
    EXPECT_STREQ(vztest::Narrow(store.GetLastError()).c_str(), "");
    // Closes the store before the comparison, so that its connection is gone when the file and its
    // journal are checked.
    store.Close();
    // Compared inside EXPECT_TRUE so that a failure does not print two whole database files.
    EXPECT_TRUE(vztest::ReadFileBytes(path) == before);
    // SQLite would play a leftover journal back at the next open, so the file could still change
    // although its bytes match now.
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-journal"));
  }
}

TEST(StoreUpgrade, FailedCreateRemovesTheNewFile) {
  // Two types on one table: the second CREATE TABLE fails.
  const qzvTypeDef_S table[] = {{1, 1, 0, u"TypeD"}, {2, 1, 0, u"TypeD"}, {0, 0, 0, nullptr}};
  // The path lies in a new directory, so a file found there after the failure can only come from
  // this Open.
  auto path = vztest::NewDbPath();
  qzvProjStore_C store;
  // The failure comes at the second table, after work on the new file has begun, so Open has to
  // remove what it made.
  EXPECT_FALSE(store.Open(table, vztest::U16(path).c_str(), nullptr));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A type table with a kind that has no table fails before any file is made.
  const qzvTypeDef_S badKind[] = {{1, 12, 0, u"X"}, {0, 0, 0, nullptr}};
  // Uses the same store again without a Close in between, so a failed Open is followed directly by
  // another.
  EXPECT_FALSE(store.Open(badKind, vztest::U16(path).c_str(), nullptr));
  EXPECT_FALSE(std::filesystem::exists(path));
}
