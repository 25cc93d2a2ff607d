/*
 * Wraps C library calls for memory, texts and numbers, settling null arguments before the library
 * sees them. Blocks come from malloc, calloc or realloc, so MemFree releases them, the StrDup and
 * WcsDup copies included. Text conversions build a local string and move it into a per-thread
 * buffer whose pointer the caller gets. Wide numbers are cut to an ASCII copy and parsed by the
 * narrow functions in one cached C locale. Narrow and wide searches run through shared templates.
 */
#include "base/utMem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// ---- characters and conversions ----

char16_t ToLowerAsciiW(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
bool IsDigitW(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsDigitA(char c) { return c >= '0' && c <= '9'; }

// Codes in the gaps between ranges, such as 198, 215 and 223, match nothing and come back
// unchanged; 233 falls in 232..235 and gives e.
char16_t FoldLatin1Accent(char16_t c) {
  struct Range {
    char16_t first, last, to;
  };
  static constexpr Range kFolds[] = {
      {192, 197, u'A'}, {199, 199, u'C'}, {200, 203, u'E'}, {204, 207, u'I'}, {209, 209, u'N'},
      {210, 214, u'O'}, {217, 220, u'U'}, {221, 221, u'Y'}, {224, 229, u'a'}, {231, 231, u'c'},
      {232, 235, u'e'}, {236, 239, u'i'}, {241, 241, u'n'}, {242, 246, u'o'}, {249, 252, u'u'},
      {253, 253, u'y'}, {255, 255, u'y'},
  };
  if (c < 192 || c > 255) return c;
  for (const Range& r : kFolds)
    if (c >= r.first && c <= r.last) return r.to;
  return c;
}

// Folding has to come before lowering: 201 becomes E and then e, while the other order would leave
// a capital E that ends up as a blank.
char16_t FoldToLetterOrSpace(char16_t c) {
  c = ToLowerAsciiW(FoldLatin1Accent(c));
  return (c >= u'a' && c <= u'z') ? c : u' ';
}

char NarrowChar(char16_t c) { return static_cast<char>(FoldLatin1Accent(c) & 0xFF); }
// The step through unsigned char keeps byte 0xE9 at 233; where char is signed, a direct cast would
// give 0xFFE9.
char16_t WidenChar(char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); }

namespace {

// The per-thread result buffers. Each result is built apart and moved in, so an argument that
// points into the buffer itself stays readable while the new result is made.
thread_local std::string tNarrowResult;
thread_local std::u16string tWideResult;

}  // namespace

const char* WideToNarrowStatic(const char16_t* text) {
  std::string result;
  for (const char16_t* p = text; p && *p; ++p) result.push_back(NarrowChar(*p));
  tNarrowResult = std::move(result);
  return tNarrowResult.c_str();
}

const char16_t* NarrowToWideStatic(const char* text) {
  std::u16string result;
  for (const char* p = text; p && *p; ++p) result.push_back(WidenChar(*p));
  tWideResult = std::move(result);
  return tWideResult.c_str();
}

const char16_t* FoldAccentsStatic(const char16_t* text) {
  std::u16string result;
  for (const char16_t* p = text; p && *p; ++p) result.push_back(FoldLatin1Accent(*p));
  tWideResult = std::move(result);
  return tWideResult.c_str();
}

// ---- memory ----

void* MemAlloc(size_t size, bool zero) {
  // malloc(0) may return null or a unique pointer depending on the library; answering here makes
  // the result the same everywhere.
  if (size == 0) return nullptr;
  return zero ? std::calloc(1, size) : std::malloc(size);
}

void* MemRealloc(void* block, size_t size, bool zero) {
  if (!block) return MemAlloc(size, zero);
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  // When realloc fails it returns null and the old block stays allocated, so a caller must keep
  // the old pointer until the result is checked.
  return std::realloc(block, size);
}

void* MemSetSafe(void* block, int value, size_t size) {
  if (block) std::memset(block, value, size);
  return block;
}

void* MemCopySafe(void* destination, const void* source, size_t size) {
  // memcpy requires that the two blocks do not overlap.
  if (destination && source && size) std::memcpy(destination, source, size);
  return destination;
}

void MemFree(void* block) { std::free(block); }

char16_t* AllocWideChars(size_t n) {
  if (n >= SIZE_MAX / sizeof(char16_t)) return nullptr;  // n + 1 units would wrap the byte count
  auto* text = static_cast<char16_t*>(MemAlloc((n + 1) * sizeof(char16_t), false));
  if (text) text[0] = 0;
  return text;
}

// For n = SIZE_MAX the sum wraps to 0, for which MemAlloc gives null.
char* AllocChars(size_t n) { return static_cast<char*>(MemAlloc(n + 1, true)); }

// ---- C texts ----

size_t StrLenSafe(const char* text) { return text ? std::strlen(text) : 0; }

size_t WcsLenSafe(const char16_t* text) {
  if (!text) return 0;
  return std::char_traits<char16_t>::length(text);
}

char* StrDup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* copy = AllocChars(n);
  // The terminator is not copied because AllocChars has already zeroed the whole block.
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

char16_t* WcsDup(const char16_t* text) {
  if (!text) return nullptr;
  size_t n = WcsLenSafe(text);
  char16_t* copy = AllocWideChars(n);
  // Unlike StrDup this copies n + 1 units, since AllocWideChars clears only the first one and the
  // terminator must come from the source.
  if (copy) std::char_traits<char16_t>::copy(copy, text, n + 1);
  return copy;
}

char* StrCpySafe(char* destination, const char* source) {
  if (!destination) return destination;
  if (!source) source = "";
  // The destination needs room for the source's length plus one, and the two must not overlap.
  return std::strcpy(destination, source);
}

char16_t* WcsCpySafe(char16_t* destination, const char16_t* source) {
  if (!destination) return destination;
  if (!source) source = u"";
  std::char_traits<char16_t>::copy(destination, source, WcsLenSafe(source) + 1);
  return destination;
}

char* StrNCpySafe(char* destination, const char* source, size_t n) {
  if (!destination) return destination;
  if (!source) {
    *destination = 0;
    return destination;
  }
  // strncpy pads a short source with zeros but writes no terminator when the source has n or more
  // characters; the caller must then supply one.
  return std::strncpy(destination, source, n);
}

char16_t* WcsNCpySafe(char16_t* destination, const char16_t* source, size_t n) {
  if (!destination) return destination;
  // One unit is written even for n = 0, so the destination must hold at least one.
  if (!source || n == 0) {
    *destination = 0;
    return destination;
  }
  size_t i = 0;
  for (; i < n && source[i]; ++i) destination[i] = source[i];
  // Copying "ab" with n = 4 writes a, b, 0, 0; a source of n or more units fills the range and
  // leaves no terminator.
  for (; i < n; ++i) destination[i] = 0;
  return destination;
}

char16_t* WcsCatSafe(char16_t* destination, const char16_t* source) {
  // SIZE_MAX serves as no limit, so the copy ends at the source's terminator.
  return WcsNCatSafe(destination, source, SIZE_MAX);
}

char16_t* WcsNCatSafe(char16_t* destination, const char16_t* source, size_t n) {
  if (!destination) return destination;
  if (!source) {
    *destination = 0;
    return destination;
  }
  char16_t* end = destination + WcsLenSafe(destination);
  size_t i = 0;
  for (; i < n && source[i]; ++i) end[i] = source[i];
  // The terminator comes on top of the n units: appending "cdef" to "ab" with n = 2 gives "abcd"
  // and needs room for five.
  end[i] = 0;
  return destination;
}

locale_t utCLocale() {
  // Created on the first call, with initialisation that is thread-safe in C++, and then kept for
  // later calls.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

namespace {

// strtoll itself stops at the long long limits, so clamping its result yields the nearest int even
// for huge numbers: "3000000000" gives 2147483647.
int ClampToInt(long long value) {
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The ASCII part of a wide number text; the first unit outside ASCII ends it.
std::string AsciiPrefix(const char16_t* text) {
  std::string ascii;
  // Stopping at 128 keeps the narrowing cast from inventing digits: U+0131 would otherwise turn
  // into 0x31, the digit 1. The text must not be null; both callers check that.
  for (const char16_t* p = text; *p && *p < 128; ++p) ascii.push_back(static_cast<char>(*p));
  return ascii;
}

}  // namespace

int AtoiSafe(const char* text) {
  if (!text) return 0;
  return ClampToInt(strtoll_l(text, nullptr, 10, utCLocale()));
}

double AtofSafe(const char* text) { return text ? strtod_l(text, nullptr, utCLocale()) : 0.0; }
// The temporary string lives until the end of the full expression, so its c_str stays valid during
// the parse.
int WtoiSafe(const char16_t* text) { return text ? AtoiSafe(AsciiPrefix(text).c_str()) : 0; }
double WtofSafe(const char16_t* text) { return text ? AtofSafe(AsciiPrefix(text).c_str()) : 0.0; }

namespace {

template <class C>
const C* FindChar(const C* text, C c) {
  if (!text || c == 0) return nullptr;
  for (; *text; ++text)
    if (*text == c) return text;
  return nullptr;
}

template <class C>
const C* FindCharBack(const C* text, const C* from, C c) {
  // The start position must lie within the text; one before its beginning is refused, and an empty
  // text has no match.
  if (!text || !*text || !from || from < text) return nullptr;
  for (const C* p = from;; --p) {
    if (*p == c) return p;
    // Testing for the beginning before the decrement keeps p from ever moving in front of the
    // text.
    if (p == text) return nullptr;
  }
}

template <class C>
size_t Length(const C* text) {
  return std::char_traits<C>::length(text);
}

// The search keeps within the text's length: a pattern whose start ends the text must not make a
// compare read past the terminator.
template <class C>
const C* FindStr(const C* text, const C* pattern) {
  if (!text || !pattern || !*text || !*pattern) return nullptr;
  if (!pattern[1]) return FindChar(text, pattern[0]);
  std::basic_string_view<C> view(text);
  size_t at = view.find(pattern);
  return at == view.npos ? nullptr : text + at;
}

template <class C>
const C* FindStrBack(const C* text, const C* pattern) {
  if (!text || !pattern || !*text || !*pattern) return nullptr;
  size_t n = Length(pattern), length = Length(text);
  // Without this check the unsigned length - n below would wrap and the search would start outside
  // the text.
  if (n > length) return nullptr;
  // Begins at the last place where the pattern still fits: for "bc" in "abcab" it tries offsets 3
  // and 2, then matches at 1.
  for (const C* p = text + (length - n);; --p) {
    if (std::char_traits<C>::compare(p, pattern, n) == 0) return p;
    if (p == text) return nullptr;
  }
}

}  // namespace

const char* StrFindChar(const char* text, char c) { return FindChar(text, c); }
const char16_t* WcsFindChar(const char16_t* text, char16_t c) { return FindChar(text, c); }
const char* StrFindCharBack(const char* text, const char* from, char c) {
  return FindCharBack(text, from, c);
}
const char16_t* WcsFindCharBack(const char16_t* text, const char16_t* from, char16_t c) {
  return FindCharBack(text, from, c);
}
const char* StrFindStr(const char* text, const char* pattern) { return FindStr(text, pattern); }
const char16_t* WcsFindStr(const char16_t* text, const char16_t* pattern) {
  return FindStr(text, pattern);
}
const char* StrFindStrBack(const char* text, const char* pattern) {
  return FindStrBack(text, pattern);
}
const char16_t* WcsFindStrBack(const char16_t* text, const char16_t* pattern) {
  return FindStrBack(text, pattern);
}

const char* StrFindBlank(const char* text, bool nonBlank) {
  for (const char* p = text; p && *p; ++p) {
    // Bytes 128..255 are negative as signed char and so count as blank, also on platforms where
    // plain char is unsigned.
    bool above = static_cast<signed char>(*p) > 32;
    if (above == nonBlank) return p;
  }
  return nullptr;
}

bool StrEqual(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

// Ignoring case folds A..Z only, so accented letters must match exactly.
bool WcsEqual(const char16_t* a, const char16_t* b, bool ignoreCase) {
  if (!a || !b) return false;
  for (;; ++a, ++b) {
    char16_t x = ignoreCase ? ToLowerAsciiW(*a) : *a;
    char16_t y = ignoreCase ? ToLowerAsciiW(*b) : *b;
    if (x != y) return false;
    // Both units are equal at this point, so one zero means both texts ended together; a shorter
    // text has already failed the comparison above.
    if (!x) return true;
  }
}
