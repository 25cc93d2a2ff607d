// Image grids: the level plan, a project's "image" folder turned into grids (tile sizes and numbers,
// thumbnail, index, what is skipped and what stays), damaged JPEGs refused, only converted originals
// removed, a killed conversion carried on, a huge JPEG converted in little memory, and the attachment
// commits that fail.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <climits>
#include <filesystem>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/project/qzvIconMgr.h"
#include "base/project/qzvImageGrid.h"
#include "base/project/qzvWholeImage.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "platform/durable_file.h"
#include "tests/base/RunInChild.h"
#include "tests/support/killed_midway.h"
#include "tests/support/test_env.h"

#include <jpeglib.h>  // last: its TRUE and FALSE macros

namespace fs = std::filesystem;

// The order in which files reach the disk and names go: every fsync (by the file's device and inode,
// which a rename keeps) and every removal (by path) while recording is on.
namespace {

struct DiskEvent {
  bool flush;
  dev_t device;
  ino_t inode;
  std::string removed;
};

std::mutex gEventsMutex;
std::vector<DiskEvent> gEvents;
std::atomic<bool> gRecording{false};

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

void RecordRemoval(int folder, const char* name) {
  if (!gRecording.load() || name == nullptr) return;
  std::string path = name;
  if (folder != AT_FDCWD && name[0] != '/') {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    if (::readlink(link.c_str(), target, sizeof target - 1) > 0) path = std::string(target) + "/" + name;
  }
  std::lock_guard<std::mutex> lock(gEventsMutex);
  gEvents.push_back({false, 0, 0, path});
}

}  // namespace

extern "C" {

int fsync(int fd) {
  struct stat st {};
  if (gRecording.load() && ::fstat(fd, &st) == 0) {
    std::lock_guard<std::mutex> lock(gEventsMutex);
    gEvents.push_back({true, st.st_dev, st.st_ino, {}});
  }
  static const auto real = Real<int (*)(int)>("fsync");
  return real(fd);
}

int unlink(const char* path) noexcept {
  RecordRemoval(AT_FDCWD, path);
  static const auto real = Real<int (*)(const char*)>("unlink");
  return real(path);
}

int unlinkat(int folder, const char* path, int flags) noexcept {
  RecordRemoval(folder, path);
  static const auto real = Real<int (*)(int, const char*, int)>("unlinkat");
  return real(folder, path, flags);
}

int rmdir(const char* path) noexcept {
  RecordRemoval(AT_FDCWD, path);
  static const auto real = Real<int (*)(const char*)>("rmdir");
  return real(path);
}

int remove(const char* path) noexcept {
  RecordRemoval(AT_FDCWD, path);
  static const auto real = Real<int (*)(const char*)>("remove");
  return real(path);
}

}  // extern "C"

namespace {

// Left half red, right half blue, so each tile's colour tells where it was cut from.
QImage TwoColours(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  QPainter painter(&image);
  painter.fillRect(0, 0, width / 2, height, QColor(255, 0, 0));
  painter.fillRect(width / 2, 0, width - width / 2, height, QColor(0, 0, 255));
  return image;
}

// Busy pixels, so that even a small picture is far longer than a few thousand bytes in any format.
QImage Noise(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 253, (x ^ y) % 255));
  return image;
}

QColor Centre(const fs::path& file) {
  const QImage image(QString::fromStdString(file.string()));
  return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool Reddish(const QColor& c) { return c.red() > 200 && c.blue() < 60; }
bool Bluish(const QColor& c) { return c.blue() > 200 && c.red() < 60; }

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A workspace in the folder, with a project of an older version in it: pictures in "image" and no
// "imagegrid". Returns the stored project's folder.
fs::path OlderProject(const fs::path& base, const char16_t* name) {
  qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
  if (ws.GetRootFolder().empty()) {
    ws.Init(FromFsPath(base));
    if (ws.SetRootFolder(FromFsPath(base / "db.v5")) != 0) return {};
  }
  int code = 0;
  if (ws.CreateProject(name, &code) == nullptr) return {};
  ws.CloseActiveProject(false);
  const fs::path stored = base / "db.v5" / ToFsPath(name);
  fs::remove_all(stored / "imagegrid");
  fs::create_directories(stored / "image");
  return stored;
}

// The bytes of TwoColours(300, 200) saved in a format by Qt's writer (the file's name aside).
std::string SavedAs(const std::string& name, const char* format) {
  const fs::path file = vztest::MakeTempDir("saved") / name;
  if (!TwoColours(300, 200).save(QString::fromStdString(file.string()), format)) return {};
  return vztest::ReadFileBytes(file);
}

// n one-bytes as they stand in JPEG scan data: each 0xFF followed by a stuffed 0x00.
std::string Stuffed(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes += std::string("\xFF\x00", 2);
  return bytes;
}

// n bytes of a pattern that holds no 0xFF, so none of them reads as a marker.
std::string Pattern(std::size_t n) {
  std::string bytes;
  for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 37 + 11) % 0xFF);
  return bytes;
}

