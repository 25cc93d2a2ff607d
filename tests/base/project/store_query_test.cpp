// The store's queries: every filter alone, edges inclusive, names with characters that SQL patterns
// treat specially, and the orders the queries promise.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/project/qzvProjDB.h"
#include "base/project/qzvProjStore.h"
#include "tests/base/project/store_fixture.h"

namespace {

// Reads the fID values in list order, so comparing the result with an expected list checks the
// promised order as well as which records were found. GetNext moves p on and returns the record it
// stood at. An empty list gives an empty vector.
std::vector<int> Ids(const utList_C<qzvObj_C*>& list) {
  std::vector<int> ids;
  for (utListNode_S* p = list.GetHeadPosition(); p;) ids.push_back(list.GetNext(p)->fID);
  return ids;
}

using Ids_t = std::vector<int>;

}  // namespace

// Each test starts with its own store on a fresh file, so ids begin at 1 for each record type and
// follow the order of creation in SetUp. The tests write these ids as plain numbers; a record
// inserted between the others shifts the later ones and breaks the expected lists.
class StoreQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp, and gtest then skips the test body, so no test runs on
    // the null pointers below.
    ASSERT_TRUE(vztest::OpenStore(s, vztest::NewDbPath()));
    type = s.CreateType(kqzvTypeD, u"Huts", nullptr, nullptr, 9);
    // The maps get ids 1 to 4. Only m1 is global; m2 and m3 lie under it and m4 under m2, which
    // makes map 4 the sole answer to the query for parent 2.
    m1 = s.CreateMap(kqzvMap, u"GLOBAL", nullptr, nullptr, 1);
    m2 = s.CreateMap(kqzvMap, u"Alps 50%", u"a.png", m1, 0);
    m3 = s.CreateMap(kqzvMap, u"Alps_1", nullptr, m1, 0);
    m4 = s.CreateMap(kqzvMap, u"Jura", nullptr, m2, 0);
    // Only m2 is calibrated. The orders differ from the ids on purpose: m3 has 1, m2 has 2 and m4
    // has 3, so a sorted query gives 1, 3, 2, 4 and one that sorts by id is caught. The true flag
    // writes the new value to the file.
    m2->SetBeCal(1, true);
    m2->SetOrder(2, true);
    m3->SetOrder(1, true);
    m4->SetOrder(3, true);
    // Uses one number for both x and y, and gives every POI the same type, so the cases vary only
    // in name, place and map.
    auto poi = [&](const char16_t* name, int xy, double lon, double lat, qzvMap_C* map) {
      return s.CreatePOI(kqzvPOI, name, utPoint_S(xy, xy), utGeoPoint_S(lon, lat, 0), type, map, 0);
    };
    // This POI sits on the lower edges of both the test rectangle (10, 10) and the test box (8.0,
    // 47.0), and its name holds a quote that would end an SQL text early if it were pasted in
    // unescaped.
    p1 = poi(u"O'Brien's Hut", 10, 8.0, 47.0, m2);
    poi(u"100% Hut", 20, 8.5, 47.5, m2);
    poi(u"Hut_A", 30, 9.0, 48.0, m3);
    // Lies one ten-millionth of a degree off the corner at 8.0, 47.0. Its latitude 46.9999999
    // keeps it out of the box starting at 47.0, while its longitude 8.0000001 is exactly the
    // western edge of the finer box.
    poi(u"HutXA", 0, 8.0000001, 46.9999999, m2);
    // The deleted POI copies the place and map of the first one and also has Hut in its name, so
    // it would turn up as id 5 in many cases if a query forgot to leave out deleted records.
    s.DeleteObject(poi(u"gone Hut", 10, 8.0, 47.0, m2), false);

    s.CreateCP(kqzvCP, u"north", m2, utPoint_S(1, 1), utGeoPoint_S(7, 46, 0));
    s.CreateCP(kqzvCP, u"south", m3, utPoint_S(5, 5), utGeoPoint_S(7.5, 46.5, 0));

    l1 = s.CreateLine(kqzvLine, u"Tour", type, nullptr, nullptr, nullptr, 0);
    l2 = s.CreateLine(kqzvLine, u"Group", nullptr, nullptr, nullptr, nullptr, 1);
    // Waypoints 1 to 4 get the orders 30, 10, 20 and 40, so sorting by order gives the ids 2, 3,
    // 1, 4.
    const int orders[] = {30, 10, 20, 40};
    for (int i = 0; i < 4; ++i) {
      // Waypoint i + 1 stands at pixel (i + 1, i + 1) and longitude 8 + 0.1 * (i + 1), that is 8.1
      // to 8.4, so a rectangle or box can pick single points by number.
      w[i] = s.CreateWayPoint(kqzvWP, l1, utPoint_S(i + 1, i + 1), utGeoPoint_S(8 + 0.1 * (i + 1), 47, 0), m2,
                              nullptr, nullptr, orders[i], 0, 0, 0, 0, 0, 0);
    }
    // Waypoint 5 belongs to the other line and map. It shares the place of waypoint 1, so the line
    // and map filters are what tells the two apart.
    s.CreateWayPoint(kqzvWP, l2, utPoint_S(1, 1), utGeoPoint_S(8.1, 47, 0), m3, nullptr, nullptr, 1, 0, 0, 0, 0,
                     0, 0);
    // View points 1 and 3 both refer to the first POI but hang on different lines. Their orders 2
    // and 1 run against their ids, so a list sorted by order gives 3 before 1.
    v1 = s.CreateVP(kqzvVP, u"at the hut", nullptr, l1, p1, nullptr, nullptr, 2);
    s.CreateVP(kqzvVP, u"start", nullptr, l1, nullptr, w[0], nullptr, 1);
    s.CreateVP(kqzvVP, u"hut again", nullptr, l2, p1, nullptr, nullptr, 1);
    s.CreateLine(kqzvLine, u"Sub", nullptr, l2, v1, m2, 0);
  }

  qzvProjStore_C s;
  qzvType_C* type = nullptr;
  qzvMap_C *m1 = nullptr, *m2 = nullptr, *m3 = nullptr, *m4 = nullptr;
  qzvPOI_C* p1 = nullptr;
  qzvLine_C *l1 = nullptr, *l2 = nullptr;
  qzvWayPoint_C* w[4] = {};
  qzvVP_C* v1 = nullptr;
};

