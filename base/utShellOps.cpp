/*
 * Turns a source path or wildcard pattern into a sorted list of entries, then copies, moves,
 * renames or deletes them one by one. ExpandPathPattern does the matching for these operations,
 * and Destinations pairs each match with a target at the same index for CopyEach and MoveTree.
 * Work stops at the first failure, and entries handled before it stay changed. Fail and Succeed
 * leave the outcome in a per-thread code for GetShellOpLastError; the folder, attribute and
 * temporary-folder helpers do not touch that code.
 */
#include "base/utShellOps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/utMem.h"
#include "base/utPath.h"
#include "base/utUnicode.h"

namespace fs = std::filesystem;

namespace {

// Codes of the original platform for the failures found before any file is touched.
constexpr DWORD kErrNotFound = 2;
constexpr DWORD kErrInvalidParameter = 87;
constexpr DWORD kErrAlreadyExists = 183;

// Holds one of the constants above, kErrorSourceIsFolder, or the error value of the file-system
// call that failed.
thread_local DWORD tLastError = 0;

bool Fail(DWORD error) {
  tLastError = error;
  return false;
}

bool Succeed() {
  tLastError = 0;
  return true;
}

bool UsablePath(std::u16string_view path) { return !path.empty() && path.size() < kMaxPathChars; }

bool HasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  // This follows symbolic links, so a link to a folder is a folder here. An entry that cannot be
  // examined counts as not a folder.
  return fs::is_directory(path, ec);
}

// Files only: the matches that are not folders.
std::vector<fs::path> FileMatches(std::u16string_view pattern) {
  std::vector<fs::path> matches = ExpandPathPattern(pattern);
  std::erase_if(matches, [](const fs::path& p) { return IsFolder(p); });
  return matches;
}

// Where a source lands: inside `to` when `to` is a folder or when several sources (or a pattern)
// are copied, which then makes `to` a folder; else `to` itself is the new name.
bool Destinations(std::u16string_view from, std::u16string_view to, const std::vector<fs::path>& sources,
                  std::vector<fs::path>& out) {
  fs::path target = ToFsPath(to);
  if (sources.empty() || target.empty()) return false;
  std::error_code ec;
  // Copying folder "a" to "b" makes "b" itself the copy, but gives "b/a" when "b" is already a
  // folder. A pattern such as "*.txt" uses the target as a folder even when it matches one file.
  bool intoFolder = IsFolder(target) || sources.size() > 1 || HasWildcard(from);
  fs::path folder = intoFolder ? target : target.parent_path();
  // A bare file name has an empty parent, so nothing needs creating. A folder that already exists
  // is no error.
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) return false;
  out.clear();
  for (const fs::path& source : sources) out.push_back(intoFolder ? target / source.filename() : target);
  return true;
}

// A folder may not be copied or moved into itself.
bool InsideItself(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // weakly_canonical accepts a target that does not exist yet. Resolving links and ".." first lets
  // the text comparison below see two spellings of one place as equal.
  fs::path a = fs::weakly_canonical(source, ec);
  fs::path b = fs::weakly_canonical(target, ec);
  if (ec) return true;
  std::u16string as = FromFsPath(a), bs = FromFsPath(b);
  // Equality needs its own test because IsStrictParentPath demands that the second path be longer.
  return as == bs || IsStrictParentPath(as, bs);
}

bool CopyEach(std::u16string_view from, std::u16string_view to, const std::vector<fs::path>& sources) {
  std::vector<fs::path> targets;
  if (!Destinations(from, to, sources, targets)) return Fail(kErrNotFound);
  // Folders are copied with their contents, existing files are replaced, and symbolic links are
  // copied as links rather than followed.
  constexpr auto options =
      fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks;
  for (size_t i = 0; i < sources.size(); ++i) {
    // Without this test a recursive copy could keep meeting the folders it has just made. It runs
    // just before each entry, so earlier entries are already copied when it fails.
    if (IsFolder(sources[i]) && InsideItself(sources[i], targets[i])) return Fail(kErrInvalidParameter);
    std::error_code ec;
    fs::copy(sources[i], targets[i], options, ec);
    if (ec) return Fail(static_cast<DWORD>(ec.value()));
  }
  return Succeed();
}

bool MoveOne(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  fs::rename(source, target, ec);
  // Only a move between file systems goes on to the copy below; success and every other error are
  // decided here.
  if (ec != std::errc::cross_device_link) return !ec;
  // Across file systems: copy, then remove the source only when the copy is whole.
  fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) return false;
  fs::remove_all(source, ec);
  return !ec;
}

