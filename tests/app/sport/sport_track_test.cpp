// Sport tracks on real stores: a workspace with the sport database, track databases "TrackFile_n" as
// project folders beside it, tracks made by users, summarised, merged, split, deleted and reloaded.
// Each start of the program is a process of its own (the manager and the open project are
// process-wide).
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportEquipment.h"
#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvWorkspace.h"
#include "base/utGeoMath.h"
#include "base/utZip.h"
#include "tests/app/sport/sport_child.h"
#include "tests/app/sport/track_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

using vztest::kSecond;
using vztest::kT0;
using vztest::TrackRow;

// Opens the sport database of the workspace and returns its user. The first start on an empty
// workspace creates the user. A later start on the same workspace finds that stored user at the
// head of the list, which is how the two-process tests get back to their tracks.
CSportUser* OpenWorkspace(const fs::path& workspace) {
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  EXPECT_EQ(vztest::OpenSportDatabase(workspace), 0);
  if (manager->GetUsers().GetCount() == 0) return manager->CreateUser(u"runner@example.com", true);
  return manager->GetUsers().GetHead();
}

// Turns each UTF-16 unit into one char, which suits the plain ASCII field and folder names printed
// in failure messages but no other text.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A new track database folder in the sport database folder, registered as open, with one point line.
qzvLine_C* NewTrackDatabase(const std::u16string& name, const std::vector<TrackRow>& rows) {
  // The path hangs off the root folder of the workspace, so OpenWorkspace must have run before
  // this helper is called.
  const std::u16string folder = JoinPath(qzvWorkspace_C::GetInstance().GetRootFolder(), name, false) + u"/";
  fs::create_directories(fs::path(folder));
  auto* file = new qzvProjFile_C();
  qzvProjDoc_C* doc = file->NewProj(folder.c_str(), 0);
  EXPECT_NE(doc, nullptr);
  // Registering the document under the folder's name ties it to the name that the tests then pass
  // to CreateTrack. The file object is not deleted here, since the document and the returned line
  // are used long after this function ends.
  EXPECT_TRUE(RegisterTrackDBFile(file, doc, name));
  qzvType_C* type = doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  qzvLine_C* line = qzvCreateLine(doc, u"Imported", type, nullptr, nullptr);
  // Starts as null for the first point. After that each insertion returns the waypoint that the
  // next one follows, so the line keeps the order of the rows. With no rows the line stays empty,
  // a case the fault test relies on.
  qzvWayPoint_C* after = nullptr;
  for (const TrackRow& r : rows)
    after = qzvInsertWayPointWithLog(doc, line, utPoint_S(), utGeoPoint_S(r.lon, r.lat, r.alt), nullptr,
                                     std::uint32_t(r.time >> 32), std::uint32_t(r.time), r.speed, after, 0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0);
  return line;
}

// n rows north along a meridian, one every `step` seconds from `start`.
std::vector<TrackRow> Rows(int n, std::uint64_t start, int stepSeconds, double lat0 = 50.0) {
  std::vector<TrackRow> rows;
  // Row i lies i * 0.001 degrees north of lat0 at altitude 100 + i. Rows(30, kT0, 10) thus ends at
  // latitude 50.029, 290 s after kT0. The cast of i comes first so that the product with kSecond
  // is formed in 64 bits.
  for (int i = 0; i < n; ++i)
    rows.push_back({10.0, lat0 + i * 0.001, 100.0 + i, start + std::uint64_t(i) * stepSeconds * kSecond, 12.0});
  return rows;
}

// Joins the two halves of the logged time into one number that compares directly with kT0 plus
// seconds. Both halves start at 0, so they hold a defined value whatever GetGPSTime writes.
std::uint64_t LogTime(const qzvWayPoint_C* wp) {
  std::uint32_t high = 0, low = 0;
  double speed = 0;
  wp->GetGPSTime(high, low, speed);
  return (std::uint64_t(high) << 32) | low;
}

// Reads the times in line order, which lets a test check the order of merged points as well as
// their number. GetNext moves pos on and makes it null after the last node, which ends the loop.
std::vector<std::uint64_t> LineTimes(qzvLine_C* line) {
  utList_C<qzvObj_C*> list;
  line->GetWayPointsEx(list, false, -1);
  std::vector<std::uint64_t> times;
  for (utListNode_S* pos = list.GetHeadPosition(); pos;) times.push_back(LogTime(static_cast<qzvWayPoint_C*>(list.GetNext(pos))));
  return times;
}

