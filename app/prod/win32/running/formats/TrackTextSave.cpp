#include "app/prod/win32/running/formats/TrackTextSave.h"

#include <filesystem>
#include <vector>

#include "base/utUnicode.h"
#include "base/utWStrBuf.h"
#include "platform/durable_file.h"

namespace {

constexpr std::size_t kBlockUnits = 1 << 16;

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

}  // namespace

bool SaveTrackText(const char16_t* path, const char16_t* text, std::size_t count, int encoding) {
  if (!path || !*path || !text || count == 0) return false;
  if (encoding != kTrackUtf8 && encoding != kTrackUtf8Bom && encoding != kTrackUtf16LeCrLf) return false;
  vz::DurableFile file(std::filesystem::path(Utf16ToUtf8(path)));
  if (!file.ok()) return false;
  std::vector<unsigned char> block;
  block.reserve(kBlockUnits * 4 + 8);
  if (encoding == kTrackUtf8Bom) block.insert(block.end(), {0xEF, 0xBB, 0xBF});
  if (encoding == kTrackUtf16LeCrLf) block.insert(block.end(), {0xFF, 0xFE});
  for (std::size_t pos = 0; pos < count;) {
    const std::size_t end = pos + kBlockUnits < count ? pos + kBlockUnits : count;
    pos = EncodeBlock(text, pos, end, count, encoding, block);
    if (!file.Write(block.data(), block.size())) return false;
    block.clear();
  }
  return file.Commit();
}

bool SaveTrackText(const char16_t* path, const utWStrBuf_C& text, int encoding) {
  return SaveTrackText(path, text.fItems, text.fItems ? static_cast<std::size_t>(text.fCount) : 0, encoding);
}
