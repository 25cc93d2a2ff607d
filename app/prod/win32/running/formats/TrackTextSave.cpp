#include "app/prod/win32/running/formats/TrackTextSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/utUnicode.h"
#include "base/utWStrBuf.h"

namespace {

constexpr std::size_t kBlockUnits = 1 << 16;

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void PutUtf8(std::vector<unsigned char>& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<unsigned char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<unsigned char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<unsigned char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<unsigned char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  }
}

// Converts text[begin, end) into out; a surrogate pair cut by the block end is taken whole (the
// caller's end may move by one unit), a lone surrogate becomes U+FFFD.
std::size_t EncodeBlock(const char16_t* text, std::size_t begin, std::size_t end, std::size_t count, int encoding,
                        std::vector<unsigned char>& out) {
  std::size_t i = begin;
  for (; i < end; ++i) {
    const char16_t c = text[i];
    if (encoding == kTrackUtf16LeCrLf) {
      if (c == u'\n') out.insert(out.end(), {0x0D, 0x00});
      out.push_back(static_cast<unsigned char>(c & 0xFF));
      out.push_back(static_cast<unsigned char>(c >> 8));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      PutUtf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
      continue;
    }
    PutUtf8(out, (c >= 0xD800 && c <= 0xDFFF) ? char32_t{0xFFFD} : char32_t{c});
  }
  return i;
}

bool SyncFolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

}  // namespace

bool SaveTrackText(const char16_t* path, const char16_t* text, std::size_t count, int encoding) {
  if (!path || !*path || !text || count == 0) return false;
  if (encoding != kTrackUtf8 && encoding != kTrackUtf8Bom && encoding != kTrackUtf16LeCrLf) return false;
  const std::string target = Utf16ToUtf8(path);
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  std::vector<unsigned char> block;
  block.reserve(kBlockUnits * 4 + 8);
  if (encoding == kTrackUtf8Bom) block.insert(block.end(), {0xEF, 0xBB, 0xBF});
  if (encoding == kTrackUtf16LeCrLf) block.insert(block.end(), {0xFF, 0xFE});
  for (std::size_t pos = 0; ok && pos < count;) {
    const std::size_t end = pos + kBlockUnits < count ? pos + kBlockUnits : count;
    pos = EncodeBlock(text, pos, end, count, encoding, block);
    ok = WriteAll(fd, block.data(), block.size());
    block.clear();
  }
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  return SyncFolderOf(target);
}

bool SaveTrackText(const char16_t* path, const utWStrBuf_C& text, int encoding) {
  return SaveTrackText(path, text.fItems, text.fItems ? static_cast<std::size_t>(text.fCount) : 0, encoding);
}
