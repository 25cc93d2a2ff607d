/*
 * Fills file entries from the disk, computes checksums that can stop and go on later, and collects
 * entries in sorted lists. Both checksums share ReadPieces, which advances a byte count kept in
 * the entry, so a later call without restart continues where the last one ended. The size noted by
 * Create sets how far they read, so an entry must be created before it is summed. AddDir walks a
 * folder and passes what it finds through AddFound to the virtual AddFile, which picks the
 * position.
 */
#include "base/FileInfo.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <system_error>

#include "base/utShellOps.h"

namespace fs = std::filesystem;

namespace {

// A multiple of 4, so a full piece ends on a word boundary and the word sum can treat each piece
// separately.
constexpr size_t kChecksumChunk = 16384;

bool Aborted(const std::atomic<int>* abort) { return abort && abort->load(std::memory_order_acquire) != 0; }

// The limit rounded up to whole words; the whole file for 0 or a limit past its end.
uint64_t EffectiveLimit(uint64_t limit, uint64_t size) {
  // A limit of 5 in a 100-byte file becomes 8, so a sum stopped there resumes at the start of a
  // word.
  if (limit == 0 || limit > size) return size;
  return (limit + 3) & ~uint64_t{3};
}

// Reads the file from `done` up to `limit` in pieces, handing each piece to `take`; stops at a
// failed or empty read or on abort. `done` grows by the bytes taken in.
void ReadPieces(const std::u16string& path, uint64_t& done, uint64_t limit, const std::atomic<int>* abort,
                const std::function<void(const unsigned char*, size_t)>& take) {
  if (done >= limit) return;
  int fd = ::open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  unsigned char buffer[kChecksumChunk];
  while (done < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(limit - done, kChecksumChunk));
    // Reading at an explicit offset lets a resumed call start at done without a seek.
    ssize_t got = ::pread(fd, buffer, want, static_cast<off_t>(done));
    // A piece that arrives after the abort flag is raised is dropped without being counted, so the
    // next call reads it again.
    if (got <= 0 || Aborted(abort)) break;
    take(buffer, static_cast<size_t>(got));
    done += static_cast<uint64_t>(got);
  }
  ::close(fd);
}

void AddProgress(std::atomic<uint64_t>* progress, size_t bytes) {
  if (progress) progress->fetch_add(bytes, std::memory_order_release);
}

}  // namespace

// ---- CFileInfo ----

void CFileInfo::Create(const fs::directory_entry& found, const std::u16string& folderText, int32_t userValue) {
  fPath = folderText + FromFsPath(found.path().filename());
  fAttributes = AttributesOf(found.path());
  std::error_code ec;
  fSize = (fAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : found.file_size(ec);
  if (ec) fSize = 0;
  // Only the byte counts go back to 0. An entry that is reused for another file therefore needs
  // restart on its next checksum, or the new bytes are added to the old register.
  fCrcDone = 0;
  fSumDone = 0;
  fUserValue = userValue;
}

void CFileInfo::Create(const std::u16string& path, int32_t userValue) {
  std::vector<fs::path> matches = ExpandPathPattern(path);
  if (matches.empty()) return;
  size_t cut = path.rfind(u'/');
  std::u16string folderText = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut + 1);
  std::error_code ec;
  Create(fs::directory_entry(matches.front(), ec), folderText, userValue);
}

// "a/b/c.txt" gives "a/b/", and a path without a slash gives an empty text. The title and
// extension functions skip this many characters to reach the name.
std::u16string CFileInfo::GetDir() const {
  size_t cut = fPath.rfind(u'/');
  return cut == std::u16string::npos ? std::u16string() : fPath.substr(0, cut + 1);
}