// A mixed match returns false, so the callers go on and FileMatches drops the folders. No match
// also returns false and is left to the callers' later checks.
bool SourceIsOnlyFolders(std::u16string_view from) { return ClassifyPathMatch(from) == 1; }

}  // namespace

DWORD GetShellOpLastError() { return tLastError; }

fs::path ToFsPath(std::u16string_view path) { return fs::path(Utf16ToUtf8(path)); }

std::u16string FromFsPath(const fs::path& path) { return Utf8ToUtf16(path.native()); }

bool MatchWildcard(std::u16string_view name, std::u16string_view pattern) {
  // Taken literally, "*.*" would demand a dot and miss a name such as "README".
  if (pattern == u"*.*") pattern = u"*";
  size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    // The star is tested before the literal comparison, otherwise a "*" inside the name would use
    // it up as an ordinary character. The position is remembered with the star matching nothing at
    // first.
    if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || ToLowerAsciiW(pattern[p]) == ToLowerAsciiW(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos) {
      // On a mismatch the latest star takes one more character and matching resumes behind it. For
      // "abcbd" against "a*bd" the star first tries "", then "b", then "bc", after which "bd"
      // fits. Earlier stars never need another try.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // Trailing stars match nothing and were skipped above; anything else left over means the name
  // was too short, as "ab" is for "ab?".
  return p == pattern.size();
}

std::vector<fs::path> ExpandPathPattern(std::u16string_view pattern) {
  std::vector<fs::path> matches;
  if (!UsablePath(pattern)) return matches;
  size_t cut = pattern.rfind(u'/');
  std::u16string_view namePattern = cut == std::u16string_view::npos ? pattern : pattern.substr(cut + 1);
  std::error_code ec;
  if (!HasWildcard(namePattern)) {
    fs::path path = ToFsPath(pattern);
    // symlink_status looks at the link itself, so a dangling link is still found and can be
    // deleted or moved.
    if (!path.empty() && fs::exists(fs::symlink_status(path, ec))) matches.push_back(path);
    return matches;
  }
  fs::path folder = cut == std::u16string_view::npos ? fs::path() : ToFsPath(pattern.substr(0, cut + 1));
  // A folder that cannot be opened gives no matches, and an error part way ends the loop with the
  // matches found so far.
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    fs::path name = it->path().filename();
    // For a pattern without a folder the bare name is stored, without the "." that was used for
    // listing.
    if (MatchWildcard(FromFsPath(name), namePattern)) matches.push_back(folder.empty() ? name : folder / name);
  }
  // Directory order is unspecified; sorting makes the order of the operations repeatable.
  std::sort(matches.begin(), matches.end());
  return matches;
}

DWORD AttributesOf(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return INVALID_FILE_ATTRIBUTES;
  DWORD bits = 0;
  if (fs::is_symlink(status)) {
    bits |= FILE_ATTRIBUTE_REPARSE_POINT;
    // From here on the status is the target's, so the folder and read-only bits of a link describe
    // what it points to.
    status = fs::status(path, ec);  // a dangling link keeps only the link bit
  }
  if (fs::is_directory(status)) bits |= FILE_ATTRIBUTE_DIRECTORY;
  // Only the owner's write bit counts, the same bit that SetPathAttributes changes.
  if (fs::exists(status) && (status.permissions() & fs::perms::owner_write) == fs::perms::none) {
    bits |= FILE_ATTRIBUTE_READONLY;
  }
  std::string name = path.filename().native();
  // The size test keeps "." from counting as hidden, and ".." is excluded by name.
  if (name.size() > 1 && name[0] == '.' && name != "..") bits |= FILE_ATTRIBUTE_HIDDEN;
  return bits ? bits : FILE_ATTRIBUTE_NORMAL;
}

int ClassifyPathMatch(std::u16string_view pattern) {
  std::vector<fs::path> matches = ExpandPathPattern(pattern);
  // all_of is true for an empty list, so without this return no match would be reported as only
  // folders.
  if (matches.empty()) return 0;
  return std::all_of(matches.begin(), matches.end(), IsFolder) ? 1 : 2;
}

bool CopyFiles(std::u16string_view from, std::u16string_view to, bool /*quiet*/) {
  if (SourceIsOnlyFolders(from)) return Fail(kErrorSourceIsFolder);
  return CopyEach(from, to, FileMatches(from));
}

bool CopyTree(std::u16string_view from, std::u16string_view to, bool /*quiet*/) {
  return CopyEach(from, to, ExpandPathPattern(from));
}

bool DeleteFiles(std::u16string_view path, bool /*quiet*/) {
  if (SourceIsOnlyFolders(path)) return Fail(kErrorSourceIsFolder);
  std::vector<fs::path> files = FileMatches(path);
  if (files.empty()) return Fail(kErrNotFound);
  for (const fs::path& file : files) {
    std::error_code ec;
    if (!fs::remove(file, ec)) return Fail(static_cast<DWORD>(ec.value()));
  }
  return Succeed();
}

