// Elevation tiles: their names, the heights of their posts read from files and from a fake elevation
// server, a download that goes wrong in each way a server can, the failure limit and two threads.
// The tiles of every test are made from the tile format alone (posts a + 120 x b, 16-bit LE).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/sport/SportUserLogs.h"
#include "base/project/qzvWorkspace.h"
#include "base/utUnicode.h"
#include "tests/fakes/FakeTileServer.h"
#include "tests/support/test_env.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;
using vzfake::FakeTileServer;

namespace {

int PostNumberPlusOne(int a, int b) { return a + 120 * b + 1; }
int Constant100(int, int) { return 100; }
int Constant200(int, int) { return 200; }
int Constant123(int, int) { return 123; }
int Constant300(int, int) { return 300; }
int Constant400(int, int) { return 400; }
int Zero(int, int) { return 0; }

// A fresh sport database folder "db.v5" in a new workspace, and a clean tile state, for each test.
class ElevationTilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedRoot = qzvWorkspace_C::GetInstance().GetRootFolder();
    home = vztest::MakeTempDir("tiles");
    ASSERT_EQ(qzvWorkspace_C::GetInstance().SetRootFolder((home / "db.v5").u16string()), 0);
    dted = home / "DTED";
    ResetElevationTiles();
    SetElevationTimeouts(std::chrono::milliseconds(5000), std::chrono::milliseconds(5000));
    SetElevationBase(Utf8ToUtf16(server.BaseUrl()));
  }
  void TearDown() override {
    ResetElevationTiles();
    SetElevationBase(u"");
    if (!savedRoot.empty()) qzvWorkspace_C::GetInstance().SetRootFolder(savedRoot);
  }

  void WriteTile(const std::string& relative, const std::string& bytes) {
    fs::create_directories((dted / relative).parent_path());
    std::ofstream(dted / relative, std::ios::binary) << bytes;
  }
  // Every file left under DTED, relative to it.
  std::vector<std::string> FilesUnderDted() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(dted, ec))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dted).string());
    return out;
  }

  FakeTileServer server;
  std::u16string savedRoot;
  fs::path home;
  fs::path dted;
};

TEST(ElevationTileNames, FoldersMinutesAndFilesOfBothHemispheres) {
  struct Case {
    double lat, lon;
    const char* path;
  };
  const Case cases[] = {
      {25.05, 121.31, "e121/n25/018_000.dt"},
      {-33.87, 151.21, "e151/s34/012_006.dt"},
      {10.0, -75.3, "w076/n10/042_000.dt"},
      {-0.05, 10.05, "e010/s1/000_054.dt"},  // between -1 and 0: the southern cell 1
      {0.95, 10.05, "e010/n0/000_054.dt"},
      {-0.5, -0.5, "w001/s1/030_030.dt"},
      {56.25, 151.21, "e151/n56/012_012.dt"},
  };
  for (const Case& c : cases) {
    ElevationTileName name;
    ASSERT_TRUE(GetElevationTileName(c.lat, c.lon, name)) << c.path;
    EXPECT_EQ(name.relativePath, c.path);
  }
  ElevationTileName name;
  EXPECT_TRUE(GetElevationTileName(-33.87, 151.21, name));
  EXPECT_EQ(name.lonFolder, "e151");
  EXPECT_EQ(name.latFolder, "s34");
  EXPECT_EQ(name.lonMinute, 12);
  EXPECT_EQ(name.latMinute, 6);
  EXPECT_FALSE(GetElevationTileName(0.0, -200.0, name));
  EXPECT_FALSE(GetElevationTileName(90.0001, 0.0, name));
  EXPECT_FALSE(GetElevationTileName(std::nan(""), 10.0, name));
}

TEST_F(ElevationTilesTest, PostsOfDownloadedTilesInBothHemispheres) {
  server.SetTile("/DTED/e121/n25/018_000.dt", vzfake::MakeTileBytes(PostNumberPlusOne));
  server.SetTile("/DTED/e151/s34/012_006.dt", vzfake::MakeTileBytes(Constant100));
  server.SetTile("/DTED/e151/n56/012_012.dt", vzfake::MakeTileBytes(Constant200));

  // Latitude post 60, longitude post 12: height number 1500.
  EXPECT_EQ(GetTileElevation(25.05, 121.31), 1501);
  // Latitude post 83 of the southern tile, and the northern tile that once shared its cache slot.
  EXPECT_EQ(GetTileElevation(-33.87, 151.21), 100);
  EXPECT_EQ(GetTileElevation(56.25, 151.21), 200);
  EXPECT_EQ(GetTileElevation(-33.87, 151.21), 100);
  EXPECT_EQ(GetAverageElevation(56.25, 151.21), 200);

  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/DTED/e121/n25/018_000.dt", "/DTED/e151/s34/012_006.dt",
                                                         "/DTED/e151/n56/012_012.dt"}));
  std::ifstream kept(dted / "e121/n25/018_000.dt", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, vzfake::MakeTileBytes(PostNumberPlusOne));
}