std::uint64_t Ticks(const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The fields that must be non-empty after UpdateSummary. The same list, in the same order, builds
// the joined text that the first process stores and the second compares, so a name added here is
// checked in both places.
const char16_t* const kSummaryFields[] = {
    u"FieldTotalDistance", u"FieldStartTime", u"FieldEndTime", u"FieldTotalTime", u"FieldAverageSpeed",
    u"FieldAverageMovingSpeed", u"FieldMaxSpeed", u"TotalAscent", u"TotalDescent", u"TotalMovingTime",
    u"TotalStoppedTime", u"AscentDist", u"DescentDist", u"FlatDist", u"AscentTime", u"DescentTime", u"FlatTime",
    u"AscentSpeed", u"DescentSpeed", u"FlatSpeed", u"AverageAscentVerticalSpeed", u"AverageDescentVerticalSpeed",
    u"MaxAscentVerticalSpeed", u"MaxDescentVerticalSpeed", u"OverallGrade", u"AverageAscentGrade",
    u"AverageDescentGrade", u"StartElevation", u"EndElevation", u"MaxElevation", u"MinElevation", u"MaxAscentGrade",
    u"MaxDescentGrade", u"DBVersion"};

// The first process writes two summaries, one of them then marked as older, and saves. The second
// loads both and shows which one was recomputed and which was left alone.
TEST(SportTrack, SummaryIsStoredAndOldVersionsAreRecomputedAtLoad) {
  const fs::path workspace = vztest::MakeTempDir("ws");
  vztest::RunSportChild([&] {
    CSportUser* user = OpenWorkspace(workspace);
    ASSERT_NE(user, nullptr);
    // Thirty points have 29 steps of 10 s between them, which is where 290 s, 290000 ms and
    // latitude 50.029 in the checks below come from.
    qzvLine_C* line = NewTrackDatabase(u"TrackFile_1", Rows(30, kT0, 10));
    CSportTrack* track = user->CreateTrack(line, u"TrackFile_1", 1);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetLine(), line);
    EXPECT_EQ(CSportTrack::FromLine(line), track);
    track->UpdateSummary();
    for (const char16_t* field : kSummaryFields) EXPECT_FALSE(track->ReadField(field).empty()) << Narrow(field);
    EXPECT_EQ(track->ReadField(u"DBVersion"), u"0.108000");
    EXPECT_EQ(track->ReadField(u"FieldStartTime"), SportFormatTime(std::uint32_t(kT0 >> 32), std::uint32_t(kT0)));
    // The statistics overwrite the lap sums of the two times.
    EXPECT_EQ(track->ReadField(u"FieldTotalTime"), u"290000");
    EXPECT_EQ(track->ReadField(u"TotalLapNumField"), u"0");
    EXPECT_NEAR(track->GetTotalDistance(), GreatCircleDistanceKm(10.0, 50.0, 10.0, 50.029), 1e-5);
    EXPECT_EQ(Ticks(track->GetTimeRange(false).end), kT0 + 290 * kSecond);

    // A second track left at an older summary version with a value the statistics will replace.
    qzvLine_C* old = NewTrackDatabase(u"TrackFile_2", Rows(5, kT0 + 3600 * kSecond, 60));
    CSportTrack* second = user->CreateTrack(old, u"TrackFile_2", 0);
    second->UpdateSummary();
    // The old version must be written after UpdateSummary, which would otherwise put the current
    // version back. The false distance of 999 then shows whether loading really computed the value
    // again.
    second->WriteField(u"DBVersion", u"0.107000");
    second->WriteField(u"FieldTotalDistance", u"999.000000");
    // A track at the current version is not recomputed: a changed value stays.
    track->WriteField(u"FieldMaxSpeed", u"77.000000");
    // The values travel to the next start in the note, to be compared with what that start reads.
    std::u16string joined;
    // Collected after the maximum speed was changed, so the text holds 77.000000 and not the
    // computed speed. The note itself is not among the listed fields, so storing the text there
    // does not alter what is compared.
    for (const char16_t* field : kSummaryFields) joined += track->ReadField(field) + u"|";
    track->SetNote(joined);
    // The next process sees only what is in the stores on disk, so all writes must be saved before
    // this one ends.
    CSportProjMgr::GetInstance()->SaveAll();
  });
  vztest::RunSportChild([&] {
    CSportUser* user = OpenWorkspace(workspace);
    ASSERT_NE(user, nullptr);
    utList_C<CSportTrack*> tracks;
    // The track starting at kT0 comes first and the one starting an hour later second. The checks
    // below depend on that order.
    ASSERT_EQ(user->QueryTracks(TrackFilterStru(), tracks, false), 2);
    CSportTrack* first = tracks.GetHead();
    CSportTrack* second = tracks.GetAt(tracks.GetHeadPosition()->next);
    EXPECT_EQ(first->GetOwner(), user);
    EXPECT_TRUE(first->IsAnalysisUploaded());
    std::u16string joined;
    for (const char16_t* field : kSummaryFields) joined += first->ReadField(field) + u"|";
    EXPECT_EQ(first->GetNote(), joined);
    EXPECT_EQ(first->ReadField(u"FieldMaxSpeed"), u"77.000000");
    EXPECT_EQ(second->ReadField(u"DBVersion"), u"0.108000");
    // Five points 0.001 degrees apart span about 0.44 km, so a value below 1 proves that 999 was
    // replaced.
    EXPECT_LT(second->GetTotalDistance(), 1.0);
    // Nothing in this process opened TrackFile_1 by hand. The line is reached through the database
    // name stored with the track.
    EXPECT_EQ(first->GetLine()->GetWayPointCount(), 30);
  });
}

