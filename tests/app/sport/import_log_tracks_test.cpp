// Logger logs into track databases: each segment of a log buffer becomes a "TrackFile_<n>" database
// of its own beside those already there, with one waypoint per positioned track record.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvWorkspace.h"
#include "tests/app/sport/sport_child.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kLogStart = 1709793005;  // 2024-03-07 06:30:05 UTC

// Builds a record whose altitude is 100 plus its second, so a waypoint read back later can be
// traced to its source: 101.0 means second 1. The defaults describe an ordinary record that opens
// no segment and has fix 1.
GPSLogRecord_S Point(int second, double lat, double lon, int kind = 0, int trackStart = 0, unsigned fix = 1) {
  GPSLogRecord_S r;
  r.SetPoint(kLogStart + second, lat, lon, 100.0 + second, 7.5, false, nullptr, nullptr);
  r.kind = kind;
  r.trackStart = trackStart;
  r.fixQuality = fix;
  r.milliseconds = 250;
  r.gSensorX = 64;
  r.gSensorY = 128;
  r.gSensorZ = -192;
  return r;
}

// Passes a missing document on as a null line, so the caller's ASSERT_NE reports a database that
// didn't open instead of the test crashing here.
qzvLine_C* FirstLine(qzvProjDoc_C* doc) {
  return doc ? static_cast<qzvLine_C*>(doc->GetStore()->GetFirst(kqzvLine)) : nullptr;
}

TEST(ImportLogTracks, EverySegmentBecomesATrackDatabaseBesideTheExistingOnes) {
  const fs::path workspace = vztest::MakeTempDir("import");
  vztest::RunSportChild([&] {
    ASSERT_EQ(vztest::OpenSportDatabase(workspace), 0);
    CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"logger@example.com", true);
    ASSERT_NE(user, nullptr);
    // An empty folder is enough to occupy number 1, so the import has to start naming at
    // TrackFile_2.
    fs::create_directories(fs::path(qzvWorkspace_C::GetInstance().GetRootFolder()) / "TrackFile_1");

    GPSLogBuffer_C buffer(false);
    buffer.Add(Point(0, 25.0, 121.0));                  // before the first segment: skipped
    // The record that opens a segment is also its first waypoint, as the 25.001 read back below
    // shows.
    buffer.Add(Point(1, 25.001, 121.001, 0, 1, 3));     // segment 1
    buffer.Add(Point(2, 25.002, 121.002, 2));           // waypoint only
    buffer.Add(Point(3, 0.0, 121.003));                 // no latitude
    buffer.Add(Point(4, 25.004, 0.0));                  // no longitude
    buffer.Add(Point(5, 25.005, 121.005, 0, 0, 2));
    buffer.Add(Point(6, 26.0, 122.0, 1, 1));            // segment 2
    buffer.Add(Point(7, 26.001, 122.001));

    utList_C<qzvLine_C*> lines;
    std::vector<std::u16string> names;
    // Fills both lists, with one line and one name for each of the two segments, names in log
    // order.
    user->ImportLogTracks(lines, names, buffer);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"TrackFile_2", u"TrackFile_3"}));
    EXPECT_EQ(lines.GetCount(), 2);
  });
  // A later start finds both databases on disk with their points.
  vztest::RunSportChild([&] {
    ASSERT_EQ(vztest::OpenSportDatabase(workspace), 0);
    qzvLine_C* first = FirstLine(OpenTrackDBFile(u"TrackFile_2"));
    ASSERT_NE(first, nullptr);
    // Segment 1 spans seconds 1 to 5. Second 2 is a waypoint record and seconds 3 and 4 each lack
    // a coordinate, which leaves seconds 1 and 5.
    EXPECT_EQ(first->GetWayPointCount(), 2);
    qzvWayPoint_C* w = first->GetFirstWayPoint();
    ASSERT_NE(w, nullptr);
    EXPECT_DOUBLE_EQ(w->GetLatitude(), 25.001);
    EXPECT_DOUBLE_EQ(w->GetLongitude(), 121.001);
    EXPECT_DOUBLE_EQ(w->GetAltitude(), 101.0);
    EXPECT_EQ(w->GetOrder(), -3);  // fix 3, negated
    // The dropped records leave no gap in the line: the waypoint of second 5 directly follows that
    // of second 1.
    qzvWayPoint_C* second = w->GetNext(-1);
    ASSERT_NE(second, nullptr);
    EXPECT_DOUBLE_EQ(second->GetLatitude(), 25.005);
    EXPECT_EQ(second->GetOrder(), -2);

    qzvLine_C* other = FirstLine(OpenTrackDBFile(u"TrackFile_3"));
    ASSERT_NE(other, nullptr);
    // The opening record counts here too, although its kind is 1 and not 0.
    EXPECT_EQ(other->GetWayPointCount(), 2);
    ASSERT_NE(other->GetFirstWayPoint(), nullptr);
    // Fix 1 is the exception to the negation seen in the first track: it is stored as 0, not -1,
    // while 2 and 3 become -2 and -3.
    EXPECT_EQ(other->GetFirstWayPoint()->GetOrder(), 0);  // fix 1
  });
}

}  // namespace
