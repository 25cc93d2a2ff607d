// The project document: the global map, bounds, typed queries, time comparators, damaged files and
// the project paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/project/qzvVStyleOps.h"
#include "base/utTime.h"
#include "tests/base/project/doc_fixture.h"

namespace {

// Null reads as an empty text, so a missing name or path can be compared like any other.
std::u16string Text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

TEST_F(DocTest, OneGlobalMapAcrossReopens) {
  ASSERT_NE(fDoc->GetGlobalMap(), nullptr);
  EXPECT_EQ(Text(fDoc->GetGlobalMap()->fName), u"GLOBAL");
  EXPECT_EQ(fDoc->GetGlobalMap()->fMapGlobal, 1);
  Reopen();
  utList_C<qzvObj_C*> maps;
  // Opening a new file creates the global map. The second opening must find that record and not
  // add another, so the store still holds one map.
  EXPECT_EQ(Store()->ListByType(12, maps), 1);
  EXPECT_EQ(fDoc->ListMaps(maps, nullptr, false, true), 1);

  // A document whose Open failed must still answer calls: lookups give null and Save reports
  // failure.
  qzvProjDoc_C closed(nullptr);
  EXPECT_FALSE(closed.Open(nullptr));
  EXPECT_EQ(closed.FindObject(12, 1), nullptr);
  EXPECT_FALSE(closed.Save());
}

TEST_F(DocTest, BoundsCoverLinesAndPlacedPOIs) {
  utGeoBox_S box;
  // With nothing placed there is no box to report, so the call fails.
  EXPECT_FALSE(fDoc->GetBounds(box));
  // A POI on the zero meridian or the equator does not count.
  ASSERT_NE(qzvCreatePOI(fDoc.get(), u"Z", LineType(), utPoint_S(1, 1), utGeoPoint_S(0.0, 40.0, 0), nullptr, false),
            nullptr);
  EXPECT_FALSE(fDoc->GetBounds(box));
  qzvCreatePOI(fDoc.get(), u"P", LineType(), utPoint_S(1, 1), utGeoPoint_S(9.0, 45.0, 0), nullptr, true);
  qzvLine_C* line = NewLine();
  Append(line, 10.0, 46.0);
  Append(line, 10.5, 46.5);
  ASSERT_TRUE(fDoc->GetBounds(box));
  // The POI gives the lower left corner, 9 and 45, and the end of the line gives the upper right
  // one, 10.5 and 46.5. The box therefore merges both kinds of object.
  EXPECT_EQ(box.min.longitude, 9.0);
  EXPECT_EQ(box.max.latitude, 46.5);
  // The same box must come out of the stored records, not just out of what was kept while the
  // objects were created.
  Reopen();
  ASSERT_TRUE(fDoc->GetBounds(box));
  EXPECT_EQ(box.min.latitude, 45.0);
  EXPECT_EQ(box.max.longitude, 10.5);
  utList_C<qzvObj_C*> marked;
  EXPECT_EQ(fDoc->ListMarkedPOIs(marked), 0);  // the mark is kept in memory only
}

TEST_F(DocTest, QueryObjectsFiltersWaypointsByLevel) {
  qzvLine_C* line = NewLine();
  // A kept point of level 4, a dropped one and the two ends.
  Append(line, 10, 10);
  // This point stands off the line between the ends and is kept. The next one, (11.5, 10.25), lies
  // exactly between it and the end (12, 10), adds no shape and is dropped.
  Append(line, 11, 10.5);
  Append(line, 11.5, 10.25);
  Append(line, 12, 10);
  // The levels have to be built before the query, which filters by them.
  line->BuildZoomLevels(0);
  qzvTypeMask_S mask{};
  mask.Add(10);
  // -1 switches the filter off. The two ends show from level 0, the kept point joins at 4 and the
  // dropped one at 18, so level 17 still finds three points.
  struct Case {
    int maxLevel;
    int count;
  } cases[] = {{-1, 4}, {0, 2}, {3, 2}, {4, 3}, {17, 3}, {18, 4}, {40, 4}};
  for (const Case& c : cases) {
    utList_C<qzvObj_C*> found;
    EXPECT_EQ(fDoc->QueryObjects(found, nullptr, utGeoBox_S(), mask, nullptr, c.maxLevel), c.count) << c.maxLevel;
    EXPECT_EQ(found.GetCount(), c.count);
  }
  mask.SetAll(0);
  mask.Add(11);
  utList_C<qzvObj_C*> lines;
  // The corners are given as longitude and latitude pairs, starting at the lower left. The box
  // ends at 10.5 while the line runs from 10 to 12, so a partial overlap is enough.
  EXPECT_EQ(fDoc->QueryObjects(lines, nullptr, utGeoBox_S(9, 9, 9, 11, 10.5, 11, 10.5, 9), mask, nullptr, -1), 1);
  // The list still comes from the query before, yet the result must be 0, because the return value
  // counts what this call found.
  EXPECT_EQ(fDoc->QueryObjects(lines, nullptr, utGeoBox_S(0, 0, 0, 1, 1, 1, 1, 0), mask, nullptr, -1), 0);
}

TEST_F(DocTest, ListLinesOfGroupsOnly) {
  qzvLine_C* group = qzvCreateGroupLine(fDoc.get(), u"Group", LineType(), nullptr);
  qzvLine_C* child = qzvCreateLine(fDoc.get(), u"Child", LineType(), nullptr, group);
  ASSERT_NE(child, nullptr);
  // A group line has no segments of its own, so callers must be ready for a null list here.
  EXPECT_EQ(group->GetSegList(), nullptr);
  utList_C<qzvObj_C*> lines;
  // With false the child is left out and its group stands for it; with true both are listed.
  EXPECT_EQ(fDoc->ListLines(lines, nullptr, false), 1);
  EXPECT_EQ(lines.GetHead(), group);
  utList_C<qzvObj_C*> all;
  EXPECT_EQ(fDoc->ListLines(all, nullptr, true), 2);
  utList_C<qzvObj_C*> children;
  EXPECT_EQ(group->ListChildLines(children), 1);
}

TEST_F(DocTest, TimeComparatorsPutUntimedLastAndCompareWordsUnsigned) {
  // Low words on both sides of 0x80000000 must compare as unsigned numbers.
  struct Case {
    const char16_t* name;
    bool timed;
    std::uint32_t high, low;
  } cases[] = {{u"late-low", true, 7, 0x90000000u},
               {u"untimed", false, 0, 0},
               {u"early", true, 7, 0x10000000u},
               {u"later-high", true, 8, 0},
               {u"mid", true, 7, 0x7FFFFFFFu}};
  std::vector<qzvObj_C*> items;
  for (const Case& c : cases) {
    qzvLine_C* line = NewLine(c.name);
    if (c.timed) line->SetTimeRange(c.high, c.low);
    items.push_back(line);
  }
  // The comparator takes pointers to the elements, as qsort does, and returns a signed number,
  // which the lambda turns into the ordering std::sort needs.
  std::sort(items.begin(), items.end(), [](qzvObj_C* a, qzvObj_C* b) { return CompareLinesByTime(&a, &b) < 0; });
  std::vector<std::u16string> names;
  for (qzvObj_C* r : items) names.push_back(Text(static_cast<qzvLine_C*>(r)->fName));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"early", u"mid", u"late-low", u"later-high", u"untimed"}));

  utList_C<qzvObj_C*> list;
  // The list is filled backwards, with the untimed line at its head, so the sort has real work to
  // do.
  for (auto it = items.rbegin(); it != items.rend(); ++it) list.AddTail(*it);
  qzvSortLinesByTime(list);
  EXPECT_EQ(Text(static_cast<qzvLine_C*>(list.GetHead())->fName), u"early");

  qzvPOI_C* zero = qzvCreatePOI(fDoc.get(), u"zero", LineType(), utPoint_S(), utGeoPoint_S(1, 1, 0), nullptr, false);
  qzvPOI_C* timed = qzvCreatePOI(fDoc.get(), u"t", LineType(), utPoint_S(), utGeoPoint_S(1, 1, 0), nullptr, false);
  // For a POI a time of zero in both words counts as no time. It therefore sorts behind the timed
  // one, although zero is the smaller number.
  zero->SetTimeRange(0, 0);
  timed->SetTimeRange(1, 2);
  qzvObj_C* pair[2] = {zero, timed};
  EXPECT_EQ(ComparePOIsByTime(&pair[0], &pair[1]), 1);
  EXPECT_EQ(ComparePOIsByTime(&pair[1], &pair[0]), -1);
}

