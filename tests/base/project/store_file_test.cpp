// A new project file's tables and summary, and every record kind written, read back and compared
// with its raw row.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "base/project/qzvObj.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvSchema.h"
#include "tests/base/project/schema_texts.h"
#include "tests/base/project/store_fixture.h"

using vztest::Narrow;
using vztest::RawDb;

// The raw connection checks what is really in the file, independently of the store's own reading
// code.
TEST(StoreFile, NewFileHasTheTablesSummaryAndEncoding) {
  auto path = vztest::NewDbPath();
  {
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
    EXPECT_EQ(store.GetFirst(kqzvPOI), nullptr);
    store.Close();
  }
  RawDb db(path);
  EXPECT_EQ(db.One("PRAGMA encoding;"), "UTF-16le");
  for (const vztest::TableText& table : vztest::CurrentTables()) {
    // SQLite keeps the text of the CREATE TABLE statement, so this compares the definition itself
    // and not just the column names.
    EXPECT_EQ(db.One(std::string("SELECT sql FROM sqlite_master WHERE name='") + table.name + "'"),
              std::string("CREATE TABLE ") + table.name + " (" + table.columns + ")");
  }
  // The row for type 0 differs from the others in having no name, so it is written out here.
  std::vector<std::string> expected = {"0|16|0|0|NULL"};
  // Each remaining row starts with both counters at 0; POI gives "9|7|0|0|POI".
  for (const vztest::TableText& table : vztest::CurrentTables()) {
    if (table.type)
      expected.push_back(std::to_string(table.type) + "|" + std::to_string(table.kind) + "|0|0|" + table.name);
  }
  // The query has no ORDER BY, so the order in which the rows were inserted is tested as well.
  EXPECT_EQ(db.Rows("SELECT * FROM QzvBaseLib"), expected);
  EXPECT_EQ(db.One("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"), "20");

  qzvProjStore_C again;
  ASSERT_TRUE(vztest::OpenStore(again, path));
  // Opening an existing file must not add records of its own to any type.
  for (int type = 1; type <= kqzvObjTypeCount; ++type) EXPECT_EQ(again.GetFirst(type), nullptr);
}