// Runs each filter alone and then all together. A null pointer or a 0 turns a filter off, so a
// case names just the filters it is about.
TEST_F(StoreQuery, PoisAndControlPoints) {
  const utRect_S rect1020(10, 10, 20, 20);
  // Left and right are both 10, so the rectangle has no width. Such a rectangle counts as no
  // filter: the query returns all four POIs, not just the one at (10, 10).
  const utRect_S flat(10, 10, 10, 20);
  const utGeoBox_S box(utGeoPoint_S(8.0, 47.0, 0), utGeoPoint_S(8.5, 47.5, 0));
  // Six decimals would make this box start at 8.0 and take the hut at 8.0.
  const utGeoBox_S fine(utGeoPoint_S(8.0000001, 46.9, 0), utGeoPoint_S(9, 48, 0));
  // One row per query; name goes into the failure message. The percent and underscore rows expect
  // a single id, because as SQL wildcards these characters would match every name.
  struct Case {
    const char* name;
    const utRect_S* rect;
    const utGeoBox_S* box;
    int map;
    const char16_t* namePart;
    Ids_t expected;
  } cases[] = {
      {"no filter", nullptr, nullptr, 0, nullptr, {1, 2, 3, 4}},
      {"map", nullptr, nullptr, 2, nullptr, {1, 2, 4}},
      {"apostrophe", nullptr, nullptr, 0, u"'", {1}},
      {"percent", nullptr, nullptr, 0, u"%", {2}},
      {"underscore", nullptr, nullptr, 0, u"_", {3}},
      {"ASCII case", nullptr, nullptr, 0, u"hUT", {1, 2, 3, 4}},
      {"empty name part", nullptr, nullptr, 0, u"", {1, 2, 3, 4}},
      {"rectangle edges", &rect1020, nullptr, 0, nullptr, {1, 2}},
      {"rectangle without area", &flat, nullptr, 0, nullptr, {1, 2, 3, 4}},
      {"box edges", nullptr, &box, 0, nullptr, {1, 2}},
      {"box below a micro degree", nullptr, &fine, 0, nullptr, {2, 3, 4}},
      {"all at once", &rect1020, &box, 2, u"Hut", {1, 2}},
  };
  for (const Case& c : cases) {
    utList_C<qzvObj_C*> list;
    // The returned count has to agree with the length of the list, so both are checked against the
    // same expected ids.
    int n = s.QueryPOIs(list, kqzvPOI, c.rect, c.box, c.map, c.namePart);
    EXPECT_EQ(Ids(list), c.expected) << c.name;
    EXPECT_EQ(n, static_cast<int>(c.expected.size())) << c.name;
  }

  const utRect_S rect02(0, 0, 2, 2);
  const utGeoBox_S south(utGeoPoint_S(7.4, 46.4, 0), utGeoPoint_S(8, 47, 0));
  utList_C<qzvObj_C*> a, b, c, d, wrongKind;
  s.QueryCPs(a, kqzvCP, nullptr, nullptr, 2, nullptr);
  s.QueryCPs(b, kqzvCP, &rect02, nullptr, 0, nullptr);
  s.QueryCPs(c, kqzvCP, nullptr, &south, 0, nullptr);
  // SOU finds south, so control point names are matched without regard to ASCII case, as POI names
  // are.
  s.QueryCPs(d, kqzvCP, nullptr, nullptr, 0, u"SOU");
  EXPECT_EQ(Ids(a), Ids_t{1});
  EXPECT_EQ(Ids(b), Ids_t{1});
  EXPECT_EQ(Ids(c), Ids_t{2});
  EXPECT_EQ(Ids(d), Ids_t{2});
  // A record type that is not a control point gives 0, although the store does hold POIs.
  EXPECT_EQ(s.QueryCPs(wrongKind, kqzvPOI, nullptr, nullptr, 0, nullptr), 0);
}

