#pragma once
// A folder listing: CFileInfo entries (path, attributes, 64-bit size and resumable checksums)
// collected in a CFileInfoArray in one of several sort orders. A listing and the checksums may run
// on a worker thread while another thread reads the counter and may raise the abort flag.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win_types.h"

class CFileInfo {
 public:
  CFileInfo() = default;

  // Fills the entry from one file-system entry found in folderText (which ends with "/"): path =
  // folderText + its name. The checksum registers are left as they are.
  void Create(const std::filesystem::directory_entry& found, const std::u16string& folderText, int32_t userValue);
  // Fills the entry from the first match of the path (wildcards allowed in its last part); leaves
  // the entry unchanged when nothing matches.
  void Create(const std::u16string& path, int32_t userValue);

  const std::u16string& GetFilePath() const { return fPath; }
  // The parts of the path: drive (always empty here), folder with its trailing "/", name without
  // extension, extension with its dot.
  std::u16string GetDrive() const { return {}; }
  std::u16string GetDir() const;
  std::u16string GetFileTitle() const;
  std::u16string GetFileExt() const;
  std::u16string GetFileName() const { return GetFileTitle() + GetFileExt(); }
  DWORD GetAttributes() const { return fAttributes; }
  bool IsDirectory() const { return fAttributes != 0xFFFFFFFF && (fAttributes & 0x10); }
  // A symbolic link; a listing never descends into a linked folder.
  bool IsLink() const { return fAttributes != 0xFFFFFFFF && (fAttributes & 0x400); }
  uint64_t GetSize() const { return fSize; }
  int32_t GetUserValue() const { return fUserValue; }

  // Resumable checksums over the first `limit` bytes (0: the whole file); restart starts the
  // register anew. abort, when given, is read after each read; progress grows by the bytes taken in.
  uint32_t ComputeWordSum(uint64_t limit, bool restart, const std::atomic<int>* abort,
                          std::atomic<uint64_t>* progress);
  // The CRC register is complemented into the file's CRC-32 once the whole file has been taken in.
  uint32_t ComputeCrc32(uint64_t limit, bool restart, const std::atomic<int>* abort,
                        std::atomic<uint64_t>* progress);

 private:
  int32_t fUserValue = 0;
  std::u16string fPath;
  DWORD fAttributes = 0xFFFFFFFF;
  uint64_t fSize = 0;
  uint32_t fWordSum = 0;
  uint32_t fCrc = 0xFFFFFFFF;
  uint64_t fCrcDone = 0;
  uint64_t fSumDone = 0;
};

class CFileInfoArray {
 public:
  // Sort modes of AddFile and AddDir.
  static constexpr int kAppend = 0;
  static constexpr int kSizeAscending = 2;
  static constexpr int kSizeDescending = 3;
  static constexpr int kPathAscending = 4;
  static constexpr int kPathDescending = 5;

  virtual ~CFileInfoArray() = default;

  // Inserts a copy where the sort mode places it (before existing equal entries); returns its index.
  virtual int AddFile(const CFileInfo& entry, int sortMode);
  // Adds the entry for a path; a path that matches nothing adds an empty entry.
  int AddFile(const std::u16string& path, int sortMode);
  // Lists folderText (ending with "/"): sub-folders first (each before its contents when recursing),
  // then the files matching mask. Linked folders are listed but never entered. Returns the number of
  // entries added; count, when given, grows by one per entry.
  int AddDir(const std::u16string& folderText, const std::u16string& mask, bool recurse, int sortMode,
             bool addFolders, const std::atomic<int>* abort, std::atomic<int>* count);

  int GetSize() const { return static_cast<int>(fEntries.size()); }
  CFileInfo& operator[](int index) { return fEntries[static_cast<size_t>(index)]; }
  const CFileInfo& operator[](int index) const { return fEntries[static_cast<size_t>(index)]; }
  void RemoveAll() { fEntries.clear(); }

 private:
  int AddFound(const std::filesystem::directory_entry& found, const std::u16string& folderText, int sortMode,
               std::atomic<int>* count);

  std::vector<CFileInfo> fEntries;
};