// Files written with a broken chain or a group line that holds itself open and delete in bounded time.
TEST_F(DocTest, DamagedChainsAndGroupsOpenAndDelete) {
  // The fifth point leads back to the second, which makes a ring and cuts off the sixth. After the
  // file is opened again the chain must end at the fifth, so five points are left.
  qzvLine_C* cycle = NewLine(u"cycle");
  std::vector<qzvWayPoint_C*> c;
  for (int i = 0; i < 6; ++i) c.push_back(Append(cycle, 1 + i * 0.01, 1));
  c[4]->SetNextID(c[1]->fID, true);  // 0 1 2 3 4 -> 1 ...
  qzvLine_C* foreign = NewLine(u"foreign");
  qzvLine_C* other = NewLine(u"other");
  std::vector<qzvWayPoint_C*> f;
  for (int i = 0; i < 4; ++i) f.push_back(Append(foreign, 2 + i * 0.01, 2));
  qzvWayPoint_C* elsewhere = Append(other, 3, 3);
  // The second point now leads into another line. The chain has to stop before that foreign point,
  // which leaves two.
  f[1]->SetNextID(elsewhere->fID, true);
  qzvLine_C* dead = NewLine(u"dead");
  std::vector<qzvWayPoint_C*> d;
  for (int i = 0; i < 4; ++i) d.push_back(Append(dead, 4 + i * 0.01, 4));
  // The id is saved before the record goes and is written back into d[1] further down. The link
  // then names a missing record even if the deletion had joined the neighbours.
  const int deadNext = d[2]->fID;
  Store()->DeleteObject(d[2], false);
  qzvLine_C* headless = NewLine(u"headless");
  qzvWayPoint_C* head = Append(headless, 5, 5);
  Append(headless, 5.1, 5);
  // The line loses its first point, so its chain has no usable beginning. It must open as an empty
  // line, and a point added later must start a new chain.
  Store()->DeleteObject(head, false);
  qzvLine_C* group = qzvCreateGroupLine(fDoc.get(), u"self", LineType(), nullptr);
  // The group becomes its own parent, so a walk through children or parents that does not check
  // for this would not end.
  group->SetParentID(group->fID, true);
  const int ids[] = {cycle->fID, foreign->fID, dead->fID, group->fID, headless->fID};
  d[1]->SetNextID(deadNext, true);
  Reopen();

  // The limit of 100 lets a ring that survived show up as a wrong count and not as a test that
  // hangs.
  EXPECT_EQ(Chain(Line(ids[0]), 100).size(), 5u);
  EXPECT_EQ(Line(ids[0])->GetWayPointCount(), 5);
  EXPECT_EQ(Line(ids[1])->GetWayPointCount(), 2);
  EXPECT_EQ(Line(ids[2])->GetWayPointCount(), 2);
  EXPECT_EQ(Line(ids[4])->GetWayPointCount(), 0);
  EXPECT_EQ(Line(ids[4])->GetFirstWayPoint(), nullptr);
  ASSERT_NE(Append(Line(ids[4]), 6, 6), nullptr);
  EXPECT_EQ(Line(ids[4])->GetWayPointCount(), 1);
  utList_C<qzvObj_C*> pts;
  EXPECT_EQ(Line(ids[0])->GetWayPoints(pts, -1), 5);
  // Deletion follows the same links and must come to an end for all five damaged lines.
  for (int id : ids) EXPECT_TRUE(Line(id)->Delete(1)) << id;
  // A deleted line can still be found by its id. Its record stays and is marked through fZero.
  for (int id : ids) EXPECT_EQ(Line(id)->fZero, 1) << id;
}

