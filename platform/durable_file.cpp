// Durable replace of a file by temporary file, checked writes, fsync, rename and fsync of the folder;
// temporaries are locked by their writers so that stale ones can be told from live ones.
#include "platform/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSuffixLength = 6;  // the XXXXXX of mkstemp and mkdtemp
constexpr char kTempMark[] = ".vztmp~";
constexpr std::size_t kMarkLength = sizeof kTempMark - 1;
// In a temporary folder: its writer's lock, and the sweep's proof that the folder is this program's.
constexpr char kOwnerFile[] = ".vztmp~owner";
constexpr std::size_t kNameMax = NAME_MAX;
constexpr int kAttempts = 8;

fs::path FolderOf(const fs::path& target) {
  const fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

bool IsRandomSuffix(std::string_view name, std::size_t from) {
  return name.size() == from + kSuffixLength &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(from), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// 64-bit FNV-1a in hex: a short stand-in for a name too long to carry in a temporary's name.
std::string NameHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool SameFile(int fd, const fs::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

bool SameEntry(int fd, int folder, const char* name) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// What this process's user made: the sweep never acts on another owner's file.
bool OwnRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

enum class Lock { kHeld, kTaken, kRefused };

// An exclusive lock without waiting: held, taken by a live writer (or a sweep), or refused by a file
// system that has no locks (some network and FUSE mounts).
Lock TryLock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Lock::kHeld;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Lock::kTaken : Lock::kRefused;
  }
}

// The writer's lock on a temporary it has just made, and whether it is still the writer's. A cleaner
// may have taken it for stale in the moment before: then the lock is taken, or the name leads
// elsewhere, and the writer makes another. Where locks are refused no cleaner acts, so the temporary
// is the writer's without one.
template <typename StillThere>
bool LockAsOwn(int fd, StillThere stillThere, bool* locked) {
  const Lock lock = TryLock(fd);
  *locked = lock == Lock::kHeld;
  return lock != Lock::kTaken && stillThere();
}

// A file made here (the owner file) is this user's alone: a mode is always given, as O_CREAT would
// otherwise take whatever the stack held for it.
int OpenEntry(int folder, const char* name, int flags) {
  return ::openat(folder, name, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
}

// A temporary file, or a temporary folder by its owner file, whose writer is gone. Links, FIFOs,
// devices and other owners' files are never opened for more than a look.
void RemoveIfStale(const fs::path& folder, int parent, const char* name) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) return;
  if (S_ISREG(st.st_mode)) {
    UniqueFd fd(OpenEntry(parent, name, O_RDONLY));
    if (!fd.ok() || !OwnRegularFile(fd.get()) || TryLock(fd.get()) != Lock::kHeld) return;
    if (SameEntry(fd.get(), parent, name)) ::unlinkat(parent, name, 0);  // still what was locked
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  UniqueFd temp(OpenEntry(parent, name, O_RDONLY | O_DIRECTORY));
  if (!temp.ok() || !SameEntry(temp.get(), parent, name)) return;
  UniqueFd owner(OpenEntry(temp.get(), kOwnerFile, O_RDONLY));
  // A folder without an owner file is left alone, even empty: a look-alike of the user's, or a live
  // writer's in the moment before it makes its owner file, cannot be told from a killed writer's.
  if (!owner.ok() || !OwnRegularFile(owner.get()) || TryLock(owner.get()) != Lock::kHeld) return;
  if (!SameEntry(owner.get(), temp.get(), kOwnerFile) || !SameEntry(temp.get(), parent, name)) return;
  std::error_code ec;
  fs::remove_all(folder / name, ec);
}

// Every write lists its folder, so the listing stays plain: names are compared where readdir leaves
// them, and nothing is looked at closer unless its name is a temporary's.
template <typename Wanted>
void RemoveStaleWhere(const fs::path& folder, Wanted wanted) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] == '.' && wanted(std::string_view(entry->d_name))) found.emplace_back(entry->d_name);
  for (const std::string& name : found) RemoveIfStale(folder, ::dirfd(dir), name.c_str());
  ::closedir(dir);
}

std::string TempPattern(const fs::path& target) {
  return (FolderOf(target) / (DurableFile::TempPrefix(target) + "XXXXXX")).string();
}

}  // namespace

std::string DurableFile::TempPrefix(const fs::path& target) {
  const std::string name = target.filename().string();
  const bool fits = 1 + name.size() + kMarkLength + kSuffixLength <= kNameMax;
  return "." + (fits ? name : NameHash(name)) + kTempMark;
}

void RemoveStaleTemporaries(const fs::path& target) {
  const std::string prefix = DurableFile::TempPrefix(target);
  RemoveStaleWhere(FolderOf(target), [&](std::string_view name) {
    return name.substr(0, prefix.size()) == prefix && IsRandomSuffix(name, prefix.size());
  });
}

