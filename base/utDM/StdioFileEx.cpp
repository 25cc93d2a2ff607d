/*
 * Adds UTF-16LE detection and code-page conversion to the buffered base file. Opening with a path
 * goes through AdjustFlags, which probes the first two bytes of a file opened for reading as text
 * and leaves the result in isUnicode_ and the final flags in openFlags_. ReadString and
 * GetCharCount then follow isUnicode_, while WriteString follows openFlags_. The code page is used
 * at each conversion, so SetCodePage affects the lines that come after it.
 */
#include "base/utDM/StdioFileEx.h"

#include "base/utCodePage.h"

namespace {

constexpr std::size_t kMaxAnsiLine = 4095;

// Whether the file begins with the UTF-16LE byte-order mark; a file that cannot be read does not.
bool StartsWithUnicodeMark(const char16_t* path) {
  CStdioFile probe;
  if (!probe.Open(path, CStdioFile::modeRead | CStdioFile::typeBinary)) return false;
  unsigned char mark[2] = {};
  return probe.Read(mark, 2) == 2 && mark[0] == 0xFF && mark[1] == 0xFE;
}

}  // namespace

CStdioFileEx::CStdioFileEx(const char16_t* path, std::uint32_t flags) {
  CFileException error;
  if (!CStdioFile::Open(path, AdjustFlags(path, flags), &error)) throw error;
}

std::uint32_t CStdioFileEx::AdjustFlags(const char16_t* path, std::uint32_t flags) {
  isUnicode_ = false;
  if ((flags & typeText) && !(flags & (modeCreate | modeWrite)) && StartsWithUnicodeMark(path)) {
    isUnicode_ = true;
    // Text mode works on bytes and must be off here: the single unit U+0A0D is stored as 0D 0A and
    // would be read as one line feed, shifting the units after it.
    flags = (flags & ~typeText) | typeBinary;
  }
  openFlags_ = flags;
  return flags;
}

bool CStdioFileEx::Open(const char16_t* path, std::uint32_t flags, CFileException* error) {
  return CStdioFile::Open(path, AdjustFlags(path, flags), error);
}

bool CStdioFileEx::ReadString(std::u16string& line) {
  if (isUnicode_) {
    // At position zero the mark is still ahead and would otherwise open the first line as U+FEFF.
    if (GetPosition() == 0) {
      unsigned char mark[2];
      Read(mark, 2);
    }
    if (!CStdioFile::ReadString(line)) return false;
  } else {
    std::string bytes;
    if (!ReadByteLine(bytes, kMaxAnsiLine)) {
      line.clear();
      return false;
    }
    // The text ends at a zero byte, as a C string does. A line that does not convert reads as empty
    // rather than as the line before it.
    bytes.resize(bytes.find('\0') == std::string::npos ? bytes.size() : bytes.find('\0'));
    CodePageToUtf16(codePage_, bytes, line);
  }
  // Only one line end is cut, so a line ending in two carriage returns and a line feed keeps its
  // first carriage return.
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, u"\r\n") == 0)
    line.resize(line.size() - 2);
  else if (!line.empty() && (line.back() == u'\r' || line.back() == u'\n'))
    line.pop_back();
  return true;
}

void CStdioFileEx::WriteString(const char16_t* text) {
  if (openFlags_ & modeWriteUnicode) {
    if (GetPosition() == 0) WriteRaw("\xFF\xFE", 2);
    CStdioFile::WriteString(text);
    return;
  }
  const std::u16string_view wide = text ? text : u"";
  std::string bytes;
  const bool utf8 = codePage_ == CP_UTF8;
  if (Utf16ToCodePage(codePage_, wide, bytes, utf8 ? nullptr : "#") && !bytes.empty())
    Write(bytes.data(), bytes.size());
}

std::uint64_t CStdioFileEx::GetCharCount() const {
  if (!IsOpen()) return 0;
  const std::uint64_t length = GetLength();
  if (!isUnicode_) return length;
  // Lengths below two are caught first, as the unsigned subtraction would wrap.
  return length < 2 ? 0 : (length - 2) / 2;
}

int GetUserDefaultAnsiCodePage() { return GetACP(); }