// What stands at a path, links not followed: a file by its bytes, a folder by what it holds.
std::string Describe(const fs::path& path) {
  const fs::file_status st = fs::symlink_status(path);
  if (fs::is_symlink(st)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_fifo(st)) return "fifo";
  if (!fs::is_directory(st)) return vztest::ReadFileBytes(path);
  std::string out = "folder:";
  for (const std::string& name : Names(path)) out += " " + name + "=" + Describe(path / name);
  return out;
}

// The bytes put into the middle of a baseline JPEG's scan data (after its start-of-scan segment,
// before the end marker), between two whole bytes of it.
std::string InsertIntoScan(std::string jpeg, const std::string& bytes) {
  const std::size_t sos = jpeg.find("\xFF\xDA");
  if (sos == std::string::npos) return jpeg;
  const std::size_t data = sos + 2 + (static_cast<unsigned char>(jpeg[sos + 2]) << 8 | static_cast<unsigned char>(jpeg[sos + 3]));
  std::size_t at = data + (jpeg.size() - 2 - data) / 2;
  while (jpeg[at - 1] == '\xFF' || jpeg[at] == '\x00') ++at;  // never inside a stuffed 0xFF 0x00
  return jpeg.insert(at, bytes);
}

// The same picture written again as a progressive JPEG: its pixels come from several scans.
std::string Progressive(const std::string& jpeg) {
  QImage image;
  image.loadFromData(QByteArray::fromStdString(jpeg), "JPG");
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPG");
  writer.setProgressiveScanWrite(true);
  writer.write(image);
  return out.toStdString();
}

// A PNG with one byte of its pixel data turned: its chunk's checksum no longer holds.
std::string FlipInData(std::string png) {
  const std::size_t data = png.find("IDAT");
  if (data != std::string::npos) png[data + 4 + 100] = static_cast<char>(png[data + 4 + 100] ^ 0x5A);
  return png;
}

// An uncompressed 24-bit true-colour TGA 2.0 file: an 18-byte header, the pixels as blue, green, red
// from the top row (descriptor bit 5), and the 26-byte footer with its signature.
std::string Targa(const QImage& image) {
  std::string bytes(18, '\0');
  bytes[2] = 2;
  bytes[12] = static_cast<char>(image.width() & 0xFF);
  bytes[13] = static_cast<char>(image.width() >> 8);
  bytes[14] = static_cast<char>(image.height() & 0xFF);
  bytes[15] = static_cast<char>(image.height() >> 8);
  bytes[16] = 24;
  bytes[17] = 0x20;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      bytes += static_cast<char>(qBlue(p));
      bytes += static_cast<char>(qGreen(p));
      bytes += static_cast<char>(qRed(p));
    }
  bytes += std::string(8, '\0');
  bytes += "TRUEVISION-XFILE.";
  bytes += '\0';
  return bytes;
}

}  // namespace

