/*
 * Packs files and folders into one archive, laid out as a header, a table of fixed-size entries
 * and then the file bodies, and unpacks it again. Adding a file records only its name, size and
 * modification time; Write opens the sources again and copies their contents, so they must stay
 * unchanged until then. fEntries and fSources run in parallel, and fHeader.count is their common
 * length. The reading functions use none of this state: they open the archive by path and check
 * the header and entries against the real file size before using them.
 */
#include "base/FileTar.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <system_error>

#include "base/utEntryName.h"
#include "base/utPath.h"
#include "base/utShellOps.h"
#include "platform/durable_file.h"
#include "platform/unique_fd.h"

static_assert(std::endian::native == std::endian::little, "the archive structures are written as they lie in memory");

namespace {

constexpr size_t kBodyChunk = 8092;
constexpr uint64_t kTableStart = sizeof(FileTarHeader);

int OpenForReading(const std::u16string& path) {
  if (path.empty() || path.size() >= kMaxPathChars) return -1;
  return ::open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
}

bool ReadAt(int fd, void* buffer, size_t n, uint64_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    // End of file counts as failure too, so true means that all n bytes arrived. The loop is
    // needed because pread may deliver fewer bytes than asked.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd, p, n);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

// Copies size bytes from `from` at offset to the end of `to`, in pieces of kBodyChunk bytes.
bool CopyBytes(int from, uint64_t offset, uint64_t size, int to) {
  char buffer[kBodyChunk];
  while (size > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, kBodyChunk));
    if (!ReadAt(from, buffer, n, offset) || !WriteAll(to, buffer, n)) return false;
    offset += n;
    size -= n;
  }
  return true;
}

uint64_t FileSize(int fd) {
  struct stat st;
  // A failed fstat gives 0, which makes the size check in LoadHeader fail.
  return ::fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Widened to 64 bits before multiplying, so the product cannot wrap at 32 bits.
uint64_t TableEnd(int32_t count) { return kTableStart + uint64_t{sizeof(FileTarEntry)} * static_cast<uint64_t>(count); }

bool LoadHeader(int fd, FileTarHeader& header) {
  if (!ReadAt(fd, &header, sizeof header, 0)) return false;
  // The range of count is tested before TableEnd uses it, since a negative count would turn into a
  // huge unsigned number there.
  return header.signature == CFileTar::kSignature && header.count >= 0 && header.count <= CFileTar::kMaxEntries &&
         TableEnd(header.count) <= FileSize(fd);
}

bool LoadEntry(int fd, const FileTarHeader& header, int index, FileTarEntry& entry) {
  // Entries are numbered from 1, so entry 1 lies directly behind the header.
  if (index < 1 || index > header.count) return false;
  uint64_t at = kTableStart + uint64_t{sizeof(FileTarEntry)} * static_cast<uint64_t>(index - 1);
  if (!ReadAt(fd, &entry, sizeof entry, at)) return false;
  // Later code reads the name as a terminated string, so a name without a terminator must be
  // refused here.
  bool named = std::char_traits<char16_t>::find(entry.name, 256, u'\0') != nullptr;
  // A file's body must start behind the table and end within the archive. The sum is formed in 64
  // bits: offset 0xFFFFFFF0 plus size 0x20 gives 0x100000010 and fails, where 32 bits would wrap
  // to 0x10 and pass.
  bool body = entry.folder ? entry.size == 0
                           : entry.offset >= TableEnd(header.count) &&
                                 uint64_t{entry.offset} + entry.size <= FileSize(fd);
  return named && entry.folder <= 1 && body;
}

// Reads the header and every entry; false for a damaged archive.
bool LoadArchive(const std::u16string& path, FileTarHeader& header, std::vector<FileTarEntry>& entries) {
  UniqueFd fd(OpenForReading(path));
  if (!fd.ok() || !LoadHeader(fd.get(), header)) return false;
  // LoadHeader has already bounded count by kMaxEntries and the file size, so a damaged header
  // cannot cause a huge allocation.
  entries.resize(static_cast<size_t>(header.count));
  for (int i = 1; i <= header.count; ++i) {
    if (!LoadEntry(fd.get(), header, i, entries[static_cast<size_t>(i - 1)])) return false;
  }
  return true;
}

int64_t ModifiedNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

bool ExtractFile(int archive, const FileTarEntry& entry, const std::u16string& target) {
  if (target.empty() || target.size() >= kMaxPathChars) return false;
  std::filesystem::path native = ToFsPath(target);
  UniqueFd out(::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.ok()) return false;
  bool ok = CopyBytes(archive, entry.offset, entry.size, out.get());
  // Close stands first so that it runs even after a failed copy. Its own failure counts as well,
  // because some write errors are reported only on closing.
  ok = out.Close() && ok;
  if (!ok) ::unlink(native.c_str());
  return ok;
}

}  // namespace

