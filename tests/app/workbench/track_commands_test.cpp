// The track commands through the command manager's table on the workspace's open project: the
// journal lines and answers of each command, refused coordinates, exact journalled numbers, the
// order and grouping of removals, objects that an earlier element took with it, a track that goes
// whole, and, on sport tracks (each start a process of its own), summaries kept in step, a split that
// clears the history and a lap point removed without undo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>

#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/workbench/trackCmdObj.h"
#include "base/UndoObj.h"
#include "base/cmdMgr.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "base/utStr.h"
#include "base/utUnicode.h"
#include "tests/app/sport/sport_child.h"
#include "tests/app/workbench/command_return.h"
#include "tests/app/workbench/track_edit_support.h"
#include "tests/support/qt_app.h"

namespace fs = std::filesystem;

namespace {

using namespace vztest;

// The journal's text without its byte-order mark, narrowed (the tests write ASCII only).
std::string Journal(const fs::path& file) {
  const std::string bytes = ReadFileBytes(file);
  std::string text;
  // The step of two keeps the low byte of each little-endian UTF-16 unit, starting past the two
  // mark bytes: FF FE 41 00 gives "A". The test i + 1 < size stops before a lone last byte, and a
  // file of under four bytes gives an empty string.
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i];
  return text;
}

// The callers never delete the pointer. It has to end up in AddMemberOwned or AppendOwned, as
// MoveArgs and RemoveArgs do.
utJsonValue_C* Obj() { return new utJsonValue_C(kJsonObject); }

// {"objectType": type, "objectId": id}
utJsonValue_C* Named(const char16_t* type, std::int32_t id) {
  utJsonValue_C* o = Obj();
  o->AddMember(u"objectType", utJsonValue_C(type));
  o->AddMember(u"objectId", utJsonValue_C(static_cast<int>(id)));
  return o;
}

std::unique_ptr<utJsonValue_C> MoveArgs(const char16_t* type, std::int32_t id, double lat, double lng, double alt) {
  auto args = std::make_unique<utJsonValue_C>(kJsonObject);
  args->AddMemberOwned(u"objectType", new utJsonValue_C(type));
  args->AddMember(u"objectId", utJsonValue_C(static_cast<int>(id)));
  utJsonValue_C* coord = Obj();
  coord->AddMember(u"lat", utJsonValue_C(lat));
  coord->AddMember(u"lng", utJsonValue_C(lng));
  coord->AddMember(u"alt", utJsonValue_C(alt));
  args->AddMemberOwned(u"coord", coord);
  return args;
}

// The elements keep the order given, which the removal tests depend on. Each pointer goes into the
// new array, so it must come fresh from Named and be used in one list only.
std::unique_ptr<utJsonValue_C> RemoveArgs(std::initializer_list<utJsonValue_C*> elements) {
  auto args = std::make_unique<utJsonValue_C>(kJsonObject);
  utJsonValue_C* array = new utJsonValue_C(kJsonArray);
  for (utJsonValue_C* e : elements) array->AppendOwned(e);
  args->AddMemberOwned(u"objectAry", array);
  return args;
}

class TrackCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fApp = MakeTestApplication();
    // The undo functions take no document, so the history is shared by the tests of one process.
    // Without this, a step left by an earlier test would break the CanUndo checks.
    ClearUndoHistory();
    ShowLevel();
    const fs::path base = MakeTempDir("ws");
    qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
    ws.Init(FromFsPath(base));
    ASSERT_EQ(ws.SetRootFolder(FromFsPath(base / "db.v5")), 0);
    int code = -1;
    ASSERT_NE(ws.CreateProject(u"Edits", &code), nullptr);
    fDoc = ws.GetActiveDocument();
    fLineType = fDoc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
    fMarkType = fDoc->GetStore()->CreateType(1, u"Marks", nullptr, nullptr, 9);
    fJournal = base / "cmdLog.cmd";
    // The journal lies in this test's own temporary folder, so JournalLines starts from zero. It
    // has to be open before the first command, or that call would be missing from the count.
    cmdMgr_C::GetInstance().OpenLogs(fJournal.u16string().c_str(), nullptr);
    trackCmdObj_C::GetInstance()->RegisterCommands();
  }
  // The workspace is a singleton, so a project left open would still be the active one when the
  // next test begins.
  void TearDown() override { qzvWorkspace_C::GetInstance().CloseActiveProject(false); }

  // Builds a track of n points and then gives them their levels, one entry for each point. In
  // these tests level 0 is a shown point and 9 a hidden one.
  qzvLine_C* Line(int n, const std::vector<int>& levels) {
    qzvLine_C* line = qzvCreateLine(fDoc, u"Track", fLineType, nullptr, nullptr);
    qzvWayPoint_C* after = nullptr;
    // Each new point becomes the anchor for the next, which keeps the rows in order; the first has
    // no anchor. The 64-bit time is passed as two halves, so 0x0000000123456789 goes in as 1 and
    // 0x23456789.
    for (const TrackRow& r : MeridianRows(n))
      after = qzvInsertWayPointWithLog(fDoc, line, utPoint_S(), utGeoPoint_S(r.lon, r.lat, r.alt), nullptr,
                                       std::uint32_t(r.time >> 32), std::uint32_t(r.time), r.speed, after, 0, 0, 0,
                                       0, 0, 0, 0, 0, 0, 0, 0);
    SetLevels(line, levels);
    return line;
  }
  qzvPOI_C* Mark(const char16_t* name) {
    return qzvCreatePOI(fDoc, name, fMarkType, utPoint_S(), utGeoPoint_S(8.0, 47.0, 1.0), nullptr, false);
  }
  // A true return from the manager means that a handler took the name, not that the command
  // succeeded: refused requests return true as well. The reference is to the manager's own record,
  // so read it before the next command replaces it.
  const cmdResult_S& Dispatch(const char16_t* name, const utJsonValue_C* args) {
    EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(name, args));
    return cmdMgr_C::GetInstance().GetLastResult();
  }
  int JournalLines() const {
    const std::string text = Journal(fJournal);
    int n = 0;
    // Counts finished lines. Text mode stores each ending as "\r\r\n", which still holds "\r\n"
    // just once, so two lines count as 2.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
  }

  std::unique_ptr<QApplication> fApp;
  // Borrowed from the active project in SetUp; the fixture does not delete the document or the
  // types.
  qzvProjDoc_C* fDoc = nullptr;
  qzvType_C* fLineType = nullptr;
  qzvType_C* fMarkType = nullptr;
  fs::path fJournal;
};

TEST_F(TrackCommandsTest, MoveAnswersByObjectTypeAndJournalsExactNumbers) {
  qzvLine_C* line = Line(3, {0, 0, 0});
  qzvPOI_C* mark = Mark(u"Here");
  // Created after the track and the mark, so the expected events are those of the commands alone.
  EventLog log;

  // A track is journalled but not moved; the answer is not the manager's last result.
  const cmdResult_S* result = trackCmdObj_C::GetInstance()->moveObject(line, utGeoPoint_S(121.0, 25.0, 0.0), fDoc);
  EXPECT_EQ(result->status, 0);
  EXPECT_EQ(result->value.GetType(), kJsonNone);
  EXPECT_EQ(JournalLines(), 1);
  EXPECT_NE(Journal(fJournal).find("\"objectType\" : \"track\""), std::string::npos);

  auto route = MoveArgs(u"route", line->GetID(), 25.0, 121.0, 0.0);
  EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"moveObject", route.get()));
  EXPECT_EQ(JournalLines(), 1) << "an unknown type writes no journal line";

  auto place = MoveArgs(u"placemark", mark->GetID(), 25.033, 121.5654, 9.5);
  EXPECT_EQ(Dispatch(u"moveObject", place.get()).status, 1);
  EXPECT_EQ(mark->GetRealLong(), 121.5654);
  EXPECT_EQ(mark->GetRealLati(), 25.033);
  EXPECT_FALSE(CanUndo()) << "a placemark move records no undo action";
  ASSERT_EQ(log.Codes303(), (std::vector<int>{0}));
  // The move event carries the object's address, whereas the removal events in the later tests
  // carry its id.
  EXPECT_EQ(log.events[0].object, reinterpret_cast<std::intptr_t>(mark));

  // The journalled longitude reads back as the same double.
  const std::string text = Journal(fJournal);
  // The search runs from the end because the track's move above was journalled too. The key with
  // its quotes, spaces and colon is 8 characters long, so at + 8 is the first digit, and strtod
  // stops after the number.
  const std::size_t at = text.rfind("\"lng\" : ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::strtod(text.c_str() + at + 8, nullptr), 121.5654);
}

