/*
 * Builds UTF-16 text in a buffer that grows in steps of 8192 units, saves it to a file and walks
 * its lines. The appends work out the size they need, let Reserve enlarge the buffer and then
 * copy. The line reader works in the same memory: it ends a line by writing a 0 over the unit
 * behind it and restores that unit on the next call, so a line handed out is good only until then.
 */
#include "base/utWStrBuf.h"

#include <climits>
#include <cstring>

#include "base/utDM/uniFile.h"
#include "base/utMem.h"

namespace {

constexpr int kStep = 8192;

// (n / 8192 + 1) * 8192: always above n.
long long Round8192(long long n) { return (n / kStep + 1) * kStep; }

}  // namespace

utWStrBuf_C::utWStrBuf_C(int /*initialCapacity: the first buffer is always 8192 units*/) { Reserve(kStep); }

utWStrBuf_C::~utWStrBuf_C() { Free(); }

bool utWStrBuf_C::Reserve(int units) {
  // Also reached by the first append after Free, which sets the capacity to 0.
  if (fCapacity == 0) {
    fItems = static_cast<char16_t*>(MemAlloc(sizeof(char16_t) * kStep, true));
    if (!fItems) return false;
    fCapacity = kStep;
    fCount = 0;
  }
  if (units == 0) units = fCapacity > INT_MAX / 2 ? INT_MAX : 2 * fCapacity;
  if (units <= fCapacity) return true;
  auto* grown = static_cast<char16_t*>(MemRealloc(fItems, sizeof(char16_t) * static_cast<size_t>(units), false));
  // A failed growth gives up the text collected so far; a later append starts again with an empty
  // buffer.
  if (!grown) {
    Free();
    return false;
  }
  fItems = grown;
  fCapacity = units;
  return true;
}

bool utWStrBuf_C::AppendGrowing(const char16_t* text, int n) {
  if (!text) return false;
  if (n <= 0) n = static_cast<int>(WcsLenSafe(text));
  const long long needed = static_cast<long long>(fCount) + n;
  // With 8190 units stored, one more makes 8191, which reaches 8192 - 1, and the capacity becomes
  // Round8192(8192) = 16384. The sum is 64-bit so that a size beyond int is refused instead of
  // wrapping.
  if (needed >= fCapacity - 1) {
    if (Round8192(needed + 1) > INT_MAX || !Reserve(static_cast<int>(Round8192(needed + 1)))) return false;
  }
  std::memcpy(fItems + fCount, text, sizeof(char16_t) * static_cast<size_t>(n));
  fCount += n;
  fItems[fCount] = 0;
  return true;
}

bool utWStrBuf_C::AppendLine(const char16_t* text, int n) {
  if (n <= 0) n = static_cast<int>(WcsLenSafe(text));
  if (!text) n = 0;
  const int tabs = fIndent > 0 ? fIndent : 0;
  const long long needed = static_cast<long long>(fCount) + tabs + n + 1;
  if (needed >= fCapacity - 1) {
    if (Round8192(needed + 1) > INT_MAX || !Reserve(static_cast<int>(Round8192(needed + 1)))) return false;
  }
  for (int i = 0; i < tabs; ++i) fItems[fCount++] = u'\t';
  if (n > 0) std::memcpy(fItems + fCount, text, sizeof(char16_t) * static_cast<size_t>(n));
  fCount += n;
  fItems[fCount++] = u'\n';
  fItems[fCount] = 0;
  return true;
}

bool utWStrBuf_C::SaveToFile(const char16_t* path, int encoding) const {
  uniFile_C file;
  if (!file.Open(path, uniFile_C::MODE_WRITE, encoding)) return false;
  const int written = fItems ? file.WriteChars(fItems, fCount) : 0;
  file.Close();
  return written > 0;
}

void utWStrBuf_C::Clear() {
  if (!fItems) return;
  fCount = 0;
  std::memset(fItems, 0, sizeof(char16_t) * static_cast<size_t>(fCapacity));
}

void utWStrBuf_C::Free() {
  MemFree(fItems);
  fItems = nullptr;
  fCapacity = 0;
  fCount = 0;
}

// A window below 1 would keep NextLine from moving forward.
utWStrLineReader_C::utWStrLineReader_C(int window) : utWStrBuf_C(0), fWindow(window > 0 ? window : 1) {}

utWStrLineReader_C::~utWStrLineReader_C() { End(); }

void utWStrLineReader_C::Begin() {
  End();
  fActive = true;
  fPos = 0;
}

void utWStrLineReader_C::PutBack() {
  if (!fReplaced) return;
  fItems[fReplacedPos] = fSaved;
  fReplaced = false;
}

const char16_t* utWStrLineReader_C::NextLine() {
  if (!fActive) return nullptr;
  // Must come before the scan: after a cut at the window's end, the replaced unit is the first of
  // the next piece.
  PutBack();
  const auto count = static_cast<std::uint32_t>(fCount);
  if (!fItems || fPos >= count) return nullptr;
  const std::uint32_t start = fPos;
  const std::uint32_t windowEnd = start + static_cast<std::uint32_t>(fWindow);
  const std::uint32_t searchEnd = windowEnd < count ? windowEnd : count;
  std::uint32_t at = start;
  while (at < searchEnd && fItems[at] != u'\n') ++at;
  if (at < searchEnd || windowEnd < count) {
    // A line feed, or the end of the window inside the text, ends this line.
    fSaved = fItems[at];
    fItems[at] = 0;
    fReplacedPos = static_cast<int>(at);
    fReplaced = true;
    // A line feed is skipped, a cut is not: with a window of 4, "abcdef\n" comes out as "abcd" and
    // "ef".
    fPos = at < searchEnd && fSaved == u'\n' ? at + 1 : at;
  } else {
    // The 0 behind the text already ends this line, so nothing is replaced.
    fPos = count;  // the rest of the text is the last line
  }
  return fItems + start;
}

void utWStrLineReader_C::End() {
  if (fItems) PutBack();
  fReplaced = false;
  fActive = false;
}