TEST(SportTrack, NamesTypesAndTimeZones) {
  vztest::RunSportChild([] {
    CSportUser* user = OpenWorkspace(vztest::MakeTempDir("ws"));
    qzvLine_C* line = NewTrackDatabase(u"TrackFile_1", Rows(3, kT0, 1));
    CSportTrack* a = user->CreateTrack(line, u"TrackFile_1", 1);
    EXPECT_EQ(CSportTrack::MakeUniqueName(a->GetName(), nullptr), a->GetName() + u"(1)");
    // No track was renamed between the two calls, yet the second gets the next number: a name that
    // was handed out counts as taken, even if nobody uses it.
    EXPECT_EQ(CSportTrack::MakeUniqueName(a->GetName(), nullptr), a->GetName() + u"(2)");
    a->SetName(u"Morning");
    EXPECT_EQ(a->GetName(), u"Morning");
    // Setting the name a track already has must not count as a clash with itself, which would give
    // "Morning(1)".
    a->SetName(u"Morning");
    EXPECT_EQ(a->GetName(), u"Morning");

    // The match is exact, including case: "Hiking" gives 2, while "hiking" falls through to 8 like
    // a text that is no known name.
    struct {
      const char16_t* stored;
      int sport;
    } sports[] = {{u"Hiking", 2}, {u"Car Racing", 7}, {u"hiking", 8}, {u"", 8}};
    for (const auto& c : sports) EXPECT_EQ(SportTypeFromName(c.stored), c.sport) << Narrow(c.stored);
    a->SetSportType(12);
    EXPECT_EQ(a->ReadField(u"SportType"), u"Others");
    // The spelling "CircuitOhter" is the stored key and has to match as it stands. Part of a name
    // is not enough: "Drag" gives the default 1, not the 4 of "DragRacing".
    struct {
      const char16_t* stored;
      int racing;
    } racing[] = {{u"", 1}, {u"CircuitOhter", 3}, {u"DragRacing", 4}, {u"Drag", 1}};
    for (const auto& c : racing) EXPECT_EQ(RacingTypeFromName(c.stored), c.racing) << Narrow(c.stored);

    // A track without stored zone is UTC, and the field is read again next time.
    a->WriteFieldTime(u"FieldStartTime", FILETIME{std::uint32_t(kT0), std::uint32_t(kT0 >> 32)});
    a->WriteField(u"FieldTimeZone", u"");
    // A second object on the same record, so it has to read the zone from the stored fields and
    // not from anything the first object may hold.
    auto* b = new CSportTrack(a->GetRecord(), user);
    EXPECT_EQ(Ticks(b->GetTimeRange(true).start), Ticks(b->GetTimeRange(false).start));
    // The stored zone is in minutes with the sign reversed, so -480 means eight hours ahead of
    // UTC. The daylight saving flag adds another 60, which makes the 540 minutes expected below.
    a->WriteField(u"FieldTimeZone", u"-480");
    a->WriteField(u"FieldDST", u"1");
    EXPECT_EQ(Ticks(b->GetTimeRange(true).start), kT0 + 540ULL * 60 * kSecond);

    // Durations too long for "%d" keep the largest value it holds.
    a->WriteFieldDuration(u"FastestLapTime", (std::uint64_t(1) << 31) * 10000);
    // 2^31 ms is one more than a signed 32-bit number can hold, so the stored text stops at 2^31 -
    // 1 and does not turn negative.
    EXPECT_EQ(a->ReadField(u"FastestLapTime"), u"2147483647");
    // Durations are stored in whole milliseconds of 10000 ticks each. The 9999 ticks on top of
    // 1234 ms are dropped, not rounded up.
    a->WriteFieldDuration(u"FastestLapTime", 1234 * 10000 + 9999);
    EXPECT_EQ(a->ReadFieldDuration(u"FastestLapTime"), 1234ULL * 10000);
  });
}

