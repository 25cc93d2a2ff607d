// Image grids from a project's old "image" folder: the level plan, a streaming pyramid of 240-row bands,
// JPEG tiles and the thumbnail through libjpeg, other formats through Qt's image readers.
#include "base/project/qzvImageGrid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "base/DebugLog.h"
#include "base/project/qzvIconMgr.h"
#include "base/project/qzvWholeImage.h"
#include "base/utFormat.h"
#include "base/utShellOps.h"
#include "platform/durable_file.h"
#include "platform/unique_fd.h"

// Last: it defines TRUE and FALSE as macros, which the platform's own constants must not meet.
#include <jpeglib.h>
#include <jerror.h>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMinLevelPixels = 160000;
constexpr int kMaxLevels = 20;
constexpr int kJpegQuality = 85;

std::int64_t TileCount(std::int64_t width, std::int64_t height) {
  return ((width + kImageGridTileSize - 1) / kImageGridTileSize) * ((height + kImageGridTileSize - 1) / kImageGridTileSize);
}

// libjpeg reports errors by a callback that must not return: it jumps back to the caller's setjmp.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
// Any remark of the decoder while it reads a picture refuses the picture, except those that say
// nothing of its image data: a decoder that remarks on damage (stray bytes, an early end, a bad code, a
// marker in the scan, an odd progression, an unknown colour transform) has made up pixels or may have,
// and the original would then go for a garbled grid. Refusing costs nothing: the original stays.
// JWRN_JFIF_MAJOR, an unknown JFIF version in the header, passes: the version number steers nothing of
// the decode. Trace messages (level 0 and above) are not remarks.
void JpegStopOnDamage(j_common_ptr info, int level) {
  if (level >= 0 || info->err->msg_code == JWRN_JFIF_MAJOR) return;
  JpegErrorExit(info);
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Writes rows of RGB pixels (stride bytes apart) as a JPEG file; false on any error. The grid's
// folder flushes its files to disk together when it is placed.
bool WriteJpeg(const fs::path& path, const std::uint8_t* pixels, int width, int height, std::size_t stride) {
  FilePtr file(std::fopen(path.c_str(), "wbe"));
  if (!file) return false;
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file.get());
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const bool flushed = std::fflush(file.get()) == 0 && !std::ferror(file.get());
  return std::fclose(file.release()) == 0 && flushed;
}

// RGB pixels scaled to width × height: each target pixel is the average of the source pixels it covers
// (at least one), so a shrink does not alias and a stretch repeats pixels.
std::vector<std::uint8_t> Resample(const std::vector<std::uint8_t>& source, int sw, int sh, int tw, int th) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(tw) * th * 3);
  for (int y = 0; y < th; ++y) {
    const std::int64_t y0 = static_cast<std::int64_t>(y) * sh / th;
    const std::int64_t y1 = std::max(y0 + 1, static_cast<std::int64_t>(y + 1) * sh / th);
    for (int x = 0; x < tw; ++x) {
      const std::int64_t x0 = static_cast<std::int64_t>(x) * sw / tw;
      const std::int64_t x1 = std::max(x0 + 1, static_cast<std::int64_t>(x + 1) * sw / tw);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::int64_t sy = y0; sy < y1; ++sy)
        for (std::int64_t sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 3; ++c) sum[c] += source[static_cast<std::size_t>((sy * sw + sx) * 3 + c)];
      const std::uint64_t n = static_cast<std::uint64_t>((y1 - y0) * (x1 - x0));
      for (int c = 0; c < 3; ++c)
        out[(static_cast<std::size_t>(y) * tw + x) * 3 + c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

// Starts each written tile on its way to the disk on a thread of its own while the next tiles are
// made, so that the flush of the whole grid before it is placed finds little left to wait for.
class DiskStarter {
 public:
  DiskStarter() : fThread([this] { Run(); }) {}
  ~DiskStarter() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fDone = true;
    }
    fWake.notify_one();
    fThread.join();
  }
  DiskStarter(const DiskStarter&) = delete;
  DiskStarter& operator=(const DiskStarter&) = delete;

  void Add(const fs::path& file) {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fFiles.push_back(file);
    }
    fWake.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      fs::path file;
      {
        std::unique_lock<std::mutex> lock(fMutex);
        fWake.wait(lock, [this] { return fDone || !fFiles.empty(); });
        if (fFiles.empty()) return;
        file = std::move(fFiles.front());
        fFiles.pop_front();
      }
      UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (fd.ok()) ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
  }

  std::mutex fMutex;
  std::condition_variable fWake;
  std::deque<fs::path> fFiles;
  bool fDone = false;
  std::thread fThread;  // last: it starts once the rest is made
};

