// Waypoint chains, order codes, split, merge and the deletes of lines and POIs, checked on the rows
// after the project is opened again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/project/qzvVStyleOps.h"
#include "base/utTime.h"
#include "tests/base/project/doc_fixture.h"

namespace {

// A null name becomes an empty string, because a std::u16string must not be built from a null
// pointer.
std::u16string TextOrEmpty(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

utTime_S At(int hour, int minute) {
  utTime_S t{};
  t.SetFromUnixTime(1700000000LL + hour * 3600 + minute * 60, 0);
  return t;
}

}  // namespace

class ObjectOpsTest : public DocTest {
 protected:
  // A line of n timed points along a parallel, one minute apart from the given hour.
  qzvLine_C* TimedLine(const char16_t* name, int n, int hour, double lat) {
    qzvLine_C* line = NewLine(name);
    for (int i = 0; i < n; ++i) {
      utTime_S t = At(hour, i);
      AppendTimed(line, 7.0 + i * 0.01, lat, t.high, t.low);
    }
    // The start time is set apart from the points' own times, to match the first point; a line
    // without points gets none.
    if (n > 0) {
      utTime_S t = At(hour, 0);
      line->SetTimeRange(t.high, t.low);
    }
    return line;
  }

  // Ids are compared instead of pointers because they stay meaningful after Reopen.
  std::vector<int> Ids(qzvLine_C* line) {
    std::vector<int> out;
    for (qzvWayPoint_C* wp : Chain(line)) out.push_back(wp->fID);
    return out;
  }