TEST(SportTrack, QueryByDateRangeAndLocalDay) {
  vztest::RunSportChild([] {
    CSportUser* user = OpenWorkspace(vztest::MakeTempDir("ws"));
    // 2024-03-31 23:30 UTC and 2024-04-01 00:30 UTC.
    const std::uint64_t late = vztest::FileTimeOfUnix(1711927800);
    const std::uint64_t next = late + 3600 * kSecond;
    // The later track is created first, so a query that returned tracks in order of creation would
    // fail the check on the head of the list.
    CSportTrack* second = user->CreateTrack(NewTrackDatabase(u"TrackFile_1", Rows(3, next, 10)), u"TrackFile_1", 0);
    CSportTrack* first = user->CreateTrack(NewTrackDatabase(u"TrackFile_2", Rows(3, late, 10)), u"TrackFile_2", 2);
    second->UpdateSummary();
    first->UpdateSummary();
    // Written after the summary and on this track only. It moves the local start to another day
    // while the UTC start stays where it was.
    first->WriteFieldInt(u"FieldTimeZone", -480);

    utList_C<CSportTrack*> all;
    ASSERT_EQ(user->QueryTracks(TrackFilterStru(), all, false), 2);
    EXPECT_EQ(all.GetHead(), first);

    TrackFilterStru march;
    march.byRange = true;
    march.from = DateStru(2024, 3, 1);
    // The last day belongs to the range: a start at 23:30 on 31 March is still inside it, and one
    // at 00:30 on 1 April is outside.
    march.to = DateStru(2024, 3, 31);
    utList_C<CSportTrack*> utc;
    // With false the days are taken in UTC. In local time the first track would start on 1 April
    // and the query would find nothing.
    ASSERT_EQ(user->QueryTracks(march, utc, false), 1);
    EXPECT_EQ(utc.GetHead(), first);
    // Local time: the first track started on 1 April in its zone.
    auto* reread = new CSportTrack(first->GetRecord(), user);
    // 23:30 UTC plus eight hours is 07:30 on the following day.
    EXPECT_EQ(reread->GetStartDate(true), DateStru(2024, 4, 1));

    TrackFilterStru hiking;
    hiking.bySport = true;
    // The flags are indexed by sport type, so setting entry 2 selects the track created with type
    // 2 and leaves out the one with type 0.
    hiking.sportTypes[2] = true;
    utList_C<CSportTrack*> hikes;
    ASSERT_EQ(user->QueryTracks(hiking, hikes, false), 1);
    EXPECT_EQ(hikes.GetHead(), first);
  });
}

TEST(SportTrack, FaultsOfSummaryAndTrackDatabases) {
  vztest::RunSportChild([] {
    CSportUser* user = OpenWorkspace(vztest::MakeTempDir("ws"));
    // A point line without waypoints keeps the stored summary and times.
    qzvLine_C* empty = NewTrackDatabase(u"TrackFile_1", {});
    CSportTrack* track = user->CreateTrack(empty, u"TrackFile_1", 1);
    // Both values are written before UpdateSummary, so any attempt to summarise zero points would
    // overwrite them and show up below.
    track->WriteField(u"FieldStartTime", u"7 8");
    track->WriteField(u"FieldTotalDistance", u"5.000000");
    track->UpdateSummary();
    EXPECT_EQ(track->ReadField(u"FieldStartTime"), u"7 8");
    EXPECT_EQ(track->ReadField(u"FieldTotalDistance"), u"5.000000");
    // The version stays empty too. An update without points therefore does not mark the summary as
    // current.
    EXPECT_EQ(track->ReadField(u"DBVersion"), u"");

    // Stored database names open only plain folders of the sport database folder.
    const fs::path root = qzvWorkspace_C::GetInstance().GetRootFolder();
    // The folder beside the root really exists, so "../outside" has to be refused for its form and
    // not because nothing is there.
    fs::create_directories(root.parent_path() / "outside");
    for (const char16_t* name : {u"../outside", u"a/b", u"/tmp", u"..", u".", u""})
      EXPECT_EQ(OpenTrackDBFile(name), nullptr) << Narrow(name);
    EXPECT_EQ(OpenTrackDBFile(u"TrackFile_9"), nullptr);  // no such folder
    // A plain name of an existing folder still works, which shows that the refusals above depend
    // on the name given.
    EXPECT_NE(OpenTrackDBFile(u"TrackFile_1"), nullptr);
    track->SetTrackFile(u"../outside");
    // The first object was created with its line in hand. A new object on the record has to find
    // the line through the stored name, and since that name is refused it ends up with none.
    auto* astray = new CSportTrack(track->GetRecord(), user);
    EXPECT_EQ(astray->GetLine(), nullptr);
  });
}