// The pyramid of one image: rows of the full-size level go in from the top; each level keeps one band
// of up to 240 rows, cuts it into tiles when it is full, and hands the 2×2 average of each pair of its
// rows to the level below. The last level is also kept whole for the thumbnail (it has fewer than
// 4 × 160000 pixels).
class GridBuilder {
 public:
  GridBuilder(const fs::path& folder, const ImageGridPlan& plan) : fFolder(folder), fPlan(plan) {
    for (const ImageGridPlan::Level& level : plan.levels) {
      State state;
      state.band.resize(static_cast<std::size_t>(level.width) * 3 * kImageGridTileSize);
      state.pending.resize(static_cast<std::size_t>(level.width) * 3);
      fStates.push_back(std::move(state));
    }
  }

  // One row of the full-size image, RGB.
  bool PushRow(const std::uint8_t* row) { return Push(0, row); }

  bool Finish() {
    const ImageGridPlan::Level& last = fPlan.levels.back();
    const std::vector<std::uint8_t> thumbnail = Resample(fLastWhole, static_cast<int>(last.width),
                                                         static_cast<int>(last.height), fPlan.thumbnailWidth,
                                                         fPlan.thumbnailHeight);
    if (!WriteJpeg(fFolder / "thumbnail.jpg", thumbnail.data(), fPlan.thumbnailWidth, fPlan.thumbnailHeight,
                   static_cast<std::size_t>(fPlan.thumbnailWidth) * 3))
      return false;
    // Two lines as a text-mode write of "%d\n" and "%d %d %d %d %d" leaves them: no line end after the second.
    std::string index;
    utFormatTo(index, "%d\r\n%lld %d %d %lld %lld", 1, static_cast<long long>(fPlan.nextTile), fPlan.indexLevels,
               kImageGridTileSize, static_cast<long long>(fPlan.levels[0].width),
               static_cast<long long>(fPlan.levels[0].height));
    return vz::DurableWriteFile(fFolder / "index", index.data(), index.size());
  }

 private:
  struct State {
    std::vector<std::uint8_t> band;
    std::vector<std::uint8_t> pending;
    std::vector<std::uint8_t> down;
    bool hasPending = false;
    int bandRows = 0;
    std::int64_t rowsDone = 0;
  };

  bool Push(std::size_t k, const std::uint8_t* row) {
    const ImageGridPlan::Level& level = fPlan.levels[k];
    State& s = fStates[k];
    const std::size_t rowBytes = static_cast<std::size_t>(level.width) * 3;
    if (s.rowsDone >= level.height) return true;  // the odd last row of the level above has no pair
    std::copy(row, row + rowBytes, s.band.begin() + static_cast<std::ptrdiff_t>(s.bandRows * rowBytes));
    ++s.bandRows;
    ++s.rowsDone;
    if (k + 1 == fPlan.levels.size()) fLastWhole.insert(fLastWhole.end(), row, row + rowBytes);
    if ((s.bandRows == kImageGridTileSize || s.rowsDone == level.height) && !EmitBand(k)) return false;
    if (k + 1 == fPlan.levels.size()) return true;
    if (!s.hasPending) {
      std::copy(row, row + rowBytes, s.pending.begin());
      s.hasPending = true;
      return true;
    }
    s.hasPending = false;
    const std::int64_t half = fPlan.levels[k + 1].width;
    std::vector<std::uint8_t>& down = s.down;  // each level its own, as the levels below run inside this call
    down.resize(static_cast<std::size_t>(half) * 3);
    const std::uint8_t* a = s.pending.data();
    for (std::int64_t x = 0; x < half; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = static_cast<std::size_t>(x) * 6 + c;
        down[static_cast<std::size_t>(x) * 3 + c] = static_cast<std::uint8_t>((a[i] + a[i + 3] + row[i] + row[i + 3] + 2) / 4);
      }
    return Push(k + 1, down.data());
  }