  // Counts the records that GetFirst and GetNext still reach. A deleted line is not among them,
  // although Line(id) still finds it with fZero set to 1.
  int Live(int type) {
    int n = 0;
    for (qzvObj_C* r = Store()->GetFirst(type); r; r = Store()->GetNext(r)) ++n;
    return n;
  }
};

TEST_F(ObjectOpsTest, InsertAndPrependKeepTheEndsAndOrderCodes) {
  qzvLine_C* line = NewLine();
  // The 5 and the 1 pack into 1 * 65536 + 5 = 65541. A prepend in front of existing points stores
  // the negative of that, as c shows.
  qzvWayPoint_C* a = qzvPrependWayPoint(fDoc.get(), line, utPoint_S(), utGeoPoint_S(1, 1, 0), nullptr, 0, 0, 0, 0,
                                        5, 1, 0, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->fOrder, 65541);  // an empty line takes the insert's code
  EXPECT_EQ(line->f1stWPID, a->fID);
  EXPECT_EQ(line->fLstWPID, a->fID);
  qzvWayPoint_C* b = qzvInsertWayPoint(fDoc.get(), line, utPoint_S(), utGeoPoint_S(2, 2, 0), nullptr, nullptr, 0, 0,
                                       0, 0, -3, 0, 0, 0);
  EXPECT_EQ(line->fLstWPID, b->fID);
  EXPECT_EQ(b->fOrder, -3);
  qzvWayPoint_C* c = qzvPrependWayPoint(fDoc.get(), line, utPoint_S(), utGeoPoint_S(0.5, 0.5, 0), nullptr, 0, 0, 0,
                                        0, 5, 1, 0, 0);
  EXPECT_EQ(c->fOrder, -65541);
  // The negative codes decode: -3 gives index 3 without the flag, and -65541 gives 5 with it. The
  // point a, made with the positive 65541, is expected to read as 0 without the flag.
  struct Case {
    qzvWayPoint_C* wp;
    int index;
    bool flag;
  } cases[] = {{a, 0, false}, {b, 3, false}, {c, 5, true}};
  for (const Case& k : cases) {
    EXPECT_EQ(k.wp->GetOrderIndex(), k.index) << k.wp->fOrder;
    EXPECT_EQ(k.wp->HasOrderFlag(), k.flag) << k.wp->fOrder;
  }
  // Longitude 181 is out of range and refused when no map is passed. The same point is accepted
  // with the global map, which is why the line ends up with four points.
  EXPECT_EQ(qzvInsertWayPoint(fDoc.get(), line, utPoint_S(), utGeoPoint_S(181, 0, 0), nullptr, nullptr, 0, 0, 0, 0, 0,
                              0, 0, 0),
            nullptr);
  EXPECT_NE(qzvInsertWayPoint(fDoc.get(), line, utPoint_S(), utGeoPoint_S(181, 0, 0), fDoc->GetGlobalMap(), nullptr,
                              0, 0, 0, 0, 0, 0, 0, 0),
            nullptr);
  const int id = line->fID;
  const std::vector<int> ids = Ids(line);
  Reopen();
  EXPECT_EQ(Ids(Line(id)), ids);
  EXPECT_EQ(Line(id)->GetWayPointCount(), 4);
}

TEST_F(ObjectOpsTest, LevelWalksDistancesAndMoves) {
  qzvLine_C* line = NewLine();
  std::vector<qzvWayPoint_C*> w;
  for (int i = 0; i < 5; ++i) w.push_back(Append(line, 1 + i * 0.1, 1));
  // A walk at level 3 passes over the -1 and the 5, so it goes from w[0] straight to w[3]. At
  // level 2 the 3 is too deep as well, while -1 as the argument takes the direct neighbour
  // whatever its level.
  w[1]->SetZoomLevel(-1);
  w[2]->SetZoomLevel(5);
  w[3]->SetZoomLevel(3);
  EXPECT_EQ(w[0]->GetNext(3), w[3]);
  EXPECT_EQ(w[0]->GetNext(-1), w[1]);
  EXPECT_EQ(w[4]->GetPrev(3), w[3]);
  EXPECT_EQ(w[3]->GetPrev(2), w[0]);
  EXPECT_EQ(w[0]->GetPrev(3), nullptr);
  utList_C<qzvObj_C*> shown;
  EXPECT_EQ(line->GetWayPoints(shown, 3), 3);

  EXPECT_EQ(line->GetDistanceTo(w[0]), 0.0);
  EXPECT_DOUBLE_EQ(line->GetDistanceTo(w[4]), line->GetDistance());
  EXPECT_GT(line->GetDistanceTo(w[2]), 0.0);
  EXPECT_LT(line->GetDistanceTo(w[2]), line->GetDistance());

  // MoveTo takes the point by reference and writes back the altitude it settled on: -5000 becomes
  // 10 both in the caller's variable and in the waypoint.
  utGeoPoint_S to(1.2, 1.5, -5000.0);
  w[2]->MoveTo(to);
  EXPECT_EQ(to.altitude, 10.0);
  EXPECT_EQ(w[2]->fAltitude, 10.0);
  utGeoBox_S box;
  ASSERT_TRUE(fDoc->GetBounds(box));
  EXPECT_EQ(box.max.latitude, 1.5);

  // A null target means the front. Moving the last point there changes both ends, so w[3] becomes
  // the end and must have no successor.
  w[4]->MoveAfter(nullptr);
  EXPECT_EQ(line->f1stWPID, w[4]->fID);
  EXPECT_EQ(line->fLstWPID, w[3]->fID);
  EXPECT_EQ(w[3]->fNextID, 0);
  EXPECT_EQ(line->GetWayPointCount(), 5);
}

TEST_F(ObjectOpsTest, DeletingTheFirstPointMovesTheStartTime) {
  qzvLine_C* line = TimedLine(u"Run", 3, 8, 45);
  std::vector<qzvWayPoint_C*> w = Chain(line);
  // The line started at 8:00 with this point, so its start has to follow the new first point to
  // 8:01.
  ASSERT_TRUE(w[0]->Delete());
  std::uint32_t high = 0, low = 0;
  ASSERT_TRUE(line->GetTimeRange(high, low));
  utTime_S second = At(8, 1);
  EXPECT_EQ(high, second.high);
  EXPECT_EQ(low, second.low);
  EXPECT_EQ(Live(17), 2);  // the log record went with the point
  EXPECT_EQ(line->f1stWPID, w[1]->fID);
}

TEST_F(ObjectOpsTest, SplitMovesTheTailIntoANewLine) {
  qzvLine_C* line = TimedLine(u"Run", 5, 9, 45);
  std::vector<qzvWayPoint_C*> w = Chain(line);
  qzvVStyle_C* style = qzvCreateObjectVStyle(fDoc.get(), line);
  style->SetFColor(1, 2, 3, 4);
  style->SetVSWidth(6);
  // The split falls between w[1] and w[2], so v1 stays with the old line while v3 and v4 go to the
  // new one and become its start and end.
  qzvVP_C* v1 = qzvCreateVP(fDoc.get(), u"v1", LineType(), line, nullptr, w[0], nullptr);
  qzvVP_C* v3 = qzvCreateVP(fDoc.get(), u"v3", LineType(), line, nullptr, w[2], nullptr);
  qzvVP_C* v4 = qzvCreateVP(fDoc.get(), u"v4", LineType(), line, nullptr, w[3], nullptr);
  qzvLine_C* fresh = nullptr;
  // The split point itself stays in the old line, so splitting at the last point would leave no
  // tail and is refused.
  EXPECT_FALSE(qzvSplitLineAtWayPoint(w[4], &fresh));
  ASSERT_TRUE(qzvSplitLineAtWayPoint(w[1], &fresh));
  ASSERT_NE(fresh, nullptr);
  const int oldId = line->fID, newId = fresh->fID, v1Id = v1->fID, v3Id = v3->fID, v4Id = v4->fID;
  Reopen();
  qzvLine_C* old = Line(oldId);
  qzvLine_C* tail = Line(newId);
  EXPECT_EQ(TextOrEmpty(tail->fName), u"Run-2");
  // The literal ids hold because these are the first waypoints made in the document and are
  // numbered from 1.
  EXPECT_EQ(Ids(old), (std::vector<int>{1, 2}));
  EXPECT_EQ(Ids(tail), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(Wp(2)->fNextID, 0);
  EXPECT_EQ(old->GetWayPointCount(), 2);
  EXPECT_EQ(tail->GetWayPointCount(), 3);
  std::uint32_t high = 0, low = 0;
  ASSERT_TRUE(tail->GetTimeRange(high, low));
  EXPECT_EQ(high, At(9, 2).high);
  EXPECT_EQ(low, At(9, 2).low);
  // With one view point left, the line names it as both start and end.
  EXPECT_EQ(old->fStartID, v1Id);
  EXPECT_EQ(old->fEndID, v1Id);
  EXPECT_EQ(static_cast<qzvVP_C*>(fDoc->FindObject(16, v1Id))->fVPID, 0);
  EXPECT_EQ(tail->fStartID, v3Id);
  EXPECT_EQ(tail->fEndID, v4Id);
  EXPECT_EQ(static_cast<qzvVP_C*>(fDoc->FindObject(16, v3Id))->fParentID, newId);
  qzvVStyle_C* copy = tail->GetVStyle();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, old->GetVStyle());
  std::uint8_t r, g, b, a;
  copy->GetFColor(r, g, b, a);
  // Red, green and blue arrive as set, but the alpha of 4 reads back as 255.
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{1, 2, 3, 255}));
  EXPECT_EQ(copy->fVSWidth, 6);
}

