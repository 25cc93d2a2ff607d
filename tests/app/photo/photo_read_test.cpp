// Reading a photo's camera data: the strict read of typed Exif tags, the broad fallback (odd types,
// XMP, no tags at all), the ".exif" line parser and the exposure time code.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <cmath>

#include "app/prod/win32/running/workbench/ExifInfo.h"
#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoExif.h"
#include "app/prod/win32/running/workbench/PhotoImage.h"
#include "tests/app/photo/photo_support.h"

namespace {

using phototest::Tag;
namespace fs = std::filesystem;

// 100-ns units since 1601 of a UTC calendar time, computed by Qt rather than by the code under test.
std::int64_t Ticks(int y, int mo, int d, int h, int mi, int s) {
  // Qt::UTC keeps the machine's time zone out of the result. 11644473600 is the number of seconds
  // from 1601 to 1970, so the start of 1970 gives 116444736000000000.
  const QDateTime t(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
  return (t.toSecsSinceEpoch() + 11644473600LL) * 10000000LL;
}

// The bytes of a text as a list of numbers, for tags stored as bytes.
std::string ByteList(const std::string& text) {
  // "Hi" becomes "72 105 0": the closing 0 ends the text as a C string would. The cast to unsigned
  // char keeps bytes above 127 from turning into negative numbers.
  std::string out;
  for (const char c : text) out += std::to_string(static_cast<unsigned char>(c)) + " ";
  return out + "0";
}

// One row is one file: its size and tags go in, and the fields from time onward are what CPhoto
// must report. Rows are filled by position, so a new field has to be added to each row at the same
// place.
struct ReadCase {
  const char* name;
  int width, height;
  std::vector<Tag> tags;
  // In the units of Ticks; 0 stands for a photo without a usable time.
  std::int64_t time;
  bool hasPosition;
  double latitude, longitude;
  // The value for a missing tag tells which reader ran: the strict one leaves 0, the broad one
  // starts from 1. The exposure code differs in the same way.
  int orientation;
  const char16_t* make;
  bool flash;
  double focal;
  int exposure;
  double fNumber;
  int iso;
  double bias;
};

TEST(PhotoRead, ReadsTheCameraDataOfEachKindOfFile) {
  const auto A = Exiv2::asciiString;
  const auto R = Exiv2::unsignedRational;
  const auto S = Exiv2::unsignedShort;
  const auto L = Exiv2::unsignedLong;
  // An ASCII DateTimeOriginal keeps a file with the strict reader, even when the date is all
  // zeros; without one the broad reader takes over. In the first row 3600/100 is 36 seconds, so
  // the latitude is 33 + 52/60 + 36/3600, negative for S. Flash 25 has its lowest bit set and
  // counts as fired, while 16 has it clear and does not. An exposure of 10/1270 is 1/127 second
  // and gets code 130.
  const std::vector<ReadCase> cases = {
      {"every tag in its standard type", 64, 48,
       {{"Exif.Photo.DateTimeOriginal", A, "2024:05:01 10:20:30"},
        {"Exif.GPSInfo.GPSLatitudeRef", A, "S"},
        {"Exif.GPSInfo.GPSLatitude", R, "33/1 52/1 3600/100"},
        {"Exif.GPSInfo.GPSLongitudeRef", A, "W"},
        {"Exif.GPSInfo.GPSLongitude", R, "151/1 12/1 0/1"},
        {"Exif.Image.Orientation", S, "3"},
        {"Exif.Image.Make", A, "Maker Co"},
        {"Exif.Photo.Flash", S, "25"},
        {"Exif.Photo.FocalLength", R, "50/1"},
        {"Exif.Photo.ExposureTime", R, "10/1270"},
        {"Exif.Photo.FNumber", R, "28/10"},
        {"Exif.Photo.ISOSpeedRatings", S, "200"},
        {"Exif.Photo.ExposureBiasValue", Exiv2::signedRational, "-2/3"}},
       Ticks(2024, 5, 1, 10, 20, 30), true, -(33 + 52 / 60.0 + 36 / 3600.0), -(151 + 12 / 60.0), 3, u"Maker Co",
       true, 50, 130, 2.8, 200, -2 / 3.0},
      {"a tag of another type counts as missing", 64, 48,
       {{"Exif.Photo.DateTimeOriginal", A, "2024:05:01 10:20:30"},
        {"Exif.Photo.ISOSpeedRatings", L, "400"},
        {"Exif.Photo.FocalLength", Exiv2::signedRational, "35/1"},
        {"Exif.Photo.Flash", L, "1"},
        {"Exif.Photo.ExposureTime", R, "1/0"}},
       Ticks(2024, 5, 1, 10, 20, 30), false, 0, 0, 0, u"", false, 0, 0, 0, 0, 0},
      // The broad reader hands texts over as "Key : value" lines: the blank after the colon stays.
      {"a date stored as bytes is read by the broad reader with the rest", 64, 48,
       {{"Exif.Photo.DateTimeOriginal", Exiv2::undefined, ByteList("2023:12:24 18:00:05")},
        {"Exif.Photo.ISOSpeedRatings", L, "400"},
        {"Exif.Photo.Flash", L, "16"},
        {"Exif.Photo.ExposureTime", R, "1/60"},
        {"Exif.Image.Make", Exiv2::unsignedByte, ByteList("Byte Maker")}},
       Ticks(2023, 12, 24, 18, 0, 5), false, 0, 0, 1, u" Byte Maker", false, 0, 60, 0, 400, 0},
      {"a date and position in XMP only", 64, 48,
       {{"Xmp.exif.DateTimeOriginal", A, "2022-07-14T08:09:10"},
        {"Xmp.tiff.Make", A, "Xmp Maker"},
        {"Xmp.exif.GPSLatitude", A, "47,30.0N"},
        {"Xmp.exif.GPSLongitude", A, "8,15.0W"},
        {"Xmp.exif.FNumber", A, "4/1"}},
       Ticks(2022, 7, 14, 8, 9, 10), true, 47.5, -8.25, 1, u" Xmp Maker", false, 0, 1, 4, 0, 0},
      {"no tags at all: valid without a time", 64, 48, {}, 0, false, 0, 0, 1, u"", false, 0, 1, 0, 0, 0},
      {"a date that names no moment gives time 0", 64, 48,
       {{"Exif.Photo.DateTimeOriginal", A, "0000:00:00 00:00:00"}, {"Exif.Image.Make", A, "Kept"}},
       0, false, 0, 0, 0, u"Kept", false, 0, 0, 0, 0, 0},
      {"coordinates without a latitude reference are no position", 64, 48,
       {{"Exif.Photo.DateTimeOriginal", A, "2024:02:29 23:59:59"},
        {"Exif.GPSInfo.GPSLatitude", R, "10/1 0/1 0/1"},
        {"Exif.GPSInfo.GPSLongitudeRef", A, "E"},
        {"Exif.GPSInfo.GPSLongitude", R, "20/1 0/1 0/1"}},
       Ticks(2024, 2, 29, 23, 59, 59), false, 0, 0, 0, u"", false, 0, 0, 0, 0, 0},
      {"a picture stored higher than wide never has its orientation read", 48, 64,
       {{"Exif.Photo.DateTimeOriginal", A, "2024:05:01 10:20:30"}, {"Exif.Image.Orientation", S, "6"}},
       Ticks(2024, 5, 1, 10, 20, 30), false, 0, 0, 0, u"", false, 0, 0, 0, 0, 0},
  };
  const fs::path dir = vztest::MakeTempDir("read");
  // The photos lie in the other folder, so whatever is found here at the end was left by the
  // reader.
  const fs::path scratch = vztest::MakeTempDir("tmp");
  setenv("TMPDIR", scratch.c_str(), 1);  // this test's own process: the reader's scratch goes here
  int n = 0;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = phototest::MakeJpeg(dir / ("p" + std::to_string(n++) + ".jpg"), c.width, c.height);
    phototest::SetTags(file, c.tags);
    // Taken after the tags are written, so that a later difference can come only from reading.
    const std::string before = vztest::ReadFileBytes(file);
    CPhoto photo(file.u16string(), 0, 0, nullptr);
    ASSERT_TRUE(photo.IsValid());
    EXPECT_EQ(photo.GetRecordedTime(), c.time);
    // Rows without a position expect 0, which holds whether GetPosition leaves these variables
    // alone or clears them.
    double lat = 0, lon = 0, alt = 0;
    EXPECT_EQ(photo.GetPosition(&lat, &lon, &alt), c.hasPosition);
    EXPECT_EQ(photo.HasFilePosition(), c.hasPosition);
    EXPECT_NEAR(lat, c.latitude, 1e-9);
    EXPECT_NEAR(lon, c.longitude, 1e-9);
    EXPECT_EQ(photo.GetOrientation(), c.orientation);
    EXPECT_EQ(photo.GetMake(), c.make);
    EXPECT_EQ(photo.IsFlashFired(), c.flash);
    EXPECT_DOUBLE_EQ(photo.GetFocalLength(), c.focal);
    EXPECT_EQ(photo.GetExposureTimeCode(), c.exposure);
    // A tolerance, because 2.8 and -2/3 have no exact binary form and may pass through different
    // precisions on the way.
    EXPECT_NEAR(photo.GetFNumber(), c.fNumber, 1e-6);
    EXPECT_EQ(photo.GetISO(), c.iso);
    EXPECT_NEAR(photo.GetExposureCompensation(), c.bias, 1e-9);
    EXPECT_EQ(photo.GetFileName(), fs::path(file).filename().u16string());
    EXPECT_EQ(vztest::ReadFileBytes(file), before) << "reading changed the file";
  }
  // The broad reader leaves nothing behind in the temporary folder.
  EXPECT_TRUE(fs::is_empty(scratch));
}

TEST(PhotoRead, FilesThatAreNoPictureAreInvalid) {
  const fs::path dir = vztest::MakeTempDir("invalid");
  // A picture's extension and a readable date text are not enough: the content has to be an image.
  vztest::WriteFileBytes(dir / "notes.jpg", "DateTimeOriginal 2024:05:01 10:20:30\n");
  for (const fs::path& file : {dir / "notes.jpg", dir / "missing.jpg"}) {
    CPhoto photo(file.u16string(), 0, 0, nullptr);
    EXPECT_FALSE(photo.IsValid()) << file;
  }
}

TEST(PhotoRead, TimesMoveByTheOffsets) {
  const fs::path file = phototest::MakeJpeg(vztest::MakeTempDir("times") / "t.jpg", 64, 48);
  phototest::SetTags(file, {{"Exif.Photo.DateTimeOriginal", Exiv2::asciiString, "2024:05:01 23:30:00"}});
  // The 90 is an offset in minutes: 23:30 on 1 May becomes 01:00 on 2 May, so the track time has
  // to carry into the next day.
  CPhoto photo(file.u16string(), 90, 0, nullptr);
  EXPECT_EQ(photo.GetTrackTime(), Ticks(2024, 5, 2, 1, 0, 0));
  photo.SetDisplayOffset(30);
  // Shown: 23:30 + 90 - 30 minutes is half past midnight; the date is the recorded one.
  const QString time = QString::fromStdU16String(photo.GetTimeText());
  // The clock format depends on the locale, 00:30 or 12:30 for instance, so the test looks just
  // for the minutes and for the absence of the recorded hour.
  EXPECT_TRUE(time.contains("30") && !time.contains("23")) << time.toStdString();
  EXPECT_EQ(QString::fromStdU16String(photo.GetDateText()), QLocale::system().toString(QDate(2024, 5, 1), QLocale::ShortFormat));
  // Setting an offset replaces the former one, so two zeros bring the track time back to the
  // recorded time.
  photo.SetTimeOffset(0);
  photo.SetDisplayOffset(0);
  EXPECT_EQ(photo.GetTrackTime(), photo.GetRecordedTime());
}

// The lines are the whole content of the ".exif" file; the remaining fields are what the parser
// must hold afterwards, defaults included.
struct ParseCase {
  const char* name;
  std::string lines;
  std::int64_t time;
  bool hasPosition;
  double latitude;
  std::u16string make;
  int orientation;
  bool flash;
  int exposure;
  int iso;
};

TEST(ExifInfo, ParsesKeyValueLines) {
  // Values are read as far as they make sense: "6 (rotated)" gives 6 and "100abc" gives 100. Of
  // Flash 9 and then 1 the later line counts, but an empty date leaves the earlier one in place.
  // "EXPOSURE TIME" is not a known key, so 0.0031 decides and gives 320. The text "north" still
  // sets a position, at latitude 0, whereas an exposure of 0 keeps the default code 1.
  const std::vector<ParseCase> cases = {
      {"defaults when nothing matches", "Other : 1\nno colon here\n", 0, false, 0, u"", 1, false, 1, 0},
      {"blanks around the key, the value as it stands", "Make   : Canon\n", 0, false, 0, u" Canon", 1, false, 1, 0},
      {"a latitude alone sets the position", "GPS Latitude : 47.5\n", 0, true, 47.5, u"", 1, false, 1, 0},
      {"numbers end at the first stray character", "Orientation : 6 (rotated)\nISO : 100abc\nFlash : 16\n", 0,
       false, 0, u"", 6, false, 1, 100},
      {"a later line wins, empty values are ignored",
       "Date/Time Original : 2001:02:03 04:05:06\nDate/Time Original :\nFlash : 9\nFlash : 1\n",
       Ticks(2001, 2, 3, 4, 5, 6), false, 0, u"", 1, true, 1, 0},
      {"keys compare with case", "make : lower\nEXPOSURE TIME : 0.004\nExposure Time : 0.0031\n", 0, false, 0, u"",
       1, false, 320, 0},
      {"a date read only in part names no moment", "Date/Time Original : 2001:02\n", 0, false, 0, u"", 1, false, 1,
       0},
      {"a value without a number gives 0", "GPS Latitude : north\nExposure Time : 0\n", 0, true, 0, u"", 1, false, 1,
       0},
  };
  const fs::path dir = vztest::MakeTempDir("parse");
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Parse gets the ".tmp" name and reads the ".exif" file beside it, so the lines go under that
    // other extension. The file is overwritten for each case, and the fresh CExifInfo keeps values
    // of the case before from showing through.
    vztest::WriteFileBytes(dir / "JPE1.exif", c.lines);
    CExifInfo info;
    ASSERT_TRUE(info.Parse((dir / "JPE1.tmp").u16string()));
    EXPECT_EQ(info.GetRecordedTime(), c.time);
    EXPECT_EQ(info.HasPosition(), c.hasPosition);
    EXPECT_DOUBLE_EQ(info.GetLatitude(), c.latitude);
    EXPECT_EQ(info.GetMake(), c.make);
    EXPECT_EQ(info.GetOrientation(), c.orientation);
    EXPECT_EQ(info.IsFlashFired(), c.flash);
    EXPECT_EQ(info.GetExposureTimeCode(), c.exposure);
    EXPECT_EQ(info.GetISO(), c.iso);
  }
  CExifInfo info;
  // Three names that give false: one without an extension, one that is nothing but an extension,
  // and one whose ".exif" neighbour does not exist.
  EXPECT_FALSE(info.Parse((dir / "nodot").u16string()));
  EXPECT_FALSE(info.Parse(u".exif"));
  EXPECT_FALSE(info.Parse((dir / "absent.tmp").u16string()));
}

