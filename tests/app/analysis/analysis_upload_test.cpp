// Analysis files of new tracks, byte for byte: tracks of a real sport database (each run in a process
// of its own), heights from a fake elevation server, the folders under a private temporary folder.
// The expected texts are put together here from the file layout alone: " { ", "key" : value joined by
// " , ", " } "; arrays " [ ", elements, " ] "; numbers and lists as the layout gives them.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/workbench/AnalysisUpload.h"
#include "base/utFormat.h"
#include "base/utUnicode.h"
#include "platform/prompts.h"
#include "tests/app/sport/sport_child.h"
#include "tests/fakes/FakeTileServer.h"
#include "tests/support/test_locale.h"

namespace {

namespace fs = std::filesystem;
using vztest::kSecond;
using vztest::kT0;  // 2023-11-14 22:13:20 UTC
using vztest::TrackRow;

constexpr double kKmPerDegree = 60 * 1.1515 * 1.609344;
constexpr double kLon = 121.55;
constexpr double kLat0 = 25.05;
constexpr double kStepKm = 0.13;  // no row lies on a multiple of 100 m, a half or a quarter
constexpr int kRows = 6;          // 0.65 km in 200 s
const int kBpm[kRows] = {90, 100, 110, 120, 130, 140};

// Southward, so the first point holds the largest latitude.
double RowLat(int i) { return kLat0 - i * kStepKm / kKmPerDegree; }

std::string F(double v) { return utFormat("%f", v); }
std::string Q(const std::string& s) { return "\"" + s + "\""; }

std::string Obj(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out = " { ";
  for (size_t i = 0; i < members.size(); ++i) out += (i ? " , " : "") + Q(members[i].first) + " : " + members[i].second;
  return out + " } ";
}
std::string Arr(const std::vector<std::string>& elements) {
  std::string out = " [ ";
  for (size_t i = 0; i < elements.size(); ++i) out += (i ? " , " : "") + elements[i];
  return out + " ] ";
}
std::string Split(int n, int seconds) { return Obj({{"split", Q(std::to_string(n))}, {"time", Q(std::to_string(seconds))}}); }

// A track of the user over a track database of its own: kRows rows 40 s apart from `start`, 0.13 km
// apart southward, with the heart rates of kBpm; summary from its points, a total ascent of 12.5 m.
CSportTrack* MakeTrack(CSportUser* user, const std::u16string& file, std::uint64_t start, int model) {
  const std::u16string folder = qzvWorkspace_C::GetInstance().GetRootFolder() + u"/" + file + u"/";
  fs::create_directories(fs::path(folder));
  auto* projFile = new qzvProjFile_C();
  qzvProjDoc_C* doc = projFile->NewProj(folder.c_str(), 0);
  EXPECT_NE(doc, nullptr);
  EXPECT_TRUE(RegisterTrackDBFile(projFile, doc, file));
  qzvType_C* type = doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  qzvLine_C* line = qzvCreateLine(doc, u"Track", type, nullptr, nullptr);
  qzvWayPoint_C* after = nullptr;
  for (int i = 0; i < kRows; ++i) {
    const std::uint64_t t = start + std::uint64_t(i) * 40 * kSecond;
    after = qzvInsertWayPointWithLog(doc, line, utPoint_S(), utGeoPoint_S(kLon, RowLat(i), 0), nullptr,
                                     std::uint32_t(t >> 32), std::uint32_t(t), 8.0, after, 0, 0, kBpm[i], 0, 0, 0, 0,
                                     0, 0, 0, 0);
  }
  EXPECT_TRUE(projFile->SaveProj());
  CSportTrack* track = user->CreateTrack(line, file, 0);
  track->UpdateSummary();
  track->WriteFieldDouble(u"TotalAscent", 12.5);
  track->SetDeviceModel(model);
  // The outline takes the points on a zoom level: the two ends and row 2.
  int i = 0;
  for (qzvWayPoint_C* w = line->GetFirstWayPoint(); w != nullptr; w = w->GetNext(-1), ++i)
    w->SetZoomLevel(i == 0 || i == kRows - 1 ? 0 : i == 2 ? 3 : -1);
  return track;
}

void SetSeconds(CSportTrack* track, int seconds) {
  track->WriteFieldDuration(u"FieldTotalTime", std::uint64_t(seconds) * kSecond);
}

// The data text of a track made by MakeTrack; `utc` is its start.
std::string DataText(const std::string& utc) {
  return Obj({
    {"TotalAscent", "12.5"},
    {"averagePace", Q("307")},  // 200 s / 0.65 km
    {"lapDist", Q("")},
    {"lapTime", Q("")},
    {"lapTimeHalf", Arr({Split(1, 120), Split(2, 80)})},
    {"lapTimeKM", Arr({Split(1, 200)})},
    {"lapTimeMile", Arr({Split(1, 200)})},
    {"lapTimeQuarter", Arr({Split(1, 80), Split(2, 40), Split(3, 40), Split(4, 40)})},
    {"lat", Q(F(RowLat(0)))},
    {"lon", Q(F(kLon))},
    {"totalDistance", "0.65"},
    {"totalTime", Q("200")},
    {"utcDateTime", Q(utc)},
    {"versionNumber", "1"},
  });
}

std::vector<std::pair<std::string, std::string>> WaypointLists() {
  std::string coordinates;
  for (int i = 0; i < kRows - 1; ++i) coordinates += (i ? ";" : "") + F(RowLat(i)) + "," + F(kLon);
  return {{"wptAltitude", Q("100;100;100;100;100")},
          {"wptCoordinate", Q(coordinates)},
          {"wptDistance", Q("0.130000;0.130000;0.130000;0.130000;0.130000")},
          {"wptElapsedTime", Q("40;80;120;160;200")},
          {"wptPace", Q("307;307;307;307;307")},
          {"wptVersion", "2"}};
}

std::string HeartRateWaypointText() {
  // Minutes close at 80 s and 160 s: (100+110)/2, (120+130)/2. The average counts the first row,
  // whose rate is not summed: 600 / 6. Each 100 m lap sums its start point only, over two.
  std::vector<std::pair<std::string, std::string>> members{
      {"avgBpm", Q("100")}, {"kCal", ""}, {"kmBpm", Q("45;50;55;60;65")}, {"minBpm", Q("105;125")}};
  for (auto& m : WaypointLists()) members.push_back(m);
  return Obj(members);
}

const std::string kMapText = Obj({
    {"mapBound", Q(F(RowLat(5)) + "," + F(kLon) + ";" + F(RowLat(0)) + "," + F(kLon))},
    {"mapCoor", Q(F(RowLat(0)) + "," + F(kLon) + "," + F(RowLat(2)) + "," + F(kLon) + "," + F(RowLat(5)) + "," +
                  F(kLon))},
});

// The folders the run made under the temporary folder, each with the names of its files.
std::map<std::string, std::vector<std::string>> AnalysisFolders(const fs::path& temp) {
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& e : fs::directory_iterator(temp)) {
    auto& files = out[e.path().filename().string()];
    if (!e.is_directory()) continue;
    for (const auto& f : fs::directory_iterator(e.path())) files.push_back(f.path().filename().string());
  }
  return out;
}

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// The elevation server answers 100 m for every post of the track's tile.
std::unique_ptr<vzfake::FakeTileServer> ServeFlatTile() {
  auto server = std::make_unique<vzfake::FakeTileServer>();
  ElevationTileName name;
  EXPECT_TRUE(GetElevationTileName(kLat0, kLon, name));
  server->SetTile("/DTED/" + name.relativePath, vzfake::MakeTileBytes([](int, int) { return 100; }));
  SetElevationBase(Utf8ToUtf16(server->BaseUrl()));
  return server;
}

