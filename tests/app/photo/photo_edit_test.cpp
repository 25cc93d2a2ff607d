// Edits of a photo file: tag writes read back by exiftool and by the photo itself with the image data
// untouched, quarter turns (lossless and by re-encoding), a writer killed in the middle of a position
// write, caption stamps, scaled copies and thumbnails.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoFile.h"
#include "tests/app/photo/photo_support.h"
#include "tests/support/qt_app.h"

namespace {

namespace fs = std::filesystem;
using phototest::Tag;
using phototest::TaggedPhoto;

// Times here count 10,000,000 units to the second, so one unit is 100 nanoseconds.
constexpr std::int64_t kSecond = 10000000;

TEST(PhotoEdit, TagWritesReadBackAndKeepTheImageData) {
  const fs::path file = TaggedPhoto(vztest::MakeTempDir("tags") / "a.jpg", 64, 48);
  // The compressed picture data is taken once, before any edit, and compared again after all the
  // writes below. A tag write that re-encoded the picture would show up there even if it looked
  // the same.
  const std::string imageData = phototest::JpegImageData(file);
  ASSERT_FALSE(imageData.empty());
  CPhoto photo(file.u16string(), 0, 0, nullptr);
  ASSERT_TRUE(photo.IsValid());

  // The argument is a shift from the recorded time, not a moment: 10:20:30 plus 3605 seconds gives
  // the 11:20:35 expected below.
  ASSERT_TRUE(photo.SetTime(3600 * kSecond + 5 * kSecond));
  QJsonObject tool = phototest::Exiftool(file);
  EXPECT_EQ(tool["DateTimeOriginal"].toString(), "2024:05:01 11:20:35");
  EXPECT_EQ(tool["Make"].toString(), "Maker Co");
  EXPECT_EQ(tool["ISO"].toInt(), 200);
  // A second object has to read the shifted time from the file, so the value held in memory and
  // the one on disk cannot drift apart.
  EXPECT_EQ(CPhoto(file.u16string(), 0, 0, nullptr).GetRecordedTime(), photo.GetRecordedTime());

  // Nothing to write: no file access at all.
  const std::string unchanged = vztest::ReadFileBytes(file);
  // No position has been set on this object yet, so the save reports success and leaves the bytes
  // as they are.
  EXPECT_TRUE(photo.SaveGPS());
  EXPECT_EQ(vztest::ReadFileBytes(file), unchanged);

  // Edge cases for the degree, minute and second form. Zero counts as not positive and so gets S
  // and W. An altitude below zero is stored with reference 1. 47.499999999 is 47 degrees, 29
  // minutes and 59.9999964 seconds, which rounds to 60.0000 at four decimals and so tests the
  // carry into the minutes.
  const struct {
    double lat, lon, alt;
    const char *latRef, *lonRef;
    int altRef;
  } positions[] = {{0, 0, 0, "S", "W", 0}, {-33.868812, 151.209312, -12.345, "S", "E", 1},
                   {47.499999999, -8.0000001, 1234.5678, "N", "W", 0}};
  for (const auto& p : positions) {
    SCOPED_TRACE(p.lat);
    photo.SetPosition(p.lat, p.lon, p.alt);
    ASSERT_TRUE(photo.SaveGPS());
    EXPECT_TRUE(photo.HasFilePosition());
    EXPECT_FALSE(photo.IsPositionChanged());
    tool = phototest::Exiftool(file);
    EXPECT_EQ(tool["GPSLatitudeRef"].toString(), p.latRef);
    EXPECT_EQ(tool["GPSLongitudeRef"].toString(), p.lonRef);
    EXPECT_EQ(tool["GPSAltitudeRef"].toInt(), p.altRef);
    // Seconds to 1/10000 are about 3 mm; the altitude to the millimetre.
    EXPECT_NEAR(std::fabs(tool["GPSLatitude"].toDouble()), std::fabs(p.lat), 1e-7);
    // Both sides are compared without their sign, because the hemisphere is already checked
    // through the reference tags above.
    EXPECT_NEAR(std::fabs(tool["GPSLongitude"].toDouble()), std::fabs(p.lon), 1e-7);
    EXPECT_NEAR(tool["GPSAltitude"].toDouble(), p.alt, 0.0006);  // signed by its reference
    EXPECT_EQ(tool["DateTimeOriginal"].toString(), "2024:05:01 11:20:35");
    // Reading through a new object shows that the sign is rebuilt from the file's reference tags
    // and not remembered from SetPosition.
    CPhoto again(file.u16string(), 0, 0, nullptr);
    double lat = 0, lon = 0;
    ASSERT_TRUE(again.GetPosition(&lat, &lon, nullptr));
    EXPECT_NEAR(lat, p.lat > 0 ? p.lat : -std::fabs(p.lat), 1e-7);
    EXPECT_NEAR(lon, p.lon > 0 ? p.lon : -std::fabs(p.lon), 1e-7);
  }
  EXPECT_EQ(phototest::JpegImageData(file), imageData);
  // Tag edits of a photo that needs no turning go into the user's own file; only turns move the
  // work to a copy.
  EXPECT_EQ(photo.GetWorkingPath(), file.u16string());
}

TEST(PhotoEdit, TimeWritesRefuseTimesThatNameNoMoment) {
  const fs::path dir = vztest::MakeTempDir("notime");
  const fs::path dated = TaggedPhoto(dir / "dated.jpg", 64, 48);
  const fs::path undated = phototest::MakeJpeg(dir / "undated.jpg", 64, 48);
  CPhoto photo(dated.u16string(), 0, 0, nullptr);
  CPhoto none(undated.u16string(), 0, 0, nullptr);
  ASSERT_TRUE(none.IsValid());
  const std::string before = vztest::ReadFileBytes(dated);
  // Shifting by the negated recorded time would land exactly on zero, which is refused as a time.
  EXPECT_FALSE(photo.SetTime(-photo.GetRecordedTime()));
  // Added to a positive recorded time, this shift would overflow 64 bits, so it has to be refused
  // rather than wrap round.
  EXPECT_FALSE(photo.SetTime(INT64_MAX));
  EXPECT_EQ(vztest::ReadFileBytes(dated), before);
  // Without a recorded time there is nothing to shift, and the refusal must not invent a tag.
  EXPECT_FALSE(none.SetTime(kSecond));
  EXPECT_EQ(phototest::Exiftool(undated)["DateTimeOriginal"].toString(), "");
}

TEST(PhotoEdit, ATurnAndItsReverseGiveBackPixelsAndTagsInCopies) {
  const fs::path dir = vztest::MakeTempDir("turn");
  // Both sides are multiples of 16, so the JPEG consists of whole blocks and can be turned without
  // re-encoding. Orientation is 1 from the start, so the tag dumps before and after the two turns
  // can be compared directly.
  const fs::path file = TaggedPhoto(dir / "a.jpg", 64, 48, {{"Exif.Image.Orientation", Exiv2::unsignedShort, "1"}});
  const std::string users = vztest::ReadFileBytes(file);
  const QImage original = phototest::Decoded(file);
  const std::vector<std::string> tags = phototest::ExifDump(file);
  CPhoto photo(file.u16string(), 0, 0, nullptr);
  // 13 turns clockwise and 15 counter-clockwise; 14 is refused at the end of the test.
  ASSERT_TRUE(photo.Rotate(13));
  EXPECT_EQ(photo.GetWorkingPath(), (dir / "a.r.jpg").u16string());
  const QImage turned = phototest::Decoded(dir / "a.r.jpg");
  ASSERT_EQ(turned.size(), QSize(48, 64));
  EXPECT_LT(phototest::MeanDifference(turned, phototest::Turned(original, true)), 2.0);
  // A turn of the turned copy is a copy of that: the working file's title gets its own ".r".
  ASSERT_TRUE(photo.Rotate(15));
  EXPECT_EQ(photo.GetWorkingPath(), (dir / "a.r.r.jpg").u16string());
  // A decode and encode at each turn would lose detail, so a largest difference of zero shows that
  // the two turns cancel exactly.
  EXPECT_EQ(phototest::MaxDifference(phototest::Decoded(dir / "a.r.r.jpg"), original), 0);
  EXPECT_EQ(phototest::ExifDump(dir / "a.r.r.jpg"), tags);
  EXPECT_EQ(photo.GetFilePath(), file.u16string());
  EXPECT_EQ(vztest::ReadFileBytes(file), users) << "the user's own file is never rewritten";
  EXPECT_FALSE(photo.Rotate(14));
}

TEST(PhotoEdit, PhotosStoredTurnedAreTurnedUprightIntoACopyBesideThem) {
  const struct {
    const char* name;
    int width, height;
    const char* orientation;
    // The direction that brings the stored picture upright; the opposite direction serves as the
    // counter-check.
    bool clockwise;
  } cases[] = {{"orientation 6, whole blocks", 64, 48, "6", true},
               {"orientation 8, whole blocks", 64, 48, "8", false},
               {"orientation 6, sides not whole blocks: decoded and encoded", 65, 47, "6", true},
               {"orientation 8, sides not whole blocks", 65, 47, "8", false}};
  const fs::path dir = vztest::MakeTempDir("upright");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own title, so its \".r\" copy cannot be mistaken for one left by an
    // earlier case.
    const std::string title = "u" + std::to_string(n++);
    const fs::path file = TaggedPhoto(dir / (title + ".jpg"), c.width, c.height,
                                      {{"Exif.Image.Orientation", Exiv2::unsignedShort, c.orientation}});
    const fs::path copy = dir / (title + ".r.jpg");
    const std::string users = vztest::ReadFileBytes(file);
    const QImage original = phototest::Decoded(file);
    CPhoto photo(file.u16string(), 0, 0, nullptr);
    ASSERT_TRUE(photo.IsValid());
    // The photo reports 1 although the user's file still says 6 or 8, because loading has already
    // switched it to the upright copy.
    EXPECT_EQ(photo.GetOrientation(), 1);
    EXPECT_EQ(vztest::ReadFileBytes(file), users) << "loading never changes the user's file";
    EXPECT_EQ(photo.GetFilePath(), file.u16string());
    EXPECT_EQ(photo.GetWorkingPath(), copy.u16string());
    const QImage upright = phototest::Decoded(copy);
    // A quarter turn swaps the sides, also for 65 by 47, where no row or column may be cut off to
    // reach whole blocks.
    ASSERT_EQ(upright.size(), QSize(c.height, c.width));
    // Re-encoding loses a little colour; a turn the wrong way loses the picture.
    const double right = phototest::MeanDifference(upright, phototest::Turned(original, c.clockwise));
    const double wrong = phototest::MeanDifference(upright, phototest::Turned(original, !c.clockwise));
    EXPECT_LT(right, 10.0);
    // The limit is relative to the right turn's own loss, so it holds for the lossless cases and
    // the re-encoded ones alike.
    EXPECT_GT(wrong, 3 * right) << right;
    QJsonObject tool = phototest::Exiftool(copy);
    EXPECT_EQ(tool["Orientation"].toInt(), 1);
    EXPECT_EQ(tool["Make"].toString(), "Maker Co");
    EXPECT_EQ(tool["DateTimeOriginal"].toString(), "2024:05:01 10:20:30");
    // Tag edits go to the working file, the turned copy.
    ASSERT_TRUE(photo.SetTime(60 * kSecond));
    photo.SetPosition(47.5, 8.25, 400);
    ASSERT_TRUE(photo.SaveGPS());
    tool = phototest::Exiftool(copy);
    EXPECT_EQ(tool["DateTimeOriginal"].toString(), "2024:05:01 10:21:30");
    EXPECT_NEAR(tool["GPSLatitude"].toDouble(), 47.5, 1e-6);
    EXPECT_EQ(vztest::ReadFileBytes(file), users);
  }
}

