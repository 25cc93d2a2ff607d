/*
 * Answers questions about a path and wraps a few file calls by first turning the UTF-16 text into
 * a native string. NativePath is the gate: its empty result makes the callers fail before any
 * system call. utPath_C stores only the path text and asks the file system anew each time, so
 * answers can differ between calls. Directory and name parts go through one per-thread buffer that
 * all utPath_C objects share.
 */
#include "base/utPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/utMem.h"
#include "base/utStr.h"

namespace {

// The path in the file system's encoding; empty for a null, empty, too long or unconvertible path.
std::string NativePath(const char16_t* path) {
  size_t length = WcsLenSafe(path);
  if (length == 0 || length >= kMaxPathChars) return {};
  try {
    return std::filesystem::path(std::u16string(path, length)).string();
  } catch (const std::exception&) {
    return {};
  }
}

bool Status(const char16_t* path, struct stat& status) {
  std::string native = NativePath(path);
  return !native.empty() && ::stat(native.c_str(), &status) == 0;
}

thread_local std::u16string tPathPart;

const char16_t* HandOut(std::u16string part) {
  // This replaces the text behind any pointer handed out earlier on this thread, so a caller
  // needing two parts must copy the first.
  tPathPart = std::move(part);
  return tPathPart.c_str();
}

}  // namespace

// ---- utPath_C ----

utPath_C::utPath_C(const char16_t* path, char16_t separator)
    : fSeparator(separator), fPath(WcsDup(path)) {}

utPath_C::~utPath_C() { MemFree(fPath); }

bool utPath_C::IsDir() const {
  struct stat status;
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return Status(fPath, status) && S_ISDIR(status.st_mode);
}

bool utPath_C::IsFile() const {
  struct stat status;
  // Whatever exists and is not a folder counts as a file, including devices and pipes.
  return Status(fPath, status) && !S_ISDIR(status.st_mode);
}

uint32_t utPath_C::GetFileSize() const {
  struct stat status;
  if (!Status(fPath, status) || S_ISDIR(status.st_mode)) return 0;
  return static_cast<uint32_t>(status.st_size);
}

int utPath_C::GetDirLength(bool mustBeFile) const {
  if (mustBeFile && !IsFile()) return -1;
  const char16_t* end = fPath ? fPath + WcsLenSafe(fPath) : nullptr;
  // The search starts on the last character, so an empty path must be kept out: end - 1 would lie
  // before the buffer.
  const char16_t* last = end && end > fPath ? WcsFindCharBack(fPath, end - 1, fSeparator) : nullptr;
  // For "a/b.txt" the separator is at index 1, giving 2, which is also the index where the file
  // name starts.
  return last ? static_cast<int>(last - fPath) + 1 : 0;
}

const char16_t* utPath_C::GetDirPart(bool mustBeFile) const {
  if (WcsLenSafe(fPath) >= kMaxPathChars) return nullptr;
  int length = GetDirLength(mustBeFile);
  // The -1 must be caught here, as the cast to size_t below would turn it into a huge length.
  if (length < 0) return HandOut({});
  return HandOut(std::u16string(fPath ? fPath : u"", static_cast<size_t>(length)));
}

const char16_t* utPath_C::GetFileName(bool withoutExtension) const {
  size_t length = WcsLenSafe(fPath);
  if (length == 0 || length >= kMaxPathChars) return nullptr;
  std::u16string name(fPath + GetDirLength(false));
  size_t dot = name.find(u'.');
  // "a.tar.gz" is cut to "a", while ".profile" stays whole because its dot is at 0.
  if (withoutExtension && dot != std::u16string::npos && dot > 0) name.resize(dot);
  return HandOut(std::move(name));
}

// ---- path operations of utStr_C ----

const char16_t* utStr_C::AppendDir(const char16_t* name) {
  Append(name);
  AppendChar(u'/');
  return GetBuffer();
}

const char16_t* utStr_C::AppendFileName(const char16_t* name) {
  Append(name);
  return GetBuffer();
}

void utStr_C::SetTrailingBackslash(int mode) {
  if (fLength == 0) return;
  // The separator tested and added is "/". Mode 0 adds a missing one, mode 1 takes one away, and
  // other modes change nothing.
  bool trailing = fBuffer[fLength - 1] == u'/';
  if (mode == 0 && !trailing) AppendChar(u'/');
  if (mode == 1 && trailing) {
    if (fLength == 1) Empty();
    else AssignCount(fBuffer, fLength - 1);
  }
}

bool utStr_C::IsExistingFile() const { return utPath_C(GetBuffer()).IsFile(); }
bool utStr_C::IsExistingDir() const { return utPath_C(GetBuffer()).IsDir(); }

// ---- folders, files and streams ----

bool MakeDirectory(const char16_t* path) {
  std::string native = NativePath(path);
  // Only the last folder of the path is created; a missing parent or an existing entry makes this
  // fail.
  return !native.empty() && ::mkdir(native.c_str(), 0777) == 0;
}

bool RemoveFolder(const char16_t* path) {
  std::string native = NativePath(path);
  return !native.empty() && ::rmdir(native.c_str()) == 0;
}

bool RemoveFile(const char16_t* path) {
  std::string native = NativePath(path);
  return !native.empty() && ::unlink(native.c_str()) == 0;
}

FILE* OpenFileStream(const char16_t* path, const char16_t* mode) {
  std::string native = NativePath(path);
  if (native.empty() || !mode) return nullptr;
  std::string narrowMode;
  // Copying stops at the comma and skips "t", so "rt,ccs=UTF-8" opens with "r".
  for (const char16_t* p = mode; *p && *p != u','; ++p)
    if (*p != u't') narrowMode.push_back(static_cast<char>(*p & 0x7F));
  return std::fopen(native.c_str(), narrowMode.c_str());
}

void CloseFileStream(FILE* stream) {
  if (stream) std::fclose(stream);
}

int ReadWideChar(FILE* stream) {
  int low = ReadByte(stream);
  if (low == EOF) return -1;
  int high = ReadByte(stream);
  // A single byte left over at the end is dropped and reported as the end.
  if (high == EOF) return -1;
  return low | (high << 8);
}

int ReadByte(FILE* stream) { return stream ? std::fgetc(stream) : EOF; }
