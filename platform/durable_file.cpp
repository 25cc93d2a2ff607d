// Durable replace of a file by temporary file, checked writes, fsync, rename and fsync of the folder;
// temporaries are locked by their writers so that stale ones can be told from live ones.
#include "platform/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace vz {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kSuffixLength = 6;  // the XXXXXX of mkstemp and mkdtemp
constexpr char kTempMark[] = ".tmp-";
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

// "." + a name + ".tmp-" + six letters or digits.
bool IsAnyTemporaryName(std::string_view name) {
  const std::size_t mark = sizeof kTempMark - 1;
  if (name.size() < 1 + 1 + mark + kSuffixLength || name[0] != '.') return false;
  const std::size_t at = name.size() - kSuffixLength - mark;
  return name.compare(at, mark, kTempMark) == 0 && IsRandomSuffix(name, at + mark);
}

bool SameFile(int fd, const fs::path& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

// The writer's lock on a temporary it has just made. A cleaner may have taken it for stale in the
// moment before: then the lock is taken, or the name is gone, and the writer makes another.
bool LockAsOwn(int fd, const fs::path& path) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path); }

void RemoveIfStale(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a live writer holds it
  if (!SameFile(fd.get(), path)) return;                  // replaced since it was opened
  std::error_code ec;
  if (S_ISDIR(st.st_mode))
    fs::remove_all(path, ec);
  else
    ::unlink(path.c_str());
}

// Every write lists its folder, so the listing stays plain: names are compared where readdir leaves
// them, and a path is built only for a temporary.
template <typename Wanted>
void RemoveStaleWhere(const fs::path& folder, Wanted wanted) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<fs::path> found;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] == '.' && wanted(std::string_view(entry->d_name))) found.push_back(folder / entry->d_name);
  ::closedir(dir);
  for (const fs::path& path : found) RemoveIfStale(path);
}

}  // namespace

std::string DurableFile::TempPrefix(const fs::path& target) { return "." + target.filename().string() + kTempMark; }

void RemoveStaleTemporaries(const fs::path& target) {
  const std::string prefix = DurableFile::TempPrefix(target);
  RemoveStaleWhere(FolderOf(target), [&](std::string_view name) {
    return name.substr(0, prefix.size()) == prefix && IsRandomSuffix(name, prefix.size());
  });
}

void RemoveStaleTemporariesIn(const fs::path& folder) { RemoveStaleWhere(folder, IsAnyTemporaryName); }

int MakeTemporaryFolder(const fs::path& target, std::string* path) {
  RemoveStaleTemporaries(target);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string pattern = (FolderOf(target) / (DurableFile::TempPrefix(target) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return -1;
    const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 && LockAsOwn(fd, pattern)) {
      *path = pattern;
      return fd;
    }
    if (fd >= 0) ::close(fd);
  }
  return -1;
}

DurableFile::DurableFile(const fs::path& target, mode_t mode) : target_(target) {
  RemoveStaleTemporaries(target);
  for (int attempt = 0; attempt < kAttempts && fd_ < 0; ++attempt) {
    std::string temp = (FolderOf(target) / (TempPrefix(target) + "XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    if (!LockAsOwn(fd, temp)) {
      ::close(fd);  // whoever took its lock removes it
      continue;
    }
    fd_ = fd;
    temp_ = temp;
  }
  if (fd_ >= 0 && ::fchmod(fd_, mode) != 0) failed_ = true;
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
  }
  return true;
}

bool DurableFile::CopyFrom(int sourceFd) {
  struct stat st;
  if (!ok() || ::fstat(sourceFd, &st) != 0) {
    failed_ = true;
    return false;
  }
  char buffer[1 << 16];
  off_t offset = 0;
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

bool DurableFile::Commit() { return Finish(true); }

bool DurableFile::CommitNew() { return Finish(false); }

bool DurableFile::Finish(bool replace) {
  if (!ok()) {
    Abandon();
    return false;
  }
  bool good = ::fsync(fd_) == 0;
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
  SyncFolder(FolderOf(target_));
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

bool DurableCopyFile(const fs::path& source, const fs::path& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (!in.ok() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  DurableFile file(target, st.st_mode & 07777);
  return file.CopyFrom(in.get()) && file.Commit();
}

}  // namespace vz
