/*
 * Converts text among UTF-8, UTF-16 and UTF-32, one code point at a time. Take16 and Take8 read a
 * code point, Put16 and PutUtf8 write one, and the UtfConvert functions loop over these while
 * moving the caller's cursors. When a character does not fit, the source cursor goes back to its
 * start, so a later call with more room can go on from there. The whole-text functions at the end
 * work in strict mode and put U+FFFD in place of what cannot be read.
 */
#include "base/utUnicode.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxBmp = 0xFFFF;
constexpr char32_t kMaxUtf16 = 0x10FFFF;
constexpr char32_t kMaxLegalUtf32 = 0x10FFFF;
constexpr char32_t kHighFirst = 0xD800, kHighLast = 0xDBFF;
constexpr char32_t kLowFirst = 0xDC00, kLowLast = 0xDFFF;
// A surrogate pair carries the code point less 0x10000 as two halves of ten bits, the upper half
// in the high surrogate.
constexpr int kHalfShift = 10;
constexpr char32_t kHalfBase = 0x10000;
constexpr char32_t kHalfMask = 0x3FF;

// Trailing bytes for each lead byte; five- and six-byte forms are counted but never legal.
constexpr unsigned char kTrailing[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Subtracted after accumulating a sequence; removes the marks of lead and trailing bytes.
constexpr char32_t kOffsets[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};

// The mark of the lead byte by sequence length.
constexpr Utf8Unit kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool IsHigh(char32_t c) { return c >= kHighFirst && c <= kHighLast; }
bool IsLow(char32_t c) { return c >= kLowFirst && c <= kLowLast; }
bool IsSurrogate(char32_t c) { return c >= kHighFirst && c <= kLowLast; }

// The caller must make sure that `length` bytes can be read. The cases fall through from the last
// byte to the lead, and lengths of five and six end in the default case.
bool IsLegalUtf8(const Utf8Unit* source, int length) {
  const Utf8Unit lead = source[0];
  switch (length) {
    case 4:
      if (source[3] < 0x80 || source[3] > 0xBF) return false;
      [[fallthrough]];
    case 3:
      if (source[2] < 0x80 || source[2] > 0xBF) return false;
      [[fallthrough]];
    case 2: {
      const Utf8Unit second = source[1];
      if (second > 0xBF) return false;
      // The second byte has a narrower range after some leads: below A0 after E0 and below 90
      // after F0 the form is longer than needed, above 9F after ED it is a surrogate, and above 8F
      // after F4 it passes U+10FFFF.
      switch (lead) {
        case 0xE0: if (second < 0xA0) return false; break;
        case 0xED: if (second > 0x9F) return false; break;
        case 0xF0: if (second < 0x90) return false; break;
        case 0xF4: if (second > 0x8F) return false; break;
        default: if (second < 0x80) return false;
      }
      [[fallthrough]];
    }
    case 1:
      // 80 to BF are trailing bytes and cannot lead; C0 and C1 could only start two-byte forms of
      // ASCII.
      if (lead >= 0x80 && lead < 0xC2) return false;
      break;
    default:
      return false;
  }
  // Leads from F5 up would encode values above U+10FFFF.
  return lead <= 0xF4;
}

int Utf8Length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

// Writes c as `length` bytes; the caller has checked the room.
void PutUtf8(char32_t c, int length, Utf8Unit*& target) {
  // Filled from the last byte back, six bits at a time, so that the lead takes what remains:
  // U+20AC gives AC, then 82, then E2.
  for (int i = length - 1; i > 0; --i) {
    target[i] = static_cast<Utf8Unit>((c | 0x80) & 0xBF);
    c >>= 6;
  }
  target[0] = static_cast<Utf8Unit>(c | kFirstByteMark[length]);
  target += length;
}

// Reads one UTF-16 code point as the reference does; false with `result` set when it stops.
bool Take16(const char16_t*& source, const char16_t* sourceEnd, UtfFlags flags, char32_t& c,
            UtfResult& result) {
  c = *source++;
  if (IsHigh(c)) {
    // A high surrogate at the very end counts as cut off in either mode, and the cursor returns to
    // it so that the caller can supply the other half.
    if (source >= sourceEnd) {
      --source;
      result = UTF_SOURCE_EXHAUSTED;
      return false;
    }
    // The second unit is only looked at until it proves to be a low surrogate: D83D DE00 gives
    // 0xF400 + 0x200 + 0x10000 = U+1F600.
    const char32_t c2 = *source;
    if (IsLow(c2)) {
      c = ((c - kHighFirst) << kHalfShift) + (c2 - kLowFirst) + kHalfBase;
      ++source;
    } else if (flags == UTF_STRICT) {
      --source;
      result = UTF_SOURCE_ILLEGAL;
      return false;
    }
  } else if (flags == UTF_STRICT && IsLow(c)) {
    --source;
    result = UTF_SOURCE_ILLEGAL;
    return false;
  }
  // In lenient mode a lone surrogate gets here as its own value. UtfConvert16To32 stores it
  // unchanged and UtfConvert16To8 writes it as three bytes, D800 as ED A0 80.
  return true;
}

// Reads one UTF-8 sequence as the reference does; `length` is its byte count.
bool Take8(const Utf8Unit*& source, const Utf8Unit* sourceEnd, char32_t& c, int& length,
           UtfResult& result) {
  // The source must not be empty, because the lead byte is read before any check.
  const int extra = kTrailing[*source];
  // The length test comes first, since IsLegalUtf8 reads the whole sequence. A sequence that is
  // both cut off and malformed is therefore reported as exhausted. The cursor does not move on
  // either failure.
  if (extra >= sourceEnd - source) {
    result = UTF_SOURCE_EXHAUSTED;
    return false;
  }
  if (!IsLegalUtf8(source, extra + 1)) {
    result = UTF_SOURCE_ILLEGAL;
    return false;
  }
  // Whole bytes are summed with their marks and the marks taken off in one step: C3 A9 gives
  // 0x30C0 + 0xA9 = 0x3169, less 0x3080 is U+00E9.
  c = 0;
  for (int i = 0; i <= extra; ++i) {
    c += *source++;
    if (i < extra) c <<= 6;
  }
  c -= kOffsets[extra];
  length = extra + 1;
  return true;
}

// Writes one code point as UTF-16 by the reference rules; the caller has checked that one unit fits.
// A surrogate value, or one above U+10FFFF, is U+FFFD in lenient mode and writes nothing with result 3
// in strict mode; result 2, with nothing written, when a pair does not fit.
UtfResult Put16(char32_t c, UtfFlags flags, char16_t*& target, char16_t* targetEnd) {
  if (IsSurrogate(c) || c > kMaxUtf16) {
    if (flags == UTF_STRICT) return UTF_SOURCE_ILLEGAL;
    *target++ = static_cast<char16_t>(kReplacement);
  } else if (c <= kMaxBmp) {
    *target++ = static_cast<char16_t>(c);
  } else {
    // Both halves must fit before the first is written, so that no half pair is left in the
    // target.
    if (targetEnd - target < 2) return UTF_TARGET_EXHAUSTED;
    const char32_t v = c - kHalfBase;
    *target++ = static_cast<char16_t>((v >> kHalfShift) + kHighFirst);
    *target++ = static_cast<char16_t>((v & kHalfMask) + kLowFirst);
  }
  return UTF_OK;
}

}  // namespace

