/*
 * Files are opened by descriptor, which gives control over creating, emptying and appending, and
 * then wrapped in a buffered stream that the other methods share. Open reports a failure by its
 * result, while the constructor and failed reads and writes throw a CFileException carrying the
 * system error and the path. In text mode only Write and ReadByteLine translate line ends; Read,
 * ReadString and WriteString pass bytes as they are. Reading, writing and seeking need an open
 * stream.
 */
#include "base/utDM/StdioFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utUnicode.h"

namespace {

int CauseOf(int osError) {
  switch (osError) {
    case ENOENT: case ENOTDIR: return CFileException::fileNotFound;
    case EACCES: case EPERM: case EROFS: case EISDIR: return CFileException::accessDenied;
    case EMFILE: case ENFILE: return CFileException::tooManyOpenFiles;
    case ENOSPC: return CFileException::diskFull;
    default: return CFileException::genericException;
  }
}

}  // namespace

CFileException::CFileException(int osError, std::u16string fileName)
    : std::runtime_error("file error: " + Utf16ToUtf8(fileName)),
      m_cause(CauseOf(osError)),
      m_lOsError(osError),
      m_strFileName(std::move(fileName)) {}

CStdioFile::CStdioFile(const char16_t* path, std::uint32_t flags) {
  CFileException error;
  if (!CStdioFile::Open(path, flags, &error)) throw error;
}

// Does not go through Close, which can throw. A caller that must learn whether the last buffered
// bytes were written has to call Close itself.
CStdioFile::~CStdioFile() {
  if (m_pStream) std::fclose(m_pStream);
}

bool CStdioFile::Open(const char16_t* path, std::uint32_t flags, CFileException* error) {
  if (m_pStream) Close();
  path_ = path ? path : u"";
  int access = O_RDONLY;
  const char* mode = "rb";
  if (flags & modeReadWrite) {
    access = O_RDWR;
    mode = "r+b";
  } else if (flags & modeWrite) {
    access = O_WRONLY;
    // On an existing descriptor this mode does not empty the file; only O_TRUNC below does.
    mode = "wb";
  }
  int how = access | O_CLOEXEC;
  // Creating with modeNoTruncate keeps the old bytes but does not append: writing starts at
  // position 0, over them.
  if (flags & modeCreate)
    how |= O_CREAT | ((flags & modeNoTruncate) ? 0 : O_TRUNC);
  else if (flags & (modeWrite | modeReadWrite))
    how |= O_APPEND;  // an existing file opened for writing is appended to
  if (flags & osWriteThrough) how |= O_SYNC;
  const int fd = path_.empty() ? (errno = ENOENT, -1) : ::open(Utf16ToUtf8(path_).c_str(), how, 0666);
  std::FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, mode);
  if (!stream) {
    // Saved first, because close may change errno.
    const int osError = errno;
    if (fd >= 0) ::close(fd);
    if (error) *error = CFileException(osError, path_);
    return false;
  }
  // Appended writes land at the end: the position says so from the start, so that whoever asks
  // whether the file is still empty (a byte-order mark goes only at position 0) gets the truth.
  if (access == O_WRONLY && (how & O_APPEND)) ::fseeko(stream, 0, SEEK_END);
  m_pStream = stream;
  text_ = !(flags & typeBinary);
  return true;
}

bool CStdioFile::ReadString(std::u16string& line) {
  line.clear();
  unsigned char unit[2];
  // Units are little-endian: 0x41 0x00 gives "A". A single byte left at the end of the file is
  // dropped.
  while (std::fread(unit, 1, 2, m_pStream) == 2) {
    const char16_t c = static_cast<char16_t>(unit[0] | unit[1] << 8);
    line.push_back(c);
    if (c == u'\n') break;
  }
  if (std::ferror(m_pStream)) ThrowStreamError();
  // Tested before the line feed is removed, so an empty line gives true and only the end of the
  // file gives false.
  if (line.empty()) return false;
  if (line.back() == u'\n') line.pop_back();
  return true;
}

void CStdioFile::WriteString(const char16_t* text) {
  std::string bytes;
  for (const char16_t* p = text; p && *p; ++p) {
    bytes.push_back(static_cast<char>(*p & 0xFF));
    bytes.push_back(static_cast<char>(*p >> 8));
  }
  WriteRaw(bytes.data(), bytes.size());
}

void CStdioFile::Write(const void* data, std::size_t bytes) {
  if (!text_) return WriteRaw(data, bytes);
  std::string translated;
  translated.reserve(bytes + bytes / 16);
  const auto* p = static_cast<const char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) {
    // Callers pass bare line feeds: "a\nb" is written as four bytes, and a carriage return already
    // present is kept as well.
    if (p[i] == '\n') translated.push_back('\r');
    translated.push_back(p[i]);
  }
  WriteRaw(translated.data(), translated.size());
}

void CStdioFile::WriteRaw(const void* data, std::size_t bytes) {
  if (bytes > 0 && std::fwrite(data, 1, bytes, m_pStream) != bytes) ThrowStreamError();
}

std::size_t CStdioFile::Read(void* data, std::size_t bytes) {
  const std::size_t n = std::fread(data, 1, bytes, m_pStream);
  if (n < bytes && std::ferror(m_pStream)) ThrowStreamError();
  return n;
}

bool CStdioFile::ReadByteLine(std::string& line, std::size_t max) {
  line.clear();
  // The limit counts bytes after translation. A longer line comes in pieces, and only its last
  // piece ends in the line feed, which stays in the result.
  while (line.size() < max) {
    int c = std::fgetc(m_pStream);
    if (c == EOF) break;
    if (text_ && c == '\r') {
      // Carriage return and line feed read as one line feed; a carriage return alone stays.
      const int next = std::fgetc(m_pStream);
      if (next == '\n')
        c = '\n';
      else if (next != EOF)
        std::ungetc(next, m_pStream);
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (std::ferror(m_pStream)) ThrowStreamError();
  return !line.empty();
}

void CStdioFile::Flush() {
  if (m_pStream && std::fflush(m_pStream) != 0) ThrowStreamError();
}

void CStdioFile::Close() {
  if (!m_pStream) return;
  const int rc = std::fclose(m_pStream);
  // fclose gives up the stream even when it fails, so the pointer is cleared before the throw and
  // the destructor cannot close it again.
  m_pStream = nullptr;
  if (rc != 0) throw CFileException(errno, path_);
}

std::uint64_t CStdioFile::GetPosition() const {
  const off_t at = ::ftello(m_pStream);
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

std::uint64_t CStdioFile::SeekToEnd() {
  if (::fseeko(m_pStream, 0, SEEK_END) != 0) ThrowStreamError();
  return GetPosition();
}

std::uint64_t CStdioFile::GetLength() const {
  // Bytes still in the stream's buffer are not yet part of the size that fstat reports.
  std::fflush(m_pStream);
  struct stat info;
  return ::fstat(::fileno(m_pStream), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void CStdioFile::ThrowStreamError() const {
  const int osError = errno ? errno : EIO;
  // Clears the error mark, or a later read that succeeds would still be taken for a failure by the
  // ferror checks.
  std::clearerr(m_pStream);
  throw CFileException(osError, path_);
}