TEST_F(ObjectOpsTest, MergeJoinsLinesInTimeOrder) {
  qzvLine_C* ten = TimedLine(u"ten", 2, 10, 46);
  qzvLine_C* eight = TimedLine(u"eight", 3, 8, 45);
  qzvLine_C* none = NewLine(u"none");
  Append(none, 9, 47);
  Append(none, 9.1, 47);
  // The ids are noted now because the merge moves the points to another line.
  const std::vector<int> tenIds = Ids(ten), eightIds = Ids(eight), noneIds = Ids(none);
  qzvVP_C* vp = qzvCreateVP(fDoc.get(), u"v", LineType(), ten, nullptr, Chain(ten)[1], nullptr);
  qzvCreateObjectVStyle(fDoc.get(), ten);
  const int tenId = ten->fID, noneId = none->fID, vpId = vp->fID;
  utList_C<qzvObj_C*> list;
  // The list is out of time order on purpose: 10:00, no time, 8:00. The merge keeps the earliest
  // line, appends ten, puts the untimed one last and cuts the list down to the line it kept.
  list.AddTail(ten);
  list.AddTail(none);
  list.AddTail(eight);
  qzvLine_C* merged = qzvMergeLines(list);
  ASSERT_EQ(merged, eight);
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetHead(), eight);
  const int id = merged->fID;
  Reopen();
  std::vector<int> expect = eightIds;
  expect.insert(expect.end(), tenIds.begin(), tenIds.end());
  expect.insert(expect.end(), noneIds.begin(), noneIds.end());
  EXPECT_EQ(Ids(Line(id)), expect);
  EXPECT_EQ(Line(id)->GetWayPointCount(), 7);
  EXPECT_EQ(Line(tenId)->fZero, 1);
  EXPECT_EQ(Line(noneId)->fZero, 1);
  // The line eight had no view point of its own, so the one taken over from ten is both first and
  // last.
  EXPECT_EQ(Line(id)->fStartID, vpId);
  EXPECT_EQ(Line(id)->fEndID, vpId);
  for (int wp : expect) EXPECT_EQ(Wp(wp)->fParentID, id);
  std::uint32_t high = 0, low = 0;
  ASSERT_TRUE(Line(id)->GetTimeRange(high, low));
  EXPECT_EQ(high, At(8, 0).high);
  EXPECT_EQ(Live(18), 0);  // the deleted line's style went with it
}