TEST(ExifInfo, ExposureTimeCodes) {
  const struct {
    double seconds;
    // A positive code n means 1/n second, a negative one whole seconds with the fraction dropped:
    // 0.25 gives 4 and 2.5 gives -2.
    int code;
  } cases[] = {{1 / 250.0, 250}, {1 / 60.0, 60},  {1 / 125.0, 125}, {1 / 127.0, 130}, {0.0031, 320},
               {1, -1},          {2.5, -2},       {0.25, 4},        {1 / 3.0, 3},      {0, 7},
               {-0.5, 7},        {NAN, 7},        {1e-300, 7},      {1e300, 7}};
  // The second argument comes back when no code can be formed: for zero, negative and NaN times,
  // and for 1e-300 and 1e300, whose codes would not fit an int.
  for (const auto& c : cases) EXPECT_EQ(ExposureTimeCode(c.seconds, 7), c.code) << c.seconds;
}

}  // namespace

namespace {

// Where the stored top-left pixel of a 3 x 2 picture is seen for each orientation code.
TEST(PhotoHelpers, UprightPicturesFollowTheOrientationCode) {
  // Unequal sides make a swap of width and height visible, and one red pixel on black shows where
  // the corner went. Size and corner together tell the eight codes apart. A new QImage holds
  // undefined pixels, hence the fill.
  QImage stored(3, 2, QImage::Format_RGB32);
  stored.fill(Qt::black);
  stored.setPixel(0, 0, qRgb(255, 0, 0));
  // Code 6 is a quarter turn clockwise: the 3 x 2 picture becomes 2 x 3 and its top-left pixel
  // lands at the top right, (1, 0). Codes outside 1 to 8, here 0 and 9, leave the picture as
  // stored.
  const struct {
    int orientation;
    QSize size;
    QPoint corner;
  } cases[] = {{1, {3, 2}, {0, 0}}, {2, {3, 2}, {2, 0}}, {3, {3, 2}, {2, 1}}, {4, {3, 2}, {0, 1}},
               {5, {2, 3}, {0, 0}}, {6, {2, 3}, {1, 0}}, {7, {2, 3}, {1, 2}}, {8, {2, 3}, {0, 2}},
               {0, {3, 2}, {0, 0}}, {9, {3, 2}, {0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const QImage seen = UprightImage(stored, c.orientation);
    // The size has to hold before the pixel is read, since the corner may lie outside a picture of
    // another size.
    ASSERT_EQ(seen.size(), c.size);
    EXPECT_EQ(seen.pixel(c.corner), qRgb(255, 0, 0));
  }
}

TEST(PhotoHelpers, OrientationAndCreationDateOfAFile) {
  const fs::path dir = vztest::MakeTempDir("helpers");
  const fs::path exif = phototest::MakeJpeg(dir / "exif.jpg", 64, 48);
  phototest::SetTags(exif, {{"Exif.Image.Orientation", Exiv2::unsignedShort, "6"},
                            {"Exif.Photo.DateTimeDigitized", Exiv2::asciiString, "2021:03:04 05:06:07"}});
  const fs::path xmp = phototest::MakeJpeg(dir / "xmp.jpg", 64, 48);
  phototest::SetTags(xmp, {{"Xmp.xmp.CreateDate", Exiv2::asciiString, "2020-01-02T03:04:05+01:00"}});
  const fs::path none = phototest::MakeJpeg(dir / "none.jpg", 64, 48);
  EXPECT_EQ(ReadPhotoOrientation(exif.u16string()), 6);
  EXPECT_EQ(ReadPhotoCreateDate(exif.u16string()), "2021:03:04 05:06:07");
  // This file has no orientation tag. The absent file below gives 0 as well, so a caller cannot
  // tell the two apart by the result.
  EXPECT_EQ(ReadPhotoOrientation(xmp.u16string()), 0);
  // The XMP date is put into the Exif form with colons and a blank; the zone +01:00 is dropped and
  // the hour is not shifted by it.
  EXPECT_EQ(ReadPhotoCreateDate(xmp.u16string()), "2020:01:02 03:04:05");
  EXPECT_EQ(ReadPhotoCreateDate(none.u16string()), "");
  EXPECT_EQ(ReadPhotoOrientation((dir / "absent.jpg").u16string()), 0);
}

}  // namespace