TEST_F(StoreQuery, WayPointsLinesViewPointsAndMaps) {
  const utRect_S rect(2, 2, 3, 3);
  // Only waypoint 3, at longitude 8.3, lies between 8.25 and 8.35; its neighbours stand at 8.2 and
  // 8.4.
  const utGeoBox_S box(utGeoPoint_S(8.25, 46, 0), utGeoPoint_S(8.35, 48, 0));
  // The order range applies only when both ends are above 0, and then includes both: 10 to 20
  // finds waypoints 2 and 3. With 0 to 20 or 10 to -1 it is off, and the orders 30 and 40 come
  // back too.
  struct WpCase {
    const char* name;
    int line, map;
    const utRect_S* rect;
    const utGeoBox_S* box;
    int from, to;
    Ids_t expected;
  } wpCases[] = {
      {"line, by order", 1, 0, nullptr, nullptr, 0, 0, {2, 3, 1, 4}},
      {"map", 0, 3, nullptr, nullptr, 0, 0, {5}},
      {"order range inclusive", 1, 0, nullptr, nullptr, 10, 20, {2, 3}},
      {"range from 0 is off", 1, 0, nullptr, nullptr, 0, 20, {2, 3, 1, 4}},
      {"negative end is off", 1, 0, nullptr, nullptr, 10, -1, {2, 3, 1, 4}},
      {"rectangle", 0, 0, &rect, nullptr, 0, 0, {2, 3}},
      {"box", 0, 0, nullptr, &box, 0, 0, {3}},
  };
  for (const WpCase& c : wpCases) {
    utList_C<qzvObj_C*> list;
    s.QueryWayPoints(list, kqzvWP, c.line, c.map, c.rect, c.box, c.from, c.to);
    EXPECT_EQ(Ids(list), c.expected) << c.name;
  }

  struct LineCase {
    const char* name;
    int parent, vp;
    bool groups;
    int map;
    const char16_t* namePart;
    Ids_t expected;
  } lineCases[] = {
      {"all", 0, 0, false, 0, nullptr, {1, 2, 3}},
      {"groups", 0, 0, true, 0, nullptr, {2}},
      {"parent", 2, 0, false, 0, nullptr, {3}},
      {"view point", 0, 1, false, 0, nullptr, {3}},
      {"map", 0, 0, false, 2, nullptr, {3}},
      {"name", 0, 0, false, 0, u"ou", {1, 2}},
  };
  for (const LineCase& c : lineCases) {
    utList_C<qzvObj_C*> list;
    s.QueryLines(list, kqzvLine, c.parent, c.vp, c.groups, c.map, c.namePart);
    EXPECT_EQ(Ids(list), c.expected) << c.name;
  }

  struct VpCase {
    const char* name;
    int line, poi, wp;
    const char16_t* namePart;
    Ids_t expected;
  } vpCases[] = {
      {"line, by order", 1, 0, 0, nullptr, {2, 1}},
      {"POI, by order", 0, 1, 0, nullptr, {3, 1}},
      {"waypoint", 0, 0, 1, nullptr, {2}},
      {"name", 0, 0, 0, u"hut", {3, 1}},
  };
  for (const VpCase& c : vpCases) {
    utList_C<qzvObj_C*> list;
    s.QueryVPs(list, kqzvVP, c.line, c.poi, c.wp, c.namePart);
    EXPECT_EQ(Ids(list), c.expected) << c.name;
  }

  // global and calibration take three values: 0 is no filter, 1 keeps the maps without the
  // property and 2 those with it. For global, 1 gives the maps 3, 2, 4 and 2 gives map 1.
  struct MapCase {
    const char* name;
    int global, calibration;
    const char16_t* namePart;
    int parent;
    Ids_t expected;
  } mapCases[] = {
      {"all, by order", 0, 0, nullptr, 0, {1, 3, 2, 4}},
      {"global only", 2, 0, nullptr, 0, {1}},
      {"not global", 1, 0, nullptr, 0, {3, 2, 4}},
      {"calibrated", 0, 2, nullptr, 0, {2}},
      {"not calibrated", 0, 1, nullptr, 0, {1, 3, 4}},
      {"parent", 0, 0, nullptr, 2, {4}},
      {"percent", 0, 0, u"50%", 0, {2}},
      {"underscore", 0, 0, u"_", 0, {3}},
  };
  for (const MapCase& c : mapCases) {
    utList_C<qzvObj_C*> list;
    s.QueryMaps(list, kqzvMap, c.global, c.calibration, c.namePart, c.parent);
    EXPECT_EQ(Ids(list), c.expected) << c.name;
  }
}

