// Durable replace of a file by temporary file, checked writes, fsync, rename and fsync of the folder.
#include "platform/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.h"

namespace vz {

namespace fs = std::filesystem;

std::string DurableFile::TempPrefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

DurableFile::DurableFile(const fs::path& target, mode_t mode) : target_(target) {
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  temp_ = (folder / (TempPrefix(target) + "XXXXXX")).string();
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    return;
  }
  if (::fchmod(fd_, mode) != 0) failed_ = true;
}

DurableFile::~DurableFile() { Abandon(); }

void DurableFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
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

bool DurableFile::Commit() {
  if (!ok()) {
    Abandon();
    return false;
  }
  bool good = ::fsync(fd_) == 0;
  good = ::close(fd_) == 0 && good;
  fd_ = -1;
  if (!good || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    Abandon();
    return false;
  }
  temp_.clear();
  fs::path folder = target_.parent_path();
  SyncFolder(folder.empty() ? fs::path(".") : folder);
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
