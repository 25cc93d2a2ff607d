/*
 * Reads and writes 16-bit characters over a C stream, low byte first. Open sets the mode and
 * encoding that the other methods check, and sets open_ last, once the mark has been read or
 * written. Reading pairs raw bytes into units. Writing has two paths: WriteChar encodes for the
 * file's encoding, while the unit and line writers store units unchanged. A high surrogate held by
 * WriteChar in pendingHigh_ is shared state, so the other writers and Close flush it before they
 * go on.
 */
#include "base/utDM/uniFile.h"

#include <climits>
#include <cstdarg>
#include <string>

#include "base/utAssert.h"
#include "base/utFormat.h"
#include "base/utPath.h"
#include "base/utUnicode.h"

namespace {

const char kUniFileSourcePath[] = "..\\..\\utDM\\uniFile";

bool IsHighUnit(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowUnit(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

int ZeroTerminatedLength(const char16_t* units) {
  int n = 0;
  while (units && units[n]) ++n;
  return n;
}

void PutUnits(std::FILE* stream, const char16_t* units, int n) {
  for (int i = 0; i < n; ++i) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(units[i] & 0xFF),
                                    static_cast<unsigned char>(units[i] >> 8)};
    std::fwrite(bytes, 1, 2, stream);
  }
}

}  // namespace

uniFile_C::~uniFile_C() {
  if (stream_) Close();
}

bool uniFile_C::Open(const char16_t* path, int mode, int encoding) {
  // A refusal here leaves the object as it was, so a file that is already open stays usable.
  if (open_ || (mode == MODE_WRITE && encoding == ENC_AUTO)) return false;
  mode_ = mode;
  encoding_ = encoding;
  pendingHigh_ = 0;
  stream_ = OpenFileStream(path, mode == MODE_READ ? u"rb" : u"wb");
  if (!stream_) return false;
  if (mode == MODE_READ) {
    if (!OpenForReading(encoding)) {
      std::fclose(stream_);
      stream_ = nullptr;
      return false;
    }
  } else if (encoding == ENC_UTF16LE) {
    std::fwrite("\xFF\xFE", 1, 2, stream_);
  } else if (encoding == ENC_UTF8) {
    std::fwrite("\xEF\xBB\xBF", 1, 3, stream_);
  }
  open_ = 1;
  return true;
}

bool uniFile_C::OpenForReading(int encoding) {
  std::fseek(stream_, 0, SEEK_END);
  const long end = std::ftell(stream_);
  // The size counts bytes, the mark included. It is 0 when the position cannot be told and stops
  // at INT_MAX for larger files.
  size_ = end < 0 ? 0 : end > INT_MAX ? INT_MAX : static_cast<int>(end);
  std::rewind(stream_);
  unsigned char mark[3] = {};
  const std::size_t got = std::fread(mark, 1, 2, stream_);
  // On success the stream stays just behind the mark, so the first read returns text.
  if (got == 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
    if (encoding != ENC_AUTO && encoding != ENC_UTF16LE) return false;
    encoding_ = ENC_UTF16LE;
    return true;
  }
  if (got == 2 && mark[0] == 0xEF && mark[1] == 0xBB) {
    // Two matching bytes are not enough: EF BB 41 is no mark, so the stream goes back and all
    // three bytes are read as content.
    if (std::fread(mark + 2, 1, 1, stream_) != 1 || mark[2] != 0xBF) std::rewind(stream_);
  } else {
    std::rewind(stream_);  // no mark: the file is taken as UTF-8
  }
  // Without a UTF-16LE mark the file counts as UTF-8, so a caller who insists on UTF-16LE is
  // refused.
  if (encoding != ENC_AUTO && encoding != ENC_UTF8) return false;
  encoding_ = ENC_UTF8;
  return true;
}

int uniFile_C::Close() {
  if (!open_) return 0;
  // The held surrogate has to go out while the stream still exists.
  FlushPendingHigh();
  const int rc = std::fclose(stream_);
  stream_ = nullptr;
  open_ = 0;
  return rc;
}

char16_t uniFile_C::ReadChar() {
  if (!Reading()) return 0xFFFF;
  if (encoding_ == ENC_UTF8) ReportAssertion(kUniFileSourcePath, 193);
  unsigned char bytes[2];
  // A zero unit in the file gives the same result as the end, and so does a single byte left over
  // at the end.
  if (std::fread(bytes, 1, 2, stream_) != 2) return 0;
  // The low byte comes first: 3D D8 gives 0xD83D.
  return static_cast<char16_t>(bytes[0] | bytes[1] << 8);
}

int uniFile_C::ReadUnits(char16_t* buffer, int n) {
  if (!Reading()) return -1;
  if (!buffer || n <= 0) return 0;
  int count = 0;
  unsigned char bytes[2];
  while (count < n && std::fread(bytes, 1, 2, stream_) == 2)
    buffer[count++] = static_cast<char16_t>(bytes[0] | bytes[1] << 8);
  return count;
}