// The first process merges and saves. The second checks that the merged track and the removal of
// its sources survive a reload.
TEST(SportTrack, MergeInterleavedTracksAndDeleteTheOldOnes) {
  const fs::path workspace = vztest::MakeTempDir("ws");
  vztest::RunSportChild([&] {
    CSportUser* user = OpenWorkspace(workspace);
    // The first track has points at 0, 20 and 40 s and the second at 10, 30 and 50 s. Simply
    // appending one to the other would give times out of order.
    qzvLine_C* line = NewTrackDatabase(u"TrackFile_1", Rows(3, kT0, 20));
    CSportTrack* a = user->CreateTrack(line, u"TrackFile_1", 2);
    CSportTrack* b = user->CreateTrack(NewTrackDatabase(u"TrackFile_2", Rows(3, kT0 + 10 * kSecond, 20, 50.0005)),
                                       u"TrackFile_2", 0);
    // The trailing space matters: notes are joined in list order with nothing put between them,
    // giving "one two".
    a->SetNote(u"one ");
    b->SetNote(u"two");

    // A listed track whose points cannot be read: nothing is merged and nothing deleted.
    CSportTrack* lost = user->CreateTrack(NewTrackDatabase(u"TrackFile_3", Rows(2, kT0, 5)), u"TrackFile_3", 0);
    lost->SetTrackFile(u"TrackFile_404");
    auto* unreadable = new CSportTrack(lost->GetRecord(), user);
    utList_C<CSportTrack*> bad;
    // The readable track stands first in the list, so a merge that deleted its sources as it went
    // along would already have lost it when the second one fails.
    bad.AddTail(a);
    bad.AddTail(unreadable);
    EXPECT_EQ(CSportTrack::MergeTracks(bad, u"", nullptr, nullptr), nullptr);
    EXPECT_NE(a->GetRecord(), nullptr);
    EXPECT_EQ(CSportTrack::MergeTracks(utList_C<CSportTrack*>(), u"", nullptr, nullptr), nullptr);

    utList_C<CSportTrack*> both;
    both.AddTail(a);
    both.AddTail(b);
    std::vector<int> reported;
    // The lambda captures nothing, so it can be passed as a plain function pointer. The vector
    // reaches it through the data argument.
    auto progress = [](int percent, void* data) { static_cast<std::vector<int>*>(data)->push_back(percent); };
    // Kept before the merge because the track drops its record there, and the record itself is
    // checked afterwards.
    qzvLine_C* oldA = a->GetRecord();
    CSportTrack* merged = CSportTrack::MergeTracks(both, u"Together", progress, &reported);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->GetName(), u"Together");
    EXPECT_EQ(merged->GetNote(), u"one two");
    // The sport type and the track database both come from the first track of the list.
    EXPECT_EQ(merged->GetSportType(), 2);
    EXPECT_EQ(merged->GetTrackFile(), u"TrackFile_1");
    const std::vector<std::uint64_t> expected = {kT0, kT0 + 10 * kSecond, kT0 + 20 * kSecond,
                                                 kT0 + 30 * kSecond, kT0 + 40 * kSecond, kT0 + 50 * kSecond};
    EXPECT_EQ(LineTimes(merged->GetLine()), expected);
    EXPECT_EQ(Ticks(merged->GetTimeRange(false).end), kT0 + 50 * kSecond);
    EXPECT_EQ(std::u16string(oldA->GetName()), u"___Deleted_Track___");
    // The object of a merged track stays usable after the merge, but without a record and no
    // longer in the user's list. Code holding such a pointer must expect a null record.
    EXPECT_EQ(a->GetRecord(), nullptr);
    // Has to stop the test on failure, since front and back of an empty vector are undefined.
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), 1);
    EXPECT_EQ(reported.back(), 100);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_FALSE(user->GetTracks().Contains(a));
    CSportProjMgr::GetInstance()->SaveAll();
  });
  vztest::RunSportChild([&] {
    CSportUser* user = OpenWorkspace(workspace);
    utList_C<CSportTrack*> tracks;
    user->QueryTracks(TrackFilterStru(), tracks, false);
    std::vector<std::u16string> names;
    for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) names.push_back(tracks.GetNext(pos)->GetName());
    ASSERT_EQ(names.size(), 2u);  // the merged track and the unreadable one
    // Checked separately because the loop below tests nothing if no track has that name.
    EXPECT_NE(std::find(names.begin(), names.end(), u"Together"), names.end());
    for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) {
      CSportTrack* t = tracks.GetNext(pos);
      if (t->GetName() == u"Together") {
        EXPECT_EQ(LineTimes(t->GetLine()).size(), 6u);
      }
    }
  });
}

