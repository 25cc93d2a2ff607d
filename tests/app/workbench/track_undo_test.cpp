// Undo and redo of the track edits on real stores: hidden points dropped by a move come back under
// their recorded ids however often the move is undone, a removed first point returns at the line's
// start, a removed track returns with its style, times and levels, grouped removals go back at once,
// and no undo touches a record deleted or reused since, or outlives its document.
#include <gtest/gtest.h>

#include <memory>

#include "app/prod/win32/running/workbench/TrackUndo.h"
#include "app/prod/win32/running/workbench/TrackUndoIds.h"
#include "app/prod/win32/running/workbench/trackCmdObj.h"
#include "base/UndoObj.h"
#include "base/project/qzvVStyleOps.h"
#include "tests/app/workbench/track_edit_support.h"

namespace {

using namespace vztest;

// The undo history is shared by the whole process while the document belongs to the fixture, so
// SetUp and TearDown both clear it. TearDown runs before the members are destroyed, so the
// recorded actions go while the document still exists.
class TrackUndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearUndoHistory();
    // Moves and removals here count on the view level: points of level 0 to 5 are the shown ones
    // that bound which hidden points go.
    ShowLevel();
    fLineType = fTrack.Doc()->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
    fType = fTrack.Doc()->GetStore()->CreateType(1, u"Marks", nullptr, nullptr, 9);
  }
  void TearDown() override { ClearUndoHistory(); }

  qzvProjDoc_C* Doc() { return fTrack.Doc(); }
  // The levels list needs exactly n entries. The ASSERT in SetLevels leaves only SetLevels, so
  // after a mismatch the line would still be returned, with the levels it was built with.
  qzvLine_C* Line(int n, const std::vector<int>& levels, const std::vector<int>& untimed = {}) {
    qzvLine_C* line = fTrack.Build(MeridianRows(n, untimed));
    SetLevels(line, levels);
    return line;
  }
  // Altitude and icon are the same for every mark, so a test can check them on whichever mark an
  // undo brings back.
  qzvPOI_C* Mark(const char16_t* name, double lon) {
    qzvPOI_C* poi = qzvCreatePOI(Doc(), name, fType, utPoint_S(), utGeoPoint_S(lon, 47.0, 300.0), nullptr, false);
    qzvCreateObjectVStyle(Doc(), poi)->SetIconName(u"flag.png");
    return poi;
  }
  // The altitude passed is 0, which keeps the point's own, so a moved point still has 100 plus its
  // index from MeridianRows.
  cmdResult_S* Move(qzvObj_C* object, double lon, double lat) {
    return trackCmdObj_C::GetInstance()->moveObject(object, utGeoPoint_S(lon, lat, 0.0), Doc());
  }
  // All objects go into one call and so form one command, which a single undo must take back; the
  // list keeps the order given.
  cmdResult_S* Remove(std::initializer_list<qzvObj_C*> objects) {
    utList_C<qzvObj_C*> list;
    for (qzvObj_C* o : objects) list.AddTail(o);
    return trackCmdObj_C::GetInstance()->removeObject(list, Doc());
  }

  TrackDoc fTrack;
  qzvType_C* fLineType = nullptr;
  qzvType_C* fType = nullptr;
};

TEST_F(TrackUndoTest, HiddenPointsOfAMoveComeBackOnEveryUndoUnderTheirRecordedIds) {
  // Shown: 0, 4, 8. Point 2 has no log, point 6 no level at all.
  qzvLine_C* line = Line(9, {0, 9, 9, 9, 0, 9, -1, 9, 0}, {2});
  const std::vector<PointState> before = States(line);
  const std::vector<std::int32_t> idsBefore = Ids(line);
  // The nearest shown points on either side of index 4 are 0 and 8, so the move drops 1 to 3 and 5
  // to 7 and leaves three of the nine points.
  qzvWayPoint_C* moved = Points(line)[4];
  EventLog log;

  EXPECT_EQ(Move(moved, 10.25, 50.5)->status, 1);
  ASSERT_EQ(States(line).size(), 3u);
  EXPECT_EQ(moved->GetLongitude(), 10.25);
  EXPECT_EQ(moved->GetAltitude(), 104.0) << "an altitude of 0 keeps the point's own";
  const std::vector<PointState> afterMove = States(line);

  EXPECT_EQ(UndoLastAction()->status, 1);
  EXPECT_EQ(States(line), before);
  // The states match but the ids do not, so the redo and second undo below pass only if the
  // history can follow a point from its recorded id to its present record.
  EXPECT_NE(Ids(line), idsBefore) << "the points came back as new records";
  EXPECT_EQ(RedoLastAction()->status, 1);
  EXPECT_EQ(States(line), afterMove);
  EXPECT_EQ(UndoLastAction()->status, 1);
  EXPECT_EQ(States(line), before);

  // One event for each step: move, undo, redo, undo. None is sent for the single hidden points.
  EXPECT_EQ(log.Codes303(), (std::vector<int>{6, 6, 6, 6}));
  // The event names the line, not the point that was moved.
  EXPECT_EQ(log.events.back().object, reinterpret_cast<std::intptr_t>(line));
}

