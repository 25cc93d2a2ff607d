// Turned copies beside photos stored turned: a file of the user's at the copy's name is never
// replaced, and the program's own copy is reused with its edits, its folder renamed, the photo's time
// touched or its tags written by another program, until another picture stands at the photo's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QCryptographicHash>
#include <cstdlib>
#include <functional>

#include "app/prod/win32/running/workbench/Photo.h"
#include "base/DebugLog.h"
#include "tests/app/photo/photo_support.h"
#include "tests/support/log_workspace.h"
#include "tests/support/qt_app.h"

namespace {

namespace fs = std::filesystem;
using phototest::Tag;
using phototest::TaggedPhoto;

// The product is 72,000,000,000, beyond 32 bits; the LL on the last factor makes that
// multiplication a 64-bit one.
constexpr std::int64_t kTwoHours = 2 * 3600 * 10000000LL;  // 100-ns units

using vztest::LogWorkspace;

// Starting at 2 skips the byte order mark, and each step takes the low byte of a two-byte unit.
// The bound also drops a half unit at the end, and gives empty text for an empty log.
std::string DebugLog() {
  const std::string raw = vztest::ReadFileBytes(LogWorkspace() / "log" / "debug.log");
  std::string log;
  for (std::size_t i = 2; i + 1 < raw.size(); i += 2) log += raw[i];  // UTF-16LE, ASCII here
  return log;
}

// Orientation 6 asks for a quarter turn clockwise, so loading such a photo makes the turned copy,
// a.r.jpg for a.jpg, unless something is in the way.
fs::path TurnedPhoto(const fs::path& file, int width = 64, int height = 48, const char* format = "JPEG") {
  return TaggedPhoto(file, width, height, {{"Exif.Image.Orientation", Exiv2::unsignedShort, "6"}}, format);
}

std::string Digest(const fs::path& file) {
  return QCryptographicHash::hash(QByteArray::fromStdString(vztest::ReadFileBytes(file)), QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

// What stands at a name, links not followed: kind, owner, link target or bytes, a folder's entries.
std::string Standing(const fs::path& path) {
  // lstat describes the name itself, so a dangling link is reported as a link and not as nothing.
  // The owner is part of the text, so a copy rewritten under another user would show even with
  // equal bytes.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  const std::string owner = " uid " + std::to_string(st.st_uid) + " ";
  if (S_ISLNK(st.st_mode)) return "link" + owner + fs::read_symlink(path).string();
  // Answered before any read: opening a pipe that has no writer would block the test.
  if (S_ISFIFO(st.st_mode)) return "fifo" + owner;
  if (S_ISDIR(st.st_mode)) {
    std::string out = "folder" + owner;
    // Each entry is digested as a file, and directory order is unspecified. The case using this
    // puts a single picture inside, which keeps the text comparable.
    for (const auto& entry : fs::directory_iterator(path))
      out += entry.path().filename().string() + "=" + Digest(entry.path()) + ";";
    return out;
  }
  return "file" + owner + Digest(path);
}

// The user's own picture at the copy's name that carries every tag of the program's copy (an editor
// keeping the metadata, or tags copied by a tool).
void UserPictureWithTagsOf(const fs::path& copy) {
  // Built beside the copy so that the final rename stays on one file system and replaces the copy
  // in one step.
  const fs::path mine = copy.parent_path() / "mine.jpg";
  QImage picture = phototest::Decoded(copy);
  picture.fill(Qt::darkGreen);
  ASSERT_TRUE(picture.save(QString::fromStdString(mine.string()), "JPEG", 95));
  auto from = Exiv2::ImageFactory::open(copy.string());
  from->readMetadata();
  auto to = Exiv2::ImageFactory::open(mine.string());
  to->readMetadata();
  // This carries over the program's own mark too, so the tags of the two files agree and just the
  // pixels can show that the picture is the user's.
  to->setMetadata(*from);
  to->writeMetadata();
  fs::rename(mine, copy);
}

TEST(PhotoTurnedCopy, AFileOfTheUsersAtTheCopysNameIsKeptAndThePhotoStaysUnturned) {
  const struct {
    const char* name;
    std::function<void(const fs::path& dir)> make;  // puts the user's thing at dir/a.r.jpg
    // Giving a file to another user takes root; for anyone else the case is skipped without
    // failing.
    bool needsRoot;
  } cases[] = {
      {"a picture of the user's", [](const fs::path& d) { TaggedPhoto(d / "a.r.jpg", 48, 64); }, false},
      {"the program's copy of another photo, renamed to this one's copy",
       [](const fs::path& d) {
         // Loading b.jpg makes b.r.jpg as a side effect of the constructor. Renamed, it is a
         // genuine copy of the program's, but its mark belongs to another photo with another
         // picture.
         TurnedPhoto(d / "b.jpg", 80, 48);
         CPhoto other((d / "b.jpg").u16string(), 0, 0, nullptr);
         fs::rename(d / "b.r.jpg", d / "a.r.jpg");
       },
       false},
      {"the program's copy, its picture edited by the user with the tags kept",
       [](const fs::path& d) {
         CPhoto first((d / "a.jpg").u16string(), 0, 0, nullptr);
         UserPictureWithTagsOf(d / "a.r.jpg");
       },
       false},
      {"a link to the program's copy",
       [](const fs::path& d) {
         // The same bytes are reachable through the link, but what stands at the name is now a
         // link of the user's. Its target is relative and so resolves inside this folder.
         CPhoto first((d / "a.jpg").u16string(), 0, 0, nullptr);
         fs::rename(d / "a.r.jpg", d / "kept.jpg");
         fs::create_symlink("kept.jpg", d / "a.r.jpg");
       },
       false},
      {"a dangling link", [](const fs::path& d) { fs::create_symlink("nowhere.jpg", d / "a.r.jpg"); }, false},
      {"a folder with a picture inside",
       [](const fs::path& d) {
         fs::create_directory(d / "a.r.jpg");
         TaggedPhoto(d / "a.r.jpg" / "inside.jpg", 48, 64);
       },
       false},
      {"a pipe", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "a.r.jpg").c_str(), 0600), 0); }, false},
      {"the program's copy, owned by another user",
       [](const fs::path& d) {
         CPhoto first((d / "a.jpg").u16string(), 0, 0, nullptr);
         // Content and mark stay as the program wrote them; the owner alone differs.
         ASSERT_EQ(::lchown((d / "a.r.jpg").c_str(), 65534, 65534), 0);
       },
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    const fs::path dir = vztest::MakeTempDir("own" + std::to_string(n++));
    // The photo has to exist before make runs, since some cases load it to get a real copy first.
    // The state to be preserved is recorded after make and before the load under test.
    const fs::path file = TurnedPhoto(dir / "a.jpg");
    c.make(dir);
    const std::string users = vztest::ReadFileBytes(file);
    const std::string standing = Standing(dir / "a.r.jpg");
    CPhoto photo(file.u16string(), 0, 0, nullptr);
    ASSERT_TRUE(photo.IsValid());
    EXPECT_EQ(photo.GetWorkingPath(), file.u16string());
    EXPECT_EQ(photo.GetOrientation(), 6) << "the photo stays unturned";
    EXPECT_FALSE(photo.Rotate(13)) << "a turn asked for by hand leaves it too";
    EXPECT_EQ(Standing(dir / "a.r.jpg"), standing);
    EXPECT_EQ(vztest::ReadFileBytes(file), users);
    // The message holds the full paths of this case's own folder, so a line logged for another
    // case cannot satisfy the search.
    EXPECT_NE(DebugLog().find("Photo " + file.string() + " is left unturned: " + (dir / "a.r.jpg").string() +
                              " is kept, "),
              std::string::npos)
        << DebugLog();
  }
}

