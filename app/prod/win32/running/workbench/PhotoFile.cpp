#include "app/prod/win32/running/workbench/PhotoFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/utShellOps.h"
#include "platform/durable_file.h"

void (*gPhotoWriteHook)(const std::u16string& path, int stage) = nullptr;

bool ReadPhotoFile(const std::u16string& path, std::string* bytes) {
  std::ifstream in(ToFsPath(path), std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WritePhotoFile(const std::u16string& path, const std::string& bytes) {
  vz::DurableFile file(ToFsPath(path));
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
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
  if (fd < 0) return {};
  ::close(fd);
  return FromFsPath(pattern);
}