UtfResult UtfConvert32To16(const char32_t*& source, const char32_t* sourceEnd, char16_t*& target,
                           char16_t* targetEnd, UtfFlags flags) {
  UtfResult result = UTF_OK;
  while (source < sourceEnd) {
    // Tested before reading, because Put16 relies on one free unit.
    if (target >= targetEnd) {
      result = UTF_TARGET_EXHAUSTED;
      break;
    }
    const char32_t c = *source++;
    const UtfResult put = Put16(c, flags, target, targetEnd);
    if (put == UTF_OK) continue;
    // Strict mode skips a value above U+10FFFF and goes on, remembering the failure.
    result = put;
    if (put == UTF_SOURCE_ILLEGAL && c > kMaxLegalUtf32) continue;
    // The refused value stays unread: a surrogate in strict mode, or a pair without room. A result
    // remembered from an earlier skipped value is replaced by this one.
    --source;
    break;
  }
  return result;
}

UtfResult UtfConvert16To32(const char16_t*& source, const char16_t* sourceEnd, char32_t*& target,
                           char32_t* targetEnd, UtfFlags flags) {
  UtfResult result = UTF_OK;
  while (source < sourceEnd) {
    // Kept because a code point may have taken one or two units, so a fixed step back would not
    // do.
    const char16_t* start = source;
    char32_t c;
    // Reading comes before the room check, so ill-formed input is reported even when the target is
    // full.
    if (!Take16(source, sourceEnd, flags, c, result)) break;
    if (target >= targetEnd) {
      source = start;
      result = UTF_TARGET_EXHAUSTED;
      break;
    }
    *target++ = c;
  }
  return result;
}

UtfResult UtfConvert16To8(const char16_t*& source, const char16_t* sourceEnd, Utf8Unit*& target,
                          Utf8Unit* targetEnd, UtfFlags flags) {
  UtfResult result = UTF_OK;
  while (source < sourceEnd) {
    const char16_t* start = source;
    char32_t c;
    if (!Take16(source, sourceEnd, flags, c, result)) break;
    const int length = Utf8Length(c);
    // The whole sequence must fit, since PutUtf8 does not check; otherwise the units just read are
    // given back.
    if (targetEnd - target < length) {
      source = start;
      result = UTF_TARGET_EXHAUSTED;
      break;
    }
    PutUtf8(c, length, target);
  }
  return result;
}

