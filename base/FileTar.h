#pragma once
// CFileTar: the program's own single-file archive. A 520-byte header, a table of at most 1024
// entries of 780 bytes, then the bodies of the file entries back to back; integers little-endian.
// An archive is built in memory (base folder, comment, entries), written once, and read back by
// the static operations. Results are 0 for success and 1 for failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FileTarHeader {
  char comment[512];   // narrow text ending with a zero byte
  int32_t count;       // 0..1024
  uint32_t signature;  // CFileTar::kSignature
};

struct FileTarEntry {
  uint32_t offset;     // of the body from the start of the archive file
  uint32_t size;       // of the body; 0 for a folder
  char16_t name[256];  // relative to the base folder, UTF-16LE, zero-terminated
  char comment[256];   // narrow text ending with a zero byte
  uint8_t folder;      // 1 folder, 0 file
  uint8_t padding[3];
};

// The structures are the file's bytes.
static_assert(sizeof(FileTarHeader) == 520 && offsetof(FileTarHeader, count) == 512);
static_assert(sizeof(FileTarEntry) == 780 && offsetof(FileTarEntry, name) == 8 &&
              offsetof(FileTarEntry, comment) == 520 && offsetof(FileTarEntry, folder) == 776);

class CFileTar {
 public:
  static constexpr int kMaxEntries = 1024;
  static constexpr uint32_t kSignature = 0x01AD8C12;

  CFileTar();

  // Adds a trailing "/" when missing; an empty text leaves names relative to the current folder.
  void SetBaseFolder(const std::u16string& folder);
  // Takes a comment shorter than 512 bytes; otherwise keeps the old one and returns false.
  bool SetComment(const char* text);
  const char* GetComment() const { return fHeader.comment; }
  int GetEntryCount() const { return fHeader.count; }
  uint32_t GetSignature() const { return fHeader.signature; }

  // Appends an entry for base folder + name. Fails when the table is full, when the name has 256
  // characters or more or would leave the base folder, when the comment has 256 bytes or more, and
  // (AddFile) when the name is no readable plain file or is 4 GiB or larger.
  int AddFile(const std::u16string& name, const char* comment);
  int AddFolder(const std::u16string& name, const char* comment);

  // Writes the archive through a temporary file that replaces archivePath only when whole. Fails
  // when a file added earlier is gone or has changed since (size or modification time) or the
  // bodies would pass 4 GiB; archivePath is then left as it was.
  int Write(const std::u16string& archivePath) const;

  // Reading fails on a file that cannot be opened and on a damaged archive: wrong signature, a count
  // outside 0..1024, a table or a body that passes the end of the file, a name without its end.
  static int ReadHeader(const std::u16string& archivePath, FileTarHeader* header);
  // Entries are numbered from 1; an index outside 1..count fails and leaves `entry` untouched.
  static int ReadEntry(const std::u16string& archivePath, FileTarEntry* entry, int index);
  // A folder entry becomes a folder (one level) at target; a file entry a file, replacing any.
  static int ExtractEntry(const std::u16string& archivePath, int index, const std::u16string& target);
  // Extracts every entry below targetFolder. When any name would land outside it ("..", absolute
  // or drive names; "\" is read as a separator) nothing is extracted, the names go to `refused`
  // (when given) and the result is 1. Otherwise 1 when any entry failed, after trying them all.
  static int ExtractAll(const std::u16string& archivePath, const std::u16string& targetFolder,
                        std::vector<std::u16string>* refused = nullptr);

 private:
  // What a file looked like when it was added, to find a change before it is written.
  struct Source {
    uint64_t size;
    int64_t modifiedNs;
  };

  int Append(const std::u16string& name, const char* comment, bool folder, const Source& source);
  std::u16string SourcePath(const FileTarEntry& entry) const;

  FileTarHeader fHeader;
  std::vector<FileTarEntry> fEntries;
  std::vector<Source> fSources;
  std::u16string fBaseFolder;
};