namespace {

// Texts at the edges: a surrogate pair, an apostrophe, the empty text.
const char16_t kSurrogates[] = u"Gipfel \U0001F3D4 'Nord'";

// Holds the created records for checks while their store is open; nothing here deletes them.
struct EdgeRecords {
  qzvType_C* type;
  qzvTagD_C* file;
  qzvValD_C* valD;
  qzvTag_C* link;
  qzvVal_C* val;
  qzvCP_C* cp;
  qzvPOI_C* poi;
  qzvWayPoint_C* wp;
  qzvLine_C* line;
  qzvMap_C* map;
  qzvPropInt_C* propInt;
  qzvPropDouble_C* propDouble;
  qzvPropText_C* propText;
  qzvVP_C* vp;
  qzvGPSLog_C* log;
  qzvVStyle_C* style;
};

// Needs an empty store: each of the 16 kinds is created once and so gets id 1, which later checks
// rely on. The order matters too, as a record that others refer to must exist first: the type
// before its value definition, the map before the POI, the line and the log before the way point.
EdgeRecords CreateEdgeRecords(qzvProjStore_C& s) {
  EdgeRecords r{};
  r.type = s.CreateType(kqzvTypeD, kSurrogates, nullptr, nullptr, 0x89);
  // Order and style id are set after the creation, so these values also test changes to an
  // existing record.
  r.type->SetOrder(INT_MIN, true);
  r.type->SetVStyleID(INT_MAX, true);
  // The apostrophe would break SQL built by plain quoting, and the empty description beside a null
  // text checks that the two stay distinct.
  r.file = s.CreateTagD(kqzvFileD, u"a'b.jpg", u"", 5, nullptr);
  r.valD = s.CreateValD(kqzvValD, u"hidden", r.type, 200, nullptr, 0x80);
  r.map = s.CreateMap(kqzvMap, u"GLOBAL", nullptr, nullptr, 1);
  r.map->SetMapGSize(65535, true);
  r.map->SetMapLevel(255, true);
  r.map->SetMapRBLati(-0.1, true);
  r.map->SetMapLULong(1e300, true);
  // The POI carries two positions: the integer point goes to fLongitude and fLatitude, the
  // geographic one to fRealLong, fRealLati and fAltitude.
  r.poi = s.CreatePOI(kqzvPOI, u"", utPoint_S(-3, 7), utGeoPoint_S(8.123456789012345, -47.0000001, 4807.25),
                      r.type, r.map, 0x42);
  r.link = s.CreateLink(kqzvFTag, r.poi, r.file);
  r.val = s.CreateVal(kqzvVal, r.poi, r.valD, kSurrogates);
  // The altitude of 3 has no column in the CP table, so no later check looks for it.
  r.cp = s.CreateCP(kqzvCP, u"cp", r.map, utPoint_S(INT_MAX, INT_MIN), utGeoPoint_S(179.999999, -89.5, 3));
  r.log = s.CreateGPSLog(kqzvGPSLog, INT_MIN, INT_MAX, 0.1, -1.5, 2.25, 1e-300);
  r.line = s.CreateLine(kqzvLine, u"Track 'A'", r.type, nullptr, nullptr, r.map, 1);
  r.wp = s.CreateWayPoint(kqzvWP, r.line, utPoint_S(10, 20), utGeoPoint_S(8.5, 47.25, -12.5), r.map, nullptr, r.log,
                          INT_MAX, -40.5, 1013.25, 180, 95, 512.5, 33.3);
  r.vp = s.CreateVP(kqzvVP, u"vp", r.type, r.line, r.poi, nullptr, nullptr, -1);
  // The value comes before the flag here, while the table has the flag first; opposite extremes
  // reveal a swap.
  r.propInt = s.CreatePropInt(kqzvPropInt, r.poi, u"count", INT_MIN, INT_MAX);
  r.propDouble = s.CreatePropDouble(kqzvPropDouble, r.line, u"length", 0.30000000000000004, 0);
  r.propText = s.CreatePropText(kqzvPropText, r.map, u"note", nullptr, -1);
  // The colours cover the sign bit in three ways: set with other bits, set alone, and clear with
  // all others set.
  r.style = s.CreateVStyle(kqzvVStyle, u"style", 11, 65535, -7, 3, 4, 0xFFFF55AAu, 0x80000000u, 0x7FFFFFFFu, 12,
                           u"Sans", nullptr, u"");
  return r;
}

}  // namespace