TEST_F(ObjectOpsTest, DeletesTakeViewPointsStylesLogsAndPOIs) {
  qzvLine_C* line = TimedLine(u"Run", 3, 7, 44);
  std::vector<qzvWayPoint_C*> w = Chain(line);
  qzvPOI_C* kept = qzvCreatePOI(fDoc.get(), u"kept", LineType(), utPoint_S(), utGeoPoint_S(3, 3, 0), nullptr, false);
  qzvPOI_C* gone = qzvCreatePOI(fDoc.get(), u"gone", LineType(), utPoint_S(), utGeoPoint_S(4, 4, 0), nullptr, false);
  qzvCreateVP(fDoc.get(), u"a", LineType(), line, gone, w[0], nullptr);
  qzvCreateObjectVStyle(fDoc.get(), line);
  qzvCreateObjectVStyle(fDoc.get(), kept);
  // The only view point so far sits on the first point of the line, so the delete has to pass from
  // the line to the view point and on to this line and the POI "gone". The POI "kept" has no tie
  // to the line and must survive with its style and time.
  qzvLine_C* hanging = qzvCreateVPLine(fDoc.get(), u"hanging", LineType(),
                                       static_cast<qzvVP_C*>(Store()->GetFirst(16)), nullptr);
  Append(hanging, 5, 5);
  kept->SetTimeRange(1, 2);
  const int lineId = line->fID, keptId = kept->fID;
  ASSERT_TRUE(line->Delete(1));
  Reopen();
  EXPECT_EQ(Line(lineId)->fZero, 1);
  EXPECT_EQ(Live(11), 0);   // the line hanging at its view point went too
  EXPECT_EQ(Live(10), 0);
  EXPECT_EQ(Live(17), 0);
  EXPECT_EQ(Live(16), 0);
  EXPECT_EQ(Live(9), 1);    // the POI of its view point went, the other stays
  EXPECT_EQ(Live(13), 2);   // the line's start time went, the POI's stays
  EXPECT_EQ(Live(18), 1);
  // The POI is looked up again by id because the document was reopened. Deleting it must bring the
  // remaining style and time counts down to 0.
  qzvPOI_C* poi = static_cast<qzvPOI_C*>(fDoc->FindObject(9, keptId));
  ASSERT_TRUE(poi->Delete());
  Reopen();
  EXPECT_EQ(Live(9), 0);
  EXPECT_EQ(Live(18), 0);
  EXPECT_EQ(Live(19), 0);
  EXPECT_EQ(Live(13), 0);
  // A new line that reuses the deleted id starts without a time.
  qzvLine_C* fresh = NewLine(u"fresh");
  std::uint32_t high = 0, low = 0;
  EXPECT_FALSE(fresh->GetTimeRange(high, low));
}
