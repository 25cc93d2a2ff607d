#include "app/prod/win32/running/sport/ElevationTiles.h"

#include <curl/curl.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "base/DebugLog.h"
#include "base/RegistryText.h"
#include "base/project/qzvWorkspace.h"
#include "base/utUnicode.h"
#include "platform/durable_file.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPosts = 120;
constexpr int kTileHeights = kPosts * kPosts;   // 14,400
constexpr long kTileBytes = kTileHeights * 2;   // 28,800
constexpr std::int16_t kNoPost = -1000;
constexpr int kMaxFailedDownloads = 5;          // the sixth failure ends downloading
constexpr char16_t kDefaultBase[] = u"https://service.vantor.example";

std::atomic<long> gTileConnectMs{10000};
std::atomic<long> gTileTotalMs{60000};

// A tile cell as the numbers of its names: hemisphere, whole degrees (+1 when negative) and minute.
struct TileCell {
  bool lonNeg = false;
  int lonNumber = 0;
  int lonMinute = 0;
  bool latNeg = false;
  int latNumber = 0;
  int latMinute = 0;
};

// The folder number, offset and minute of one coordinate. The sign of the coordinate picks the
// hemisphere, so a coordinate between -1 and 0 lies in cell 1 of the negative side and never shares a
// tile with its mirror on the positive side.
void NameOfCoordinate(double value, bool& negative, int& number, int& minute) {
  const int whole = int(value);  // toward zero
  double offset = value;
  negative = value < 0.0;
  if (negative) {
    number = -whole + 1;
    offset = value + number;
  } else {
    number = whole;
  }
  minute = (int(offset * 60.0) % 60 / 6) * 6;
}

bool CellOf(double latitude, double longitude, TileCell& cell) {
  if (!(longitude >= -180.0 && longitude <= 180.0 && latitude >= -90.0 && latitude <= 90.0)) return false;
  NameOfCoordinate(longitude, cell.lonNeg, cell.lonNumber, cell.lonMinute);
  NameOfCoordinate(latitude, cell.latNeg, cell.latNumber, cell.latMinute);
  return true;
}

std::uint64_t KeyOf(const TileCell& c) {
  const std::uint64_t lon = (std::uint64_t(c.lonNeg) * 1000 + std::uint64_t(c.lonNumber)) * 10 + c.lonMinute / 6;
  const std::uint64_t lat = (std::uint64_t(c.latNeg) * 1000 + std::uint64_t(c.latNumber)) * 10 + c.latMinute / 6;
  return (lon << 20) | lat;
}

ElevationTileName NameOf(const TileCell& c) {
  char text[64];
  ElevationTileName name;
  std::snprintf(text, sizeof text, "%s%.3d", c.lonNeg ? "w" : "e", c.lonNumber);
  name.lonFolder = text;
  std::snprintf(text, sizeof text, "%s%d", c.latNeg ? "s" : "n", c.latNumber);
  name.latFolder = text;
  name.lonMinute = c.lonMinute;
  name.latMinute = c.latMinute;
  std::snprintf(text, sizeof text, "%.3d_%.3d.dt", c.lonMinute, c.latMinute);
  name.relativePath = name.lonFolder + "/" + name.latFolder + "/" + text;
  return name;
}

// A tile held in the cache: its heights, or null once it is known to be unavailable.
struct TileEntry {
  std::unique_ptr<std::int16_t[]> heights;
};

struct TileState {
  std::mutex mutex;
  std::condition_variable downloaded;
  std::unordered_map<std::uint64_t, TileEntry> cache;
  std::set<std::u16string> decidedPaths;
  std::unordered_set<std::uint64_t> downloading;
  int failedDownloads = 0;
};

TileState& State() {
  static TileState* state = new TileState();  // lives to the end; tiles are handed out as raw pointers
  return *state;
}