bool DeleteTree(std::u16string_view path, bool /*quiet*/) {
  std::vector<fs::path> matches = ExpandPathPattern(path);
  if (matches.empty()) return Fail(kErrNotFound);
  for (const fs::path& match : matches) {
    std::error_code ec;
    // remove_all deletes a symbolic link itself and leaves its target alone.
    fs::remove_all(match, ec);
    if (ec) return Fail(static_cast<DWORD>(ec.value()));
  }
  return Succeed();
}

bool RenameFiles(std::u16string_view from, std::u16string_view to, bool /*quiet*/) {
  if (SourceIsOnlyFolders(from)) return Fail(kErrorSourceIsFolder);
  std::vector<fs::path> files = FileMatches(from);
  fs::path target = ToFsPath(to);
  std::error_code ec;
  // A pattern is accepted as long as it matches exactly one file. No match ends here too, with
  // this code rather than kErrNotFound.
  if (files.size() != 1 || !UsablePath(to) || target.empty()) return Fail(kErrInvalidParameter);
  // rename would silently replace an existing file, so the target is checked first; a dangling
  // link there also blocks the rename.
  if (fs::exists(fs::symlink_status(target, ec))) return Fail(kErrAlreadyExists);
  fs::rename(files[0], target, ec);
  return ec ? Fail(static_cast<DWORD>(ec.value())) : Succeed();
}

bool MoveTree(std::u16string_view from, std::u16string_view to, bool /*quiet*/) {
  std::vector<fs::path> sources = ExpandPathPattern(from);
  std::vector<fs::path> targets;
  if (!Destinations(from, to, sources, targets)) return Fail(kErrNotFound);
  for (size_t i = 0; i < sources.size(); ++i) {
    if (IsFolder(sources[i]) && InsideItself(sources[i], targets[i])) return Fail(kErrInvalidParameter);
    // The cause of a failed move is not passed on; MoveOne returns only true or false.
    if (!MoveOne(sources[i], targets[i])) return Fail(kErrNotFound);
  }
  return Succeed();
}

bool CreateFolder(const char16_t* path) { return MakeDirectory(path); }

bool SetPathAttributes(const char16_t* path, DWORD attributes) {
  size_t length = WcsLenSafe(path);
  if (length == 0 || length >= kMaxPathChars) return false;
  fs::path native = ToFsPath(std::u16string_view(path, length));
  constexpr fs::perms kWrite = fs::perms::owner_write;
  std::error_code ec;
  // Only the owner's write bit is added or removed; group and other permissions stay as they are.
  fs::permissions(native, kWrite,
                  attributes & FILE_ATTRIBUTE_READONLY ? fs::perm_options::remove : fs::perm_options::add, ec);
  return !ec;
}

DWORD GetPathAttributes(const char16_t* path) {
  size_t length = WcsLenSafe(path);
  if (length == 0 || length >= kMaxPathChars) return INVALID_FILE_ATTRIBUTES;
  return AttributesOf(ToFsPath(std::u16string_view(path, length)));
}

bool IsStrictParentPath(std::u16string_view a, std::u16string_view b) {
  // The size test comes first and keeps b[a.size()] in range. With a = "/a", "/a/c" passes,
  // "/ab/c" fails on the character after a, and "/a/" is too short.
  if (a.size() + 2 > b.size() || b[a.size()] != u'/') return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAsciiW(a[i]) != ToLowerAsciiW(b[i])) return false;
  }
  return true;
}

bool IsDriveSpec(std::u16string_view text) {
  // The length is checked before the colon at index 1 is read.
  if (text.size() < 2 || text.size() > 3 || text[1] != u':') return false;
  char16_t letter = ToLowerAsciiW(text[0]);
  if (letter < u'a' || letter > u'z') return false;
  return text.size() == 2 || text[2] == u'/' || text[2] == u'\\';
}

std::u16string MakeFreshTempFolder() {
  const char* base = std::getenv("TMPDIR");
  // An unset, empty or relative TMPDIR is passed over for "/tmp", so the result does not depend on
  // the current folder.
  std::string pattern = (base && base[0] == '/') ? base : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "HTMXXXXXX";
  // mkdtemp replaces the six X characters in place, so afterwards pattern holds the real folder
  // name.
  if (!::mkdtemp(pattern.data())) return {};
  std::u16string folder = FromFsPath(fs::path(pattern));
  if (folder.size() < kMaxPathChars) return folder;
  ::rmdir(pattern.c_str());  // a folder our paths cannot name is of no use
  return {};
}