TEST(PhotoEdit, TiffPhotosAreEditedAsTiff) {
  const fs::path file = phototest::MakeJpeg(vztest::MakeTempDir("tiff") / "a.tif", 64, 48, "TIFF");
  phototest::SetTags(file, {{"Exif.Photo.DateTimeOriginal", Exiv2::asciiString, "2024:05:01 10:20:30"},
                            {"Exif.Image.Make", Exiv2::asciiString, "Maker Co"}});
  const QImage original = phototest::Decoded(file);
  CPhoto photo(file.u16string(), 0, 0, nullptr);
  ASSERT_TRUE(photo.IsValid());
  ASSERT_TRUE(photo.SetTime(60 * kSecond));
  const fs::path copy = file.parent_path() / "small.tif";
  // The scaled copy has to stay in the source's format; 32 limits the longer side, so 64 by 48
  // becomes 32 by 24.
  ASSERT_TRUE(photo.WriteScaledCopy(copy.u16string(), 32));
  EXPECT_EQ(phototest::Decoded(copy).size(), QSize(32, 24));
  EXPECT_EQ(phototest::Exiftool(copy)["FileType"].toString(), "TIFF");
  ASSERT_TRUE(photo.Rotate(15));
  const fs::path turnedFile = file.parent_path() / "a.r.tif";
  const QImage turned = phototest::Decoded(turnedFile);
  EXPECT_EQ(phototest::MaxDifference(turned, phototest::Turned(original, false)), 0) << "TIFF is lossless";
  const QJsonObject tool = phototest::Exiftool(turnedFile);
  EXPECT_EQ(tool["FileType"].toString(), "TIFF");
  // The turn follows the time shift, so the copy must carry the shifted time and not the one first
  // written.
  EXPECT_EQ(tool["DateTimeOriginal"].toString(), "2024:05:01 10:21:30");
  EXPECT_EQ(tool["Make"].toString(), "Maker Co");
  EXPECT_EQ(tool["Orientation"].toInt(), 1);
}