int uniFile_C::ReadBytes(void* buffer, int n) {
  if (!Reading()) return -1;
  if (!buffer || n <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(n), stream_));
}

// The returned pointer is valid until the next ReadLine on the same thread, even one on another
// file, so callers must copy a line they want to keep.
int uniFile_C::ReadLine(const char16_t** line) {
  thread_local char16_t shared[kMaxLine + 1];
  if (!Reading()) {
    if (line) *line = nullptr;
    return -1;
  }
  if (encoding_ == ENC_UTF8) ReportAssertion(kUniFileSourcePath, 233);
  int count = 0;
  // A longer line comes in pieces: after 8192 units the next call goes on where this one stopped.
  // The buffer's extra unit holds the closing zero.
  while (count < kMaxLine) {
    const char16_t unit = ReadChar();
    if (unit == 0 || unit == u'\n') break;
    shared[count++] = unit;
  }
  shared[count] = 0;
  if (line) *line = shared;
  return count;
}

int uniFile_C::WriteUnits(const char16_t* units, int n) {
  if (!Writing()) return -1;
  if (n <= 0 || !units) n = ZeroTerminatedLength(units);
  // Flushing first keeps the output in call order, because a surrogate held by WriteChar was
  // written earlier.
  FlushPendingHigh();
  PutUnits(stream_, units, n);
  return n;
}

int uniFile_C::WriteLine(int indentFlag, const char16_t* units, int n) {
  if (!Writing()) return -1;
  if (n <= 0 || !units) n = ZeroTerminatedLength(units);
  PutLine(indentFlag, units, n);
  return n;
}

int uniFile_C::WriteFormattedLine(int indentFlag, const char16_t* format, ...) {
  if (!Writing()) return -1;
  if (!format) return 0;
  std::u16string text;
  va_list args;
  va_start(args, format);
  utFormatV(text, format, args);
  va_end(args);
  PutLine(indentFlag, text.data(), static_cast<int>(text.size()));
  return static_cast<int>(text.size());
}

void uniFile_C::PutLine(int indentFlag, const char16_t* units, int n) {
  FlushPendingHigh();  // a lone high surrogate written before stays before the line
  // Only the value 1 asks for tabs; other non-zero flags do not.
  if (indentFlag == 1)
    for (int i = 0; i < indent; ++i) std::fwrite("\x09\x00", 1, 2, stream_);
  PutUnits(stream_, units, n);
  // The length is given explicitly because the second byte is zero. No carriage return is added,
  // unlike a line feed sent through WriteChar in UTF-16LE.
  std::fwrite("\x0A\x00", 1, 2, stream_);
}

int uniFile_C::WriteChars(const char16_t* units, int count) {
  if (!Writing()) return -1;
  for (int i = 0; i < count && units; ++i) WriteChar(units[i]);
  return count;
}

int uniFile_C::WriteChar(char16_t unit) {
  if (!Writing()) return -1;
  if (encoding_ == ENC_UTF16LE) {
    if (unit == u'\n') std::fwrite("\x0D\x00", 1, 2, stream_);
    PutUnits(stream_, &unit, 1);
  } else if (encoding_ == ENC_UTF8) {
    // A surrogate pair only converts as a whole: hold its high half until the next unit.
    if (pendingHigh_ && IsLowUnit(unit)) {
      const char16_t pair[2] = {pendingHigh_, unit};
      pendingHigh_ = 0;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      WriteUtf8(static_cast<char32_t>(0x10000 + ((pair[0] - 0xD800) << 10) + (pair[1] - 0xDC00)));
      return 1;
    }
    // The held half found no partner, so its replacement goes out before the current unit.
    FlushPendingHigh();
    if (IsHighUnit(unit))
      pendingHigh_ = unit;
    else
      WriteUtf8(IsLowUnit(unit) ? 0xFFFD : unit);
  }
  return 1;
}

void uniFile_C::FlushPendingHigh() {
  if (!pendingHigh_) return;
  // pendingHigh_ is set only for UTF-8 files, so this does nothing for UTF-16LE ones.
  pendingHigh_ = 0;
  WriteUtf8(0xFFFD);
}

void uniFile_C::WriteUtf8(char32_t c) {
  const char32_t* source = &c;
  Utf8Unit bytes[6];
  Utf8Unit* target = bytes;
  // The strict conversion gets no surrogates, since the callers have already joined or replaced
  // them. It moves target forward, which gives the number of bytes to write.
  UtfConvert32To8(source, source + 1, target, bytes + 6, UTF_STRICT);
  std::fwrite(bytes, 1, static_cast<std::size_t>(target - bytes), stream_);
}