TEST(ProjPath, PathsUnderTheProjectFolder) {
  // The true adds the doc folder below the project folder. The last check uses false and goes
  // without it, and there a separator at the end of the folder is not doubled.
  qzvProjPath_C path(u"/data/work", u"Trip", true);
  EXPECT_EQ(Text(path.GetDatabasePath()), u"/data/work/doc/Trip.db");
  EXPECT_EQ(Text(path.GetPicturePath(nullptr, nullptr)), u"/data/work/doc/pic/");
  const char16_t* first = path.GetPicturePath(u"2024", u"a.jpg");
  EXPECT_EQ(Text(first), u"/data/work/doc/pic/2024/a.jpg");
  const char16_t* second = path.GetPicturePath(nullptr, u"b.jpg");
  // Both calls return the same buffer, so the second overwrites the first text. A caller that
  // needs a path for longer has to copy it, and the first one is compared before the next call for
  // that reason.
  EXPECT_EQ(first, second);
  EXPECT_EQ(Text(second), u"/data/work/doc/pic/b.jpg");
  EXPECT_EQ(Text(qzvProjPath_C(u"/data/work/", u"Trip", false).GetDatabasePath()), u"/data/work/Trip.db");
}

TEST(ProjPath, NamesThatLeaveTheFolderGiveEmptyPaths) {
  // A bad project name also empties the picture path, although "x" and "y.jpg" are fine by
  // themselves.
  for (const char16_t* name : {u"..", u"../x", u"a/b", u"/etc/passwd", u"a\\b", u""}) {
    qzvProjPath_C path(u"/data/work", name, true);
    EXPECT_EQ(Text(path.GetDatabasePath()), u"") << std::string(name, name + std::char_traits<char16_t>::length(name));
    EXPECT_EQ(Text(path.GetPicturePath(u"x", u"y.jpg")), u"");
  }
  qzvProjPath_C ok(u"/data/work", u"Trip", true);
  // The project name is good here, so the empty result is due to the part alone, whether it is
  // given as the folder or as the file.
  for (const char16_t* part : {u"..", u"a/b", u"/abs"}) {
    EXPECT_EQ(Text(ok.GetPicturePath(part, nullptr)), u"");
    EXPECT_EQ(Text(ok.GetPicturePath(nullptr, part)), u"");
  }
}