// "." + a name + the mark + six letters or digits.
bool IsTemporaryName(std::string_view name) {
  if (name.size() < 1 + 1 + kMarkLength + kSuffixLength || name[0] != '.') return false;
  const std::size_t at = name.size() - kSuffixLength - kMarkLength;
  return name.compare(at, kMarkLength, kTempMark) == 0 && IsRandomSuffix(name, at + kMarkLength);
}

void RemoveStaleTemporariesIn(const fs::path& folder) { RemoveStaleWhere(folder, IsTemporaryName); }

TemporaryFolder::TemporaryFolder(const fs::path& target) : target_(target) {
  bool locked = false;
  for (int attempt = 0; attempt < kAttempts && owner_ < 0; ++attempt) {
    std::string pattern = TempPattern(target);
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (folder_ < 0) {
      ::rmdir(pattern.c_str());  // still empty and without an owner file: no sweep would ever take it
      return;
    }
    path_ = pattern;
    owner_ = OpenEntry(folder_, kOwnerFile, O_RDWR | O_CREAT | O_EXCL);
    // Until its owner file is locked the folder is nobody's to sweep; a sweep that took it in between
    // removes it, and another is made.
    const auto stillThere = [&] { return SameEntry(owner_, folder_, kOwnerFile) && SameFile(folder_, path_); };
    if (owner_ >= 0 && LockAsOwn(owner_, stillThere, &locked)) break;
    if (owner_ < 0) {
      std::error_code ec;
      fs::remove_all(path_, ec);  // no owner file, so no sweep would ever take it
    }
    Close();
  }
  if (owner_ >= 0 && locked) RemoveStaleTemporaries(target);
}

TemporaryFolder::~TemporaryFolder() {
  // Removed while the owner file is still locked, so no sweep acts on it in between.
  std::error_code ec;
  if (owner_ >= 0 && !path_.empty()) fs::remove_all(path_, ec);
  Close();
}

void TemporaryFolder::Close() {
  if (owner_ >= 0) ::close(owner_);
  if (folder_ >= 0) ::close(folder_);
  owner_ = folder_ = -1;
  path_.clear();
}

// Flushes every regular file directly in the folder. Done together once the files are written, the
// first flush commits them all at once and the rest find their data already on disk, where a flush
// after each file would wait for a commit of its own.
bool TemporaryFolder::FlushFiles() const {
  const int listing = ::dup(folder_);
  DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (dir == nullptr) {
    if (listing >= 0) ::close(listing);
    return false;
  }
  ::rewinddir(dir);
  bool all = true;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(folder_, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    UniqueFd file(OpenEntry(folder_, entry->d_name, O_RDONLY));
    all = file.ok() && ::fsync(file.get()) == 0 && all;
  }
  ::closedir(dir);
  return all;
}

bool TemporaryFolder::Place() {
  if (!ok() || !FlushFiles() || ::fsync(folder_) != 0 || ::rename(path_.c_str(), target_.c_str()) != 0) return false;
  path_.clear();
  // Placed, the folder no longer bears a temporary's name: the owner file goes while its lock is held.
  ::unlinkat(folder_, kOwnerFile, 0);
  const bool synced = ::fsync(folder_) == 0;
  return SyncFolder(FolderOf(target_)) && synced;
}

DurableFile::DurableFile(const fs::path& target, mode_t mode) : target_(target) {
  bool locked = false;
  for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
    std::string temp = TempPattern(target);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    if (!LockAsOwn(fd, [&] { return SameFile(fd, temp); }, &locked)) {
      ::close(fd);  // whoever took its lock removes it
      continue;
    }
    fd_ = fd;
    temp_ = temp;
  }
  if (fd_ >= 0 && ::fchmod(fd_, mode) != 0) failed_ = true;
  if (fd_ >= 0 && locked) RemoveStaleTemporaries(target);
}

DurableFile::~DurableFile() { Abandon(); }

