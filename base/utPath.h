#pragma once
// utPath_C answers questions about one path; plus thin wrappers of the folder, file and stream calls.
// Paths are UTF-16 and use "/" as separator. A path of 260 characters or more is refused: it never
// exists, and its parts are not handed out.
#include <cstdint>
#include <cstdio>

constexpr int kMaxPathChars = 260;

class utPath_C {
 public:
  explicit utPath_C(const char16_t* path, char16_t separator = u'/');
  ~utPath_C();
  utPath_C(const utPath_C&) = delete;
  utPath_C& operator=(const utPath_C&) = delete;

  bool IsDir() const;
  bool IsFile() const;
  // The low 32 bits of the size of an existing file; 0 otherwise.
  uint32_t GetFileSize() const;
  // Characters up to and including the last separator (0 without one); -1 when mustBeFile is set
  // and the path is not an existing file.
  int GetDirLength(bool mustBeFile) const;
  // The results below live in a per-thread buffer valid until the next call on the same thread.
  // The path up to and including its last separator; "" when mustBeFile is set and the path is not
  // an existing file; null for a path that is too long.
  const char16_t* GetDirPart(bool mustBeFile) const;
  // The name after the last separator; withoutExtension ends it before its first "." unless that
  // dot starts the name. Null for an empty path or one that is too long.
  const char16_t* GetFileName(bool withoutExtension) const;

 private:
  char16_t fSeparator;
  char16_t* fPath;
};

bool MakeDirectory(const char16_t* path);
bool RemoveFolder(const char16_t* path);
bool RemoveFile(const char16_t* path);
// fopen with the mode text; a ",ccs=..." encoding part is dropped: streams are bytes, and
// ReadWideChar reads UTF-16LE units from them. Null on failure.
FILE* OpenFileStream(const char16_t* path, const char16_t* mode);
void CloseFileStream(FILE* stream);
// The next UTF-16LE unit, or -1 at the end.
int ReadWideChar(FILE* stream);
// The next byte, or -1 (EOF) at the end.
int ReadByte(FILE* stream);