// Up to 14,400 little-endian heights of the file; posts the file does not reach stay -1000. Null when
// the file cannot be opened.
std::unique_ptr<std::int16_t[]> ReadTileFile(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  unsigned char bytes[kTileBytes];
  const size_t got = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  auto heights = std::make_unique<std::int16_t[]>(kTileHeights);
  for (int i = 0; i < kTileHeights; ++i) heights[i] = kNoPost;
  for (size_t i = 0; i + 1 < got; i += 2)
    heights[i / 2] = std::int16_t(std::uint16_t(bytes[i]) | std::uint16_t(bytes[i + 1]) << 8);
  return heights;
}

int PostOf(double value) {
  const double magnitude = std::fabs(value);
  const int seconds = int((magnitude - std::floor(magnitude)) * 3600.0);
  return (seconds % 360) / 3;
}

struct Download {
  vz::DurableFile* file = nullptr;
  long received = 0;
};

size_t WriteTileBytes(char* data, size_t size, size_t count, void* target) {
  auto* d = static_cast<Download*>(target);
  const size_t bytes = size * count;
  // Anything beyond a whole tile is not a tile: abort instead of filling the disk.
  if (d->received + long(bytes) > kTileBytes) return 0;
  if (!d->file->Write(data, bytes)) return 0;
  d->received += long(bytes);
  return bytes;
}

void LogLine(const std::string& text) { CDebugLog::GetInstance().WriteLine(Utf8ToUtf16(text + "\r\n").c_str()); }

}  // namespace

bool GetElevationTileName(double latitude, double longitude, ElevationTileName& name) {
  TileCell cell;
  if (!CellOf(latitude, longitude, cell)) return false;
  name = NameOf(cell);
  return true;
}

std::u16string GetElevationFolder() {
  std::u16string root = qzvWorkspace_C::GetInstance().GetRootFolder();
  while (root.size() > 1 && root.back() == u'/') root.pop_back();
  if (root.empty()) return {};
  return (fs::path(root).parent_path() / "DTED").u16string();
}

std::u16string GetElevationBase() {
  // A value that is present but empty turns downloads off; only a missing value gives the default.
  return ReadRegistryText(HKEY_CURRENT_USER, GetServiceKeyPath(), u"ElevationBase").value_or(kDefaultBase);
}

void SetElevationBase(const std::u16string& base) {
  WriteRegistryText(HKEY_CURRENT_USER, GetServiceKeyPath(), u"ElevationBase", base);
}

void SetElevationTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  gTileConnectMs.store(long(connect.count()));
  gTileTotalMs.store(long(total.count()));
}

void ResetElevationTiles() {
  TileState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.downloaded.wait(lock, [&] { return s.downloading.empty(); });
  s.cache.clear();
  s.decidedPaths.clear();
  s.failedDownloads = 0;
}

bool DownloadElevationTile(const char* lonFolder, const char* latFolder, int lonMinute, int latMinute,
                           const std::u16string& filePath) {
  const std::string base = Utf16ToUtf8(GetElevationBase());
  if (base.empty()) return false;
  if (base.rfind("https://", 0) != 0 && base.rfind("http://", 0) != 0) {
    LogLine("Elevation server address is not http(s): " + base);
    return false;
  }
  char path[96];
  std::snprintf(path, sizeof path, "/DTED/%s/%s/%.3d_%.3d.dt", lonFolder, latFolder, lonMinute, latMinute);
  const std::string url = base + path;

  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });

  // The durable writer's temporary lies in the tile's own folder and is locked while the download
  // lives, so a download killed midway leaves nothing the next download of the tile does not remove.
  vz::DurableFile file{fs::path(filePath)};
  if (!file.ok()) return false;
  Download d;
  d.file = &file;

  CURL* h = curl_easy_init();
  bool ok = false;
  if (h != nullptr) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteTileBytes);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &d);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, gTileConnectMs.load());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, gTileTotalMs.load());
    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    ok = code == CURLE_OK && status == 200 && d.received == kTileBytes;
    if (!ok)
      LogLine("Elevation tile download failed: " + std::string(path) + " curl " + std::to_string(int(code)) +
              " status " + std::to_string(status) + " bytes " + std::to_string(d.received));
  }
  return ok && file.Commit();  // an uncommitted temporary goes with the writer
}