// Each case moves a point onto its own position, so the survivors can be compared with their
// states from before the move and the dropped points are the only difference. In the first case
// point 0 moves and the next shown point is 3, so 1 and 2 go; in the last one nothing after 3 is
// shown, so 4 to 6 go as well.
TEST_F(TrackUndoTest, MovingAnEndPointDropsTheHiddenPointsBeyondItToo) {
  // The line's first point always counts as shown; a hidden last point does not.
  const struct {
    std::vector<int> levels;
    int move;
    std::vector<int> left;  // indexes of the original points that stay
  } cases[] = {
      {{0, 9, 9, 0, 9, 9, 0}, 0, {0, 3, 4, 5, 6}},
      {{0, 9, 9, 0, 9, 9, 0}, 6, {0, 1, 2, 3, 6}},
      {{0, 9, 9, 0, 9, 9, 0}, 3, {0, 3, 6}},
      {{0, 9, 9, 0, 9, -1, 9}, 3, {0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    qzvLine_C* line = Line(int(c.levels.size()), c.levels);
    const std::vector<PointState> before = States(line);
    // This is the same sum as in MeridianRows, so the coordinates match exactly and the compare
    // needs no tolerance.
    ASSERT_EQ(Move(Points(line)[c.move], 10.0, 50.0 + c.move * 0.001)->status, 1);
    std::vector<PointState> expected;
    for (int i : c.left) expected.push_back(before[i]);
    EXPECT_EQ(States(line), expected);
    UndoLastAction();
    EXPECT_EQ(States(line), before);
  }
}

TEST_F(TrackUndoTest, RemovedFirstPointReturnsAtTheLineStart) {
  // Shown: 0, 2, 4, 6. Removing 0 takes the hidden 1 with it.
  qzvLine_C* line = Line(7, {0, 9, 0, 9, 0, 9, 0});
  // Levels are left out of all compares here, so this test covers place, altitude, log and order,
  // but not the levels after an undo.
  const std::vector<PointState> before = States(line, false);
  EventLog log;
  EXPECT_EQ(Remove({Points(line)[0]})->status, 1);
  EXPECT_EQ(States(line, false), (std::vector<PointState>(before.begin() + 2, before.end())));
  EXPECT_EQ(UndoLastAction()->status, 1);
  EXPECT_EQ(States(line, false), before);
  EXPECT_EQ(RedoLastAction()->status, 1);
  EXPECT_EQ(Points(line).size(), 5u);
  // The undo of a point removal has a code of its own, 0, unlike the undo of a move, which repeats
  // the code of the move.
  EXPECT_EQ(log.Codes303(), (std::vector<int>{5, 0, 5}));
}

TEST_F(TrackUndoTest, RemovedTrackReturnsWithStyleTimesAndLevelsButNotHeartRate) {
  qzvLine_C* line = Line(4, {0, 7, -1, 0});
  qzvWayPoint_C* first = line->GetFirstWayPoint();
  // Set only so that its loss can be seen: the track comes back with a heart rate of 0.
  first->SetBPM(150.0, true);
  std::uint32_t startHigh = 0, startLow = 0;
  line->SetTimeRange(1, 2);
  ASSERT_TRUE(line->GetTimeRange(startHigh, startLow));  // the first point's log time wins
  qzvVStyle_C* style = qzvCreateObjectVStyle(Doc(), line);
  style->SetFColor(10, 20, 30, 40);
  style->SetVSWidth(3);
  style->SetVSPattern(2);
  const std::vector<PointState> before = States(line);
  EventLog log;

  EXPECT_EQ(Remove({line})->status, 1);
  EXPECT_TRUE(line->IsDeleted());
  EXPECT_EQ(UndoLastAction()->status, 1);
  // An ASSERT, because the next line takes the returned track out of the last event.
  ASSERT_EQ(log.Codes303(), (std::vector<int>{2, 1}));
  // The removed record is deleted, so the returned track is reached through the event and no
  // longer through the old pointer.
  auto* back = reinterpret_cast<qzvLine_C*>(log.events.back().object);
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->IsDeleted());
  EXPECT_EQ(std::u16string(back->GetName()), u"Track");
  EXPECT_EQ(States(back), before);
  EXPECT_EQ(back->GetFirstWayPoint()->GetBPM(), 0.0);
  std::uint32_t high = 0, low = 0;
  ASSERT_TRUE(back->GetTimeRange(high, low));
  EXPECT_EQ(high, startHigh);
  EXPECT_EQ(low, startLow);
  qzvVStyle_C* backStyle = back->GetVStyle();
  ASSERT_NE(backStyle, nullptr);
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  backStyle->GetFColor(r, g, b, a);
  // The colour returns but the alpha does not: 40 was set and 255 is expected. The bytes are
  // widened to int so that a failure prints numbers.
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{10, 20, 30, 255}));
  EXPECT_EQ(backStyle->GetVSWidth(), 3);
  EXPECT_EQ(backStyle->GetVSPattern(), 2);

  EXPECT_EQ(RedoLastAction()->status, 1);
  // The redo has to remove the track the undo created, not the record that was removed first.
  EXPECT_TRUE(back->IsDeleted());
  EXPECT_EQ(log.Codes303().back(), 2);
}