void DurableFile::Abandon() {
  // Removed while still locked, so no cleaner acts on it in between.
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool DurableFile::Write(const void* data, std::size_t n) {
  if (!ok()) return false;
  flushed_ = false;
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t put = ::write(fd_, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failed_ = true;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
    Wrote(static_cast<std::size_t>(put));
  }
  return true;
}

// Starts the disk's writing of every few megabytes as soon as they are written, so that the flush at
// the end finds most of a long file on the disk already instead of writing it all while the caller
// waits (and the writer is not held up by a pile of unwritten pages). A hint only: a file system that
// refuses it still gets everything from the flush.
void DurableFile::Wrote(std::size_t n) {
  constexpr off_t kHandOverBytes = 8 << 20;
  written_ += static_cast<off_t>(n);
  if (written_ - handedOver_ < kHandOverBytes) return;
  ::sync_file_range(fd_, handedOver_, written_ - handedOver_, SYNC_FILE_RANGE_WRITE);
  handedOver_ = written_;
}

// The kernel copies the bytes file to file where it can (no round trip through this process, and a
// clone where the file system shares blocks); a file system or kernel that refuses gets the plain
// read and write loop from where the kernel's copy stopped.
bool DurableFile::CopyFrom(int sourceFd) {
  struct stat st;
  if (!ok() || ::fstat(sourceFd, &st) != 0) {
    failed_ = true;
    return false;
  }
  flushed_ = false;
  off_t offset = 0;
  for (;;) {
    // In pieces, so that the disk starts on each while the next is copied.
    const ssize_t got = ::copy_file_range(sourceFd, &offset, fd_, nullptr, std::size_t(8) << 20, 0);
    if (got > 0) {
      Wrote(static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // The end, or a refusal: kernels, file systems and sandboxes refuse with many errors (EXDEV, EINVAL,
    // ENOSYS, EOPNOTSUPP, EPERM), and some copy nothing at all and say so with 0. The loop below takes
    // over either way: it meets the end at once, and a real fault of the disk again and reports it.
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::pread(sourceFd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      failed_ = true;
      return false;
    }
    if (got == 0) break;
    if (!Write(buffer, static_cast<std::size_t>(got))) return false;
    offset += got;
  }
  if (offset != st.st_size) failed_ = true;
  return ok();
}

bool DurableFile::Flush() {
  if (ok() && !flushed_ && ::fsync(fd_) != 0) failed_ = true;
  flushed_ = ok();
  return ok();
}

bool DurableFile::Commit() { return Finish(true, true); }

bool DurableFile::CommitKeepingFolder() { return Finish(true, false); }

bool DurableFile::CommitNew() { return Finish(false, true); }

bool DurableFile::Finish(bool replace, bool syncFolder) {
  if (!ok()) {
    Abandon();
    return false;
  }
  bool good = Flush();
  // The lock belongs to the open file, which this second descriptor keeps open until the name is moved:
  // the close of the first is still checked, as the last word on a failed write.
  UniqueFd lock(::dup(fd_));
  good = ::close(fd_) == 0 && lock.ok() && good;
  fd_ = -1;
  const bool placed = good && (replace ? ::rename(temp_.c_str(), target_.c_str()) == 0
                                       : ::link(temp_.c_str(), target_.c_str()) == 0);
  if (!placed) {
    Abandon();
    return false;
  }
  if (!replace) ::unlink(temp_.c_str());
  temp_.clear();
  if (syncFolder) SyncFolder(FolderOf(target_));
  return true;
}

bool SyncFolder(const fs::path& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.ok() && ::fsync(dir.get()) == 0;
}

bool DurableWriteFile(const fs::path& target, const void* data, std::size_t n, mode_t mode) {
  DurableFile file(target, mode);
  return file.Write(data, n) && file.Commit();
}

namespace {

// A temporary beside the target holding a whole copy of the source (with the source's mode), or null.
std::unique_ptr<DurableFile> CopyBeside(const fs::path& source, const fs::path& target) {
  // Without waiting: a FIFO or device at the source's name would otherwise hold the open, and the
  // save, until a writer came; it is refused as no regular file right after.
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st;
  if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto file = std::make_unique<DurableFile>(target, st.st_mode & 07777);
  if (!file->CopyFrom(in.get())) return nullptr;
  return file;
}

}  // namespace

bool DurableCopyFile(const fs::path& source, const fs::path& target) {
  const std::unique_ptr<DurableFile> file = CopyBeside(source, target);
  return file && file->Commit();
}

bool DurableCopyFiles(const std::vector<std::pair<fs::path, fs::path>>& copies) {
  std::vector<std::unique_ptr<DurableFile>> files;
  for (const auto& [source, target] : copies) {
    files.push_back(CopyBeside(source, target));
    if (!files.back()) return false;
  }
  for (const auto& file : files)
    if (!file->Flush()) return false;
  // A rename that fails after others were done would leave old and new files mixed: the one failure
  // that can be seen coming, a folder standing at a target's name, stops the save before any rename.
  for (const auto& copy : copies) {
    struct stat st {};
    if (::lstat(copy.second.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  }
  std::vector<fs::path> folders;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->CommitKeepingFolder()) return false;
    const fs::path folder = FolderOf(copies[i].second);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // As in Commit, a folder that refuses the flush (some network and FUSE mounts) fails nothing.
  for (const fs::path& folder : folders) SyncFolder(folder);
  return true;
}

}  // namespace vz