  bool EmitBand(std::size_t k) {
    const ImageGridPlan::Level& level = fPlan.levels[k];
    State& s = fStates[k];
    const std::int64_t bandIndex = (s.rowsDone - s.bandRows) / kImageGridTileSize;
    const std::int64_t columns = (level.width + kImageGridTileSize - 1) / kImageGridTileSize;
    const std::size_t stride = static_cast<std::size_t>(level.width) * 3;
    for (std::int64_t c = 0; c < columns; ++c) {
      const std::int64_t x = c * kImageGridTileSize;
      const int width = static_cast<int>(std::min<std::int64_t>(kImageGridTileSize, level.width - x));
      const std::int64_t tile = level.firstTile + bandIndex * columns + c;
      const fs::path path = fFolder / ("image_" + std::to_string(tile) + ".jpg");
      if (!WriteJpeg(path, s.band.data() + x * 3, width, s.bandRows, stride)) return false;
      fDisk.Add(path);
    }
    s.bandRows = 0;
    return true;
  }

  fs::path fFolder;
  ImageGridPlan fPlan;
  std::vector<State> fStates;
  std::vector<std::uint8_t> fLastWhole;
  DiskStarter fDisk;
};

// A JPEG decoded row by row into the builder.
bool StreamJpeg(const fs::path& file, const fs::path& folder, std::u16string& why) {
  FilePtr in(std::fopen(file.c_str(), "rbe"));
  if (!in) {
    why = u"cannot be read";
    return false;
  }
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  error.manager.emit_message = JpegStopOnDamage;
  // Everything that owns memory is made before the jump target: a jump skips the destructors of
  // whatever is made after it.
  std::unique_ptr<GridBuilder> builder;
  std::vector<std::uint8_t> row;
  ImageGridPlan plan;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    why = u"is not a whole, readable JPEG";
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, in.get());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  if (info.image_width == 0 || info.image_height == 0) {
    jpeg_destroy_decompress(&info);
    why = u"has no pixels";
    return false;
  }
  plan = PlanImageGrid(info.image_width, info.image_height);
  builder = std::make_unique<GridBuilder>(folder, plan);
  jpeg_start_decompress(&info);
  row.resize(static_cast<std::size_t>(info.output_width) * 3);
  bool ok = info.output_components == 3;
  while (ok && info.output_scanline < info.output_height) {
    JSAMPROW target = row.data();
    jpeg_read_scanlines(&info, &target, 1);
    ok = builder->PushRow(row.data());
  }
  if (ok) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  ok = ok && builder->Finish();
  if (!ok) why = u"could not be written as a grid";
  return ok;
}

// Any other readable format, decoded whole within the pixel budget.
bool ReadWhole(const fs::path& file, const fs::path& folder, std::u16string& why) {
  QImage image = DecodeWholeImage(file, kImageGridWholeDecodePixels, why);
  if (image.isNull()) return false;
  image = image.convertToFormat(QImage::Format_RGB888);
  const ImageGridPlan plan = PlanImageGrid(image.width(), image.height());
  GridBuilder builder(folder, plan);
  for (int y = 0; y < image.height(); ++y)
    if (!builder.PushRow(image.constScanLine(y))) {
      why = u"could not be written as a grid";
      return false;
    }
  if (builder.Finish()) return true;
  why = u"could not be written as a grid";
  return false;
}

// A picture is read by its content: a JPEG streams whatever its name says, and any other file goes to
// the readers that know its format.
bool IsJpeg(const fs::path& file) {
  unsigned char start[3] = {0, 0, 0};
  UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  return in.ok() && ::read(in.get(), start, sizeof start) == 3 && start[0] == 0xFF && start[1] == 0xD8 &&
         start[2] == 0xFF;
}