TEST_F(ElevationTilesTest, OutOfRangePositionsGiveZeroWithoutRequests) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(GetTileElevation(10.0, -200.0), 0);
  EXPECT_EQ(GetTileElevation(10.0, 180.5), 0);
  EXPECT_EQ(GetTileElevation(90.0001, 10.0), 0);
  EXPECT_EQ(GetTileElevation(-90.5, 10.0), 0);
  EXPECT_EQ(GetTileElevation(nan, 10.0), 0);
  EXPECT_EQ(GetTileElevation(10.0, nan), 0);
  EXPECT_EQ(GetAverageElevation(10.0, -200.0), 0);
  EXPECT_EQ(LoadElevationTile(10.0, nan), nullptr);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ElevationTilesTest, ShortFileOnDiskLeavesTheRestUnknown) {
  // 50 posts of height 7: the first longitude post's latitude posts 0..49.
  std::string bytes;
  for (int i = 0; i < 50; ++i) bytes += std::string("\x07\x00", 2);
  WriteTile("e121/n25/018_000.dt", bytes);
  EXPECT_EQ(GetTileElevation(25.001, 121.30001), 7);  // post 1
  EXPECT_EQ(GetTileElevation(25.05, 121.30001), 0);   // post 60: -1000
  const std::int16_t* tile = LoadElevationTile(25.05, 121.31);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile[49], 7);
  EXPECT_EQ(tile[50], -1000);
  EXPECT_EQ(tile[14399], -1000);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ElevationTilesTest, AverageOfPositiveHeights) {
  WriteTile("e121/n25/018_000.dt", vzfake::MakeTileBytes(Constant123));
  WriteTile("e010/n10/000_000.dt", vzfake::MakeTileBytes(Zero));
  EXPECT_EQ(GetAverageElevation(25.05, 121.35), 123);
  EXPECT_EQ(GetAverageElevation(10.05, 10.05), 0);  // every post 0
  SetElevationBase(u"");                             // no server: no tile anywhere
  EXPECT_EQ(GetAverageElevation(40.05, 40.05), 0);
  EXPECT_TRUE(server.Requests().empty());
}

// A position half a grid step past the corner of four tiles: of the 11 x 11 grid points 5 rows lie
// south of it and 5 columns west, so the average mixes the tiles 25 : 30 : 30 : 36, switching tile
// within every row.
TEST_F(ElevationTilesTest, AverageOverTheCornerOfFourTiles) {
  SetElevationBase(u"");
  WriteTile("e121/n25/012_000.dt", vzfake::MakeTileBytes(Constant100));  // south-west
  WriteTile("e121/n25/012_006.dt", vzfake::MakeTileBytes(Constant200));  // north-west
  WriteTile("e121/n25/018_000.dt", vzfake::MakeTileBytes(Constant300));  // south-east
  const double latitude = 25.1 + 0.5 / 12000.0;
  const double longitude = 121.3 + 0.5 / 12000.0;
  // The north-east tile missing: (100 x 25 + 200 x 30 + 300 x 30) / 85 points with a height.
  EXPECT_EQ(GetAverageElevation(latitude, longitude), 205);
  WriteTile("e121/n25/018_006.dt", vzfake::MakeTileBytes(Constant400));
  ResetElevationTiles();
  // All four: (2,500 + 6,000 + 9,000 + 400 x 36) / 121.
  EXPECT_EQ(GetAverageElevation(latitude, longitude), 263);
}

TEST_F(ElevationTilesTest, FailedDownloadsLeaveNoFileAndAreNotRetried) {
  SetElevationTimeouts(std::chrono::milliseconds(5000), std::chrono::milliseconds(300));
  struct Case {
    double lat, lon;
    const char* path;
    FakeTileServer::Fault fault;
  };
  const Case cases[] = {
      {20.05, 20.05, "/DTED/e020/n20/000_000.dt", FakeTileServer::Fault::NotFound},
      {21.05, 20.05, "/DTED/e020/n21/000_000.dt", FakeTileServer::Fault::ShortBody},
      {22.05, 20.05, "/DTED/e020/n22/000_000.dt", FakeTileServer::Fault::Stall},
      {23.05, 20.05, "/DTED/e020/n23/000_000.dt", FakeTileServer::Fault::DropMidBody},
  };
  for (const Case& c : cases) {
    server.SetTile(c.path, vzfake::MakeTileBytes(Constant100));
    server.SetFault(c.path, c.fault);
    EXPECT_EQ(GetTileElevation(c.lat, c.lon), 0) << c.path;
    EXPECT_EQ(GetTileElevation(c.lat, c.lon), 0) << c.path;
  }
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(c.path);
  EXPECT_EQ(server.Requests(), paths);  // each asked once
  EXPECT_TRUE(FilesUnderDted().empty());
}

