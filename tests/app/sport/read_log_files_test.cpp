// The watch's workout files into GPX files: which files are converted, where the GPX file and the kept
// watch file land, and the result codes when nothing new is found.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUserLogs.h"
#include "base/project/qzvWorkspace.h"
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
      if (c.result != 0) EXPECT_EQ(request.outCode, c.outCode);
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

}  // namespace
