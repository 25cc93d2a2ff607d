#pragma once
// Small free functions of the library: path texts, folders and file status, string lists,
// hexadecimal text and a millisecond wait. Paths use "/" as separator.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace vellix {

using StringList = std::vector<std::u16string>;

// Path texts (no file-system access). "Last /" means the last separator in the text.
void SplitPath(const std::u16string& path, std::u16string& folder, std::u16string& name);
void SplitPathParts(const std::u16string& path, std::u16string& folder, std::u16string& title,
                    std::u16string& extension);
void ParentFolderOf(const std::u16string& path, std::u16string& folder);
std::u16string FolderOfPath(const std::u16string& path);
std::u16string FileNameOfPath(const std::u16string& path);
std::u16string FileTitleOfPath(const std::u16string& path);
std::u16string StripExtension(const std::u16string& name);
std::u16string FileExtension(const std::u16string& name);
BOOL IsUncPath(const std::u16string& text);
BOOL IsValidFileName(const std::u16string& name);

// Folders and files. The current folder of the process is never changed.
// TRUE when parent/name exists as a folder or was created.
BOOL EnsureFolder(const std::u16string& parent, const std::u16string& name);
// As EnsureFolder, but FALSE when either text is empty or the parent is not a folder.
BOOL EnterSubfolder(const std::u16string& parent, const std::u16string& name);
BOOL FileStatusExists(const std::u16string& path);
BOOL PathExists(const std::u16string& path);
BOOL FileExists(const std::u16string& path);
// -1 for an empty path; else whether the path exists, with its modification time when it does.
int GetFileModifiedTime(const std::u16string& path, std::chrono::system_clock::time_point& time);
// Paths here have no network drive letters to resolve; the path comes back unchanged.
std::u16string ToUniversalPath(const std::u16string& path);
std::u16string ProgramPath();
std::u16string ProgramFolder();
BOOL GetNetworkUserName(std::u16string& name);
// (major << 16) | minor from the library's "DllGetVersion"; 0 when it cannot be asked.
DWORD GetDllVersion(const std::u16string& library);
std::u16string BrowseForFolder(HWND owner, BOOL newStyle);
std::u16string BrowseForFolderFrom(HWND owner, BOOL newStyle, const std::u16string& initialFolder);

// String lists.
int SplitText(const std::u16string& text, StringList& list, char16_t separator);
// mode 0 ignores letter case, mode 1 compares exactly; -1 when nothing matches.
int FindInStringArray(const StringList* list, const std::u16string& text, int mode);
// order 0 ascending, 1 descending, without regard to letter case; -1 for a null list.
int SortStringArray(StringList* list, int order);
void ExpandLineBreaks(std::u16string& text);

// Hexadecimal text of 8-bit characters.
int BytesToHex(char* out, int outSize, const BYTE* bytes, int count, char separator);
int HexToBytes(BYTE* out, int outSize, const char* text, int length, int separatorFlag);

// The number at the start of a text as _wtol reads it: blanks and a sign, then leading decimal
// digits; a text without digits gives 0. A number outside the int range gives `outOfRange` (a
// setting's default), never a wrapped value.
int LeadingDecimal(std::u16string_view text, int outOfRange = 0);

// Returns only after more than `ms` milliseconds have passed.
void WaitMilliseconds(DWORD ms);

}  // namespace vellix