UtfResult UtfConvert8To16(const Utf8Unit*& source, const Utf8Unit* sourceEnd, char16_t*& target,
                          char16_t* targetEnd, UtfFlags flags) {
  UtfResult result = UTF_OK;
  while (source < sourceEnd) {
    char32_t c;
    int length;
    if (!Take8(source, sourceEnd, c, length, result)) break;
    // Put16 needs one free unit, hence the test here. What Take8 lets through is neither a
    // surrogate nor above U+10FFFF, so a failure at this point means lack of room.
    const UtfResult put = target < targetEnd ? Put16(c, flags, target, targetEnd) : UTF_TARGET_EXHAUSTED;
    if (put != UTF_OK) {
      source -= length;
      result = put;
      break;
    }
  }
  return result;
}

UtfResult UtfConvert32To8(const char32_t*& source, const char32_t* sourceEnd, Utf8Unit*& target,
                          Utf8Unit* targetEnd, UtfFlags flags) {
  UtfResult result = UTF_OK;
  while (source < sourceEnd) {
    char32_t c = *source++;
    // In lenient mode a surrogate goes on and is written as a three-byte sequence.
    if (flags == UTF_STRICT && IsSurrogate(c)) {
      --source;
      result = UTF_SOURCE_ILLEGAL;
      break;
    }
    int length;
    if (c <= kMaxLegalUtf32) {
      length = Utf8Length(c);
    } else {
      // Written as U+FFFD, but the failure is remembered and the conversion goes on.
      c = kReplacement;
      length = 3;
      result = UTF_SOURCE_ILLEGAL;
    }
    // Lack of room replaces a remembered illegal value as the result; the value is read and judged
    // again on the next call.
    if (targetEnd - target < length) {
      --source;
      result = UTF_TARGET_EXHAUSTED;
      break;
    }
    PutUtf8(c, length, target);
  }
  return result;
}

UtfResult UtfConvert8To32(const Utf8Unit*& source, const Utf8Unit* sourceEnd, char32_t*& target,
                          char32_t* targetEnd, UtfFlags flags) {
  UtfResult result = UTF_OK;
  while (source < sourceEnd) {
    char32_t c;
    int length;
    if (!Take8(source, sourceEnd, c, length, result)) break;
    if (target >= targetEnd) {
      // Take8 has already moved past the sequence, so all its bytes are given back.
      source -= length;
      result = UTF_TARGET_EXHAUSTED;
      break;
    }
    if (c <= kMaxLegalUtf32) {
      if (IsSurrogate(c)) {
        if (flags == UTF_STRICT) {
          source -= length;
          result = UTF_SOURCE_ILLEGAL;
          break;
        }
        *target++ = kReplacement;
      } else {
        *target++ = c;
      }
    } else {
      result = UTF_SOURCE_ILLEGAL;
      *target++ = kReplacement;
    }
  }
  return result;
}

bool UtfIsLegal8Sequence(const Utf8Unit* source, const Utf8Unit* sourceEnd) {
  // An empty range is not a legal sequence, and its lead byte must not be read.
  if (source >= sourceEnd) return false;
  const int length = kTrailing[*source] + 1;
  if (length > sourceEnd - source) return false;
  return IsLegalUtf8(source, length);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  const char16_t* source = text.data();
  const char16_t* end = source + text.size();
  while (source < end) {
    // Four bytes are enough for any value Take16 can deliver, at most U+10FFFF.
    Utf8Unit bytes[4];
    Utf8Unit* target = bytes;
    char32_t c;
    UtfResult ignored;
    if (!Take16(source, end, UTF_STRICT, c, ignored)) {
      c = kReplacement;  // a lone surrogate
      // Take16 leaves the cursor on the bad unit; without this step the loop would never end.
      ++source;
    }
    PutUtf8(c, Utf8Length(c), target);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(target - bytes));
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* source = reinterpret_cast<const Utf8Unit*>(text.data());
  const Utf8Unit* end = source + text.size();
  while (source < end) {
    // Two units hold any single code point. With "a" before a pair, the first round stores "a" and
    // stops for lack of room, and the next round begins at the pair with an empty buffer.
    char16_t units[2];
    char16_t* target = units;
    const UtfResult result = UtfConvert8To16(source, end, target, units + 2, UTF_STRICT);
    // Good units in front of a bad byte are appended first; the bad byte is met again in the next
    // round, then with nothing written.
    if (target == units && result != UTF_TARGET_EXHAUSTED) {
      out.push_back(static_cast<char16_t>(kReplacement));  // one ill-formed or cut-off byte
      // Going on by one byte gives a cut-off E2 82 two replacement characters, one for each byte.
      ++source;
    }
    out.append(units, target);
  }
  return out;
}