bool HasDecoder(int format) {
  switch (format) {
    case 8:   // pcx
    case 10:  // wmf, emf
    case 11:  // JPEG 2000
    case 12:
    case 13:  // pgx
    case 15:  // ras
      return false;
    default:
      return true;
  }
}

// A grid's index, read only when it is a small regular file (a whole one has under 64 bytes).
std::string ReadSmallFile(const fs::path& file) {
  UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 128) return {};
  char text[129];
  const ssize_t got = ::read(in.get(), text, sizeof text - 1);
  return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

// Beside a grid's index: a digest of the original the grid was made from, so that an opening after
// one stopped between placing a grid and removing its original can tell that original from another
// picture put at its name since.
constexpr char kOriginalFile[] = "original.sha256";

// The SHA-256 of a file's bytes in hex; empty when it cannot be read.
std::string FileDigest(const fs::path& file) {
  QFile in(QString::fromStdString(file.string()));
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in)) return {};
  return hash.result().toHex().toStdString();
}

// What stands at a path now, for telling whether a picture is still the file that was read.
bool StatImage(const fs::path& file, ConvertedImage* image) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  image->file = file;
  image->device = st.st_dev;
  image->inode = st.st_ino;
  image->size = st.st_size;
  image->mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  image->ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return true;
}

bool SameImage(const ConvertedImage& a, const ConvertedImage& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs &&
         a.ctimeNs == b.ctimeNs;
}

// One picture into root/<its file name>, built in a temporary folder beside it that stays locked until
// it is renamed into place or removed. True when the grid was placed.
bool ConvertOne(const fs::path& file, int format, const fs::path& root) {
  const std::u16string name = FromFsPath(file.filename());
  std::u16string why = u"has a format without a decoder";
  bool ok = false;
  if (HasDecoder(format)) {
    vz::TemporaryFolder temp(root / file.filename());
    if (!temp.ok()) why = u"has no room for its grid";
    // The digest is taken before the picture is read: a picture changed after it then no longer matches
    // it, so a later opening never takes the grid for a picture it was not made from.
    const std::string digest = temp.ok() ? FileDigest(file) : std::string();
    if (temp.ok()) ok = IsJpeg(file) ? StreamJpeg(file, temp.path(), why) : ReadWhole(file, temp.path(), why);
    if (ok && (digest.empty() || !vz::DurableWriteFile(temp.path() / kOriginalFile, digest.data(), digest.size()))) {
      ok = false;
      why = u"could not be written as a grid";
    }
    // Only pictures without a whole grid come here, and the program only ever puts whole grids at a
    // grid's name: whatever stands there is not its own, so it stays and the picture waits.
    struct stat st {};
    if (ok && ::lstat((root / file.filename()).c_str(), &st) == 0) {
      ok = false;
      why = u"has something else at its grid's name";
    }
    if (ok) {
      ok = temp.Place();
      if (!ok) why = u"could not be put in place";
    }
  }
  if (!ok) Log(utFormat(u"Image grid: %s skipped, it %s\n", name.c_str(), why.c_str()));
  return ok;
}

}  // namespace

ImageGridPlan PlanImageGrid(std::int64_t width, std::int64_t height) {
  ImageGridPlan plan;
  if (width <= 0 || height <= 0) return plan;
  plan.levels.push_back({width, height, 1});
  plan.nextTile = 1 + TileCount(width, height);
  int level = 0;
  for (std::int64_t w = width, h = height;;) {
    w /= 2;
    h /= 2;
    if (w * h < kMinLevelPixels) break;
    if (++level >= kMaxLevels) break;  // halved once more, but not tiled
    plan.levels.push_back({w, h, plan.nextTile});
    plan.nextTile += TileCount(w, h);
  }
  plan.indexLevels = level + 1;
  const ImageGridPlan::Level& last = plan.levels.back();
  if (last.width >= last.height) {
    plan.thumbnailWidth = kImageGridTileSize;
    plan.thumbnailHeight = static_cast<int>(std::max<std::int64_t>(1, last.height * kImageGridTileSize / last.width));
  } else {
    plan.thumbnailHeight = kImageGridTileSize;
    plan.thumbnailWidth = static_cast<int>(std::max<std::int64_t>(1, last.width * kImageGridTileSize / last.height));
  }
  return plan;
}