// Ten points at 0 to 90 s are cut after the sixth. The first part keeps the points up to 50 s and
// the new track gets those from 60 s on.
TEST(SportTrack, SplitGivesBothTracksTheSummaryOfTheirOwnPoints) {
  vztest::RunSportChild([] {
    CSportUser* user = OpenWorkspace(vztest::MakeTempDir("ws"));
    qzvLine_C* line = NewTrackDatabase(u"TrackFile_1", Rows(10, kT0, 10));
    CSportTrack* track = user->CreateTrack(line, u"TrackFile_1", 1);
    track->SetName(u"Loop");
    track->UpdateSummary();
    int rows = 0;
    // The summary and the point table are both read before the split, so a table or summary left
    // over from the ten points would be caught by the checks after it.
    ASSERT_NE(track->GetPointTable(rows), nullptr);
    EXPECT_EQ(rows, 10);

    utList_C<qzvObj_C*> points;
    line->GetWayPointsEx(points, false, -1);
    utListNode_S* at = points.GetHeadPosition();
    // Five moves from the head reach index 5, the point at 50 s and latitude 50.005.
    for (int i = 0; i < 5; ++i) at = at->next;
    auto* cutAfter = static_cast<qzvWayPoint_C*>(points.GetAt(at));  // the sixth point
    CSportTrack* split = track->SplitAt(cutAfter);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->GetName(), u"Loop_split");
    EXPECT_EQ(track->GetSplitTracks().GetHead(), split);

    EXPECT_EQ(Ticks(track->GetTimeRange(false).end), kT0 + 50 * kSecond);
    EXPECT_EQ(track->ReadFieldDuration(u"FieldTotalTime"), 50 * kSecond);
    EXPECT_EQ(Ticks(split->GetTimeRange(false).start), kT0 + 60 * kSecond);
    // The new track counts its time from its own first point: 90 - 60 = 30 s. The 10 s between the
    // two parts belong to neither.
    EXPECT_EQ(split->ReadFieldDuration(u"FieldTotalTime"), 30 * kSecond);
    ASSERT_NE(track->GetPointTable(rows), nullptr);
    EXPECT_EQ(rows, 6);
    ASSERT_NE(split->GetPointTable(rows), nullptr);
    EXPECT_EQ(rows, 4);
    // The step from the sixth to the seventh point is in neither part, so its length is added to
    // make up the full distance from 50.000 to 50.009.
    EXPECT_NEAR(track->GetTotalDistance() + split->GetTotalDistance() +
                    GreatCircleDistanceKm(10.0, 50.005, 10.0, 50.006),
                GreatCircleDistanceKm(10.0, 50.0, 10.0, 50.009), 1e-5);

    // The last point: nothing follows it, nothing is made.
    utList_C<qzvObj_C*> rest;
    split->GetLine()->GetWayPointsEx(rest, false, -1);
    const int before = user->GetTracks().GetCount();
    EXPECT_EQ(split->SplitAt(static_cast<qzvWayPoint_C*>(rest.RemoveTail())), nullptr);
    EXPECT_EQ(user->GetTracks().GetCount(), before);
  });
}