TEST(StoreFile, EveryKindRoundTripsItsEdgeValues) {
  auto path = vztest::NewDbPath();
  {
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
    // The pointers are used only inside this block, while the store that made the records is
    // alive.
    EdgeRecords r = CreateEdgeRecords(store);
    for (qzvObj_C* record : {static_cast<qzvObj_C*>(r.type), static_cast<qzvObj_C*>(r.file),
                             static_cast<qzvObj_C*>(r.valD), static_cast<qzvObj_C*>(r.link),
                             static_cast<qzvObj_C*>(r.val), static_cast<qzvObj_C*>(r.cp),
                             static_cast<qzvObj_C*>(r.poi), static_cast<qzvObj_C*>(r.wp),
                             static_cast<qzvObj_C*>(r.line), static_cast<qzvObj_C*>(r.map),
                             static_cast<qzvObj_C*>(r.propInt), static_cast<qzvObj_C*>(r.propDouble),
                             static_cast<qzvObj_C*>(r.propText), static_cast<qzvObj_C*>(r.vp),
                             static_cast<qzvObj_C*>(r.log), static_cast<qzvObj_C*>(r.style)})
      ASSERT_NE(record, nullptr);
    EXPECT_EQ(r.type->fValID, r.valD->fID);  // the owner heads its value definitions
    ASSERT_TRUE(store.Save());
  }

  qzvProjStore_C store;
  // A new store starts with nothing in memory, so every value below has come from the file.
  ASSERT_TRUE(vztest::OpenStore(store, path));
  auto* type = static_cast<qzvType_C*>(store.FindObject(kqzvTypeD, 1));
  ASSERT_NE(type, nullptr);
  // This compares addresses, not characters: it holds because equal texts in one store share a
  // single interned copy.
  EXPECT_EQ(type->fName, store.Intern(kSurrogates));
  EXPECT_EQ(type->fIcon, nullptr);
  EXPECT_EQ(type->fUserFlag, 0x89);
  EXPECT_EQ(type->fOrder, INT_MIN);
  EXPECT_EQ(type->fVStyleID, INT_MAX);
  // The link from the type to its first value definition was set when the definition was created,
  // and must be in the file as well.
  EXPECT_EQ(type->fValID, 1);

  auto* file = static_cast<qzvFileD_C*>(store.FindObject(kqzvFileD, 1));
  EXPECT_EQ(Narrow(file->fName), "a'b.jpg");
  EXPECT_NE(file->fDescription, nullptr);  // "" stays apart from null
  EXPECT_EQ(file->fDescription[0], u'\0');
  EXPECT_EQ(file->fUserText, nullptr);
  EXPECT_EQ(file->fObjType, 5);

  auto* valD = static_cast<qzvValD_C*>(store.FindObject(kqzvValD, 1));
  EXPECT_EQ(valD->fUserFlag, 0x80);
  EXPECT_EQ(valD->fObjType, 200);
  EXPECT_EQ(valD->fParentID, 1);

  auto* poi = static_cast<qzvPOI_C*>(store.FindObject(kqzvPOI, 1));
  EXPECT_EQ(poi->fLongitude, -3);
  EXPECT_EQ(poi->fLatitude, 7);
  // Exact comparison is intended: SQLite stores a double in eight bytes, so no digit may be lost.
  EXPECT_EQ(poi->fRealLong, 8.123456789012345);
  EXPECT_EQ(poi->fRealLati, -47.0000001);
  EXPECT_EQ(poi->fAltitude, 4807.25);
  EXPECT_EQ(poi->fUserFlag, 0) << "the POI's header flag is memory only";
  EXPECT_EQ(poi->fTypeID, 1);
  EXPECT_EQ(poi->fMapID, 1);
  EXPECT_NE(poi->fName, nullptr);

  auto* link = static_cast<qzvTag_C*>(store.FindObject(kqzvFTag, 1));
  // A link stores the type and id of each end, so the kinds of the two records passed in must come
  // back.
  EXPECT_EQ(link->fStartType, kqzvPOI);
  EXPECT_EQ(link->fEndType, kqzvFileD);
  auto* val = static_cast<qzvVal_C*>(store.FindObject(kqzvVal, 1));
  EXPECT_EQ(val->fValue, store.Intern(kSurrogates));
  EXPECT_EQ(val->fEndType, kqzvValD);

  auto* cp = static_cast<qzvCP_C*>(store.FindObject(kqzvCP, 1));
  EXPECT_EQ(cp->fPosX, INT_MAX);
  EXPECT_EQ(cp->fPosY, INT_MIN);
  EXPECT_EQ(cp->fLongitude, 179.999999);
  EXPECT_EQ(cp->fLatitude, -89.5);

  auto* log = static_cast<qzvGPSLog_C*>(store.FindObject(kqzvGPSLog, 1));
  EXPECT_EQ(log->fGPSTime1, INT_MIN);
  EXPECT_EQ(log->fGPSTime2, INT_MAX);
  EXPECT_EQ(log->fGPSSpeed, 0.1);
  EXPECT_EQ(log->fGSensorZ, 1e-300);

  auto* line = static_cast<qzvLine_C*>(store.FindObject(kqzvLine, 1));
  EXPECT_EQ(Narrow(line->fName), "Track 'A'");
  EXPECT_EQ(line->fIsGroup, 1);
  EXPECT_EQ(line->fMapID, 1);

  auto* wp = static_cast<qzvWayPoint_C*>(store.FindObject(kqzvWP, 1));
  EXPECT_EQ(wp->fParentID, 1);
  EXPECT_EQ(wp->fGPSLogID, 1);
  EXPECT_EQ(wp->fOrder, INT_MAX);
  EXPECT_EQ(wp->fPosX, 10);
  EXPECT_EQ(wp->fAltitude, -12.5);
  EXPECT_EQ(wp->fTemperature, -40.5);
  EXPECT_EQ(wp->fMBar, 1013.25);
  EXPECT_EQ(wp->fBPM, 180);
  EXPECT_EQ(wp->fRPM, 95);
  EXPECT_EQ(wp->fMBarAlti, 512.5);
  EXPECT_EQ(wp->fRPMSpeed, 33.3);

  auto* map = static_cast<qzvMap_C*>(store.FindObject(kqzvMap, 1));
  EXPECT_EQ(map->fMapGlobal, 1);
  EXPECT_EQ(map->fMapGSize, 65535);
  EXPECT_EQ(map->fMapLevel, 255);
  EXPECT_EQ(map->fMapRBLati, -0.1);
  EXPECT_EQ(map->fMapLULong, 1e300);
  EXPECT_EQ(map->fFile, nullptr);

  auto* vp = static_cast<qzvVP_C*>(store.FindObject(kqzvVP, 1));
  EXPECT_EQ(vp->fPOIID, 1);
  // A null way point is stored as id 0, which is free for this use because ids start at 1.
  EXPECT_EQ(vp->fWPID, 0);
  EXPECT_EQ(vp->fOrder, -1);

  auto* propInt = static_cast<qzvPropInt_C*>(store.FindObject(kqzvPropInt, 1));
  EXPECT_EQ(propInt->fValue, INT_MIN);
  EXPECT_EQ(propInt->fUserFlag, INT_MAX);
  EXPECT_EQ(propInt->fObjType, kqzvPOI);
  auto* propDouble = static_cast<qzvPropDouble_C*>(store.FindObject(kqzvPropDouble, 1));
  // This is the double just above 0.3; a detour through text with 15 digits would return 0.3 and
  // fail.
  EXPECT_EQ(propDouble->fValue, 0.30000000000000004);
  auto* propText = static_cast<qzvPropText_C*>(store.FindObject(kqzvPropText, 1));
  EXPECT_EQ(propText->fValue, nullptr);
  EXPECT_EQ(propText->fUserFlag, -1);
  EXPECT_EQ(propText->fObjType, kqzvMap);

  auto* style = static_cast<qzvVStyle_C*>(store.FindObject(kqzvVStyle, 1));
  EXPECT_EQ(style->fVSDefineType, 11);
  EXPECT_EQ(style->fVSStyleType, 65535);
  EXPECT_EQ(style->fVSPattern, -7);
  // The colour is stored as a negative integer and must come back as the same unsigned bits.
  EXPECT_EQ(style->fVSFColor, 0xFFFF55AAu);
  EXPECT_EQ(style->fVSBColor, 0x80000000u);
  EXPECT_EQ(style->fVSOColor, 0x7FFFFFFFu);
  EXPECT_EQ(Narrow(style->fVSFontName), "Sans");
  EXPECT_EQ(style->fVSPatternName, nullptr);
  EXPECT_NE(style->fVSIconName, nullptr);
}