TEST_F(DocTest, TypedListsSelectTheirRecords) {
  qzvType_C* top = LineType();
  // The parent makes this a sub type: it appears in the list for top and not among the top types.
  qzvType_C* sub = Store()->CreateType(1, u"Sub", nullptr, top, 9);
  Store()->CreateTagD(2, u"tag", nullptr, 0, nullptr);
  // Both are file records and differ in the kind, 5 or 2. Asking for kind 0 returns both, asking
  // for 5 just the first.
  Store()->CreateTagD(3, u"a.jpg", nullptr, 5, nullptr);
  Store()->CreateTagD(3, u"b.gpx", nullptr, 2, nullptr);
  qzvCreateObjectVStyle(fDoc.get(), nullptr);
  qzvMap_C* photo = Store()->CreateMap(12, u"Photo", u"p.png", nullptr, 0);
  photo->fBeCal = 1;
  // The corners span longitude 8 to 9 and latitude 46 to 47, and the flag above marks the map as
  // calibrated. The box and map queries below rely on both.
  photo->fMapLBLong = 8, photo->fMapLBLati = 46, photo->fMapLULong = 8, photo->fMapLULati = 47;
  photo->fMapRULong = 9, photo->fMapRULati = 47, photo->fMapRBLong = 9, photo->fMapRBLati = 46;
  photo->Save();
  // This POI passes both filters: 8.5 and 46.5 lie in the box and pixel (10, 10) in the rectangle.
  // The second one fails both, so either filter alone must give 1.
  qzvCreatePOI(fDoc.get(), u"in", top, utPoint_S(10, 10), utGeoPoint_S(8.5, 46.5, 0), nullptr, false);
  qzvCreatePOI(fDoc.get(), u"out", top, utPoint_S(500, 500), utGeoPoint_S(20, 20, 0), nullptr, false);
  const utGeoBox_S box(8, 46, 8, 47, 9, 47, 9, 46);
  qzvProjDoc_C& d = *fDoc;
  using List = utList_C<qzvObj_C*>;
  // Each query is a lambda, so one loop can check the returned count and the length of the list
  // against the same number.
  struct Case {
    const char* what;
    std::function<int(List&)> run;
    int count;
  } cases[] = {
      {"top types", [&](List& l) { return d.ListTypes(l, nullptr); }, 1},
      {"sub types", [&](List& l) { return d.ListTypes(l, top); }, 1},
      {"tags", [&](List& l) { return d.ListTagDs(l); }, 1},
      {"all files", [&](List& l) { return d.ListFileDs(l, 0); }, 2},
      {"photos", [&](List& l) { return d.ListFileDs(l, 5); }, 1},
      {"styles", [&](List& l) { return d.ListVStyles(l); }, 1},
      {"POIs in box", [&](List& l) { return d.ListPOIs(l, nullptr, box); }, 1},
      {"all POIs", [&](List& l) { return d.ListPOIs(l, nullptr, utGeoBox_S()); }, 2},
      {"POIs in rect", [&](List& l) { return d.ListPOIsInRect(l, nullptr, utRect_S(0, 0, 100, 100)); }, 1},
      {"calibrated maps", [&](List& l) { return d.ListMaps(l, nullptr, true, false); }, 1},
      {"overlapping maps",
       [&](List& l) { return d.ListOverlappingMaps(l, utGeoBox_S(8.2, 46.2, 8.2, 46.4, 8.4, 46.4, 8.4, 46.2)); }, 1},
      {"maps elsewhere", [&](List& l) { return d.ListOverlappingMaps(l, utGeoBox_S(0, 0, 0, 1, 1, 1, 1, 0)); }, 0},
  };
  for (const Case& c : cases) {
    List found;
    EXPECT_EQ(c.run(found), c.count) << c.what;
    EXPECT_EQ(found.GetCount(), c.count) << c.what;
  }
  EXPECT_EQ(sub->fParentID, top->fID);
  utGeoBox_S bounds;
  ASSERT_TRUE(fDoc->GetBounds(bounds));
  EXPECT_EQ(bounds.max.longitude, 20.0);  // the calibrated map and both POIs
  // The left edge of the map sets the minimum, as the POIs start at 8.5.
  EXPECT_EQ(bounds.min.longitude, 8.0);
}
