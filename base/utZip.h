#pragma once
// Zip archives through minizip: unpacking an archive into a fresh temporary folder, and packing a
// folder tree into an archive being written. Names inside an archive use "/" as separator.
#include <minizip/zip.h>

#include <cstdint>
#include <string>
#include <vector>

// What one unpacking writes at most unless the caller says otherwise: far above the program's own
// packages (firmware, EPO, KMZ), far below a disk.
constexpr std::uint64_t kUnzipDefaultLimit = std::uint64_t(1) << 30;

// Unpacks the archive into a new folder from MakeFreshTempFolder and returns that folder's path.
// Every entry name is checked before anything is written: when one would land outside the folder
// ("..", an absolute or a drive name), nothing is unpacked, the folder is removed, the offending names
// go to `refused` (when given) and the result is the empty text. The same refusal, naming the entry,
// comes when the declared sizes of the entries add up to more than `limit` bytes, or when an entry
// inflates past its declared size. An archive that cannot be opened leaves the new folder empty; an
// entry that fails to unpack (damaged data) is left out and the rest is unpacked.
std::u16string UnzipToTempFolder(const std::u16string& zipPath, std::vector<std::u16string>* refused = nullptr,
                                 std::uint64_t limit = kUnzipDefaultLimit);

// The writer's four steps. ZipCreate opens a new archive (no password) at the path, replacing a file
// there; null when it cannot. ZipAddFile stores the source file's bytes under `name`, ZipAddFolderEntry
// a folder entry "name/"; each is true only when the entry was written whole. ZipClose writes the
// central directory and is true only when that and the file's close succeeded: a disk that fills up
// at the end still answers false.
zipFile ZipCreate(const std::u16string& path);
bool ZipAddFile(zipFile zip, const std::u16string& name, const std::u16string& sourcePath);
bool ZipAddFolderEntry(zipFile zip, const std::u16string& name);
bool ZipClose(zipFile zip);

// Adds the contents of folderText (ending with "/") to the archive under `prefix` ("" for the top
// level): sub-folders and files of each level in ascending path order, each folder as a "name/"
// entry followed by its contents. At depth 1 a folder titled "image" (any case) is left out with all
// inside it; linked folders are left out. True when every entry was added.
bool ZipAddFolderTree(zipFile zip, const std::u16string& folderText, const std::u16string& prefix, int depth);