TEST(SportTrack, RemovedUserLeavesNoOwnerBehindAndExportPacksTrackDatabases) {
  vztest::RunSportChild([] {
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    CSportUser* user = OpenWorkspace(vztest::MakeTempDir("ws"));
    qzvLine_C* line = NewTrackDatabase(u"TrackFile_1", Rows(4, kT0, 10));
    CSportTrack* track = user->CreateTrack(line, u"TrackFile_1", 1);
    qzvLine_C* other = NewTrackDatabase(u"TrackFile_2", Rows(4, kT0, 10));
    CSportTrack* astray = user->CreateTrack(other, u"TrackFile_2", 1);
    // Confirms that the track holds its line before its stored name is changed, so the export
    // below meets a valid line whose database name is not acceptable.
    ASSERT_EQ(astray->GetLine(), other);
    astray->SetTrackFile(u"../TrackFile_1");  // a stored name that would leave the folder: skipped

    const fs::path out = vztest::MakeTempDir("export");
    utList_C<qzvLine_C*> lines;
    lines.AddTail(line);
    lines.AddTail(other);
    ASSERT_EQ(track->GetLine(), line);
    ASSERT_TRUE(manager->ExportTrackFiles((out / "tracks.zip").u16string(), lines));
    const fs::path unpacked = UnzipToTempFolder((out / "tracks.zip").u16string());
    EXPECT_TRUE(fs::is_directory(unpacked / "TrackFile_1"));
    EXPECT_FALSE(fs::is_empty(unpacked / "TrackFile_1"));
    // Two lines were passed, but the archive holds a single entry: the track with the unacceptable
    // name is left out and the export still succeeds.
    EXPECT_EQ(std::distance(fs::directory_iterator(unpacked), fs::directory_iterator()), 1);
    fs::remove_all(unpacked);
    // An archive that cannot be written: false, and nothing left behind.
    EXPECT_FALSE(manager->ExportTrackFiles((out / "missing" / "tracks.zip").u16string(), lines));
    // The missing parent folder is not created on the way to the failure.
    EXPECT_FALSE(fs::exists(out / "missing"));

    // Removing the user does not delete its tracks. Both pointers stay valid and are used below,
    // so the owner must be cleared or it would point to a removed user.
    manager->RemoveUser(user);
    EXPECT_EQ(track->GetOwner(), nullptr);
    EXPECT_EQ(astray->GetOwner(), nullptr);
    track->SetUserId(5);  // without owner: nothing happens
    EXPECT_EQ(track->GetOwner(), nullptr);
  });
}

// A new record of the sport database of that POI type with text fields.
qzvPOI_C* NewRecord(const char16_t* typeName, std::vector<std::pair<const char16_t*, std::u16string>> fields) {
  // The type is looked up to resolve the field names, because a field is found by its name within
  // a type. The database must be open before this is called.
  qzvType_C* type = FindSportType(kqzvPOI, typeName);
  qzvPOI_C* poi = vztest::NewSportRecord(typeName);
  for (const auto& [name, text] : fields) WriteSportField(poi, FindSportField(type, name), text);
  return poi;
}

// A start and finish gate across latitude 50.0005, crossed by a zigzag six times: five laps of 10, 7,
// 4, 7 and 10 s (each gate crossing halfway through its step). Ignoring lap 2 leaves four laps, the
// fastest the third, shown as number 2.
TEST(SportTrack, LapSummaryHonoursIgnoredLaps) {
  const fs::path workspace = vztest::MakeTempDir("ws");
  vztest::RunSportChild([&] {
    // The returned user is not needed here, but the call stores one, which the second process then
    // finds.
    OpenWorkspace(workspace);
    // Each position is written as latitude, then longitude. The two ends span longitude 9.999 to
    // 10.001, so the gate is wide enough to be crossed at 10.000.
    NewRecord(u"LapPointTypeName", {{u"LapPointFieldLapType", u"0"},
                                    {u"POSITION1", u"50.000500 9.999000"},
                                    {u"POSITION2", u"50.000500 10.001000"}});
    CSportProjMgr::GetInstance()->SaveAll();
  });
  vztest::RunSportChild([&] {
    CSportUser* user = OpenWorkspace(workspace);
    // The gate was saved by the first process and is picked up when the database is opened.
    // Without it there would be no laps to test.
    ASSERT_EQ(CSportProjMgr::GetInstance()->GetLapPoints().GetCount(), 1);
    // Seconds between neighbouring points. A lap runs from the middle of one step to the middle of
    // the next, for example (10 + 4) / 2 = 7 s for the second lap.
    const int steps[] = {10, 10, 4, 4, 10, 10};
    std::vector<TrackRow> rows;
    std::uint64_t t = kT0;
    for (int i = 0; i <= 6; ++i) {
      const bool even = i % 2 == 0;
      // Even points lie south-west of the gate and odd ones north-east, so each leg passes its
      // centre at 50.0005, 10.000. Six legs give six crossings and five laps.
      rows.push_back({even ? 9.998 : 10.002, even ? 50.0 : 50.001, 100.0, t, i == 0 || i == 6 ? 0.0 : 30.0});
      if (i < 6) t += steps[i] * kSecond;
    }
    CSportTrack* track = user->CreateTrack(NewTrackDatabase(u"TrackFile_1", rows), u"TrackFile_1", 0);
    track->UpdateSummary();
    EXPECT_EQ(track->ReadField(u"TotalLapNumField"), u"5");
    EXPECT_EQ(track->ReadField(u"FastestLapNoField"), u"3");
    EXPECT_NEAR(SportReadInt(track->ReadField(u"FastestLapTime")), 4000, 20);

    track->WriteFieldBool(u"IgnoreLap2", true);
    // Reads the flags again and renews the lap fields without a full update. Laps are counted from
    // 1: without the second lap, 10 + 4 + 7 + 10 = 31 s remain, and the fastest moves from number
    // 3 to 2.
    track->LoadIgnoredLaps();
    EXPECT_EQ(track->ReadField(u"TotalLapNumField"), u"4");
    EXPECT_EQ(track->ReadField(u"FastestLapNoField"), u"2");
    EXPECT_NEAR(SportReadInt(track->ReadField(u"FastestLapTime")), 4000, 20);
    // Alone (not after the statistics) the lap sums stay in the two times.
    EXPECT_NEAR(SportReadInt(track->ReadField(u"FieldTotalTime")), 31000, 40);
    EXPECT_EQ(track->ReadField(u"TotalMovingTime"), track->ReadField(u"FieldTotalTime"));
  });
}

