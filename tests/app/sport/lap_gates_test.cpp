// Gate laps and drag runs of real tracks: lap points stored in the sport database, tracks over their
// own track databases, computed at the load that follows, as the program does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/prod/win32/running/sport/SportLapAnalysis.h"
#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportLapValue.h"
#include "app/prod/win32/running/sport/SportSplitValue.h"
#include "tests/app/sport/sport_child.h"

namespace {

using vztest::kSecond;
using vztest::kT0;
using vztest::TrackRow;

constexpr double kGateKmPerDegree = 60 * 1.1515 * 1.609344;

struct Gate {
  int type;
  double km;  // where it crosses the course
};

struct Course {
  const char* file;
  std::vector<double> km;      // rows along the course
  std::vector<double> speeds;  // per row; 30 when empty
  std::vector<Gate> gates;
  int racingType;
  int wantLaps;   // laps found
  int wantTotal;  // laps counted in the summary
};

// Back and forth over 0.1..0.4 km: a gate at 0.25 km is crossed once each way.
const std::vector<double> kThreePasses{0, 0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.1, 0.2, 0.3, 0.4};
const std::vector<double> kSixPasses{0, 0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.1, 0.2, 0.3,
                                     0.4, 0.3, 0.2, 0.1, 0.2, 0.3, 0.4, 0.3, 0.2, 0.1};
const std::vector<double> kDrag{0, 0.05, 0.15, 0.25, 0.35, 0.45, 0.6};
const std::vector<double> kDragSpeeds{0, 30, 60, 80, 90, 50, 0};

const std::vector<Course> kCourses{
    {"TrackFile_1", kThreePasses, {}, {{kLapStartFinish, 0.25}, {kLapSplit, 0.35}}, 1, 2, 2},
    {"TrackFile_2", kThreePasses, {}, {{kLapFinish, 0.25}}, 1, 0, 0},
    {"TrackFile_3", kThreePasses, {}, {{kLapStart, 0.15}, {kLapFinish, 0.35}}, 1, 2, 2},
    {"TrackFile_4", kSixPasses, {}, {{kLapStartFinish, 0.25}}, 2, 5, 4},
    {"TrackFile_5", kDrag, kDragSpeeds, {{kLapDragFinish, 0.2}}, 4, 1, 1},
    {"TrackFile_6", kDrag, kDragSpeeds, {{kLapDragFinish, 0.5}}, 4, 0, 0},
};

// Each course runs north-north-east from its own meridian, so no gate of one lies at another.
double Longitude(size_t course, double km) { return 10.0 + course + 0.5 * km / kGateKmPerDegree; }
double Latitude(double km) { return 50.0 + km / kGateKmPerDegree; }

std::u16string U16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

std::u16string Stored(CSportTrack* track, const char16_t* field) { return track->ReadField(field); }

TEST(GateLaps, LapsSplitsAndDragRunsOfStoredTracks) {
  const std::filesystem::path workspace = vztest::MakeTempDir("ws");
  vztest::RunSportChild([&] {
    ASSERT_EQ(vztest::OpenSportDatabase(workspace), 0);
    CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"gia@example.org", true);
    ASSERT_NE(user, nullptr);
    for (size_t c = 0; c < kCourses.size(); ++c) {
      const Course& course = kCourses[c];
      std::vector<TrackRow> rows;
      std::uint64_t t = kT0;
      for (size_t i = 0; i < course.km.size(); ++i) {
        // The second lap of the six-pass course is run twice as fast as the others.
        t += (c == 3 && i >= 6 && i <= 8 ? kSecond / 2 : kSecond);
        const double speed = course.speeds.empty() ? 30.0 : course.speeds[i];
        rows.push_back({Longitude(c, course.km[i]), Latitude(course.km[i]), 0, t, speed});
      }
      CSportTrack* track = vztest::MakeSportTrack(user, U16(course.file), rows, course.racingType);
      ASSERT_NE(track, nullptr);
      if (c == 3) track->WriteFieldBool(u"IgnoreLap2", true);
      if (course.racingType == 4) {
        track->WriteFieldBool(u"FieldDragIsDistance", true);
        track->WriteFieldDouble(u"FieldDragDistanceStart", 0.0);
        track->WriteFieldDouble(u"FieldDragDistance", 0.3);
      }
      for (const Gate& gate : course.gates) {
        qzvPOI_C* record = vztest::NewSportRecord(u"LapPointTypeName", u"gate");
        ASSERT_NE(record, nullptr);
        CSportLapPoint point(record);
        // One end on the course's meridian, inside the track's bounds; the other well east of it and a
        // little north, as a drawn gate lies.
        const double lat = Latitude(gate.km);
        point.SetValueInt(u"LapPointFieldLapType", gate.type);
        point.SetValueText(u"POSITION1", SportFormatDouble(lat) + u" " + SportFormatDouble(10.0 + c));
        point.SetValueText(u"POSITION2", SportFormatDouble(lat + 0.0001) + u" " + SportFormatDouble(10.05 + c));
      }
    }
    CSportProjMgr::GetInstance()->SaveAll();
  });
  vztest::RunSportChild([&] {
    ASSERT_EQ(vztest::OpenSportDatabase(workspace), 0);
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    EXPECT_EQ(manager->GetLapPoints().GetCount(), 8);
    CSportUser* user = manager->GetActiveUser();
    ASSERT_NE(user, nullptr);
    std::map<std::u16string, CSportTrack*> tracks;
    for (utListNode_S* pos = user->GetTracks().GetHeadPosition(); pos;) {
      CSportTrack* track = user->GetTracks().GetNext(pos);
      tracks[track->GetTrackFile()] = track;
    }
    ASSERT_EQ(tracks.size(), kCourses.size());
    for (const Course& course : kCourses) {
      CSportTrack* track = tracks[U16(course.file)];
      CSportLapAnalysis* analysis = track->GetLapAnalysis();
      // The load recomputed the summaries, laps first; drag racing asks for its runs itself.
      if (course.racingType != 4) {
        EXPECT_FALSE(analysis->IsDirty()) << course.file;
      }
      EXPECT_EQ(analysis->CollectLapPoints().GetCount(), int(course.gates.size())) << course.file;
      analysis->Recompute();
      EXPECT_EQ(analysis->GetLaps().GetCount(), course.wantLaps) << course.file;
      EXPECT_EQ(Stored(track, u"TotalLapNumField"), SportFormatInt(course.wantTotal)) << course.file;
    }

    // Two laps between the crossings of one start-and-finish gate; splits where the split gate is
    // crossed (up and back down in the first lap), then the lap's end.
    CSportLapAnalysis* circuit = tracks[u"TrackFile_1"]->GetLapAnalysis();
    CSportLapValue* first = circuit->GetLaps().GetHead();
    ASSERT_NE(first->GetStartGate(), nullptr);
    EXPECT_EQ(first->GetStartGate(), first->GetEndGate());
    std::vector<CSportSplitValue*> splits;
    for (utListNode_S* pos = first->GetSplits().GetHeadPosition(); pos;) splits.push_back(first->GetSplits().GetNext(pos));
    ASSERT_EQ(splits.size(), 3u);
    EXPECT_EQ(splits[0]->GetGate()->fLapType, kLapSplit);
    EXPECT_EQ(splits[0]->GetLabel(), u"1");
    EXPECT_FALSE(splits[0]->IsMeasured());
    EXPECT_EQ(splits[2]->GetGate(), first->GetEndGate());
    EXPECT_EQ(splits[2]->GetWayPoint(), first->GetEndWayPoint());
    // Crossings half-way through the steps from 0.2 to 0.3 km (rows 2-3) and back (rows 5-6).
    const TimeRangeStru range = first->GetTimeRange();
    const auto ticks = [](const FILETIME& f) { return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    EXPECT_NEAR(double(ticks(range.end) - ticks(range.start)), 3.0 * kSecond, kSecond / 100.0);

    // Lap 2 of five is the fastest, but ignored: four laps count, lap 3 shows as 2, lap 1 is fastest.
    CSportTrack* ignoring = tracks[u"TrackFile_4"];
    std::vector<CSportLapValue*> laps;
    for (utListNode_S* pos = ignoring->GetLapAnalysis()->GetLaps().GetHeadPosition(); pos;)
      laps.push_back(ignoring->GetLapAnalysis()->GetLaps().GetNext(pos));
    ASSERT_EQ(laps.size(), 5u);
    EXPECT_TRUE(laps[1]->IsIgnored());
    EXPECT_LT(laps[1]->GetDuration(), laps[0]->GetDuration());
    EXPECT_EQ(laps[2]->GetOffset(), 1);
    EXPECT_EQ(laps[2]->GetEffectiveNumber(), 2);
    EXPECT_TRUE(laps[0]->IsFastest());
    EXPECT_FALSE(laps[1]->IsFastest());
    EXPECT_EQ(Stored(ignoring, u"FastestLapNoField"), u"1");

    // The drag run kept by its finish gate is measured from the standstill to 0.3 km.
    CSportLapValue* run = tracks[u"TrackFile_5"]->GetLapAnalysis()->GetLaps().GetHead();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->IsDragRun());
    EXPECT_EQ(run->GetDistance(), 0.3);
    // Quarters at the first rows past 0.075 and 0.15 km, then the run's end: one split a row at most.
    ASSERT_EQ(run->GetSplits().GetCount(), 3);
    EXPECT_EQ(run->GetSplits().GetHead()->GetLabel(), u"1/4");
    CSportSplitValue* last = nullptr;
    for (utListNode_S* pos = run->GetSplits().GetHeadPosition(); pos;) last = run->GetSplits().GetNext(pos);
    EXPECT_EQ(last->GetLabel(), u"3/4");
    EXPECT_EQ(last->GetWayPoint(), run->GetEndWayPoint());
  });
}

}  // namespace