// The child's end of the pipe and the step at which it stops, for the write hook.
int g_stopPipe = -1;
// The initial -1 matches neither of the stages the test uses, so the hook stops nothing until the
// child sets a stage.
int g_stopStage = -1;

// Runs inside the child's save. At the chosen stage it sends one byte to tell the parent, then
// waits there to be killed, which freezes the write at a known point. If the byte cannot be sent,
// the child exits, and the parent sees the pipe close instead of waiting for good.
void StopAtStage(const std::u16string&, int stage) {
  if (stage != g_stopStage) return;
  const char c = 's';
  if (write(g_stopPipe, &c, 1) != 1) _exit(4);
  // pause returns after a handled signal, so the loop keeps the child from carrying on with the
  // save.
  for (;;) pause();
}

// For each stage a forked child starts a position save and is killed where the hook holds it. The
// expectations fix what the stages mean: at 0 the file still has its old bytes, at 1 it is already
// the new one. In both cases it must decode whole with the same image data.
TEST(PhotoEdit, AWriterKilledMidwayLeavesTheOldOrTheNewFileWhole) {
  for (const int stage : {0, 1}) {
    SCOPED_TRACE(stage);
    const fs::path file = TaggedPhoto(vztest::MakeTempDir("kill") / "k.jpg", 64, 48);
    const std::string before = vztest::ReadFileBytes(file);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      g_stopPipe = fds[1];
      g_stopStage = stage;
      gPhotoWriteHook = StopAtStage;
      CPhoto photo(file.u16string(), 0, 0, nullptr);
      photo.SetPosition(12.5, 45.25, 100);
      photo.SaveGPS();
      // Reached only if the hook never stopped the save. _exit leaves at once, so the child does
      // not run the rest of the test program.
      _exit(3);
    }
    // The parent must give up its own write end. Otherwise the read below would never see the pipe
    // close if the child exits without sending its byte.
    close(fds[1]);
    char c = 0;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[0]);
    // SIGKILL cannot be caught, so the child gets no chance to tidy up, just as in a sudden end of
    // the program.
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Confirms that the child died from the signal and had not exited by itself with 3 or 4.
    EXPECT_TRUE(WIFSIGNALED(status));
    const std::string after = vztest::ReadFileBytes(file);
    if (stage == 0) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_NE(after, before);
      EXPECT_NEAR(phototest::Exiftool(file)["GPSLatitude"].toDouble(), 12.5, 1e-9);
    }
    EXPECT_EQ(phototest::Decoded(file).size(), QSize(64, 48));
    EXPECT_EQ(phototest::JpegImageDataOf(after), phototest::JpegImageDataOf(before));
    // The next save of that photo clears what the killed writer left.
    CPhoto again(file.u16string(), 0, 0, nullptr);
    again.SetPosition(1.5, 2.5, 3);
    ASSERT_TRUE(again.SaveGPS());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
      names.push_back(entry.path().filename().string());
    // The photo must be alone in its folder again: leftovers of the killed writer and temporary
    // files of this save would both be listed.
    EXPECT_EQ(names, std::vector<std::string>{"k.jpg"});
  }
}