TEST(ImageGrid, ThePlanHalvesWhileALevelKeepsEnoughPixels) {
  const struct {
    std::int64_t width, height;
    std::vector<std::int64_t> firstTiles;  // one per tiled level
    std::int64_t nextTile;
    int indexLevels;
    int thumbWidth, thumbHeight;
  } cases[] = {
      // 5 × 4 tiles, then 500 × 400 in 3 × 2; 250 × 200 is below 160000 pixels.
      {1000, 800, {1, 21}, 27, 2, 240, 192},
      // 84×63, 42×32, 21×16, 11×8, 6×4, 3×2 tiles down to 625 × 468; 312 × 234 is too small.
      {20000, 15000, {1, 5293, 6637, 6973, 7061, 7085}, 7091, 6, 240, 179},
      // 209², 105², 53², 27², 14², 7², 4² tiles down to 781 × 781; 390 × 390 is too small.
      {50000, 50000, {1, 43682, 54707, 57516, 58245, 58441, 58490}, 58506, 7, 240, 240},
      {100, 50, {1}, 2, 1, 240, 120},
      {30, 3000, {1}, 14, 1, 2, 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const ImageGridPlan plan = PlanImageGrid(c.width, c.height);
    std::vector<std::int64_t> firstTiles;
    for (const auto& level : plan.levels) firstTiles.push_back(level.firstTile);
    EXPECT_EQ(firstTiles, c.firstTiles);
    EXPECT_EQ(plan.nextTile, c.nextTile);
    EXPECT_EQ(plan.indexLevels, c.indexLevels);
    EXPECT_EQ(plan.thumbnailWidth, c.thumbWidth);
    EXPECT_EQ(plan.thumbnailHeight, c.thumbHeight);
  }
  EXPECT_TRUE(PlanImageGrid(0, 800).levels.empty());
}

TEST(ImageGrid, TheImageFolderBecomesGridsAndOnlyWholeGridsAreKept) {
  vztest::RunInChild([] {
    const fs::path project = vztest::MakeTempDir("project");
    const fs::path images = project / "image";
    fs::create_directories(images);
    ASSERT_TRUE(TwoColours(1000, 800).save(QString::fromStdString((images / "photo.JPG").string()), "JPG", 95));
    ASSERT_TRUE(TwoColours(300, 200).save(QString::fromStdString((images / "small.png").string()), "PNG"));
    vztest::WriteFileBytes(images / "notes.txt", "not a picture");
    vztest::WriteFileBytes(images / "old.pcx", "a format without a decoder");
    vztest::WriteFileBytes(images / "broken.png", "\x89PNG\r\n\x1a\n and then nothing");
    vztest::WriteFileBytes(images / "cut.jpg", "\xFF\xD8\xFF\xE0 cut short");
    fs::create_directories(project / "imagegrid" / "stale");

    EXPECT_FALSE(ConvertImagesToGrids(FromFsPath(project))) << "not every file became a grid";
    EXPECT_EQ(Names(project / "imagegrid"), (std::vector<std::string>{"photo.JPG", "small.png", "stale"}))
        << "no grid, no temporary folder for what failed; what stood in the grid folder kept";

    const fs::path grid = project / "imagegrid" / "photo.JPG";
    EXPECT_EQ(vztest::ReadFileBytes(grid / "index"), "1\r\n27 2 240 1000 800");
    const struct {
      int tile, width, height;
      bool red;
    } tiles[] = {
        {1, 240, 240, true},  {5, 40, 240, false}, {16, 240, 80, true}, {20, 40, 80, false},  // full size
        {21, 240, 240, true}, {23, 20, 240, false}, {24, 240, 160, true}, {26, 20, 160, false},  // half size
    };
    for (const auto& t : tiles) {
      SCOPED_TRACE(t.tile);
      const fs::path file = grid / ("image_" + std::to_string(t.tile) + ".jpg");
      const QImage image(QString::fromStdString(file.string()));
      EXPECT_EQ(image.size(), QSize(t.width, t.height));
      EXPECT_TRUE(t.red ? Reddish(Centre(file)) : Bluish(Centre(file)));
    }
    EXPECT_FALSE(fs::exists(grid / "image_27.jpg"));
    const QImage thumbnail(QString::fromStdString((grid / "thumbnail.jpg").string()));
    EXPECT_EQ(thumbnail.size(), QSize(240, 192));
    EXPECT_TRUE(Reddish(thumbnail.pixelColor(60, 96)) && Bluish(thumbnail.pixelColor(180, 96)));

    // A small picture: one level, one narrower tile, the thumbnail scaled up.
    const fs::path small = project / "imagegrid" / "small.png";
    EXPECT_EQ(vztest::ReadFileBytes(small / "index"), "1\r\n3 1 240 300 200");
    EXPECT_EQ(QImage(QString::fromStdString((small / "image_2.jpg").string())).size(), QSize(60, 200));
    EXPECT_EQ(QImage(QString::fromStdString((small / "thumbnail.jpg").string())).size(), QSize(240, 160));
    EXPECT_TRUE(fs::exists(images / "notes.txt")) << "the pictures' folder is left to the caller";
  });
}

TEST(ImageGrid, APictureThatDoesNotDecodeWholeIsNotConverted) {
  // Pictures whose headers are whole but whose pixel data is not: a decoder that fills in the rest
  // would turn each into a full grid, and the caller would then delete the only original.
  const auto cut = [](const std::string& whole) { return whole.substr(0, 3000); };
  const struct {
    const char* name;
    const char* format;
    std::function<std::string(const std::string&)> damage;
  } cases[] = {
      {"cut.jpg", "JPG", cut},  // the decoder warns of a premature end
      {"cut.png", "PNG", cut},
      {"cut.tif", "TIFF", cut},
      {"cut.bmp", "BMP", cut},  // the decoder says nothing and leaves the rest of the rows as they were
      // Sixteen and more one-bits make no Huffman code; a marker inside the scan ends its data early.
      {"badcode.jpg", "JPG", [](const std::string& whole) { return InsertIntoScan(whole, Stuffed(12)); }},
      {"marker.jpg", "JPG", [](const std::string& whole) { return InsertIntoScan(whole, "\xFF\xD0"); }},
      // Bytes that read as scan data: the decoder ends its rows early and only remarks on the bytes it
      // did not use, with about 40 % of the pixels far off.
      {"zeros.jpg", "JPG", [](const std::string& whole) { return InsertIntoScan(whole, std::string(40, '\0')); }},
      {"pattern.jpg", "JPG", [](const std::string& whole) { return InsertIntoScan(whole, Pattern(300)); }},
      // Stray bytes between the scan and the end marker, more than the decoder reads ahead: also
      // "Corrupt JPEG data" to it.
      {"stray.jpg", "JPG",
       [](const std::string& whole) {
         return whole.substr(0, whole.size() - 2) + Pattern(40) + whole.substr(whole.size() - 2);
       }},
      // A progressive picture cut short, or with a bad code or bytes that read as data in a scan.
      {"progressive-cut.jpg", "JPG", [](const std::string& whole) { return Progressive(whole).substr(0, 6000); }},
      {"progressive-badcode.jpg", "JPG",
       [](const std::string& whole) { return InsertIntoScan(Progressive(whole), Stuffed(12)); }},
      {"progressive-zeros.jpg", "JPG",
       [](const std::string& whole) { return InsertIntoScan(Progressive(whole), std::string(40, '\0')); }},
      {"flipped.png", "PNG", FlipInData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = vztest::MakeTempDir("project");
    const fs::path picture = project / "image" / c.name;
    fs::create_directories(picture.parent_path());
    ASSERT_TRUE(Noise(600, 400).save(QString::fromStdString(picture.string()), c.format));
    const std::string damaged = c.damage(vztest::ReadFileBytes(picture));
    vztest::WriteFileBytes(picture, damaged);

    EXPECT_FALSE(ConvertImagesToGrids(FromFsPath(project)));
    EXPECT_EQ(Names(project / "imagegrid"), std::vector<std::string>{}) << "no grid and no temporary folder";
    EXPECT_EQ(vztest::ReadFileBytes(picture), damaged) << "the picture itself is left alone";
  }
}

TEST(ImageGrid, WholePicturesConvertWhateverTheirNameOrTheirDecoderRemarks) {
  const auto jpeg = [](const std::string& name) { return SavedAs(name, "JPG"); };
  const struct {
    const char* name;
    std::function<std::string(const std::string&)> bytes;
  } cases[] = {
      // The JFIF header's version (bytes 11 and 12) says 2.01, which the decoder only remarks on.
      {"version.jpg", [&](const std::string& n) { return jpeg(n).replace(11, 2, "\x02\x01"); }},
      {"jpeg.png", jpeg},
      {"png.bmp", [](const std::string& n) { return SavedAs(n, "PNG"); }},
      {"targa.tga", [](const std::string&) { return Targa(TwoColours(300, 200)); }},
  };
  const fs::path project = vztest::MakeTempDir("project");
  fs::create_directories(project / "image");
  for (const auto& c : cases) vztest::WriteFileBytes(project / "image" / c.name, c.bytes(c.name));
  EXPECT_TRUE(ConvertImagesToGrids(FromFsPath(project)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path grid = project / "imagegrid" / c.name;
    EXPECT_EQ(vztest::ReadFileBytes(grid / "index"), "1\r\n3 1 240 300 200");
    EXPECT_TRUE(Reddish(Centre(grid / "image_1.jpg")));
    EXPECT_TRUE(Bluish(Centre(grid / "image_2.jpg")));
  }
}

TEST(ImageGrid, AFolderOfPicturesOnlyReportsEveryFileConverted) {
  const fs::path project = vztest::MakeTempDir("project");
  fs::create_directories(project / "image");
  // Whole pictures of the formats whose readers are checked for reading past the end.
  for (const char* format : {"BMP", "TIFF", "PPM", "PNG"}) {
    const fs::path file = project / "image" / ("a." + QString(format).toLower().toStdString());
    ASSERT_TRUE(TwoColours(500, 500).save(QString::fromStdString(file.string()), format));
  }
  EXPECT_TRUE(ConvertImagesToGrids(FromFsPath(project)));
  for (const char* name : {"a.bmp", "a.tiff", "a.ppm", "a.png"})
    EXPECT_EQ(vztest::ReadFileBytes(project / "imagegrid" / name / "index"), "1\r\n10 1 240 500 500") << name;
  EXPECT_TRUE(ConvertImagesToGrids(FromFsPath(vztest::MakeTempDir("empty")))) << "no pictures: nothing to keep";
}

TEST(ImageGrid, OpeningAnOlderProjectRemovesOnlyTheOriginalsItConvertedWhole) {
  vztest::RunInChild([] {
    const fs::path base = vztest::MakeTempDir("ws");
    qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
    int code = 0;
    for (const char16_t* name : {u"Pictures", u"Mixed"}) {
      const fs::path stored = OlderProject(base, name);
      ASSERT_FALSE(stored.empty());
      ASSERT_TRUE(TwoColours(300, 300).save(QString::fromStdString((stored / "image" / "a.png").string()), "PNG"));
    }
    // Beside the picture: what is no picture, or no whole one, or no file at all.
    const fs::path images = base / "db.v5" / "Mixed" / "image";
    vztest::WriteFileBytes(images / "notes.txt", "kept");
    const fs::path cut = images / "cut.jpg";
    ASSERT_TRUE(Noise(400, 300).save(QString::fromStdString(cut.string()), "JPG", 95));
    vztest::WriteFileBytes(cut, vztest::ReadFileBytes(cut).substr(0, 3000));
    fs::create_directories(images / "Holiday 2019");
    ASSERT_TRUE(TwoColours(300, 200).save(QString::fromStdString((images / "Holiday 2019" / "b.jpg").string()), "JPG"));
    vztest::WriteFileBytes(images / "Holiday 2019" / "list.txt", "beach, hills");
    fs::create_symlink("Holiday 2019/b.jpg", images / "link.jpg");
    ASSERT_EQ(::mkfifo((images / "pipe.jpg").c_str(), 0600), 0);
    // A whole picture whose grid's name holds a folder of the user's: both stay as they are.
    ASSERT_TRUE(TwoColours(300, 200).save(QString::fromStdString((images / "mine.png").string()), "PNG"));
    const fs::path mine = base / "db.v5" / "Mixed" / "imagegrid" / "mine.png";
    fs::create_directories(mine);
    vztest::WriteFileBytes(mine / "index", "the user's");
    const std::string mineBefore = Describe(mine);
    std::map<std::string, std::string> others;
    for (const std::string& name : Names(images))
      if (name != "a.png") others[name] = Describe(images / name);
    ASSERT_EQ(others.size(), 6u);

    ASSERT_NE(ws.OpenProject(u"Pictures", &code), nullptr);
    EXPECT_TRUE(IsWholeImageGrid(base / "db.v5" / "Pictures" / "imagegrid" / "a.png"));
    EXPECT_FALSE(fs::exists(base / "db.v5" / "Pictures" / "image")) << "every file became a grid";
    ASSERT_EQ(ws.GetImageGrids().GetEntries().size(), 1u);
    EXPECT_EQ(ws.GetImageGrids().GetEntries()[0].name, u"a.png");
    ws.CloseActiveProject(false);

    ASSERT_NE(ws.OpenProject(u"Mixed", &code), nullptr);
    EXPECT_TRUE(IsWholeImageGrid(base / "db.v5" / "Mixed" / "imagegrid" / "a.png"));
    EXPECT_EQ(Names(base / "db.v5" / "Mixed" / "imagegrid"), (std::vector<std::string>{"a.png", "mine.png"}))
        << "no grid of what is no whole picture or no file";
    EXPECT_EQ(Describe(mine), mineBefore);
    std::map<std::string, std::string> left;
    for (const std::string& name : Names(images)) left[name] = Describe(images / name);
    EXPECT_EQ(left, others) << "only the converted original went, the rest is as it was";
    ws.CloseActiveProject(false);
    if (::testing::Test::HasFailure()) std::exit(1);
  });
}

// The first opening killed at points through its conversion: the next one makes the grids still
// missing, keeps those already whole, and removes every original that has its grid.
TEST(ImageGrid, AnOpeningAfterAKilledConversionConvertsTheRest) {
  for (const int ms : {30, 120, 400}) {
    SCOPED_TRACE(std::to_string(ms) + " ms");
    vztest::RunInChild([ms] {
      const fs::path base = vztest::MakeTempDir("ws");
      qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
      const fs::path stored = OlderProject(base, u"Old");
      ASSERT_FALSE(stored.empty());
      std::vector<std::string> pictures;
      for (int i = 0; i < 8; ++i) {
        pictures.push_back("p" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(TwoColours(1000, 800).save(QString::fromStdString((stored / "image" / pictures.back()).string()), "JPG"));
      }
      vztest::WriteFileBytes(stored / "image" / "notes.txt", "kept");
      ASSERT_TRUE(vztest::KillMidway([&] {
        std::thread([&] {
          int code = 0;
          ws.OpenProject(u"Old", &code);
        }).detach();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
      }));

      int code = 0;
      ASSERT_NE(ws.OpenProject(u"Old", &code), nullptr);
      ws.CloseActiveProject(false);
      for (const std::string& name : pictures) {
        EXPECT_TRUE(IsWholeImageGrid(stored / "imagegrid" / name)) << name;
        EXPECT_EQ(vztest::ReadFileBytes(stored / "imagegrid" / name / "index"), "1\r\n27 2 240 1000 800") << name;
      }
      // A kill between a temporary folder's making and its owner file leaves it empty and unmarked, and
      // the sweep keeps what it cannot show is the program's: such a folder may stay, nothing else.
      std::vector<std::string> grids;
      for (const std::string& name : Names(stored / "imagegrid")) {
        const fs::path entry = stored / "imagegrid" / name;
        if (!(vz::IsTemporaryName(name) && fs::is_directory(entry) && fs::is_empty(entry))) grids.push_back(name);
      }
      EXPECT_EQ(grids, pictures) << "no temporary folder left" << Describe(stored / "imagegrid");
      EXPECT_EQ(Names(stored / "image"), std::vector<std::string>{"notes.txt"});
      if (::testing::Test::HasFailure()) std::exit(1);
    });
  }
}

// A whole grid found at a picture's name: its original goes only when the grid's recorded digest is of
// that very picture; a grid of another picture of that name, or one without a digest, leaves it.
TEST(ImageGrid, AGridFoundBeforeTakesItsOriginalOnlyByItsDigest) {
  const auto gridOf = [](const QImage& picture, const fs::path& to) {
    const fs::path other = vztest::MakeTempDir("other");
    fs::create_directories(other / "image");
    ASSERT_TRUE(picture.save(QString::fromStdString((other / "image" / "a.png").string()), "PNG"));
    ASSERT_TRUE(ConvertImagesToGrids(FromFsPath(other)));
    fs::create_directories(to.parent_path());
    fs::copy(other / "imagegrid" / "a.png", to);
  };
  const struct {
    const char* name;
    bool samePicture;
    bool withDigest;
    bool originalGoes;
  } cases[] = {
      {"the same picture", true, true, true},
      {"another picture of the name", false, true, false},
      {"no recorded digest", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = vztest::MakeTempDir("project");
    const fs::path original = project / "image" / "a.png";
    fs::create_directories(original.parent_path());
    ASSERT_TRUE(TwoColours(300, 200).save(QString::fromStdString(original.string()), "PNG"));
    const std::string bytes = vztest::ReadFileBytes(original);
    const fs::path grid = project / "imagegrid" / "a.png";
    gridOf(c.samePicture ? TwoColours(300, 200) : TwoColours(200, 300).mirrored(), grid);
    if (!c.withDigest) fs::remove(grid / "original.sha256");
    const std::string before = Describe(grid);

    std::vector<ConvertedImage> converted;
    EXPECT_TRUE(ConvertImagesToGrids(FromFsPath(project), &converted));
    RemoveConvertedImages(FromFsPath(project), converted);
    EXPECT_EQ(Describe(grid), before) << "a whole grid is not made again";
    if (c.originalGoes)
      EXPECT_FALSE(fs::exists(project / "image"));
    else
      EXPECT_EQ(vztest::ReadFileBytes(original), bytes);
  }
}

TEST(ImageGrid, AnOriginalGoesOnlyOnceItsWholeGridIsOnDisk) {
  vztest::RunInChild([] {
    const fs::path base = vztest::MakeTempDir("ws");
    qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
    int code = 0;
    const fs::path stored = OlderProject(base, u"Old");
    ASSERT_FALSE(stored.empty());
    ASSERT_TRUE(TwoColours(1000, 800).save(QString::fromStdString((stored / "image" / "a.jpg").string()), "JPG"));

    gRecording = true;
    ASSERT_NE(ws.OpenProject(u"Old", &code), nullptr);
    gRecording = false;
    ws.CloseActiveProject(false);
    ASSERT_FALSE(fs::exists(stored / "image"));

    std::size_t removal = gEvents.size();
    for (std::size_t i = 0; i < gEvents.size() && removal == gEvents.size(); ++i)
      if (!gEvents[i].flush && gEvents[i].removed.ends_with("/image/a.jpg")) removal = i;
    ASSERT_LT(removal, gEvents.size()) << "the original's removal was not seen";
    const auto flushedBefore = [&](const fs::path& path) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) return false;
      for (std::size_t i = 0; i < removal; ++i)
        if (gEvents[i].flush && gEvents[i].device == st.st_dev && gEvents[i].inode == st.st_ino) return true;
      return false;
    };
    const fs::path grid = stored / "imagegrid" / "a.jpg";
    std::vector<fs::path> onDisk{grid, grid.parent_path(), stored};
    for (const auto& entry : fs::directory_iterator(grid)) onDisk.push_back(entry.path());
    EXPECT_EQ(onDisk.size(), 3u + 26 + 3) << "26 tiles, the thumbnail, the index and the original's digest";
    for (const fs::path& path : onDisk) EXPECT_TRUE(flushedBefore(path)) << path;
    if (::testing::Test::HasFailure()) std::exit(1);
  });
}

TEST(ImageGrid, TwoThreadsDecidingWholenessLeaveQtsMessagesWorking) {
  vztest::RunInChild([] {
    ::alarm(120);  // a hang ends the child, and the test fails
    const fs::path file = vztest::MakeTempDir("whole") / "a.png";
    ASSERT_TRUE(TwoColours(300, 200).save(QString::fromStdString(file.string()), "PNG"));
    std::atomic<int> whole{0};
    const auto decide = [&] {
      for (int i = 0; i < 20; ++i) {
        std::u16string why;
        if (!DecodeWholeImage(file, kImageGridWholeDecodePixels, why).isNull()) ++whole;
      }
    };
    std::thread first(decide), second(decide);
    first.join();
    second.join();
    EXPECT_EQ(whole.load(), 40);
    qWarning("a message after the decoders");
    if (::testing::Test::HasFailure()) std::exit(1);
  });
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A 16000 × 12000 JPEG (576 MB decoded) is cut with a fraction of that: the memory follows the width.
TEST(ImageGrid, AHugeJpegIsCutInBandsWithLittleMemory) {
  const fs::path project = vztest::MakeTempDir("project");
  fs::create_directories(project / "image");
  const fs::path file = project / "image" / "huge.jpg";
  constexpr int kWidth = 16000, kHeight = 12000;
  {
    // Written row by row, so the test itself never holds the picture.
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 50, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(kWidth * 3);
    for (int x = 0; x < kWidth; ++x) row[x * 3] = static_cast<std::uint8_t>(x < kWidth / 2 ? 255 : 0);
    for (int x = 0; x < kWidth; ++x) row[x * 3 + 2] = static_cast<std::uint8_t>(x < kWidth / 2 ? 0 : 255);
    while (info.next_scanline < info.image_height) {
      JSAMPROW r = row.data();
      jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(out);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    const bool converted = ConvertImagesToGrids(FromFsPath(project));
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakMiB = usage.ru_maxrss / 1024;
    std::fprintf(stderr, "peak RSS %ld MiB\n", peakMiB);
    std::_Exit(converted && peakMiB < 160 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "not converted, or more than 160 MiB at the peak";
  const ImageGridPlan plan = PlanImageGrid(kWidth, kHeight);
  const fs::path grid = project / "imagegrid" / "huge.jpg";
  EXPECT_EQ(vztest::ReadFileBytes(grid / "index"), "1\r\n" + std::to_string(plan.nextTile) + " " +
                                                       std::to_string(plan.indexLevels) + " 240 16000 12000");
  EXPECT_TRUE(fs::exists(grid / ("image_" + std::to_string(plan.nextTile - 1) + ".jpg")));
  EXPECT_TRUE(Bluish(Centre(grid / ("image_" + std::to_string(plan.levels[1].firstTile - 1) + ".jpg"))));
}
#endif

TEST(Attachments, CopiesThatFailChangeNothingAndAreTriedAgain) {
  vztest::RunInChild([] {
    const fs::path ws = vztest::MakeTempDir("icons");
    fs::create_directories(ws / "icon");
    vztest::WriteFileBytes(ws / "icon" / "Flag.png", "png");
    fs::create_directories(ws / "stored" / "icon");
    // The working copy's icon folder cannot be made: a file stands in its place.
    fs::create_directories(ws / "work");
    vztest::WriteFileBytes(ws / "work" / "icon", "in the way");
    SystemPoolIconMgr::GetInstance().SetRoot(FromFsPath(ws));
    ProjectIconMgr& icons = ProjectIconMgr::GetInstance();
    icons.SetFolders(FromFsPath(ws / "work"), FromFsPath(ws / "stored"));
    EXPECT_EQ(icons.AddIconFile(u"Flag"), u"");
    EXPECT_FALSE(icons.ContainsIcon(u"Flag"));

    fs::remove(ws / "work" / "icon");
    ASSERT_EQ(icons.AddIconFile(u"Flag"), u"Flag");
    // Now the stored icon folder is in the way: the commit fails and keeps the mark.
    fs::remove_all(ws / "stored" / "icon");
    vztest::WriteFileBytes(ws / "stored" / "icon", "in the way");
    EXPECT_FALSE(icons.Commit());
    fs::remove(ws / "stored" / "icon");
    fs::create_directories(ws / "stored" / "icon");
    EXPECT_TRUE(icons.Commit());
    EXPECT_EQ(vztest::ReadFileBytes(ws / "stored" / "icon" / "Flag.png"), "png");

    // The image-grid list in folder mode: a grid whose copy fails stays marked.
    qzvSyncFolder_C grids;
    fs::create_directories(ws / "grids-stored");
    fs::create_directories(ws / "grids-work" / "a.jpg");
    vztest::WriteFileBytes(ws / "grids-work" / "a.jpg" / "index", "1\r\n2 1 240 10 10");
    grids.SetFolders(FromFsPath(ws / "grids-stored"), FromFsPath(ws / "grids-work"));
    grids.SetFolderMode(true);
    grids.Mark(u"a.jpg", 1);
    fs::remove_all(ws / "grids-stored");
    vztest::WriteFileBytes(ws / "grids-stored", "in the way");
    EXPECT_FALSE(grids.Commit());
    EXPECT_EQ(grids.GetEntries().front().state, 1);
    fs::remove(ws / "grids-stored");
    fs::create_directories(ws / "grids-stored");
    EXPECT_TRUE(grids.Commit());
    EXPECT_EQ(grids.GetEntries().front().state, 0);
    EXPECT_EQ(vztest::ReadFileBytes(ws / "grids-stored" / "a.jpg" / "index"), "1\r\n2 1 240 10 10");
    if (::testing::Test::HasFailure()) std::exit(1);
  });
}

TEST(Attachments, TheGridListClearsWhatAKilledConversionLeft) {
  const fs::path stored = vztest::MakeTempDir("grids");
  fs::create_directories(stored / "a.jpg");
  vztest::WriteFileBytes(stored / "a.jpg" / "index", "1\r\n2 1 240 10 10");
  // A conversion killed with half its grid written in its temporary folder.
  ASSERT_TRUE(vztest::KillMidway([&] {
    auto* grid = new vz::TemporaryFolder(stored / "b.jpg");  // held until the process is killed
    vztest::WriteFileBytes(grid->path() / "image_1.jpg", "half a grid");
    return grid->ok();
  }));
  ASSERT_EQ(Names(stored).size(), 2u);

  qzvSyncFolder_C grids;
  grids.SetFolders(FromFsPath(stored), FromFsPath(vztest::MakeTempDir("work")));
  grids.SetFolderMode(true);
  grids.Rebuild();
  ASSERT_EQ(grids.GetEntries().size(), 1u);
  EXPECT_EQ(grids.GetEntries()[0].name, u"a.jpg");
  EXPECT_EQ(Names(stored), std::vector<std::string>{"a.jpg"});
}
