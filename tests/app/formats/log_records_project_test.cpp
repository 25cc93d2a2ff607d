// A log buffer turned into a project: lines by track start, waypoints, the points of interest of
// logged waypoints, and a failed import that takes back what it made. The project is the
// workspace's active one, since the points of interest take its place-mark type.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/formats/LogTrack.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "tests/support/test_env.h"

namespace {

constexpr std::int64_t kMar5_0709 = 1299308940;  // 2011-03-05 07:09:00 UTC

qzvProjDoc_C* ActiveProject(const char16_t* name) {
  const auto base = vztest::MakeTempDir("logproj");
  qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
  ws.Init(FromFsPath(base));
  EXPECT_EQ(ws.SetRootFolder(FromFsPath(base / "db.v5")), 0);
  int code = -1;
  EXPECT_NE(ws.CreateProject(name, &code), nullptr);
  return ws.GetActiveDocument();
}

GPSLogRecord_S Rec(int kind, std::int64_t time, double lat, double lon, float alt, float speed) {
  GPSLogRecord_S r;
  r.kind = kind;
  r.time = time;
  r.latitude = lat;
  r.longitude = lon;
  r.altitude = alt;
  r.speed = speed;
  return r;
}

std::vector<std::u16string> Names(utList_C<qzvObj_C*>& list) {
  std::vector<std::u16string> names;
  for (utListNode_S* n = list.GetHeadPosition(); n; n = n->next)
    names.emplace_back(static_cast<qzvNamedObj_C*>(n->item)->fName);
  return names;
}

int CountPOIs(qzvProjDoc_C* doc) {
  utList_C<qzvObj_C*> pois;
  return doc->ListPOIs(pois, nullptr, utGeoBox_S());
}

}  // namespace

TEST(LogRecordsToProject, LinesWaypointsAndPointsOfInterest) {
  qzvProjDoc_C* doc = ActiveProject(u"LogImport");
  ASSERT_NE(doc, nullptr);
  qzvType_C* lineType = qzvWorkspace_C::GetDefaultLineType(doc);
  ASSERT_NE(lineType, nullptr);
  utTime_S t0{};
  t0.SetFromUnixTime(kMar5_0709, 0);
  int before = 0;
  ASSERT_NE(CreateLogTrack(doc, lineType, u"Earlier", t0, before), nullptr);  // one line already there

  // Nothing with a time: 13, nothing made.
  GPSLogBuffer_C untimed(false);
  untimed.Add(Rec(0, 0, 47, 8, 500, 5));
  untimed.Add(Rec(1, 0, 47, 8, 500, 5));
  utList_C<qzvObj_C*> lines;
  EXPECT_EQ(AddLogRecordsToProject(doc, lineType, untimed, lines), 13);
  EXPECT_EQ(lines.GetCount(), 0);
  EXPECT_EQ(CountPOIs(doc), 0);

  GPSLogBuffer_C buffer(false);
  buffer.Add(Rec(0, kMar5_0709, 46.9, 7.9, 480, 10));
  buffer.Add(Rec(0, kMar5_0709 + 1, 46.9, 7.9, 480, 2000));  // speed out of range: skipped
  buffer.Add(Rec(0, kMar5_0709 + 2, 46.9, 7.9, 480, std::numeric_limits<float>::quiet_NaN()));
  buffer.Add(Rec(2, kMar5_0709 + 3, 46.5, 7.5, 100, 0));  // waypoint only: no line of its own
  GPSLogRecord_S second = Rec(1, kMar5_0709 + 60, 47, 8, 500, 12);
  second.SetTrackStart(nullptr, 3);
  second.SetName(u"Ridge");
  buffer.Add(second);
  buffer.Add(Rec(0, kMar5_0709 + 61, 47.001, 8, 501, 12));
  ASSERT_EQ(AddLogRecordsToProject(doc, lineType, buffer, lines), 0);

  EXPECT_EQ(Names(lines), (std::vector<std::u16string>{u"Track2011/03/05_07:09", u"Ridge"}));
  auto* first = static_cast<qzvLine_C*>(lines.GetAt(lines.GetHeadPosition()));
  auto* ridge = static_cast<qzvLine_C*>(lines.GetAt(lines.GetHeadPosition()->next));
  EXPECT_EQ(first->GetWayPointCount(), 1);
  EXPECT_EQ(ridge->GetWayPointCount(), 2);
  // The colours go on from the lines the project had.
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  qzvGetDefaultLineColor(1, r, g, b, a);
  EXPECT_EQ(first->GetVStyle()->fVSFColor, std::uint32_t(r | g << 8 | b << 16 | 0xFF000000u));

  utList_C<qzvObj_C*> pois;
  ASSERT_EQ(doc->ListPOIs(pois, nullptr, utGeoBox_S()), 2);
  std::vector<std::u16string> poiNames = Names(pois);
  std::sort(poiNames.begin(), poiNames.end());
  EXPECT_EQ(poiNames, (std::vector<std::u16string>{u"Lat:46.500000, Lon:7.500000, Ele:100.000000",
                                                   u"Lat:47.000000, Lon:8.000000, Ele:500.000000"}));
  for (utListNode_S* n = pois.GetHeadPosition(); n; n = n->next) {
    auto* poi = static_cast<qzvPOI_C*>(n->item);
    SCOPED_TRACE(std::string(poi->fName, poi->fName + 10));
    ASSERT_NE(poi->GetVStyle(), nullptr);
    EXPECT_EQ(std::u16string(poi->GetVStyle()->GetVSIconName()), u"push_to_log.png");
    std::uint32_t high = 0, low = 0;
    ASSERT_TRUE(poi->GetTimeRange(high, low));
    utList_C<qzvObj_C*> vps;
    const bool linked = poi->GetRealLati() == 47;
    EXPECT_EQ(poi->ListVPs(vps), linked ? 1 : 0);
    if (linked) {
      auto* vp = static_cast<qzvVP_C*>(vps.GetAt(vps.GetHeadPosition()));
      EXPECT_EQ(vp->GetLine(), ridge);
      EXPECT_EQ(vp->GetWPID(), ridge->GetFirstWayPoint()->fID);
    }
  }

  // Deleting the lines takes their linked points of interest; the loose one stays.
  DeleteAllLogTracks(lines);
  EXPECT_EQ(lines.GetCount(), 0);
  EXPECT_EQ(CountPOIs(doc), 1);
  utList_C<qzvObj_C*> rest;
  doc->ListPOIs(rest, nullptr, utGeoBox_S());
  DeleteAllLogWaypoints(rest);
  EXPECT_EQ(rest.GetCount(), 0);
  EXPECT_EQ(CountPOIs(doc), 0);

  // A line that cannot be made: 10, and the waypoint made before it is taken back.
  GPSLogBuffer_C failing(false);
  failing.Add(Rec(2, kMar5_0709, 46.5, 7.5, 100, 0));
  failing.Add(Rec(0, kMar5_0709 + 1, 46.9, 7.9, 480, 10));
  EXPECT_EQ(AddLogRecordsToProject(doc, nullptr, failing, lines), 10);
  EXPECT_EQ(lines.GetCount(), 0);
  EXPECT_EQ(CountPOIs(doc), 0);

  // Without a document or a name no point of interest is made.
  EXPECT_EQ(AddLogWaypoint(nullptr, u"x", nullptr, utGeoPoint_S(8, 47, 0), nullptr), nullptr);
  EXPECT_EQ(AddLogWaypoint(doc, nullptr, nullptr, utGeoPoint_S(8, 47, 0), nullptr), nullptr);
}
