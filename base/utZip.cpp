#include "base/utZip.h"

#include <minizip/unzip.h>
#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <system_error>

#include "base/FileInfo.h"
#include "base/utEntryName.h"
#include "base/utShellOps.h"
#include "base/utUnicode.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kCopyChunk = 65536;
constexpr uLong kUtf8NameFlag = 1u << 11;

// Names are read as UTF-8, which ASCII names and those flagged as UTF-8 (bit 11) are.
std::u16string EntryName(const std::string& raw) { return Utf8ToUtf16(raw); }

std::vector<std::u16string> ReadEntryNames(unzFile zip) {
  std::vector<std::u16string> names;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    name[sizeof name - 1] = '\0';  // a longer name is cut here, and refused as too long
    names.push_back(NormaliseEntryName(EntryName(name)));
  }
  return names;
}

// Writes the current entry to `target`; a damaged entry leaves no partial file behind.
bool UnpackCurrent(unzFile zip, const fs::path& target) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec || unzOpenCurrentFile(zip) != UNZ_OK) return false;
  bool ok;
  {
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    std::vector<char> buffer(kCopyChunk);
    int got;
    while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
      out.write(buffer.data(), got);
    }
    ok = got == 0 && out.good();
  }
  ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;  // the CRC is checked on close
  if (!ok) fs::remove(target, ec);
  return ok;
}

void UnpackAll(unzFile zip, const fs::path& folder, const std::vector<std::u16string>& names) {
  size_t i = 0;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && i < names.size(); rc = unzGoToNextFile(zip), ++i) {
    fs::path target = folder / ToFsPath(names[i]);
    std::error_code ec;
    if (names[i].back() == u'/') {
      fs::create_directories(target, ec);
    } else {
      UnpackCurrent(zip, target);
    }
  }
}

zip_fileinfo InfoFor(const fs::path& file) {
  zip_fileinfo info{};
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) return info;
  std::tm local{};
  localtime_r(&st.st_mtime, &local);
  info.tmz_date = {static_cast<uInt>(local.tm_sec), static_cast<uInt>(local.tm_min),
                   static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                   static_cast<uInt>(local.tm_mon), static_cast<uInt>(local.tm_year + 1900)};
  return info;
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

bool AddEntry(zipFile zip, const std::u16string& name, const CFileInfo* file) {
  std::string utf8 = Utf16ToUtf8(name);
  fs::path source = file ? ToFsPath(file->GetFilePath()) : fs::path();
  zip_fileinfo info = file ? InfoFor(source) : zip_fileinfo{};
  int zip64 = file && file->GetSize() >= 0xFFFFFFFFull ? 1 : 0;
  if (zipOpenNewFileInZip4_64(zip, utf8.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                              0, 0, IsAscii(utf8) ? 0 : kUtf8NameFlag, zip64) != ZIP_OK) {
    return false;
  }
  bool ok = true;
  if (file) {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> buffer(kCopyChunk);
    ok = in.is_open();
    while (ok && in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      std::streamsize got = in.gcount();
      if (got > 0) ok = zipWriteInFileInZip(zip, buffer.data(), static_cast<unsigned>(got)) == ZIP_OK;
    }
    ok = ok && in.eof();
  }
  return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

bool IsImageFolder(const CFileInfo& entry) {
  return MatchWildcard(entry.GetFileTitle(), u"image");  // no wildcards: a comparison without case
}

}  // namespace

std::u16string UnzipToTempFolder(const std::u16string& zipPath, std::vector<std::u16string>* refused) {
  std::u16string folder = MakeFreshTempFolder();
  if (folder.empty()) return folder;
  unzFile zip = unzOpen64(ToFsPath(zipPath).c_str());
  if (!zip) return folder;
  std::vector<std::u16string> names = ReadEntryNames(zip);
  bool safe = true;
  for (const std::u16string& name : names) {
    if (IsSafeEntryName(name)) continue;
    safe = false;
    if (refused) refused->push_back(name);
  }
  if (safe) UnpackAll(zip, ToFsPath(folder), names);
  unzClose(zip);
  if (safe) return folder;
  DeleteTree(folder, true);
  return {};
}

bool ZipAddFolderTree(zipFile zip, const std::u16string& folderText, const std::u16string& prefix, int depth) {
  CFileInfoArray entries;
  entries.AddDir(folderText, u"*", false, CFileInfoArray::kPathAscending, true, nullptr, nullptr);
  bool ok = true;
  for (int i = 0; i < entries.GetSize(); ++i) {
    const CFileInfo& entry = entries[i];
    std::u16string name = prefix.empty() ? entry.GetFileName() : prefix + u"/" + entry.GetFileName();
    if (!entry.IsDirectory()) {
      ok = AddEntry(zip, name, &entry) && ok;
      continue;
    }
    if ((depth == 1 && IsImageFolder(entry)) || entry.IsLink()) continue;
    ok = AddEntry(zip, name + u"/", nullptr) && ok;
    ok = ZipAddFolderTree(zip, entry.GetFilePath() + u"/", name, depth + 1) && ok;
  }
  return ok;
}