// Each command that stops before it reports answers with its own "nothing to do" record, never with
// the answer the previous command left behind.
TEST_F(TrackCommandsTest, EarlyStopsAnswerForThemselves) {
  qzvLine_C* line = Line(3, {0, 0, 0});
  qzvPOI_C* mark = Mark(u"Kept");
  auto track = MoveArgs(u"track", line->GetID(), 25.0, 121.0, 0.0);
  // The mark is a valid target, yet it must survive because the same list names an unknown type.
  auto refused = RemoveArgs({Named(u"placemark", mark->GetID()), Named(u"route", line->GetID())});
  const struct {
    const char16_t* name;
    const utJsonValue_C* args;
  } cases[] = {
      {u"undo", nullptr}, {u"redo", nullptr}, {u"moveObject", track.get()}, {u"removeObject", refused.get()}};
  cmdResult_S previous;
  // A planted answer, status 2 with false, that differs from the expected 0 with no value. A
  // handler that leaves without reporting would let it show through, so it is planted again before
  // each case.
  previous.SetReturn(2, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.name));
    // Undo and redo have nothing to do only while the history is empty, so building the track and
    // the mark must not have recorded a step.
    ASSERT_FALSE(CanUndo());
    cmdMgr_C::GetInstance().SetLastResult(previous.status, previous.value);
    const cmdResult_S& result = Dispatch(c.name, c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.value.GetType(), kJsonNone);
  }
  EXPECT_FALSE(mark->IsDeleted());
}

TEST_F(TrackCommandsTest, CoordinatesOffTheMapAreRefusedAndNothingMoves) {
  qzvLine_C* line = Line(3, {0, 0, 0});
  qzvWayPoint_C* wp = Points(line)[1];
  const std::vector<PointState> before = States(line);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN needs cases of its own because every ordered comparison with it is false: a check such as
  // lat < -90 || lat > 90 would let it pass. The others cover an infinite altitude and values past
  // each limit, from half a degree over to -1e300.
  const struct {
    double lat, lng, alt;
  } cases[] = {{nan, 10.0, 0}, {50.0, nan, 0}, {50.0, 10.0, inf}, {90.5, 10.0, 0},
               {-91.0, 10.0, 0}, {50.0, 180.5, 0}, {50.0, -1e300, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lng << " " << c.alt);
    const cmdResult_S* result = trackCmdObj_C::GetInstance()->moveObject(wp, utGeoPoint_S(c.lng, c.lat, c.alt), fDoc);
    EXPECT_EQ(result->status, 2);
    EXPECT_EQ(Return(result), "false");
    // A refusal is also stored as the manager's last result, even when the method is called
    // directly.
    EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, 2);
  }
  // The comparison covers the whole track, so a change to a neighbour of the point would show as
  // well.
  EXPECT_EQ(States(line), before);
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(JournalLines(), 0);
  // The edges themselves are on the map.
  EXPECT_EQ(trackCmdObj_C::GetInstance()->moveObject(wp, utGeoPoint_S(-180.0, 90.0, 0), fDoc)->status, 1);
}

TEST_F(TrackCommandsTest, RemovalTakesTheArrayBackwardsAndAnUnknownTypeStopsItWhole) {
  qzvPOI_C* a = Mark(u"A");
  qzvPOI_C* b = Mark(u"B");
  // The ids are read before the removal, so the later checks need nothing from the removed marks.
  const std::int32_t idA = a->GetID(), idB = b->GetID();

  auto refused = RemoveArgs({Named(u"placemark", idA), Named(u"route", idB)});
  EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"removeObject", refused.get()));
  EXPECT_FALSE(a->IsDeleted());
  EXPECT_EQ(JournalLines(), 0);

  EventLog log;
  auto args = RemoveArgs({Named(u"placemark", idA), Named(u"placemark", idB)});
  EXPECT_EQ(Dispatch(u"removeObject", args.get()).status, 1);
  ASSERT_EQ(log.events.size(), 2u);
  // The list is A, B, so the events come as B, A, and the journal names B first too.
  EXPECT_EQ(log.events[0].object, idB);
  EXPECT_EQ(log.events[1].object, idA);
  const std::string text = Journal(fJournal);
  EXPECT_LT(text.find("\"objectId\" : " + std::to_string(idB)), text.find("\"objectId\" : " + std::to_string(idA)));

  // The table's "undo" is the history's own step; its answer is the handler's.
  EXPECT_EQ(UndoLastAction()->status, 1);
  EXPECT_EQ(UndoLastAction()->status, 0) << "the two removals went back as one";
}