TEST_F(ElevationTilesTest, TheNextDownloadOfATileRemovesWhatAKilledOneLeft) {
  const std::string tile = "/DTED/e121/n25/018_000.dt";
  server.SetTile(tile, vzfake::MakeTileBytes(Constant123));
  server.SetFault(tile, FakeTileServer::Fault::Stall);
  const fs::path folder = dted / "e121" / "n25";
  fs::create_directories(folder);
  // A file of the user's under the name today's downloads no longer use: not the program's to remove.
  std::ofstream(folder / "018_000.dt.Ab3x9Z") << "the user's";
  const pid_t child = ::fork();
  if (child == 0) {
    DownloadElevationTile("e121", "n25", 18, 0, (folder / "018_000.dt").u16string());
    std::_Exit(0);
  }
  // Killed while the server holds back the tile, once its temporary is there.
  vztest::WaitFor([&] { return FilesUnderDted().size() >= 2; });
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(FilesUnderDted().size(), 2u);

  server.SetFault(tile, FakeTileServer::Fault::None);
  EXPECT_EQ(GetTileElevation(25.05, 121.31), 123);
  std::vector<std::string> files = FilesUnderDted();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"e121/n25/018_000.dt", "e121/n25/018_000.dt.Ab3x9Z"}));
}

TEST_F(ElevationTilesTest, SixFailuresEndDownloading) {
  for (int i = 0; i < 7; ++i) EXPECT_EQ(GetTileElevation(30.05 + i, 30.05), 0);
  EXPECT_EQ(server.Requests().size(), 6u);
  // A tile that would now be served is not asked for either.
  server.SetTile("/DTED/e030/n40/000_000.dt", vzfake::MakeTileBytes(Constant100));
  EXPECT_EQ(GetTileElevation(40.05, 30.05), 0);
  EXPECT_EQ(server.Requests().size(), 6u);
}

TEST_F(ElevationTilesTest, TwoThreadsShareOneDownload) {
  server.SetTile("/DTED/e121/n25/018_000.dt", vzfake::MakeTileBytes(PostNumberPlusOne));
  int first = -1, second = -1;
  std::thread a([&] { first = GetTileElevation(25.05, 121.31); });
  std::thread b([&] { second = GetTileElevation(25.05, 121.31); });
  a.join();
  b.join();
  EXPECT_EQ(first, 1501);
  EXPECT_EQ(second, 1501);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(ElevationTilesTest, FillElevationsKeepsTheWatchAltitudeWhereNoTileAnswers) {
  WriteTile("e121/n25/018_000.dt", vzfake::MakeTileBytes(Constant123));
  SetElevationBase(u"");
  GPSLogBuffer_C buffer(false);
  GPSLogRecord_S r;
  r.SetPoint(1700000000, 25.05, 121.35, 40.0, 0.0, false, nullptr, nullptr);
  buffer.Add(r);
  r.SetPoint(1700000001, 45.05, 45.05, 55.0, 0.0, false, nullptr, nullptr);
  buffer.Add(r);
  FillElevations(buffer);
  EXPECT_FLOAT_EQ(buffer.GetAt(0).altitude, 123.0f);
  EXPECT_FLOAT_EQ(buffer.GetAt(1).altitude, 55.0f);
}

TEST(FillMissingSpeeds, SpeedsFromDistancesAndTimesOnlyWhenAllAreZero) {
  // 0.01 degree of latitude is 1.112 km on the mean earth sphere.
  const auto make = [](GPSLogBuffer_C& buffer, float firstSpeed) {
    GPSLogRecord_S r;
    r.SetPoint(1700000000, 10.00, 20.0, 0.0, firstSpeed, false, nullptr, nullptr);
    buffer.Add(r);
    r.SetPoint(1700000060, 10.01, 20.0, 0.0, 0.0, false, nullptr, nullptr);  // 60 s later
    buffer.Add(r);
    r.SetPoint(1700000060, 10.02, 20.0, 0.0, 0.0, false, nullptr, nullptr);  // same second
    buffer.Add(r);
    r.SetPoint(1700000060, 10.03, 20.0, 0.0, 0.0, false, nullptr, nullptr);
    r.milliseconds = 500;  // half a second later
    buffer.Add(r);
  };
  GPSLogBuffer_C zero(false);
  make(zero, 0.0f);
  FillMissingSpeeds(zero);
  EXPECT_EQ(zero.GetAt(0).speed, 0.0f);
  EXPECT_NEAR(zero.GetAt(1).speed, 66.7, 0.2);
  EXPECT_NEAR(zero.GetAt(2).speed, 66.7, 0.2);  // no time passed: the previous speed
  EXPECT_NEAR(zero.GetAt(3).speed, 8006.0, 20.0);

  GPSLogBuffer_C given(false);
  make(given, 5.0f);
  FillMissingSpeeds(given);
  EXPECT_EQ(given.GetAt(0).speed, 5.0f);
  EXPECT_EQ(given.GetAt(1).speed, 0.0f);
  EXPECT_EQ(given.GetAt(3).speed, 0.0f);
}

}  // namespace
