#pragma once
// A text file that reads UTF-16LE files (those that begin with FF FE) as Unicode and other text files
// through a code page, and writes either UTF-16LE with a byte-order mark or code-page text.
#include <cstdint>
#include <string>

#include "base/utDM/StdioFile.h"

class CStdioFileEx : public CStdioFile {
 public:
  // With this flag WriteString writes UTF-16LE with a byte-order mark; it is also the write-through flag.
  static constexpr std::uint32_t modeWriteUnicode = 0x20000;

  CStdioFileEx() = default;
  // Opens the file; throws CFileException when that fails.
  CStdioFileEx(const char16_t* path, std::uint32_t flags);

  bool Open(const char16_t* path, std::uint32_t flags, CFileException* error = nullptr) override;
  // The next line without its line end; false at the end of the file.
  bool ReadString(std::u16string& line) override;
  void WriteString(const char16_t* text) override;

  // -1 stands for the process's ANSI code page.
  void SetCodePage(int codePage) { codePage_ = codePage; }
  // Characters in the file: (length - 2) / 2 for a Unicode file, the length for others; 0 when closed.
  std::uint64_t GetCharCount() const;
  bool IsFileUnicodeText() const { return isUnicode_; }

 private:
  std::uint32_t AdjustFlags(const char16_t* path, std::uint32_t flags);

  bool isUnicode_ = false;
  std::uint32_t openFlags_ = 0;
  int codePage_ = -1;
};

// The user's default ANSI code page: here the process's ANSI code page setting.
int GetUserDefaultAnsiCodePage();
