/*
 * Encodes UTF-16 text into one block buffer and passes full blocks to a file that takes the
 * target's place on commit. TrackTextFile_C needs Open, then any number of Write calls, then
 * Commit; a failed block sticks, so every later step reports failure. TrackTextSpool_C feeds such
 * a file from a writer's growing buffer, and SaveTrackText runs the three steps in one go.
 */
#include "app/prod/win32/running/formats/TrackTextSave.h"

#include <algorithm>
#include <filesystem>

#include "base/utUnicode.h"
#include "base/utWStrBuf.h"
#include "platform/durable_file.h"

namespace {

constexpr std::size_t kBlockBytes = 1 << 18;
// Write checks the block only before each unit, so one unit may run past kBlockBytes. In UTF-8 the
// worst case is 6 bytes: U+FFFD for a lone high surrogate, then a 3-byte unit.
constexpr std::size_t kRoom = 8;         // the most one unit can add (a line feed in UTF-16 with its CR)
constexpr int kSpillUnits = 1 << 16;     // a spooled text goes to the file once it is this long

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

TrackTextFile_C::TrackTextFile_C() = default;
TrackTextFile_C::~TrackTextFile_C() = default;

bool TrackTextFile_C::Open(const char16_t* path, int encoding) {
  if (!path || !*path || fFile) return false;
  if (encoding != kTrackUtf8 && encoding != kTrackUtf8Bom && encoding != kTrackUtf16LeCrLf) return false;
  fFile = std::make_unique<vz::DurableFile>(std::filesystem::path(Utf16ToUtf8(path)));
  if (!fFile->ok()) {
    fFile.reset();
    return false;
  }
  fEncoding = encoding;
  fBlock = std::make_unique<unsigned char[]>(kBlockBytes + kRoom);
  // The mark goes into the block, not straight to the file, so it leaves with the first drain,
  // ahead of any text.
  if (encoding == kTrackUtf8Bom) {
    for (unsigned char b : {0xEF, 0xBB, 0xBF}) fBlock[fUsed++] = b;
  } else if (encoding == kTrackUtf16LeCrLf) {
    for (unsigned char b : {0xFF, 0xFE}) fBlock[fUsed++] = b;
  }
  return true;
}

// Appends one code point as UTF-8 without checking for room, which the caller must have left.
// U+20AC, for example, becomes E2 82 AC.
void TrackTextFile_C::Put(char32_t c) {
  unsigned char* out = fBlock.get() + fUsed;
  if (c < 0x80) {
    *out++ = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  fUsed = static_cast<std::size_t>(out - fBlock.get());
}

// Empties the block even when the write fails, so fUsed cannot grow past the buffer; fFailed keeps
// the error.
bool TrackTextFile_C::Drain() {
  if (fUsed > 0 && !fFailed && !fFile->Write(fBlock.get(), fUsed)) fFailed = true;
  fUsed = 0;
  return !fFailed;
}

// True means the text was accepted, not that it reached the file: the last bytes may still sit in
// the block until Commit.
bool TrackTextFile_C::Write(const char16_t* text, std::size_t count) {
  if (!fFile || fFailed) return false;
  for (std::size_t i = 0; i < count; ++i) {
    if (fUsed >= kBlockBytes && !Drain()) return false;
    // A waiting high surrogate must be settled before the next unit, so the fast run is skipped
    // while fHigh is set.
    if (fEncoding != kTrackUtf16LeCrLf && !fHigh) {
      // Most of a track file is ASCII: a run of it is copied byte for byte.
      const std::size_t run = std::min(count - i, kBlockBytes - fUsed);
      unsigned char* out = fBlock.get() + fUsed;
      std::size_t n = 0;
      while (n < run && text[i + n] < 0x80) out[n] = static_cast<unsigned char>(text[i + n]), ++n;
      fUsed += n;
      i += n;
      if (n == run) {
        --i;  // the loop's step moves on to the unit after the run
        continue;
      }
    }
    const char16_t c = text[i];
    if (fEncoding == kTrackUtf16LeCrLf) {
      // A line feed becomes 0D 00 0A 00. A carriage return already in the text is not looked for,
      // so lines should end in a bare line feed.
      if (c == u'\n') fBlock[fUsed++] = 0x0D, fBlock[fUsed++] = 0x00;
      fBlock[fUsed++] = static_cast<unsigned char>(c & 0xFF);
      fBlock[fUsed++] = static_cast<unsigned char>(c >> 8);
      continue;
    }
    if (c < 0x80 && !fHigh) {
      fBlock[fUsed++] = static_cast<unsigned char>(c);
      continue;
    }
    if (fHigh) {
      const char16_t high = fHigh;
      fHigh = 0;
      if (IsLow(c)) {
        // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        Put(0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (c - 0xDC00));
        continue;
      }
      // The waiting unit had no partner. The current one is still handled below and may itself
      // start a new pair.
      Put(0xFFFD);
    }
    if (IsHigh(c)) fHigh = c;
    else Put(IsLow(c) ? char32_t{0xFFFD} : char32_t{c});
  }
  return true;
}

bool TrackTextFile_C::Commit() {
  if (!fFile) return false;
  // No further text can complete the pair now, so the waiting half is written as U+FFFD, after
  // making room for it.
  if (fHigh) {
    if (fUsed >= kBlockBytes) Drain();
    Put(0xFFFD);
    fHigh = 0;
  }
  // Drain comes first, and its failure skips the file's own Commit, so the target is not replaced
  // by a partial text.
  const bool ok = Drain() && fFile->Commit();
  fFile.reset();
  return ok;
}

// The file is opened in a local first, so a failed Begin leaves the spool as it was.
bool TrackTextSpool_C::Begin(const char16_t* path, int encoding) {
  auto file = std::make_unique<TrackTextFile_C>();
  if (!file->Open(path, encoding)) return false;
  fFile = std::move(file);
  return true;
}

// The result of Write is dropped here because the file remembers a failure and Finish reports it.
// The buffer restarts at zero, so positions a writer noted in the text do not survive this call.
void TrackTextSpool_C::Spill(utWStrBuf_C& text) {
  if (!fFile || text.fCount < kSpillUnits) return;
  fFile->Write(text.fItems, static_cast<std::size_t>(text.fCount));
  text.fCount = 0;
  text.fItems[0] = 0;
}

// After a successful Begin, path and encoding are ignored and the text is emptied; otherwise they
// are used and the text stays.
bool TrackTextSpool_C::Finish(const char16_t* path, utWStrBuf_C& text, int encoding) {
  if (!fFile) return SaveTrackText(path, text, encoding);
  const bool ok = fFile->Write(text.fItems, static_cast<std::size_t>(text.fCount)) && fFile->Commit();
  fFile.reset();
  text.fCount = 0;
  if (text.fItems) text.fItems[0] = 0;
  return ok;
}

bool SaveTrackText(const char16_t* path, const char16_t* text, std::size_t count, int encoding) {
  // Refusing an empty text before Open leaves an existing target untouched.
  if (!path || !*path || !text || count == 0) return false;
  TrackTextFile_C file;
  return file.Open(path, encoding) && file.Write(text, count) && file.Commit();
}

bool SaveTrackText(const char16_t* path, const utWStrBuf_C& text, int encoding) {
  return SaveTrackText(path, text.fItems, text.fItems ? static_cast<std::size_t>(text.fCount) : 0, encoding);
}
