/*
 * Turns UTF-16 paths into file system paths and does the disk work of photo edits on them: reading
 * a file whole into a string, and replacing or copying one through the durable helpers. A scratch
 * object owns its folder from construction to destruction, and MakeFile puts new files inside it.
 */
#include "app/prod/win32/running/workbench/PhotoFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/utShellOps.h"
#include "platform/durable_file.h"
#include "platform/unique_fd.h"

void (*gPhotoWriteHook)(const std::u16string& path, int stage) = nullptr;

bool ReadPhotoFile(const std::u16string& path, std::string* bytes) {
  // Read in large blocks into room made once: a folder's load reads each photo and its copy whole.
  UniqueFd in(::open(ToFsPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in.ok() || ::fstat(in.get(), &st) != 0) return false;
  bytes->clear();
  // The size is only a hint for the room to reserve: the loop reads on until read returns 0, so a
  // file that grows meanwhile is still taken to its end.
  bytes->reserve(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1);
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
}

bool WritePhotoFile(const std::u16string& path, const std::string& bytes) {
  vz::DurableFile file(ToFsPath(path));
  // The flush comes before the hook, so that stage 0 finds the new bytes on disk while the target
  // still has its old content.
  if (!file.ok() || !file.Write(bytes.data(), bytes.size()) || ::fsync(file.fd()) != 0) return false;
  if (gPhotoWriteHook) gPhotoWriteHook(path, 0);
  if (!file.Commit()) return false;
  if (gPhotoWriteHook) gPhotoWriteHook(path, 1);
  return true;
}

bool CopyPhotoFile(const std::u16string& source, const std::u16string& target) {
  return vz::DurableCopyFile(ToFsPath(source), ToFsPath(target));
}

CPhotoScratch::CPhotoScratch() : fPath(MakeFreshTempFolder()) {}

CPhotoScratch::~CPhotoScratch() {
  if (fPath.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(ToFsPath(fPath), ec);
}

std::u16string CPhotoScratch::MakeFile(const char* prefix, const char* suffix) const {
  if (fPath.empty()) return {};
  std::string pattern = ToFsPath(fPath).string() + "/" + prefix + "XXXXXX" + suffix;
  // mkstemps writes the six characters into pattern itself, which then holds the real name. It
  // needs the suffix length to find them: 4 for ".jpg".
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
  if (fd < 0) return {};
  ::close(fd);
  return FromFsPath(pattern);
}