std::u16string CFileInfo::GetFileTitle() const {
  std::u16string name = fPath.substr(GetDir().size());
  // The last dot divides the name, here and in GetFileExt, so the two parts always join up again:
  // "a.tar.gz" splits into "a.tar" and ".gz", ".profile" into an empty title and ".profile".
  size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::u16string CFileInfo::GetFileExt() const {
  std::u16string name = fPath.substr(GetDir().size());
  size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

uint32_t CFileInfo::ComputeWordSum(uint64_t limit, bool restart, const std::atomic<int>* abort,
                                   std::atomic<uint64_t>* progress) {
  limit = EffectiveLimit(limit, fSize);
  if (restart) {
    fWordSum = 0;
    fSumDone = 0;
  }
  ReadPieces(fPath, fSumDone, limit, abort, [&](const unsigned char* bytes, size_t n) {
    // Little-endian words; a last group of 1 to 3 bytes counts with its missing high bytes 0.
    for (size_t i = 0; i < n; i += 4) {
      uint32_t word = 0;
      for (size_t b = 0; b < 4 && i + b < n; ++b) word |= uint32_t{bytes[i + b]} << (8 * b);
      // The sum wraps modulo 2^32. The bytes 01 02 03 04 05 add 0x04030201 and 0x00000005, giving
      // 0x04030206.
      fWordSum += word;
    }
    AddProgress(progress, n);
  });
  return fWordSum;
}

uint32_t CFileInfo::ComputeCrc32(uint64_t limit, bool restart, const std::atomic<int>* abort,
                                 std::atomic<uint64_t>* progress) {
  limit = EffectiveLimit(limit, fSize);
  if (restart) {
    fCrc = 0xFFFFFFFF;
    fCrcDone = 0;
  }
  // A repeated call with limit 0 on a finished file leaves here; going on would complement the
  // result a second time.
  if (fCrcDone >= limit) return fCrc;  // nothing read, nothing to complete
  ReadPieces(fPath, fCrcDone, limit, abort, [&](const unsigned char* bytes, size_t n) {
    // zlib complements before and after; the register here stays uncomplemented between pieces.
    fCrc = static_cast<uint32_t>(crc32(fCrc ^ 0xFFFFFFFFu, bytes, static_cast<uInt>(n))) ^ 0xFFFFFFFFu;
    AddProgress(progress, n);
  });
  // Until the last byte is in, the returned value is the raw register, good for resuming but not
  // yet the CRC-32 of the bytes read.
  if (fCrcDone >= fSize) fCrc = ~fCrc;
  return fCrc;
}

// ---- CFileInfoArray ----

int CFileInfoArray::AddFile(const CFileInfo& entry, int sortMode) {
  // Finds the first entry that must not precede the new one, which assumes that the list was built
  // with the same mode. Adding size 20 to 10, 20, 30 in ascending order gives index 1. Any other
  // mode never stops, so the entry goes to the end.
  auto stops = [&](const CFileInfo& e) {
    switch (sortMode) {
      case kSizeAscending: return e.GetSize() >= entry.GetSize();
      case kSizeDescending: return e.GetSize() <= entry.GetSize();
      case kPathAscending: return e.GetFilePath() >= entry.GetFilePath();
      case kPathDescending: return e.GetFilePath() <= entry.GetFilePath();
      default: return false;
    }
  };
  auto at = std::find_if(fEntries.begin(), fEntries.end(), stops);
  // Kept as an index because the reserve below may move the entries and invalidate the iterator.
  size_t index = static_cast<size_t>(at - fEntries.begin());
  if (fEntries.size() == fEntries.capacity()) fEntries.reserve(fEntries.size() + 50);
  fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(index), entry);
  return static_cast<int>(index);
}

int CFileInfoArray::AddFile(const std::u16string& path, int sortMode) {
  CFileInfo entry;
  entry.Create(path, 0);
  return AddFile(entry, sortMode);
}

int CFileInfoArray::AddFound(const fs::directory_entry& found, const std::u16string& folderText, int sortMode,
                             std::atomic<int>* count) {
  CFileInfo entry;
  entry.Create(found, folderText, 0);
  AddFile(entry, sortMode);
  if (count) count->fetch_add(1, std::memory_order_release);
  return 1;
}

int CFileInfoArray::AddDir(const std::u16string& folderText, const std::u16string& mask, bool recurse,
                           int sortMode, bool addFolders, const std::atomic<int>* abort,
                           std::atomic<int>* count) {
  std::error_code ec;
  std::vector<fs::directory_entry> found;
  // The folder is read completely before any entry is added. An error ends the reading, and what
  // was found up to then is still listed.
  for (fs::directory_iterator it(ToFsPath(folderText), ec), end; !ec && it != end; it.increment(ec)) {
    found.push_back(*it);
  }
  // Directory iteration has no defined order; sorting makes an appended listing repeatable.
  std::sort(found.begin(), found.end());

  int added = 0;
  for (const fs::directory_entry& e : found) {  // sub-folders
    if (Aborted(abort)) return added;
    if (!e.is_directory(ec)) continue;
    if (addFolders) added += AddFound(e, folderText, sortMode, count);
    // is_directory follows links, so links need their own test: one that points to a parent folder
    // would otherwise recurse endlessly.
    if (recurse && !e.is_symlink(ec)) {
      std::u16string sub = folderText + FromFsPath(e.path().filename()) + u"/";
      added += AddDir(sub, mask, recurse, sortMode, addFolders, abort, count);
    }
  }
  for (const fs::directory_entry& e : found) {  // files of this folder
    if (Aborted(abort)) break;
    // The mask applies to files alone; sub-folders are listed and entered whatever their names.
    if (e.is_directory(ec) || !MatchWildcard(FromFsPath(e.path().filename()), mask)) continue;
    added += AddFound(e, folderText, sortMode, count);
  }
  return added;
}