TEST_F(TrackUndoTest, GroupedRemovalIsUndoneAndRedoneAtOnce) {
  qzvPOI_C* a = Mark(u"A", 8.0);
  qzvPOI_C* b = Mark(u"B", 9.0);
  EventLog log;
  EXPECT_EQ(Remove({a, b})->status, 1);
  EXPECT_TRUE(a->IsDeleted() && b->IsDeleted());
  EXPECT_EQ(UndoLastAction()->status, 1);
  std::vector<std::u16string> names;
  for (const auto& e : log.events)
    if (e.id == 303 && e.code == 3) {
      auto* poi = reinterpret_cast<qzvPOI_C*>(e.object);
      names.push_back(poi->GetName());
      EXPECT_EQ(poi->GetAltitude(), 300.0);
      EXPECT_EQ(std::u16string(poi->GetVStyle()->GetVSIconName()), u"flag.png");
    }
  // The marks were removed as A, B, and the undo runs backwards, so B returns first.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"B", u"A"}));
  EXPECT_EQ(UndoLastAction()->status, 0) << "one undo took back the whole command";
  EXPECT_EQ(RedoLastAction()->status, 1);
  EXPECT_FALSE(CanRedo());
  // Two events for each of the three steps: removal, undo, redo.
  EXPECT_EQ(log.Codes303(), (std::vector<int>{4, 4, 3, 3, 4, 4}));
}

TEST_F(TrackUndoTest, AnUndoNeverActsOnARecordDeletedOrReusedSince) {
  // A moved point deleted behind the history's back; its record and id then go to another line.
  qzvLine_C* line = Line(3, {0, 0, 0});
  qzvLine_C* other = Line(2, {0, 0});
  qzvWayPoint_C* moved = Points(line)[1];
  ASSERT_EQ(Move(moved, 10.5, 50.5)->status, 1);
  // Deleted directly instead of through a command, so the history still holds the move of this
  // point.
  moved->Delete();
  qzvWayPoint_C* stranger = qzvInsertWayPoint(Doc(), other, utPoint_S(), utGeoPoint_S(11.0, 51.0, 5.0), nullptr,
                                              nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(stranger, moved) << "the fixture needs the store to reuse the record";
  // The undo still answers 1 though its point is gone; what counts is that the stranger in the
  // reused record keeps its position.
  EXPECT_EQ(UndoLastAction()->status, 1);
  EXPECT_EQ(stranger->GetLongitude(), 11.0);
  EXPECT_EQ(stranger->GetLatitude(), 51.0);
  // The second half needs an empty history, so that its undo and redo meet only the removal of the
  // other line.
  ClearUndoHistory();

  // A track removed and brought back, then deleted again by other means; a new line takes its record.
  EXPECT_EQ(Remove({other})->status, 1);
  EventLog log;
  UndoLastAction();
  auto* back = reinterpret_cast<qzvLine_C*>(log.events.back().object);
  back->Delete(0);
  qzvLine_C* fresh = qzvCreateLine(Doc(), u"Fresh", fLineType, nullptr, nullptr);
  ASSERT_EQ(fresh, back) << "the fixture needs the store to reuse the record";
  // As with the undo above, the status is 1 and the new line that took the record is left alone.
  EXPECT_EQ(RedoLastAction()->status, 1);
  EXPECT_FALSE(fresh->IsDeleted());
}

// A plain TEST without the fixture, because the document has to be destroyed in the middle of the
// test.
TEST(TrackUndoClose, ClosingTheDocumentEmptiesTheHistoryAndTheTables) {
  ClearUndoHistory();
  ShowLevel();
  const auto path = (MakeTempDir("close") / "p.db").u16string();
  auto doc = std::make_unique<qzvProjDoc_C>(nullptr);
  ASSERT_TRUE(doc->Open(path.c_str()));
  qzvType_C* type = doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  qzvLine_C* line = qzvCreateLine(doc.get(), u"T", type, nullptr, nullptr);
  qzvWayPoint_C* after = nullptr;
  for (int i = 0; i < 3; ++i)
    after = qzvInsertWayPoint(doc.get(), line, utPoint_S(), utGeoPoint_S(1.0 + i, 2.0, 3.0), nullptr, after, 0, 0,
                              0, 0, 0, 0, 0, 0);
  trackCmdObj_C::GetInstance()->moveObject(line->GetFirstWayPoint(), utGeoPoint_S(5.0, 6.0, 7.0), doc.get());
  // Without something recorded first, the checks after the close would pass on a history that was
  // empty all along.
  ASSERT_TRUE(CanUndo());
  ASSERT_GT(TrackUndoIds::Count(), 0u);

  // Destroying the document is the only step between the filled and the empty history; nothing
  // here clears it by hand.
  doc.reset();
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
  EXPECT_EQ(TrackUndoIds::Count(), 0u);
}

}  // namespace