bool IsWholeImageGrid(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  const std::string index = ReadSmallFile(folder / "index");
  int one = 0, levels = 0, tile = 0, used = 0;
  long long next = 0, width = 0, height = 0;
  if (std::sscanf(index.c_str(), "%d\r\n%lld %d %d %lld %lld%n", &one, &next, &levels, &tile, &width, &height,
                  &used) != 6 ||
      static_cast<std::size_t>(used) != index.size() || one != 1 || tile != kImageGridTileSize || width <= 0 ||
      height <= 0)
    return false;
  const ImageGridPlan plan = PlanImageGrid(width, height);
  if (plan.nextTile != next || plan.indexLevels != levels) return false;
  const auto isFile = [&](const std::string& name) {
    struct stat st {};
    return ::lstat((folder / name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  };
  for (long long t = 1; t < next; ++t)
    if (!isFile("image_" + std::to_string(t) + ".jpg")) return false;
  return isFile("thumbnail.jpg");
}

bool ConvertImagesToGrids(const std::u16string& projectFolder, std::vector<ConvertedImage>* converted) {
  const fs::path project = ToFsPath(projectFolder);
  const fs::path source = project / "image";
  const fs::path root = project / "imagegrid";
  std::error_code ec;
  // Grids a conversion made before it was stopped stay: only pictures without a whole grid are made.
  // A link at the grids' name is not followed: grids go nowhere but into the project.
  const fs::file_status rootStatus = fs::symlink_status(root, ec);
  if (fs::exists(rootStatus) ? !fs::is_directory(rootStatus) : !fs::create_directory(root, ec)) return false;
  // Qt's readers refuse a picture above their own allocation limit (in MiB); match it to the budget.
  QImageReader::setAllocationLimit(static_cast<int>(kImageGridWholeDecodePixels * 4 / (1024 * 1024)));
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(source, ec))
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  bool all = true;
  std::vector<ConvertedImage> made;
  for (const fs::path& file : files) {
    std::u16string extension = FromFsPath(file.extension());
    if (!extension.empty()) extension.erase(0, 1);
    const int format = ImageFormatFromExtension(extension);
    if (format == 0) {
      all = false;  // not a picture: it stays in "image"
      continue;
    }
    ConvertedImage before, after;
    if (IsWholeImageGrid(root / file.filename())) {
      // Made before: its original goes now only when the grid says it was made from these very bytes.
      const std::string recorded = ReadSmallFile(root / file.filename() / kOriginalFile);
      if (!recorded.empty() && StatImage(file, &before) && recorded == FileDigest(file) &&
          StatImage(file, &after) && SameImage(before, after))
        made.push_back(before);
      continue;
    }
    const bool read = StatImage(file, &before) && ConvertOne(file, format, root);
    // A picture changed while it was read may not be the one its grid shows, nor the one its recorded
    // digest was taken of: its original stays, and the grid just placed goes so that a later opening
    // neither takes that digest for the picture's nor skips it.
    if (read && StatImage(file, &after) && SameImage(before, after)) {
      made.push_back(before);
    } else {
      if (read) fs::remove_all(root / file.filename(), ec);
      all = false;
    }
  }
  // Each grid's own folder and its entry in the root are flushed as it is placed; the root's entry in
  // the project is flushed here, before the caller may delete the originals.
  const bool synced = vz::SyncFolder(root) && vz::SyncFolder(project);
  if (converted && synced) *converted = std::move(made);
  return synced && all;
}

void RemoveConvertedImages(const std::u16string& projectFolder, const std::vector<ConvertedImage>& converted) {
  const fs::path source = ToFsPath(projectFolder) / "image";
  for (const ConvertedImage& image : converted) {
    ConvertedImage now;
    if (image.file.parent_path() == source && StatImage(image.file, &now) && SameImage(image, now))
      ::unlink(image.file.c_str());
  }
  vz::SyncFolder(source);
  // Only an empty folder goes: whatever is left in it is the user's.
  if (::rmdir(source.c_str()) == 0) vz::SyncFolder(source.parent_path());
}