namespace {

const std::int16_t* LoadTileOfCell(const TileCell& cell, std::uint64_t key) {
  TileState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    const auto found = s.cache.find(key);
    if (found != s.cache.end()) return found->second.heights.get();
    // Another thread fetches this tile: wait for it instead of asking the server twice.
    if (s.downloading.count(key) == 0) break;
    s.downloaded.wait(lock);
  }
  const std::u16string folder = GetElevationFolder();
  if (folder.empty()) return nullptr;
  const ElevationTileName name = NameOf(cell);
  const fs::path path = fs::path(folder) / name.relativePath;
  std::error_code error;
  if (fs::exists(path, error)) {
    auto heights = ReadTileFile(path);
    if (heights == nullptr) return nullptr;
    return (s.cache[key].heights = std::move(heights)).get();
  }
  const std::u16string pathText = path.u16string();
  // A path is offered for download at most once; its absence is then remembered with the tile.
  if (!s.decidedPaths.insert(pathText).second || s.failedDownloads > kMaxFailedDownloads) {
    s.cache[key];
    return nullptr;
  }
  s.downloading.insert(key);
  lock.unlock();
  fs::create_directories(path.parent_path(), error);
  const bool ok = DownloadElevationTile(name.lonFolder.c_str(), name.latFolder.c_str(), name.lonMinute,
                                        name.latMinute, pathText);
  std::unique_ptr<std::int16_t[]> heights = ok ? ReadTileFile(path) : nullptr;
  lock.lock();
  s.downloading.erase(key);
  s.downloaded.notify_all();
  if (!ok) ++s.failedDownloads;
  TileEntry& entry = s.cache[key];
  entry.heights = std::move(heights);
  return entry.heights.get();
}

// The heights of positions looked up one after another: the tile of the last position is kept, so
// that positions in the same tile skip the cache's lock and lookup. A tile found unavailable is
// remembered the same way, as the cache remembers it.
class TileMemory {
 public:
  // The height of the post nearest below the position; 0 when unknown, negative or out of range.
  int Height(double latitude, double longitude) {
    // Positions outside the valid ranges, and those that are not numbers, have no tile.
    TileCell cell;
    if (!CellOf(latitude, longitude, cell)) return 0;
    const std::uint64_t key = KeyOf(cell);
    if (!known_ || key != key_) {
      tile_ = LoadTileOfCell(cell, key);
      key_ = key;
      known_ = true;
    }
    if (tile_ == nullptr) return 0;
    const int height = tile_[PostOf(latitude) + kPosts * PostOf(longitude)];
    return height < 0 ? 0 : height;
  }

 private:
  bool known_ = false;
  std::uint64_t key_ = 0;
  const std::int16_t* tile_ = nullptr;
};

}  // namespace

const std::int16_t* LoadElevationTile(double latitude, double longitude) {
  TileCell cell;
  if (!CellOf(latitude, longitude, cell)) return nullptr;
  return LoadTileOfCell(cell, KeyOf(cell));
}

int GetTileElevation(double latitude, double longitude) {
  TileMemory memory;
  return memory.Height(latitude, longitude);
}

int GetAverageElevation(double latitude, double longitude) {
  // The grid spans under a hundredth of a tile's side, so its points nearly always share one tile.
  TileMemory memory;
  long long sum = 0;
  int count = 0;
  for (int j = 0; j <= 10; ++j) {
    for (int k = 0; k <= 10; ++k) {
      const double lat = latitude + (j - 5) / 12000.0;
      const double lon = longitude + (k - 5) / 12000.0;
      if (lon < -180.0) continue;
      const int height = memory.Height(lat, lon);
      if (height > 0) {
        sum += height;
        ++count;
      }
    }
  }
  return count == 0 ? 0 : int(sum / count);
}