TEST(SportTrack, EquipmentListKeepsItsOrderAndSkipsUnknownIds) {
  const fs::path workspace = vztest::MakeTempDir("ws");
  vztest::RunSportChild([&] {
    CSportUser* user = OpenWorkspace(workspace);
    // Equipment refers to its user by record id, written as text, so the user must exist before
    // these records are made.
    const std::u16string owner = SportFormatInt(user->GetRecordId());
    qzvPOI_C* shoes = NewRecord(u"QzvTypeNameEquipment", {{u"EquipmentValueUserID", owner}, {u"EquipmentValueName", u"Shoes"}});
    qzvPOI_C* bike = NewRecord(u"QzvTypeNameEquipment", {{u"EquipmentValueUserID", owner}, {u"EquipmentValueName", u"Bike"}});
    CSportTrack* track = user->CreateTrack(NewTrackDatabase(u"TrackFile_1", Rows(3, kT0, 10)), u"TrackFile_1", 0);
    // The bike is listed first although the shoes were created first, so the loaded order can only
    // come from this text. The id 9999 matches no equipment record and must be passed over without
    // losing the others.
    track->WriteField(u"FieldTrackEquipmentList", SportFormatInt(bike->GetID()) + u"," + SportFormatInt(shoes->GetID()) +
                                                       u",9999");
    CSportProjMgr::GetInstance()->SaveAll();
  });
  vztest::RunSportChild([&] {
    CSportUser* user = OpenWorkspace(workspace);
    CSportTrack* track = user->GetTracks().GetHead();
    const utList_C<CSportEquipment*>& used = track->GetEquipmentList();
    ASSERT_EQ(used.GetCount(), 2);
    EXPECT_EQ(used.GetHead()->fName, u"Bike");
    EXPECT_EQ(used.GetAt(used.GetHeadPosition()->next)->fName, u"Shoes");
    // The link runs both ways: loading the track's list also enters the track in the list of each
    // piece of equipment found.
    EXPECT_TRUE(used.GetHead()->GetTracks().Contains(track));

    // Writing the list again stores the ids in the new order; a deleted track leaves its equipment.
    utList_C<CSportEquipment*> swapped;
    // The name used refers to the track's own list, which SetEquipmentList is about to change, so
    // the new order is built in a separate list first.
    swapped.AddTail(used.GetAt(used.GetHeadPosition()->next));
    swapped.AddTail(used.GetHead());
    track->SetEquipmentList(swapped);
    CSportEquipment* shoes = swapped.GetHead();
    EXPECT_EQ(track->ReadField(u"FieldTrackEquipmentList"),
              SportFormatInt(shoes->GetRecord()->GetID()) + u"," + SportFormatInt(swapped.GetAt(swapped.GetHeadPosition()->next)->GetRecord()->GetID()));
    // Both sides of the link must go. Equipment that kept the track would still count it as one of
    // its own.
    track->MarkDeleted();
    EXPECT_FALSE(shoes->GetTracks().Contains(track));
    EXPECT_EQ(track->GetEquipmentList().GetCount(), 0);
  });
}

}  // namespace