TEST(PhotoEdit, CaptionStampsKeepTheFirstOriginal) {
  auto app = vztest::MakeTestApplication();  // text drawing needs the fonts of a GUI application
  const fs::path file = TaggedPhoto(vztest::MakeTempDir("stamp") / "s.jpg", 640, 480);
  const std::string first = vztest::ReadFileBytes(file);
  const QImage original = phototest::Decoded(file);
  CPhoto photo(file.u16string(), 0, 0, nullptr);
  photo.SetPosition(47.5, 8.25, 0);
  ASSERT_TRUE(photo.StampCaption(true, true));
  const QImage stamped = phototest::Decoded(file);
  ASSERT_EQ(stamped.size(), original.size());
  // The caption sits at the bottom right; the top left is the picture as it was.
  const double caption = phototest::MeanDifference(stamped.copy(400, 380, 220, 80), original.copy(400, 380, 220, 80));
  // Stamping re-encodes the picture, so even the untouched corner changes a little. That loss is
  // the yardstick for the caption area, which must differ more than three times as much.
  const double elsewhere = phototest::MeanDifference(stamped.copy(0, 0, 200, 200), original.copy(0, 0, 200, 200));
  EXPECT_LT(elsewhere, 10.0);
  EXPECT_GT(caption, 3 * elsewhere) << elsewhere;
  EXPECT_EQ(phototest::Exiftool(file)["Make"].toString(), "Maker Co");
  // The suffix follows the whole file name, extension included: s.jpg is kept as s.jpg_original.
  const fs::path kept = file.string() + "_original";
  EXPECT_EQ(vztest::ReadFileBytes(kept), first);
  // The file already carries a caption now. Keeping it again would overwrite the only unstamped
  // picture, so the kept file must stay as it was.
  ASSERT_TRUE(photo.StampCaption(false, false));
  EXPECT_EQ(vztest::ReadFileBytes(kept), first) << "a second stamp replaced the original";
}