TEST(AnalysisUpload, WritesTheFilesOfEachNewTrackAndMarksOnlyThose) {
  const fs::path workspace = vztest::MakeTempDir("ws");
  const fs::path temp = vztest::MakeTempDir("tmp");
  vztest::RunSportChild([&] {
    ::setenv("TMPDIR", temp.c_str(), 1);
    const vztest::TestLocale locale;  // numbers in the files keep their point all the same
    ASSERT_TRUE(locale.Switched());
    ASSERT_EQ(vztest::OpenSportDatabase(workspace), 0);
    auto server = ServeFlatTile();
    CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"ida@example.org", true);
    ASSERT_NE(user, nullptr);
    CSportTrack* heart = MakeTrack(user, u"TrackFile_1", kT0, 5);
    CSportTrack* other = MakeTrack(user, u"TrackFile_2", kT0 + 3600 * kSecond, 1);
    CSportTrack* short59 = MakeTrack(user, u"TrackFile_3", kT0 + 7200 * kSecond, 1);
    CSportTrack* just60 = MakeTrack(user, u"TrackFile_4", kT0 + 9000 * kSecond, 1);
    SetSeconds(short59, 59);
    SetSeconds(just60, 60);
    // A track whose track database is missing has no line (and no stored start).
    vztest::TrackDoc elsewhere;
    CSportTrack* lineless = user->CreateTrack(elsewhere.Build({}), u"TrackFile_missing", 0);
    ASSERT_NE(lineless, nullptr);
    ASSERT_EQ(lineless->GetLine(), nullptr);
    lineless->SetDeviceModel(5);
    SetSeconds(lineless, 90);

    // Lap distances along one line; nothing between two lines.
    qzvWayPoint_C* a = heart->GetLine()->GetFirstWayPoint();
    qzvWayPoint_C* b = a->GetNext(-1)->GetNext(-1);
    EXPECT_NEAR(GetLineDistance(a, b), 2 * kStepKm, 1e-9);
    EXPECT_NEAR(GetLineDistance(b, a), -2 * kStepKm, 1e-9);
    EXPECT_EQ(GetLineDistance(a, other->GetLine()->GetFirstWayPoint()), 0.0);
    EXPECT_EQ(GetLineDistance(a, nullptr), 0.0);

    RecordedPrompts prompts;
    utList_C<CSportTrack*> uploaded;
    std::u16string filesText = u"old";
    UploadAnalysisData(user, uploaded, filesText, true, false, false, false);

    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(user->GetDeviceName(), u"0");
    std::vector<CSportTrack*> uploadedOrder;
    for (utListNode_S* pos = uploaded.GetHeadPosition(); pos;) uploadedOrder.push_back(uploaded.GetNext(pos));
    // The query orders by start; the lineless track has none and comes first.
    EXPECT_EQ(uploadedOrder, (std::vector<CSportTrack*>{lineless, heart, other, just60}));
    EXPECT_FALSE(short59->IsAnalysisUploaded());
    EXPECT_TRUE(short59->GetNote().empty());

    // One folder "TXT......" per written track, holding exactly its three files named by its note.
    const auto folders = AnalysisFolders(temp);
    EXPECT_EQ(folders.size(), 4u);
    std::map<std::string, fs::path> byName;
    for (const auto& [folder, files] : folders) {
      EXPECT_EQ(folder.size(), 9u) << folder;
      EXPECT_EQ(folder.rfind("TXT", 0), 0u) << folder;
      EXPECT_EQ(fs::status(temp / folder).permissions() & fs::perms::all, fs::perms::owner_all);
      ASSERT_EQ(files.size(), 3u) << folder;
      const std::string stem = fs::path(files[0]).stem().string();
      byName[stem] = temp / folder / stem;
    }
    std::string expectedList;
    for (CSportTrack* track : uploadedOrder) {
      EXPECT_TRUE(track->IsAnalysisUploaded());
      EXPECT_EQ(track->ReadField(u"AnalysisUpload"), u"1");
      const std::string note = U8(track->GetNote());
      EXPECT_EQ(note.find_first_not_of("0123456789"), std::string::npos) << note;
      ASSERT_EQ(byName.count(note), 1u) << note;
      expectedList += (expectedList.empty() ? "" : ",") + note + ".txt";
    }
    EXPECT_EQ(U8(filesText), expectedList);

    auto read = [&](CSportTrack* track, const char* ext) {
      return vztest::ReadFileBytes(byName[U8(track->GetNote())].string() + ext);
    };
    EXPECT_EQ(read(heart, ".txt"), DataText("2023-11-14 22:13:20"));
    EXPECT_EQ(read(heart, ".wpt"), HeartRateWaypointText());
    EXPECT_EQ(read(heart, ".map"), kMapText);
    // Another model: the same data and outline, the six waypoint lists only.
    EXPECT_EQ(read(other, ".txt"), DataText("2023-11-14 23:13:20"));
    EXPECT_EQ(read(other, ".wpt"), Obj(WaypointLists()));
    EXPECT_EQ(read(other, ".map"), kMapText);
    EXPECT_NE(read(just60, ".txt").find(Q("totalTime") + " : " + Q("60")), std::string::npos);
    // No line: no position, no laps, no lists, an empty map file; the pace of no distance is 0.
    EXPECT_EQ(read(lineless, ".txt"), Obj({{"TotalAscent", "0"},
                                           {"averagePace", Q("0")},
                                           {"lapDist", Q("")},
                                           {"lapTime", Q("")},
                                           {"lapTimeHalf", Arr({})},
                                           {"lapTimeKM", Arr({})},
                                           {"lapTimeMile", Arr({})},
                                           {"lapTimeQuarter", Arr({})},
                                           {"lat", ""},
                                           {"lon", ""},
                                           {"totalDistance", "0"},
                                           {"totalTime", Q("90")},
                                           {"utcDateTime", Q("1601-1-1 00:00:00")},
                                           {"versionNumber", "1"}}));
    EXPECT_EQ(read(lineless, ".wpt"), Obj({{"wptAltitude", Q("")},
                                           {"wptCoordinate", Q("")},
                                           {"wptDistance", Q("")},
                                           {"wptElapsedTime", Q("")},
                                           {"wptPace", Q("")},
                                           {"wptVersion", "2"}}));
    EXPECT_EQ(read(lineless, ".map"), "");

    // Everything is uploaded now (the 59 s track never is): the box, no new folder, an empty text.
    UploadAnalysisData(user, uploaded, filesText, true, false, false, false);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text, u"There is no new GPS record uploaded.");
    EXPECT_EQ(prompts.asked[0].type, MB_OK);
    EXPECT_TRUE(filesText.empty());
    EXPECT_EQ(uploaded.GetCount(), 4);
    EXPECT_EQ(AnalysisFolders(temp).size(), 4u);
    EXPECT_FALSE(short59->IsAnalysisUploaded());

    // No active user: nothing at all.
    UploadAnalysisData(nullptr, uploaded, filesText, true, false, false, false);
    EXPECT_EQ(prompts.asked.size(), 1u);
  });
}