// Reading back through the store would not notice two columns swapped in both writing and reading;
// raw rows do.
TEST(StoreFile, RawRowsFollowTheTableColumns) {
  auto path = vztest::NewDbPath();
  {
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
    CreateEdgeRecords(store);
    ASSERT_TRUE(store.Save());
  }
  RawDb db(path);
  // Kinds whose columns differ from the record's field order, a colour as its bit pattern, a POI's
  // integer position as doubles, NULL apart from "".
  EXPECT_EQ(db.One("SELECT * FROM TypeD"), "1|0|Gipfel \xF0\x9F\x8F\x94 'Nord'|NULL|0|1|-2147483648|137|2147483647");
  // The empty description shows as nothing between two bars, while the null text shows as NULL.
  EXPECT_EQ(db.One("SELECT * FROM FileD"), "1|0|a'b.jpg|5||NULL");
  // Parent 1 and object type 200 come first, then the next and previous ids, both 0 for a lone
  // definition, and last the flag 0x80 as 128.
  EXPECT_EQ(db.One("SELECT * FROM ValD"), "1|0|hidden|1|200|0|0|128");
  // Reads as POI (type 9) id 1 linked to FileD (type 3) id 1.
  EXPECT_EQ(db.One("SELECT * FROM FTag"), "1|0|9|1|3|1");
  // The integers -3 and 7 must arrive as reals, as the columns are declared DOUBLE.
  EXPECT_EQ(db.One("SELECT typeof(fLongitude), fLongitude, fLatitude FROM POI"), "real|-3.0|7.0");
  // As a signed 32-bit number 0xFFFF55AA is -43606, because 0x100000000 minus it is 0xAA56, or
  // 43606. The 1 marks the null pattern name, and the empty end of the row is the empty icon name.
  EXPECT_EQ(db.One("SELECT fVSFColor, fVSBColor, fVSOColor, fVSPatternName IS NULL, fVSIconName FROM VStyle"),
            "-43606|-2147483648|2147483647|1|");
  // The name is the last column here, although it is an early argument of the creating call.
  EXPECT_EQ(db.One("SELECT * FROM CP"), "1|0|1|2147483647|-2147483648|179.999999|-89.5|cp");
  // The last 1 is the map. The zeros before it show that creating a way point and a VP under the
  // line does not fill in the line's own fVPID, f1stWPID or fLstWPID.
  EXPECT_EQ(db.One("SELECT * FROM Line"), "1|0|Track 'A'|1|1|0|0|0|0|0|0|1");
  EXPECT_EQ(db.One("SELECT fName, fFile, fParentID, fBeCal, fOrder, fMapLevel, fMapGSize, fMapGlobal FROM Map"),
            "GLOBAL|NULL|0|0|0|255|65535|1");
  // The owner is type 9, id 1; then the flag comes before the value.
  EXPECT_EQ(db.One("SELECT * FROM PropInt"), "1|0|count|9|1|2147483647|-2147483648");
  EXPECT_EQ(db.One("SELECT fObjNo, fObjFreeNo FROM QzvBaseLib WHERE fUserType=9"), "1|0");
}

