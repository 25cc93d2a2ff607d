#pragma once
// A text file read and written line by line through one C file pointer (null when closed).
#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/win_types.h"

namespace vellix {

class CTextFile {
 public:
  CTextFile() = default;
  ~CTextFile() { Close(); }
  CTextFile(const CTextFile&) = delete;
  CTextFile& operator=(const CTextFile&) = delete;

  // Mode as the C library takes it ("rt" reads text; the "t" is the default here).
  BOOL Open(const std::u16string& path, const char* mode);
  // One line of at most 254 characters, its line end included when it fits. TRUE when the text is
  // not empty (at the end of the file it is).
  BOOL ReadLine(std::string& line);
  // As ReadLine with at most 8190 characters.
  BOOL ReadLongLine(std::string& line);
  // Writes the text as it is (no line end added).
  BOOL WriteLine(const std::string& text);
  // TRUE when every byte was written.
  BOOL Write(const void* bytes, std::size_t count);
  void Close();

 private:
  BOOL ReadUpTo(std::string& line, std::size_t limit);
  FILE* file_ = nullptr;
};

}  // namespace vellix