CFileTar::CFileTar() {
  std::memset(&fHeader, 0, sizeof fHeader);
  fHeader.signature = kSignature;
}

void CFileTar::SetBaseFolder(const std::u16string& folder) {
  fBaseFolder = folder;
  // An empty base stays empty; a slash added to it would turn relative names into absolute ones.
  if (!fBaseFolder.empty() && fBaseFolder.back() != u'/') fBaseFolder += u'/';
}

bool CFileTar::SetComment(const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  // Refusing a length equal to the field size keeps room for the terminator. A refused text leaves
  // the old comment in place, and null clears it.
  if (length >= sizeof fHeader.comment) return false;
  std::memset(fHeader.comment, 0, sizeof fHeader.comment);
  std::memcpy(fHeader.comment, text ? text : "", length);
  return true;
}

std::u16string CFileTar::SourcePath(const FileTarEntry& entry) const { return fBaseFolder + entry.name; }

int CFileTar::Append(const std::u16string& name, const char* comment, bool folder, const Source& source) {
  size_t commentLength = comment ? std::strlen(comment) : 0;
  FileTarEntry entry{};
  // Everything is checked before the first change, so a refused entry leaves the header, table and
  // sources as they were.
  if (fHeader.count >= kMaxEntries || name.size() >= std::size(entry.name) || !IsSafeEntryName(name) ||
      commentLength >= sizeof entry.comment) {
    return 1;
  }
  std::memcpy(entry.name, name.data(), name.size() * sizeof(char16_t));
  std::memcpy(entry.comment, comment ? comment : "", commentLength);
  // The value fits: AddFile refuses sizes above 32 bits, and folders pass 0.
  entry.size = static_cast<uint32_t>(source.size);
  entry.folder = folder ? 1 : 0;
  fEntries.push_back(entry);
  fSources.push_back(source);
  ++fHeader.count;
  return 0;
}

int CFileTar::AddFile(const std::u16string& name, const char* comment) {
  std::u16string path = fBaseFolder + name;
  UniqueFd fd(OpenForReading(path));
  struct stat st;
  // The check uses the open descriptor, so type, size and time all belong to the same file.
  // Folders and devices are refused.
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;
  if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) return 1;  // the table holds 32-bit sizes
  return Append(name, comment, false, Source{static_cast<uint64_t>(st.st_size), ModifiedNs(st)});
}

// The disk is not consulted, so the folder need not exist.
int CFileTar::AddFolder(const std::u16string& name, const char* comment) {
  return Append(name, comment, true, Source{0, 0});
}

