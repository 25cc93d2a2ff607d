// The watch's workout files into GPX files: which files are converted, where the GPX file and the kept
// watch file land, and the result codes when nothing new is found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/prod/win32/running/shell/GPSCmdObj.h"
#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUserLogs.h"
#include "base/cmdMgr.h"
#include "base/project/qzvWorkspace.h"
#include "platform/prompts.h"
#include "tests/app/sport/sport_child.h"
#include "tests/sim/RecordFileWriter.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kStart = 1709793005;  // 2024-03-07 06:30:05 UTC

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// (The workspace lies under folders named "gpx": only the file's own name changes for its kept copy.)
// A watch drive with one workout file of the given start time and duration.
fs::path MakeDrive(std::int32_t start, std::int32_t duration, bool withRecords = true) {
  const fs::path drive = vztest::MakeTempDir("drive");
  if (!withRecords) return drive;
  vzsim::RecordFileWriter w;
  w.SetSummary(0, start, 12345, duration, 321, 1, 0, 0, 1, 7);
  w.Type1(25.0, 121.0, start, 10.0, 100);
  w.Type1(25.001, 121.001, start + 5, 11.0, 101);
  w.Type1(25.002, 121.002, start + 10, 12.0, 102);
  fs::create_directories(drive / "RECORDS");
  std::ofstream(drive / "RECORDS" / "W0001.BIN", std::ios::binary) << w.Text();
  return drive;
}

struct Case {
  const char* what;
  int model;
  std::int64_t lastUpload;
  std::int32_t duration;
  bool records;
  int result;
  int outCode;
  bool written;
};

TEST(SportUserReadLog, NewWorkoutsBecomeGpxFilesAndTheRestIsReported) {
  const Case cases[] = {
      {"new workout", 18, kStart - 1, 600, true, 0, 0, true},
      {"start time equals the last upload", 18, kStart, 600, true, 25, 13, false},
      {"shorter than a minute", 18, kStart - 1, 59, true, 25, 13, false},
      {"another watch model", 17, kStart - 1, 600, true, 25, 13, false},
      {"no RECORDS folder", 18, kStart - 1, 600, false, 25, 13, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path workspace = vztest::MakeTempDir("gpx") / "gpx";
    const fs::path drive = MakeDrive(kStart, c.duration, c.records);
    vztest::RunSportChild([&] {
      ASSERT_EQ(vztest::OpenSportDatabase(workspace), 0);
      SetElevationBase(u"");  // the watch's own altitudes, no server
      const fs::path root(qzvWorkspace_C::GetInstance().GetRootFolder());
      const fs::path beside = (root.has_filename() ? root : root.parent_path()).parent_path();

      SportReadLogRequest_S request;
      request.deviceType = 1;
      request.deviceModel = c.model;
      request.driveRoot = drive.u16string() + u"/";
      request.lastUploadTime = c.lastUpload;
      request.readerName = u"Reader";
      request.outFlag = true;
      EXPECT_EQ(SportUserReadLog(request), c.result);
      EXPECT_FALSE(request.outFlag);
      if (c.result != 0) {
        EXPECT_EQ(request.outCode, c.outCode);
      }
      EXPECT_TRUE(fs::is_directory(beside / "GPX"));
      EXPECT_TRUE(fs::is_directory(beside / "BIN"));

      const fs::path gpx = beside / "GPX" / "2024_3" / "20240307063005.gpx";
      const fs::path bin = beside / "BIN" / "2024_3" / "20240307063005.bin";
      EXPECT_EQ(fs::exists(gpx), c.written);
      if (!c.written) {
        EXPECT_TRUE(request.results.empty());
        return;
      }
      ASSERT_EQ(request.results.size(), 1u);
      EXPECT_EQ(request.results[0].mainSport, 1);
      EXPECT_EQ(fs::path(request.results[0].path), gpx);
      EXPECT_EQ(ReadAll(bin), ReadAll(drive / "RECORDS" / "W0001.BIN"));
      const std::string text = ReadAll(gpx);
      EXPECT_NE(text.find("Reader"), std::string::npos);
      EXPECT_NE(text.find("25.001"), std::string::npos);
      EXPECT_NE(text.find("</trk>"), std::string::npos);
    });
  }
}

// The GPS command object's read: no active user fails before anything is read; with one, the caller's
// record becomes the read request and the answer, its code and the written files come back to it.
TEST(SportUserReadLog, TheCommandReadsForTheActiveUser) {
  const fs::path workspace = vztest::MakeTempDir("cmd") / "ws";
  const fs::path drive = MakeDrive(kStart, 600);
  vztest::RunSportChild([&] {
    ASSERT_EQ(vztest::OpenSportDatabase(workspace), 0);
    SetElevationBase(u"");
    RecordedPrompts prompts;
    CGPSCmdObj* gps = CGPSCmdObj::GetInstance();
    int code = -1;
    int flag = -1;
    std::vector<SportLogResult_S> files;
    std::vector<int> positions;
    GpsReadLogParams_S params;
    params.deviceCode = 18;
    params.timeLow = kStart - 1;
    params.timeHigh = 0;
    params.rootPath = drive.u16string();  // no closing separator: the command adds it
    params.resultCode = &code;
    params.outFlag = &flag;
    params.results = &files;
    params.userData = &positions;
    params.callback = [](int position, const char16_t*, void* data) {
      static_cast<std::vector<int>*>(data)->push_back(position);
      return true;
    };

    const cmdResult_S* none = gps->gpsReadDeviceLog(params);
    EXPECT_EQ(none->status, 2);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, 2);

    ASSERT_NE(CSportProjMgr::GetInstance()->CreateUser(u"ann@example.org", true), nullptr);
    const cmdResult_S* read = gps->gpsReadDeviceLog(params);
    EXPECT_EQ(read->status, 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0].path).filename(), "20240307063005.gpx");
    EXPECT_FALSE(positions.empty());
    EXPECT_TRUE(prompts.asked.empty());

    // The same workout again is nothing new: 25, answered "false" with the device-link message.
    params.timeLow = kStart;
    const cmdResult_S* again = gps->gpsReadDeviceLog(params);
    EXPECT_EQ(again->status, 1);
    EXPECT_EQ(code, 25);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(prompts.asked.size(), 1u);
  });
}

}  // namespace