TEST_F(TrackCommandsTest, ObjectsAlreadyGoneAreSkipped) {
  // A point of a track listed after the track (so removed after it), and a placemark twice.
  qzvLine_C* line = Line(4, {0, 0, 0, 0});
  const std::vector<PointState> before = States(line);
  qzvPOI_C* mark = Mark(u"Twice");
  EventLog log;
  // Taken from the back: the mark goes (code 4), its second entry is skipped, the track goes (code
  // 2), and the waypoint is skipped because its track has already taken it. Four elements
  // therefore leave two events.
  auto args = RemoveArgs({Named(u"waypoint", Points(line)[2]->GetID()), Named(u"track", line->GetID()),
                                   Named(u"placemark", mark->GetID()), Named(u"placemark", mark->GetID())});
  EXPECT_EQ(Dispatch(u"removeObject", args.get()).status, 1);
  EXPECT_EQ(log.Codes303(), (std::vector<int>{4, 2}));

  EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"undo", nullptr));
  EXPECT_FALSE(CanUndo()) << "two actions and their group, undone at once";
  utList_C<qzvObj_C*> lines, marks;
  fDoc->ListLines(lines, nullptr, true);
  ASSERT_EQ(lines.GetCount(), 1);
  // The track is looked up in the document again, so the check does not rely on the old pointer
  // still naming the restored one.
  EXPECT_EQ(States(static_cast<qzvLine_C*>(lines.GetHead())), before);
  fDoc->GetStore()->ListByType(kqzvPOI, marks);
  int live = 0;
  // Entries flagged as deleted are not counted. One live mark shows that the double entry did not
  // bring back two.
  for (utListNode_S* pos = marks.GetHeadPosition(); pos;) live += marks.GetNext(pos)->IsDeleted() ? 0 : 1;
  EXPECT_EQ(live, 1);
}

TEST_F(TrackCommandsTest, RemovingTheLastButOneShownPointRemovesTheTrackForGood) {
  qzvLine_C* keep = Line(3, {0, 0, 0});
  // Puts an undoable step on another track first. Without it the history would be empty anyway,
  // and the last two checks would prove nothing.
  ASSERT_EQ(trackCmdObj_C::GetInstance()->moveObject(Points(keep)[1], utGeoPoint_S(10.1, 50.1, 0), fDoc)->status, 1);
  // Points 0 and 2 are shown and point 1 is hidden. Removing point 2 leaves a single shown point,
  // so the whole track goes, and the history goes with it, including the step on the other track.
  qzvLine_C* line = Line(3, {0, 9, 0});
  auto args = RemoveArgs({Named(u"waypoint", Points(line)[2]->GetID())});
  EXPECT_EQ(Dispatch(u"removeObject", args.get()).status, 1);
  EXPECT_TRUE(line->IsDeleted());
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
}

TEST_F(TrackCommandsTest, MergeThroughTheTableHasNoTracksAndChangesNothing) {
  qzvLine_C* line = Line(3, {0, 0, 0});
  ASSERT_EQ(trackCmdObj_C::GetInstance()->moveObject(Points(line)[1], utGeoPoint_S(10.1, 50.1, 0), fDoc)->status, 1);
  // An empty value names no tracks. The command answers false but is still journalled, with an
  // empty object, and the earlier move stays undoable.
  const utJsonValue_C none;
  EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"mergeTrack", &none));
  EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, 2);
  EXPECT_EQ(Return(&cmdMgr_C::GetInstance().GetLastResult()), "false");
  EXPECT_TRUE(CanUndo());
  EXPECT_NE(Journal(fJournal).find("mergeTrack( {  } );"), std::string::npos) << Journal(fJournal);
}

// ---- on sport tracks ----

CSportUser* OpenSport(const fs::path& workspace) {
  // EXPECT is needed here because the ASSERT macros can be used only in functions that return
  // void.
  EXPECT_EQ(OpenSportDatabase(workspace), 0);
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  // A new workspace has no user yet and gets one; a workspace opened again hands back the first it
  // already has.
  if (manager->GetUsers().GetCount() == 0) return manager->CreateUser(u"runner@example.com", true);
  return manager->GetUsers().GetHead();
}

// Ten points zigzagging north, so that any removed point shortens the track.
std::vector<TrackRow> Zigzag() {
  std::vector<TrackRow> rows;
  for (int i = 0; i < 10; ++i)
    rows.push_back({10.0 + (i % 2) * 0.002, 50.0 + i * 0.001, 100.0, kT0 + std::uint64_t(i) * 10 * kSecond, 12.0});
  return rows;
}