int CFileTar::Write(const std::u16string& archivePath) const {
  if (archivePath.empty() || archivePath.size() >= kMaxPathChars) return 1;
  vz::DurableFile out(ToFsPath(archivePath));
  if (!out.ok()) return 1;

  // Offsets depend on the final number of entries, so they are set in a copy at this point. If the
  // table ends at T, a 100-byte file, a folder and a 50-byte file get T, T+100 and T+100.
  std::vector<FileTarEntry> table = fEntries;
  uint64_t offset = TableEnd(fHeader.count);
  for (FileTarEntry& entry : table) {
    entry.offset = static_cast<uint32_t>(offset);
    offset += entry.size;
  }
  // By now offset is the size of the whole archive. If it exceeds 32 bits, some offsets above may
  // have been cut off, so nothing is written.
  bool ok = offset <= UINT32_MAX && out.Write(&fHeader, sizeof fHeader) &&
            out.Write(table.data(), table.size() * sizeof(FileTarEntry));
  for (size_t i = 0; ok && i < table.size(); ++i) {
    if (table[i].folder) continue;
    // The body must be the file that was added: same size, same modification time, read whole.
    UniqueFd in(OpenForReading(SourcePath(table[i])));
    struct stat st;
    // The offsets already written rely on the recorded sizes; a source that had grown by one byte
    // would shift every body after it.
    ok = in.ok() && ::fstat(in.get(), &st) == 0 && static_cast<uint64_t>(st.st_size) == fSources[i].size &&
         ModifiedNs(st) == fSources[i].modifiedNs && out.CopyFrom(in.get());
  }
  return ok && out.Commit() ? 0 : 1;
}

int CFileTar::ReadHeader(const std::u16string& archivePath, FileTarHeader* header) {
  // A failed load may still have filled in some of the header, so its contents count only when 0
  // is returned.
  std::memset(header, 0, sizeof *header);
  UniqueFd fd(OpenForReading(archivePath));
  return fd.ok() && LoadHeader(fd.get(), *header) ? 0 : 1;
}

int CFileTar::ReadEntry(const std::u16string& archivePath, FileTarEntry* entry, int index) {
  UniqueFd fd(OpenForReading(archivePath));
  FileTarHeader header;
  // Read into a local first, so the caller's entry stays untouched on failure.
  FileTarEntry read;
  if (!fd.ok() || !LoadHeader(fd.get(), header) || !LoadEntry(fd.get(), header, index, read)) return 1;
  *entry = read;
  return 0;
}

int CFileTar::ExtractEntry(const std::u16string& archivePath, int index, const std::u16string& target) {
  FileTarEntry entry;
  if (ReadEntry(archivePath, &entry, index) != 0) return 1;
  if (entry.folder) return CreateFolder(target.c_str()) ? 0 : 1;
  UniqueFd archive(OpenForReading(archivePath));
  return archive.ok() && ExtractFile(archive.get(), entry, target) ? 0 : 1;
}

int CFileTar::ExtractAll(const std::u16string& archivePath, const std::u16string& targetFolder,
                         std::vector<std::u16string>* refused) {
  FileTarHeader header;
  std::vector<FileTarEntry> entries;
  if (!LoadArchive(archivePath, header, entries)) return 1;
  bool safe = true;
  // All names are checked before anything is written, so one bad name stops the whole extraction.
  // The loop goes on after the first so that refused receives every such name; it is appended to,
  // not cleared.
  for (const FileTarEntry& entry : entries) {
    if (IsSafeEntryName(entry.name)) continue;
    safe = false;
    if (refused) refused->push_back(entry.name);
  }
  if (!safe) return 1;

  std::u16string folder = targetFolder;
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  UniqueFd archive(OpenForReading(archivePath));
  bool ok = archive.ok();
  // A failed entry does not stop the rest, but the result is then 1. Entries are handled in table
  // order and ExtractFile creates no parent folders, so a folder must come before its files or
  // already exist.
  for (size_t i = 0; archive.ok() && i < entries.size(); ++i) {
    std::u16string target = folder + NormaliseEntryName(entries[i].name);
    std::error_code ec;
    // CreateFolder may fail because the folder is already there, which counts as success.
    bool done = entries[i].folder ? CreateFolder(target.c_str()) || std::filesystem::is_directory(ToFsPath(target), ec)
                                  : ExtractFile(archive.get(), entries[i], target);
    ok = done && ok;
  }
  return ok ? 0 : 1;
}