// Runs exiftool on a file as another program would, its backup copy left out; true when it wrote.
bool ExiftoolWrites(const fs::path& file, const std::string& assignment) {
  // The single quotes keep an assignment with a blank, such as -Artist=Some One, in one piece for
  // the shell. Neither argument may contain a single quote itself.
  const std::string command = "exiftool -q -overwrite_original '" + assignment + "' '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

void TouchLater(const fs::path& file) {
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // utime works in whole seconds, so a step of 10 shows on any file system; the access time is
  // passed back unchanged.
  const struct utimbuf times = {st.st_atime, st.st_mtime + 10};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

TEST(PhotoTurnedCopy, TheProgramsCopyFollowsItsPhotoByNameAndPictureAndKeepsItsEdits) {
  auto app = vztest::MakeTestApplication();  // caption drawing needs the fonts of a GUI application
  // Each change returns where the photo is afterwards.
  const struct {
    const char* ext;
    const char* format;
    const char* change;
    std::function<fs::path(const fs::path& file)> changePhoto;
    bool kept;  // the copy and its edits stay; else the copy is made anew from the new picture
  } cases[] = {
      {".jpg", "JPEG", "the photo's modification time moved", [](const fs::path& f) { TouchLater(f); return f; },
       true},
      {".jpg", "JPEG", "a tag written into the photo by exiftool",
       [](const fs::path& f) {
         // EXPECT, because the lambda returns a path and an ASSERT would not compile in it.
         EXPECT_TRUE(ExiftoolWrites(f, "-Artist=Some One"));
         EXPECT_EQ(phototest::Exiftool(f).value("Artist").toString(), "Some One");
         return f;
       },
       true},
      {".jpg", "JPEG", "the folder renamed",
       [](const fs::path& f) {
         // Photo and copy move together, so a copy recognised by its photo's full path would be
         // lost here.
         const fs::path moved = f.parent_path().parent_path() / "renamed";
         fs::rename(f.parent_path(), moved);
         return moved / f.filename();
       },
       true},
      {".tif", "TIFF", "the photo's modification time moved", [](const fs::path& f) { TouchLater(f); return f; },
       true},
      {".jpg", "JPEG", "another picture at the photo's name",
       [](const fs::path& f) { return TurnedPhoto(f, 600, 480); }, false},
      {".tif", "TIFF", "another picture at the photo's name",
       [](const fs::path& f) { return TurnedPhoto(f, 600, 480, "TIFF"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + ": " + c.change);
    // The photo lies one level down so that renaming its folder stays within this case's temporary
    // folder.
    const fs::path dir = vztest::MakeTempDir("keep") / "trip";
    fs::create_directory(dir);
    const fs::path file = TurnedPhoto(dir / (std::string("a") + c.ext), 640, 480, c.format);
    std::string edited;
    std::int64_t movedTime = 0;
    {
      CPhoto first(file.u16string(), 0, 0, nullptr);
      ASSERT_EQ(first.GetWorkingPath(), (dir / (std::string("a.r") + c.ext)).u16string());
      // Each step leaves something to lose: a shifted time, a position written by SaveGPS and a
      // caption drawn into the pixels. The bytes are taken after the last of them, and the object
      // is gone before the photo is changed.
      ASSERT_TRUE(first.SetTime(kTwoHours));
      first.SetPosition(47.5, 8.25, 400);
      ASSERT_TRUE(first.SaveGPS());
      ASSERT_TRUE(first.StampCaption(true, true));
      movedTime = first.GetRecordedTime();
      edited = vztest::ReadFileBytes(first.GetWorkingPath());
    }
    const fs::path now = c.changePhoto(file);
    const fs::path copy = now.parent_path() / (std::string("a.r") + c.ext);
    // Made from the photo as it is now, decoded without applying its orientation and then turned
    // clockwise as code 6 asks.
    const QImage upright = phototest::Turned(phototest::Decoded(now), true);
    CPhoto again(now.u16string(), 0, 0, nullptr);
    EXPECT_EQ(again.GetWorkingPath(), copy.u16string());
    EXPECT_EQ(again.GetOrientation(), 1);
    double latitude = 0;
    if (c.kept) {
      EXPECT_EQ(vztest::ReadFileBytes(copy), edited) << "time, position and caption kept";
      EXPECT_EQ(again.GetRecordedTime(), movedTime);
      // A new object has no position set by hand, so this one must have been read from the copy.
      EXPECT_TRUE(again.GetPosition(&latitude, nullptr, nullptr) && again.HasFilePosition());
      EXPECT_NEAR(latitude, 47.5, 1e-6);
      continue;
    }
    // Both pictures carry 10:20:30 as their date. The edited copy said 12:20:30, so two hours less
    // proves that the time came from the new photo and not from the old copy.
    EXPECT_EQ(again.GetRecordedTime(), movedTime - kTwoHours);
    EXPECT_FALSE(again.HasFilePosition());
    // JPEG coding shifts the channels slightly, so the mean difference is limited instead of
    // asking for equal pixels.
    EXPECT_LT(phototest::MeanDifference(phototest::Decoded(copy), upright), 3.0) << "the new picture, no caption";
    const std::string remade = vztest::ReadFileBytes(copy);
    CPhoto later(now.u16string(), 0, 0, nullptr);
    EXPECT_EQ(vztest::ReadFileBytes(copy), remade) << "the new copy reused in turn";
  }
}

TEST(PhotoTurnedCopy, ACopyTurnedTheOtherWayByHandIsNotTakenForTheUprightOne) {
  const fs::path dir = vztest::MakeTempDir("hand");
  const fs::path file = TurnedPhoto(dir / "a.jpg");
  const QImage original = phototest::Decoded(file);
  // The dangling link blocks the copy during the first load, which leaves a photo that can still
  // be turned by hand. It is removed before Rotate, which would otherwise refuse as it does for
  // the user's files.
  fs::create_symlink("nowhere.jpg", dir / "a.r.jpg");
  {
    CPhoto photo(file.u16string(), 0, 0, nullptr);  // the link keeps it unturned
    fs::remove(dir / "a.r.jpg");
    ASSERT_TRUE(photo.Rotate(15));
  }
  // The hand-turned copy now stands at the expected name. A new load must end with the clockwise
  // picture, so being made by the program from this photo is not enough for reuse.
  CPhoto loaded(file.u16string(), 0, 0, nullptr);
  EXPECT_EQ(loaded.GetWorkingPath(), (dir / "a.r.jpg").u16string());
  EXPECT_LT(phototest::MeanDifference(phototest::Decoded(dir / "a.r.jpg"), phototest::Turned(original, true)), 2.0)
      << "upright, not turned the other way";
}

// The mark a copy made before carried: the photo by its resolved path, size and time, the copy's own
// pixels decoded. Such a copy is still the program's, so it is made anew over, never left as the user's.
TEST(PhotoTurnedCopy, ACopyMarkedTheEarlierWayIsMadeAnew) {
  // The mark holds a digest of the resolved path, so a temporary folder reached through a link
  // would give another digest unless resolved first.
  const fs::path dir = fs::canonical(vztest::MakeTempDir("old"));
  const fs::path file = TurnedPhoto(dir / "a.jpg", 640, 480);
  const fs::path copy = dir / "a.r.jpg";
  { CPhoto first(file.u16string(), 0, 0, nullptr); }
  const QImage pixels = phototest::Decoded(copy);
  // The digest covers the size as text, "480x640" for this turned picture, and then the pixels.
  // Rows go in one by one at four bytes a pixel, which leaves out any padding at their ends.
  QCryptographicHash picture(QCryptographicHash::Sha256);
  picture.addData(QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()));
  for (int y = 0; y < pixels.height(); ++y)
    picture.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)), pixels.width() * 4));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const std::string place =
      QCryptographicHash::hash(QByteArray::fromStdString(file.string()), QCryptographicHash::Sha256).toHex().toStdString();
  // The parts are separated by single blanks: the form's name, path digest, file size,
  // modification time in nanoseconds, turn and picture digest. Size and time come from the photo,
  // the picture digest from the copy.
  const std::string old = "turned-copy/1 " + place + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec) + " 13 " +
                          picture.result().toHex().toStdString();
  // Just the metadata is rewritten, so the pixels still match the digest inside the mark.
  phototest::SetTags(copy, {{"Xmp.vzPhoto.Mark", Exiv2::xmpText, old}});
  const std::string before = vztest::ReadFileBytes(copy);

  CPhoto again(file.u16string(), 0, 0, nullptr);
  EXPECT_EQ(again.GetWorkingPath(), copy.u16string()) << "not left unturned";
  EXPECT_EQ(again.GetOrientation(), 1);
  EXPECT_NE(vztest::ReadFileBytes(copy), before) << "made anew";
  // The second load shows that the new mark is recognised; without that, the copy would be made
  // again at each opening and edits in it would be lost.
  const std::string remade = vztest::ReadFileBytes(copy);
  CPhoto later(file.u16string(), 0, 0, nullptr);
  EXPECT_EQ(vztest::ReadFileBytes(copy), remade) << "and reused as it stands from then on";
}

}  // namespace
