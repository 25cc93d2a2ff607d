/*
 * Supplies one fixed list of table descriptions, from which a test builds both the CREATE TABLE
 * text and the summary row it expects for a table. The list is built on the first call of its
 * accessor and then shared read-only by later callers. Its order is part of the data: the expected
 * summary rows are made in list order and compared with the file's rows in the order they are
 * read. The first entry describes the summary table itself, and its type 0 tells a caller to make
 * no ordinary row from it.
 */
#pragma once
// The tables of a project file of the current version as the file format defines them, written out
// here by hand (not taken from the store), with the summary rows of the type table.
#include <string>
#include <vector>

namespace vztest {

// The pointers refer to string literals, so a copy of an entry owns nothing and stays valid for
// the whole run.
struct TableText {
  // Serves twice: as the name looked up in sqlite_master and as the fTypeName of the summary row.
  const char* name;
  int type;  // object type id; 0 for the summary
  // Goes into the summary's fDBType. Several types may share a kind, as NTag, FTag and VSTag share
  // 4, and the numbers have a gap from 9 to 16. FTag thus expects the row "6|4|0|0|FTag". The 0 of
  // the first entry is not what the file holds: the test spells that row out itself.
  int kind;
  // Compared character for character with the SQL that SQLite keeps, so spacing, case and column
  // order all count. Where a definition is split over several literals, the space at the seam must
  // stay in one of them.
  const char* columns;  // the column definitions of CREATE TABLE
};

// Being inline, the function can be included in several test sources and still give them one
// shared list.
inline const std::vector<TableText>& CurrentTables() {
  // A new type needs its entry in the place where its summary row appears in the file, and the
  // table count in the test, now 20 for 19 types and the summary, has to follow.
  static const std::vector<TableText> tables = {
      {"QzvBaseLib", 0, 0, "fUserType INT, fDBType INT, fObjNo INT, fObjFreeNo INT, fTypeName VARCHAR(128)"},
      {"TypeD", 1, 1,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fIcon VARCHAR(256), fParentID INT, fValID INT, "
       "fOrder INT, fUserFlag INT, fVStyleID INT"},
      {"TagD", 2, 2,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, fDescription VARCHAR(256), fUserText "
       "TEXT"},
      {"FileD", 3, 2,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, fDescription VARCHAR(256), fUserText "
       "TEXT"},
      {"ValD", 4, 3,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fParentID INT, fObjType INT, fNextID INT, fPrevID INT, "
       "fUserFlag INT"},
      {"NTag", 5, 4, "fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType INT, fEndID INT"},
      {"FTag", 6, 4, "fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType INT, fEndID INT"},
      {"Val", 7, 5,
       "fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType INT, fEndID INT, fValue TEXT"},
      {"CP", 8, 6,
       "fID INT PRIMARY KEY, fZero INT, fParentID INT, fPosX INT, fPosY INT, fLongitude DOUBLE, fLatitude DOUBLE, "
       "fName TEXT"},
      {"POI", 9, 7,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(128), fTypeID INT, fMapID INT, fLongitude DOUBLE, fLatitude "
       "DOUBLE, fRealLong DOUBLE, fRealLati DOUBLE, fAltitude DOUBLE"},
      {"WP", 10, 8,
       "fID INT PRIMARY KEY, fZero INT, fParentID INT, fNextID INT, fGPSLogID INT, fMapID INT, fPosX INT, fPosY "
       "INT, fLongitude DOUBLE, fLatitude DOUBLE, fAltitude DOUBLE, fOrder INT, fTemperature DOUBLE, fMBar DOUBLE, "
       "fBPM DOUBLE, fRPM DOUBLE, fMBarAlti DOUBLE, fRPMSpeed DOUBLE"},
      {"Line", 11, 9,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fTypeID INT, fIsGroup INT, fParentID INT, fVPID INT, "
       "fStartID INT, fEndID INT, f1stWPID INT, fLstWPID INT, fMapID INT"},
      {"Map", 12, 16,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fFile VARCHAR(256), fParentID INT, fBeCal INT, fOrder "
       "INT, fMapLevel INT, fMapGSize INT, fMapWidth INT, fMapHeight INT, fMapGlobal INT, fMapLBLong DOUBLE, "
       "fMapLBLati DOUBLE, fMapLULong DOUBLE, fMapLULati DOUBLE, fMapRULong DOUBLE, fMapRULati DOUBLE, fMapRBLong "
       "DOUBLE, fMapRBLati DOUBLE"},
      {"PropInt", 13, 17,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, fObjID INT, fUserFlag INT, fValue INT"},
      {"PropDouble", 14, 18,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, fObjID INT, fUserFlag INT, fValue "
       "DOUBLE"},
      {"PropText", 15, 19,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fObjType INT, fObjID INT, fUserFlag INT, fValue TEXT"},
      {"VP", 16, 20,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(128), fTypeID INT, fParentID INT, fPOIID INT, fWPID INT, "
       "fVPID INT, fOrder INT"},
      {"GPSLog", 17, 21,
       "fID INT PRIMARY KEY, fZero INT, fGPSTime1 INT, fGPSTime2 INT, fGPSSpeed DOUBLE, fGSensorX DOUBLE, "
       "fGSensorY DOUBLE, fGSensorZ DOUBLE"},
      {"VStyle", 18, 22,
       "fID INT PRIMARY KEY, fZero INT, fName VARCHAR(256), fVSDefineType INT, fVSStyleType INT, fVSPattern INT, "
       "fVSWidth INT, fVSHeight INT, fVSFColor INT, fVSBColor INT, fVSOColor INT, fVSFontSize INT, fVSFontName "
       "VARCHAR(128), fVSPatternName VARCHAR(128), fVSIconName VARCHAR(128)"},
      {"VSTag", 19, 4, "fID INT PRIMARY KEY, fZero INT, fStartType INT, fStartID INT, fEndType INT, fEndID INT"},
  };
  return tables;
}

}  // namespace vztest