TEST(TrackCommandsSport, SummariesFollowRemovalsAndTheirUndoAndASplitClearsTheHistory) {
  vztest::RunSportChild([] {
    ClearUndoHistory();
    ShowLevel();
    CSportUser* user = OpenSport(MakeTempDir("ws"));
    CSportTrack* track = MakeSportTrack(user, u"TrackFile_1", Zigzag(), 0);
    ASSERT_NE(track, nullptr);
    qzvLine_C* line = track->GetLine();
    qzvProjDoc_C* doc = track->GetTrackDoc();
    SetLevels(line, std::vector<int>(10, 0));
    // The table and the summary are brought up to date by hand once, to give a valid starting
    // distance. After that the test only reads them, so the commands and the undo steps must
    // refresh them.
    track->RebuildPointTable();
    track->UpdateSummary();
    const double whole = track->GetTotalDistance();
    int rows = 0;

    utList_C<qzvObj_C*> list;
    list.AddTail(Points(line)[5]);
    ASSERT_EQ(trackCmdObj_C::GetInstance()->removeObject(list, doc)->status, 1);
    ASSERT_NE(track->GetPointTable(rows), nullptr);
    EXPECT_EQ(rows, 9);
    const double shorter = track->GetTotalDistance();
    // Around point 5, two legs of about 181 m become one of about 222 m, a loss of some 140 m. The
    // margin keeps a rounding difference from passing as a shorter track.
    EXPECT_LT(shorter, whole - 0.05);

    EXPECT_EQ(UndoLastAction()->status, 1);
    track->GetPointTable(rows);
    EXPECT_EQ(rows, 10);
    EXPECT_DOUBLE_EQ(track->GetTotalDistance(), whole);
    EXPECT_EQ(RedoLastAction()->status, 1);
    track->GetPointTable(rows);
    EXPECT_EQ(rows, 9);
    EXPECT_DOUBLE_EQ(track->GetTotalDistance(), shorter);

    // A move that drops no point (all are shown) but is undoable; the split then wipes the history.
    SetLevels(line, std::vector<int>(9, 0));
    ASSERT_EQ(trackCmdObj_C::GetInstance()->moveObject(Points(line)[2], utGeoPoint_S(10.01, 50.002, 0), doc)->status,
              1);
    ASSERT_TRUE(CanUndo());
    const cmdResult_S* split = trackCmdObj_C::GetInstance()->splitTrack(Points(line)[4], doc);
    EXPECT_EQ(split->status, 1);
    EXPECT_EQ(Return(split), "true");
    // Of the nine points, five stay in this line. The split point at index 4 is among them;
    // without it there would be four.
    EXPECT_EQ(Points(line).size(), 5u);
    EXPECT_EQ(UndoLastAction()->status, 0);
  });
}

TEST(TrackCommandsSport, ALapPointIsRemovedWithoutUndo) {
  // The folder is made outside both children so that the second opens what the first has saved.
  const fs::path workspace = MakeTempDir("ws");
  vztest::RunSportChild([&] {
    OpenSport(workspace);
    ASSERT_NE(NewSportRecord(u"LapPointTypeName", u"gate"), nullptr);
    // The children share no memory, so the lap point reaches the second only through the saved
    // database.
    CSportProjMgr::GetInstance()->SaveAll();
  });
  vztest::RunSportChild([&] {
    ClearUndoHistory();
    OpenSport(workspace);
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    ASSERT_EQ(manager->GetLapPoints().GetCount(), 1);
    qzvPOI_C* record = manager->GetLapPoints().GetHead()->GetRecord();
    // This test does not use the fixture, so it has to fill the command table itself before
    // dispatching.
    trackCmdObj_C::GetInstance()->RegisterCommands();
    EventLog log;
    auto args = RemoveArgs({Named(u"placemark", record->GetID())});
    ASSERT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"removeObject", args.get()));
    EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, 1);
    // The record can still be read after its removal, though the manager's list no longer holds
    // the lap point.
    EXPECT_TRUE(record->IsDeleted());
    EXPECT_EQ(manager->GetLapPoints().GetCount(), 0);
    EXPECT_FALSE(CanUndo());
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0].id, 302);
    EXPECT_EQ(log.events[0].code, 4);
  });
}

}  // namespace