TEST(AnalysisUpload, ATrackWhoseFilesCannotBeWrittenStaysUnmarked) {
  struct Case {
    const char* name;
    bool missingTempFolder;  // no folder can be made for the track
    bool fileSizeLimit;      // every file is cut short
  };
  const Case cases[] = {{"no folder", true, false}, {"files cut short", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path workspace = vztest::MakeTempDir("ws");
    const fs::path temp = vztest::MakeTempDir("tmp");
    vztest::RunSportChild([&] {
      ::setenv("TMPDIR", (c.missingTempFolder ? temp / "gone" : temp).c_str(), 1);
      ASSERT_EQ(vztest::OpenSportDatabase(workspace), 0);
      auto server = ServeFlatTile();
      CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"jo@example.org", true);
      user->SetDeviceName(u"42");
      CSportTrack* track = MakeTrack(user, u"TrackFile_1", kT0, 5);
      RecordedPrompts prompts;
      utList_C<CSportTrack*> uploaded;
      std::u16string filesText;
      rlimit saved{};
      ::getrlimit(RLIMIT_FSIZE, &saved);
      if (c.fileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      }
      UploadAnalysisData(user, uploaded, filesText, true, false, false, false);
      ::setrlimit(RLIMIT_FSIZE, &saved);

      EXPECT_FALSE(track->IsAnalysisUploaded());
      EXPECT_TRUE(track->GetNote().empty());
      EXPECT_EQ(uploaded.GetCount(), 0);
      EXPECT_TRUE(filesText.empty());
      ASSERT_EQ(prompts.asked.size(), 1u);
      EXPECT_EQ(prompts.asked[0].text, u"There is no new GPS record uploaded.");
      // Nothing lands in the temporary folder itself, and no partial set is left.
      EXPECT_TRUE(AnalysisFolders(temp).empty());
    });
  }
}

TEST(AnalysisUpload, FileNamesRunTogetherButNeverRepeat) {
  // 2015-01-11 12:00:00.000 and 2015-11-01 12:00:00.000 UTC read alike; so do two calls in one
  // millisecond. The later one takes the next millisecond.
  const std::int64_t jan11 = 1420977600000LL, nov1 = 1446379200000LL;
  EXPECT_EQ(MakeAnalysisFileName(jan11), u"201511112000");
  EXPECT_EQ(MakeAnalysisFileName(nov1), u"201511112001");
  EXPECT_EQ(MakeAnalysisFileName(nov1), u"201511112002");
  EXPECT_EQ(MakeAnalysisFileName(jan11 + 59 * 1000 + 123), u"201511112059123");
}

}  // namespace