TEST(PhotoEdit, ScaledCopiesFitTheSizeAndCarryTheTags) {
  const fs::path dir = vztest::MakeTempDir("scaled");
  const fs::path wide = TaggedPhoto(dir / "wide.jpg", 64, 48);
  const fs::path high = TaggedPhoto(dir / "high.jpg", 48, 64);
  // The size limits the longer side, and a photo is never enlarged: 1000 leaves 64 by 48 alone.
  // Fractions are cut off: 48 * 50 / 64 is 37.5 and gives 37.
  const struct {
    fs::path source;
    int size;
    QSize expected;
  } cases[] = {{wide, 1000, {64, 48}}, {wide, 32, {32, 24}}, {high, 32, {24, 32}}, {high, 50, {37, 50}}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    CPhoto photo(c.source.u16string(), 0, 0, nullptr);
    const fs::path out = dir / ("out" + std::to_string(n++) + ".jpg");
    ASSERT_TRUE(photo.WriteScaledCopy(out.u16string(), c.size));
    EXPECT_EQ(phototest::Decoded(out).size(), c.expected);
    EXPECT_EQ(phototest::Exiftool(out)["DateTimeOriginal"].toString(), "2024:05:01 10:20:30");
  }
  CPhoto photo(wide.u16string(), 0, 0, nullptr);
  // Size 0 asks for no scaling, and the result is a byte-for-byte copy, not a new encoding.
  ASSERT_TRUE(photo.WriteScaledCopy((dir / "same.jpg").u16string(), 0));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "same.jpg"), vztest::ReadFileBytes(wide));
  EXPECT_FALSE(photo.WriteScaledCopy((dir / "no" / "such" / "x.jpg").u16string(), 32));
}

TEST(PhotoEdit, ThumbnailsRefuseAZeroHeight) {
  const fs::path dir = vztest::MakeTempDir("thumb");
  CPhoto photo(TaggedPhoto(dir / "a.jpg", 64, 48).u16string(), 0, 0, nullptr);
  EXPECT_TRUE(photo.GetThumbnail(0).isNull());
  // The argument is the height, and the width follows the picture's shape: 64 * 120 / 48 is 160.
  // Unlike the scaled copies, a thumbnail may be larger than its photo.
  EXPECT_EQ(photo.GetThumbnail(120).size(), QSize(160, 120));
  // Here 0 means success, the reverse of the bool results of the other writing methods, so a
  // failure is checked as not 0.
  EXPECT_EQ(photo.SaveThumbnail((dir / "p1.jpg").u16string()), 0);
  EXPECT_EQ(phototest::Decoded(dir / "p1.jpg").size(), QSize(160, 120));
  EXPECT_NE(photo.SaveThumbnail((dir / "no" / "p2.jpg").u16string()), 0);
  EXPECT_EQ(photo.MakeFileName(u"p"), u"");
}

}  // namespace
