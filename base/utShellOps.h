#pragma once
// Whole-file and whole-folder operations (copy, move, rename, delete) with wildcard sources, the
// folder helpers they need, file attributes in the original bit layout and fresh temporary folders.
// Paths are UTF-16 with "/" as separator. None of these ever changes the process's current folder.
// A path of 260 characters or more is refused (the operation fails) rather than cut short, so that
// a cut path can never name some other file.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

// Attribute bits as the listing and GetPathAttributes report them.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x02;  // the name starts with "."
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;          // a file with none of the other bits
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Last error left by CopyFiles, DeleteFiles and RenameFiles when the source matches only folders.
constexpr DWORD kErrorSourceIsFolder = 0x10000000;
// The calling thread's last error of the operations here (0 after a success).
DWORD GetShellOpLastError();

// Conversions between our UTF-16 paths and the file system's UTF-8 (ill-formed text becomes U+FFFD).
std::filesystem::path ToFsPath(std::u16string_view path);
std::u16string FromFsPath(const std::filesystem::path& path);

// True when the name matches the wildcard pattern (* any run, ? one character), letters compared
// without case; "*.*" matches every name.
bool MatchWildcard(std::u16string_view name, std::u16string_view pattern);
// What a path or pattern (wildcards in its last part only) names, in the file system's order of
// the folder sorted by name. "." and ".." never match a wildcard.
std::vector<std::filesystem::path> ExpandPathPattern(std::u16string_view pattern);
// The attribute bits of one file-system entry (without following a symbolic link), or
// INVALID_FILE_ATTRIBUTES when it does not exist.
DWORD AttributesOf(const std::filesystem::path& path);

// 0 when nothing matches, 1 when every match is a folder, 2 when at least one match is not.
int ClassifyPathMatch(std::u16string_view pattern);

// Each returns true on success. quiet is accepted for the callers' sake: these never ask or show
// progress. Sources may be wildcard patterns; the "Files" forms match files only.
bool CopyFiles(std::u16string_view from, std::u16string_view to, bool quiet);
bool DeleteFiles(std::u16string_view path, bool quiet);
bool RenameFiles(std::u16string_view from, std::u16string_view to, bool quiet);
bool CopyTree(std::u16string_view from, std::u16string_view to, bool quiet);
bool DeleteTree(std::u16string_view path, bool quiet);
bool MoveTree(std::u16string_view from, std::u16string_view to, bool quiet);

// One level, as the plain system calls (RemoveFolder of utPath.h removes an empty folder).
bool CreateFolder(const char16_t* path);
// Only the read-only bit changes anything: it clears or restores the write permissions.
bool SetPathAttributes(const char16_t* path, DWORD attributes);
DWORD GetPathAttributes(const char16_t* path);

// True when b lies inside a: a is at least two characters shorter, b starts with a (letters
// compared without case), and the character of b right after a is "/".
bool IsStrictParentPath(std::u16string_view a, std::u16string_view b);
// True for a drive letter and a colon, optionally followed by one separator ("c:", "C:/", "C:\").
bool IsDriveSpec(std::u16string_view text);

// A newly created, empty folder with an unguessable name under the user's temporary folder
// ($TMPDIR, else /tmp), made by mkdtemp; nothing else is left there. The empty text on failure.
std::u16string MakeFreshTempFolder();