TEST_F(StoreQuery, RelatedRecordsAndLinks) {
  utList_C<qzvObj_C*> onMap, typed, both, vps, none;
  s.ListByRelated(onMap, kqzvPOI, kqzvMap, 2);
  s.ListByRelated(typed, kqzvLine, kqzvTypeD, 1);
  s.ListByRelated(both, kqzvPOI, kqzvTypeD, 1, kqzvMap, 3);
  // This listing comes in id order, 1 then 2, whereas QueryVPs for the same line sorts by order
  // and gives 2 then 1.
  s.ListByRelated(vps, kqzvVP, kqzvLine, 1);
  EXPECT_EQ(Ids(onMap), (Ids_t{1, 2, 4}));
  EXPECT_EQ(Ids(typed), Ids_t{1});
  EXPECT_EQ(Ids(both), Ids_t{3});
  EXPECT_EQ(Ids(vps), (Ids_t{1, 2}));
  EXPECT_EQ(s.ListByRelated(none, kqzvPOI, kqzvLine, 1), 0) << "no column links a POI to a line";

  auto* file = static_cast<qzvFileD_C*>(s.CreateTagD(kqzvFileD, u"photo.jpg", nullptr, 5, nullptr));
  qzvObj_C* p2 = s.FindObject(kqzvPOI, 2);
  s.CreateLink(kqzvFTag, p1, file);
  s.CreateLink(kqzvFTag, p2, file);
  // Creates a third link and deletes it at once, so its id 3 must be absent from all the lists
  // below, those read from the database and the one from memory.
  s.DeleteObject(s.CreateLink(kqzvFTag, p1, file), false);
  utList_C<qzvObj_C*> byStart, byEnd, byBoth, inMemory, neither;
  // A type and id of 0 leave that end of the link open. The calls below fix the start alone, the
  // end alone and then both.
  s.GetDatabase()->QueryLinks(byStart, kqzvFTag, kqzvPOI, p1->fID, 0, 0);
  s.GetDatabase()->QueryLinks(byEnd, kqzvFTag, 0, 0, kqzvFileD, file->fID);
  s.GetDatabase()->QueryLinks(byBoth, kqzvFTag, kqzvPOI, 2, kqzvFileD, file->fID);
  s.ListLinks(inMemory, kqzvFTag, kqzvPOI, p1->fID, 0, 0);
  EXPECT_EQ(Ids(byStart), Ids_t{1});
  EXPECT_EQ(Ids(byEnd), (Ids_t{1, 2}));
  EXPECT_EQ(Ids(byBoth), Ids_t{2});
  EXPECT_EQ(Ids(inMemory), Ids_t{1});
  // A start type whose id is 0, with no end given, selects nothing; it does not mean every link
  // that starts at a POI.
  EXPECT_EQ(s.GetDatabase()->QueryLinks(neither, kqzvFTag, kqzvPOI, 0, 0, 0), 0);

  // Type 2 with order -1 has to come before type 1, whose order is left as created, so ListByType
  // sorts by order.
  s.CreateType(kqzvTypeD, u"B", nullptr, nullptr, 9)->SetOrder(-1, true);
  utList_C<qzvObj_C*> types;
  s.ListByType(kqzvTypeD, types);
  EXPECT_EQ(Ids(types), (Ids_t{2, 1}));
}

