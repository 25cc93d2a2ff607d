#pragma once
// A workspace project of its own for each test, with tracks of timed points and photos that the test
// makes itself: a JPEG from QImage, its date taken written by libexiv2 (so the photo code's own reader
// is checked against an independent writer).
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <exiv2/exiv2.hpp>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoManager.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "base/utTime.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"

namespace photo_test {

namespace fs = std::filesystem;

constexpr std::int64_t kT0 = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr std::int64_t kMinute = 60;

// "YYYY:MM:DD hh:mm:ss" of a Unix time, the way cameras write their date taken.
inline std::string ExifDate(std::int64_t unixTime) {
  const std::time_t t = static_cast<std::time_t>(unixTime);
  std::tm fields{};
  gmtime_r(&t, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &fields);
  return text;
}

// A JPEG of width x height with a pattern (not one flat colour, so that scaling shows), tagged with
// the date taken when one is given.
inline void MakePhoto(const fs::path& file, std::int64_t unixTime, int width = 64, int height = 48) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG", 90));
  if (unixTime == 0) return;
  auto tagged = Exiv2::ImageFactory::open(file.string());
  tagged->readMetadata();
  tagged->exifData()["Exif.Photo.DateTimeOriginal"] = ExifDate(unixTime);
  tagged->writeMetadata();
}

inline std::int64_t Seconds(std::int64_t filetime) { return filetime / 10000000 - 11644473600LL; }

class PhotoProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fApp = vztest::MakeTestApplication();
    fTemp = vztest::MakeTempDir("tmp");
    ::setenv("TMPDIR", fTemp.c_str(), 1);  // scratch folders land where the test can see them
    fPhotos = vztest::MakeTempDir("photos");
    const fs::path base = vztest::MakeTempDir("workspace");
    qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
    ws.Init(FromFsPath(base));
    ASSERT_EQ(ws.SetRootFolder(FromFsPath(base / "db.v5")), 0);
    int code = -1;
    ASSERT_NE(ws.CreateProject(u"Photos", &code), nullptr);
    fDoc = ws.GetActiveDocument();
    ASSERT_NE(fDoc, nullptr);
    CPhotoManager::SetShiftPauseForTesting(0);
    fManager = CPhotoManager::GetInstance();
  }

  // A line with one point per offset (seconds from kT0), 0.01 degrees (about 1 km) apart, so that no
  // two points share a place mark; the line's start time is its first point's.
  qzvLine_C* Line(const char16_t* name, const std::vector<std::int64_t>& offsets, double latitude = 25.0) {
    qzvLine_C* line = qzvCreateLine(fDoc, name, qzvWorkspace_C::GetDefaultLineType(fDoc), nullptr, nullptr);
    qzvWayPoint_C* after = nullptr;
    for (size_t i = 0; i < offsets.size(); ++i) {
      utTime_S t{};
      t.SetFromUnixTime(kT0 + offsets[i], 0);
      after = qzvInsertWayPointWithLog(fDoc, line, utPoint_S(), utGeoPoint_S(121.0 + double(i) * 0.01, latitude, 10.0),
                                       nullptr, t.high, t.low, 1.0, after, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      fPoints.push_back(after);
      if (i == 0) line->SetTimeRange(t.high, t.low);
    }
    return line;
  }

  CPhoto* AddPhoto(const std::string& name, std::int64_t unixTime, int width = 64, int height = 48) {
    const fs::path file = fPhotos / name;
    MakePhoto(file, unixTime, width, height);
    return fManager->AddFile(FromFsPath(file));
  }

  int CountPOIs() const {
    utList_C<qzvObj_C*> pois;
    return fDoc->ListPOIs(pois, nullptr, utGeoBox_S());
  }

  std::unique_ptr<QApplication> fApp;
  fs::path fTemp;
  fs::path fPhotos;
  qzvProjDoc_C* fDoc = nullptr;
  CPhotoManager* fManager = nullptr;
  std::vector<qzvWayPoint_C*> fPoints;
};

}  // namespace photo_test
