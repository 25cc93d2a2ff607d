/*
 * Answers small questions for the rest of the library: it cuts path texts, queries the file
 * system, searches and sorts text lists, converts bytes to and from hexadecimal, and reads
 * numbers. The path functions work on the text alone, while the folder and file functions convert
 * it with ToPath and use the error_code overloads, so a failed query becomes a return value
 * instead of an exception. The functions share no state and can be called in any order. Results
 * come back in three styles: TRUE or FALSE, 0 or -1, and 1 or 0, so check each function before
 * testing its result.
 */
#include "sdk/SdkUtils.h"

#include <QString>
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>

#include "platform/prompts.h"

namespace vellix {
namespace fs = std::filesystem;
namespace {

constexpr char16_t kSeparator = u'/';

fs::path ToPath(const std::u16string& text) { return fs::path(text); }

// Full Unicode upper-casing, independent of the locale; the length may change, as "ß" becomes
// "SS".
std::u16string Upper(const std::u16string& text) { return QString::fromStdU16String(text).toUpper().toStdU16String(); }

}  // namespace

// "/a/b.txt" gives "/a" and "b.txt". Without a separator both results are empty, unlike
// FileNameOfPath, which then returns the whole text. `folder` must not be the same string as
// `path`, which is read again after `folder` is set.
void SplitPath(const std::u16string& path, std::u16string& folder, std::u16string& name) {
  auto at = path.rfind(kSeparator);
  folder = at == std::u16string::npos ? u"" : path.substr(0, at);
  name = at == std::u16string::npos ? u"" : path.substr(at + 1);
}

void SplitPathParts(const std::u16string& path, std::u16string& folder, std::u16string& title,
                    std::u16string& extension) {
  std::u16string name;
  SplitPath(path, folder, name);
  // Only the last dot counts: "a.b.gpx" gives title "a.b" and extension "gpx".
  auto dot = name.rfind(u'.');
  title = dot == std::u16string::npos ? name : name.substr(0, dot);
  extension = dot == std::u16string::npos ? u"" : name.substr(dot + 1);
}

void ParentFolderOf(const std::u16string& path, std::u16string& folder) { folder = FolderOfPath(path); }

std::u16string FolderOfPath(const std::u16string& path) {
  auto at = path.rfind(kSeparator);
  return at == std::u16string::npos ? u"" : path.substr(0, at);
}

std::u16string FileNameOfPath(const std::u16string& path) {
  auto at = path.rfind(kSeparator);
  return at == std::u16string::npos ? path : path.substr(at + 1);
}

std::u16string FileTitleOfPath(const std::u16string& path) { return StripExtension(FileNameOfPath(path)); }

// Without a dot, rfind gives npos and substr keeps the whole name. The search does not stop at a
// separator, so callers pass a bare name, as FileTitleOfPath does.
std::u16string StripExtension(const std::u16string& name) { return name.substr(0, name.rfind(u'.')); }

std::u16string FileExtension(const std::u16string& name) {
  auto dot = name.rfind(u'.');
  return dot == std::u16string::npos ? u"" : name.substr(dot + 1);
}

BOOL IsUncPath(const std::u16string& text) {
  return text.size() >= 2 && text[0] == kSeparator && text[1] == kSeparator ? TRUE : FALSE;
}

BOOL IsValidFileName(const std::u16string& name) {
  return name.find_first_of(u"\\/:*?\"<>|") == std::u16string::npos ? TRUE : FALSE;
}

BOOL EnsureFolder(const std::u16string& parent, const std::u16string& name) {
  std::error_code error;
  fs::path folder = ToPath(parent) / ToPath(name);
  if (fs::is_directory(folder, error)) return TRUE;
  // Creates one level only, so the parent must exist. A plain file already bearing the name makes
  // this fail.
  return fs::create_directory(folder, error) ? TRUE : FALSE;
}

BOOL EnterSubfolder(const std::u16string& parent, const std::u16string& name) {
  std::error_code error;
  if (parent.empty() || name.empty() || !fs::is_directory(ToPath(parent), error)) return FALSE;
  return EnsureFolder(parent, name);
}

BOOL FileStatusExists(const std::u16string& path) {
  std::error_code error;
  return fs::exists(ToPath(path), error) ? TRUE : FALSE;
}

BOOL PathExists(const std::u16string& path) { return path.empty() ? FALSE : FileStatusExists(path); }

// TRUE for a folder as well, since only existence is tested.
BOOL FileExists(const std::u16string& path) { return PathExists(path); }

// `time` is written only when the result is TRUE; a failed query leaves the caller's value as it
// was.
int GetFileModifiedTime(const std::u16string& path, std::chrono::system_clock::time_point& time) {
  if (path.empty()) return -1;
  std::error_code error;
  auto written = fs::last_write_time(ToPath(path), error);
  if (error) return FALSE;
  time = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
  return TRUE;
}

std::u16string ToUniversalPath(const std::u16string& path) { return path; }

std::u16string ProgramPath() {
  std::error_code error;
  // If the link cannot be read the path is empty, and ProgramFolder is then empty too.
  return ToUniversalPath(fs::read_symlink("/proc/self/exe", error).u16string());
}

std::u16string ProgramFolder() { return FolderOfPath(ProgramPath()); }

BOOL GetNetworkUserName(std::u16string& name) {
  const passwd* user = getpwuid(getuid());
  if (!user || !user->pw_name) return FALSE;
  // getpwuid returns storage that later calls may overwrite, so the name is copied at once, cut to
  // 79 UTF-16 units.
  name = QString::fromLocal8Bit(user->pw_name).left(79).toStdU16String();
  return TRUE;
}

DWORD GetDllVersion(const std::u16string& library) {
  struct VersionInfo {
    DWORD size, major, minor, build, platform;
  };
  using DllGetVersionFn = int (*)(VersionInfo*);
  void* handle = dlopen(QString::fromStdU16String(library).toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return 0;
  DWORD version = 0;
  if (auto fn = reinterpret_cast<DllGetVersionFn>(dlsym(handle, "DllGetVersion"))) {
    VersionInfo info{sizeof(VersionInfo), 0, 0, 0, 0};
    // A result of 0 means success. Major 5 and minor 81 give 5 * 65536 + 81 = 327761.
    if (fn(&info) == 0) version = (info.major << 16) | info.minor;
  }
  dlclose(handle);
  return version;
}

namespace {
std::u16string WithoutTrailingSeparator(std::u16string folder) {
  // The size test keeps the root "/" from becoming an empty text.
  if (folder.size() > 1 && folder.back() == kSeparator) folder.pop_back();
  return folder;
}
}  // namespace

std::u16string BrowseForFolder(HWND owner, BOOL) {
  return WithoutTrailingSeparator(CurrentPrompts().PickFolder(owner, u"/"));
}

std::u16string BrowseForFolderFrom(HWND owner, BOOL, const std::u16string& initialFolder) {
  return WithoutTrailingSeparator(CurrentPrompts().PickFolder(owner, initialFolder));
}

int SplitText(const std::u16string& text, StringList& list, char16_t separator) {
  // An empty text leaves `list` untouched; otherwise its old content is replaced. "a;b;" split at
  // ';' gives "a", "b" and an empty last item.
  if (text.empty()) return -1;
  list.clear();
  std::size_t start = 0;
  for (;;) {
    auto at = text.find(separator, start);
    list.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
    if (at == std::u16string::npos) return 0;
    start = at + 1;
  }
}

// Returns the index of the first match, so later duplicates are not reported. An empty text is
// never searched for, even if the list holds an empty item.
int FindInStringArray(const StringList* list, const std::u16string& text, int mode) {
  if (!list || text.empty() || (mode != 0 && mode != 1)) return -1;
  const std::u16string wanted = mode == 0 ? Upper(text) : text;
  for (std::size_t i = 0; i < list->size(); ++i)
    if ((mode == 0 ? Upper((*list)[i]) : (*list)[i]) == wanted) return static_cast<int>(i);
  return -1;
}

int SortStringArray(StringList* list, int order) {
  if (!list) return -1;
  if (order != 0 && order != 1) return 0;
  StringList& items = *list;
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    for (std::size_t j = i + 1; j < items.size(); ++j) {
      // Compares UTF-16 units, not a language's alphabetical order. Swapping distant items means
      // that texts differing only in case may not keep their order.
      const int cmp = Upper(items[i]).compare(Upper(items[j]));
      if ((order == 0 && cmp > 0) || (order == 1 && cmp < 0)) std::swap(items[i], items[j]);
    }
  }
  return 0;
}

void ExpandLineBreaks(std::u16string& text) {
  // Stepping by 2 resumes the search just behind the inserted "\r\n".
  for (std::size_t at = 0; (at = text.find(u"<LF>", at)) != std::u16string::npos; at += 2) text.replace(at, 4, u"\r\n");
}

int BytesToHex(char* out, int outSize, const BYTE* bytes, int count, char separator) {
  const int perByte = separator ? 3 : 2;
  // Two bytes need 6 characters with a separator ("0A FF" and the terminator) and 5 without. A
  // count of 0 still needs one for the terminator.
  const int needed = std::max(1, perByte * count + (separator ? 0 : 1));
  if (outSize < needed) return 0;
  static const char kDigits[] = "0123456789ABCDEF";
  char* p = out;
  for (int i = 0; i < count; ++i) {
    *p++ = kDigits[bytes[i] >> 4];
    *p++ = kDigits[bytes[i] & 0x0F];
    if (separator) *p++ = separator;
  }
  if (separator && count > 0) --p;  // the last separator becomes the terminator
  *p = '\0';
  return 1;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// "0A FF" with the flag set has length 5, hence 2 groups, and gives 0x0A and 0xFF. The separator
// must be a blank here, whatever BytesToHex was given. On a return of 0, earlier groups may
// already be in `out`.
int HexToBytes(BYTE* out, int outSize, const char* text, int length, int separatorFlag) {
  const int group = separatorFlag ? 3 : 2;
  const int groups = length / group + (length % group ? 1 : 0);
  if (outSize < groups) return 0;
  for (int g = 0; g < groups; ++g) {
    const int at = g * group;
    if (at + 1 >= length) return 0;  // a group too short for its two digits
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) return 0;
    if (separatorFlag && g + 1 < groups && text[at + 2] != ' ') return 0;
    out[g] = static_cast<BYTE>(high << 4 | low);
  }
  return 1;
}

int LeadingDecimal(std::u16string_view text, int outOfRange) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  // Every digit is read; past the int range the value stops growing, so it cannot wrap.
  constexpr long long kBeyond = 1LL << 32;
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = std::min(value * 10 + (text[i] - u'0'), kBeyond);
  if (negative) value = -value;
  // The sign is applied first, so -2147483648 is accepted while 2147483648 gives `outOfRange`.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return outOfRange;
  return static_cast<int>(value);
}

void WaitMilliseconds(DWORD ms) {
  // The steady clock keeps changes of the system time from altering the wait. Sleeping to 100
  // microseconds past the deadline normally ends the loop after one pass.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() <= until) std::this_thread::sleep_until(until + std::chrono::microseconds(100));
}

}  // namespace vellix
