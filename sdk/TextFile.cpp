/*
 * Wraps one C stream for line reading and plain writing. Open drops any stream still held, both
 * line readers share ReadUpTo with different limits, and reads and writes return FALSE while no
 * stream is open.
 */
#include "sdk/TextFile.h"

#include <QString>

namespace vellix {

BOOL CTextFile::Open(const std::u16string& path, const char* mode) {
  Close();
  std::string narrowMode;
  // "rt" reaches fopen as "r"; a null mode counts as an empty one.
  for (const char* c = mode ? mode : ""; *c; ++c)
    if (*c != 't') narrowMode += *c;
  file_ = std::fopen(QString::fromStdU16String(path).toStdString().c_str(), narrowMode.c_str());
  return file_ ? TRUE : FALSE;
}

BOOL CTextFile::ReadUpTo(std::string& line, std::size_t limit) {
  line.clear();
  if (!file_) return FALSE;
  // The extra byte holds fgets' terminator; the rest of a longer line comes with the next call.
  std::string buffer(limit + 1, '\0');
  if (!std::fgets(buffer.data(), int(buffer.size()), file_)) return FALSE;
  line.assign(buffer.c_str());
  return line.empty() ? FALSE : TRUE;
}

BOOL CTextFile::ReadLine(std::string& line) { return ReadUpTo(line, 254); }

BOOL CTextFile::ReadLongLine(std::string& line) { return ReadUpTo(line, 8190); }

BOOL CTextFile::WriteLine(const std::string& text) { return Write(text.data(), text.size()); }

BOOL CTextFile::Write(const void* bytes, std::size_t count) {
  if (!file_) return FALSE;
  return count == 0 || std::fwrite(bytes, 1, count, file_) == count ? TRUE : FALSE;
}

void CTextFile::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace vellix