// The links of a start as the file holds them, whatever was created, moved, deleted or reused after the
// first lookup; in id order, and none from a start type that is no byte.
TEST_F(StoreQuery, LinksFollowEveryChangeAfterTheFirstLookup) {
  auto* file = static_cast<qzvFileD_C*>(s.CreateTagD(kqzvFileD, u"photo.jpg", nullptr, 5, nullptr));
  auto* other = static_cast<qzvFileD_C*>(s.CreateTagD(kqzvFileD, u"track.gpx", nullptr, 5, nullptr));
  qzvObj_C* p2 = s.FindObject(kqzvPOI, 2);
  std::vector<qzvTag_C*> links;
  // Links 1 and 3 start at p1 and links 2 and 4 at p2. Link 3 alone ends at the other file; the
  // rest end at the first.
  for (int i = 0; i < 4; ++i) links.push_back(s.CreateLink(kqzvFTag, i % 2 ? p2 : p1, i == 2 ? other : file));
  // Compares the lists from memory with the database's answer for both starts, once with any end
  // and once with the end fixed. Only the database's ids are sorted, so ListLinks itself has to
  // deliver ascending ids.
  auto check = [&](const char* step) {
    // The cast gives both elements the same type, which the braced list needs.
    for (const qzvObj_C* start : {static_cast<qzvObj_C*>(p1), p2}) {
      utList_C<qzvObj_C*> inMemory, inFile, toFile, toFileInFile;
      s.ListLinks(inMemory, kqzvFTag, start->fType, start->fID, 0, 0);
      s.GetDatabase()->QueryLinks(inFile, kqzvFTag, start->fType, start->fID, 0, 0);
      Ids_t expected = Ids(inFile);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Ids(inMemory), expected) << step << " start " << start->fID;
      s.ListLinks(toFile, kqzvFTag, start->fType, start->fID, kqzvFileD, file->fID);
      s.GetDatabase()->QueryLinks(toFileInFile, kqzvFTag, start->fType, start->fID, kqzvFileD, file->fID);
      expected = Ids(toFileInFile);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Ids(toFile), expected) << step << " start " << start->fID << " to the file";
    }
  };
  // This first lookup comes before any change, so whatever the store keeps from it must be brought
  // up to date by the steps that follow.
  check("created");
  s.DeleteObject(links[0], false);
  check("first deleted");
  qzvTag_C* reused = s.CreateLink(kqzvFTag, p1, other);  // takes the freed id 1, below the others
  EXPECT_EQ(reused->fID, 1);
  check("freed id reused");
  // Link 2 leaves p2 and joins p1, where it belongs between the ids 1 and 3 and not at the end of
  // the list.
  links[1]->SetStart(p1);
  check("moved to another start");
  links[2]->SetEnd(file);
  check("moved to another end");
  s.CreateLink(kqzvFTag, p2, file);
  check("created after the lookup");
  utList_C<qzvObj_C*> none;
  // kqzvPOI + 256 has the same low byte as kqzvPOI, so a type cut down to one byte would wrongly
  // find the links of p1.
  EXPECT_EQ(s.ListLinks(none, kqzvFTag, kqzvPOI + 256, p1->fID, 0, 0), 0);
}