// The columns are doubles but the fields are integers, and in C++ converting a double outside the
// range of int is undefined, so the reading must limit the value first.
TEST(StoreFile, PoiPositionReadsTruncatedAndSaturated) {
  auto path = vztest::NewDbPath();
  {
    qzvProjStore_C store;
    ASSERT_TRUE(vztest::OpenStore(store, path));
    // Six POIs at 0, 0 get ids 1 to 6; five are then changed behind the store's back and the sixth
    // stays as a control.
    for (int i = 0; i < 6; ++i)
      ASSERT_NE(store.CreatePOI(kqzvPOI, u"p", utPoint_S(0, 0), utGeoPoint_S(1, 1, 1), nullptr, nullptr, 0), nullptr);
    ASSERT_TRUE(store.Save());
  }
  {
    RawDb db(path);
    db.Exec(
        "UPDATE POI SET fLongitude=2.9, fLatitude=-2.9 WHERE fID=1;"
        "UPDATE POI SET fLongitude=1e300, fLatitude=-1e300 WHERE fID=2;"
        "UPDATE POI SET fLongitude=2147483647.5, fLatitude=-2147483648.9 WHERE fID=3;"
        "UPDATE POI SET fLongitude=NULL, fLatitude='abc' WHERE fID=4;");
    // Both values lie within one of zero and must become 0, not -1 or 1, which rules out rounding
    // and rounding down.
    db.Exec("UPDATE POI SET fLongitude=-0.99, fLatitude=0.99 WHERE fID=5;");
  }
  qzvProjStore_C store;
  ASSERT_TRUE(vztest::OpenStore(store, path));
  // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Values beyond the range stop
  // at the limits: 1e300 gives INT_MAX and -2147483648.9 gives INT_MIN. NULL and the text 'abc'
  // have no numeric value and read as 0.
  struct Case {
    int id;
    int x;
    int y;
  } cases[] = {{1, 2, -2}, {2, INT_MAX, INT_MIN}, {3, INT_MAX, INT_MIN}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}};
  for (const Case& c : cases) {
    auto* poi = static_cast<qzvPOI_C*>(store.FindObject(kqzvPOI, c.id));
    ASSERT_NE(poi, nullptr);
    EXPECT_EQ(poi->fLongitude, c.x) << c.id;
    EXPECT_EQ(poi->fLatitude, c.y) << c.id;
  }
  // SQLite keeps no NaN (it stores NULL), so the conversion meets one only from memory.
  EXPECT_EQ(qzvSaturateToInt(std::nan("")), 0);
}
