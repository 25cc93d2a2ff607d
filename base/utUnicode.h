#pragma once
// Conversions between UTF-32, UTF-16 and UTF-8 with the classic reference semantics: strict and lenient
// modes, the same results and the same cursor positions on failure. Cursors move past what was converted;
// nothing is ever read past the source end or written past the target end.
#include <cstdint>
#include <string>
#include <string_view>

enum UtfResult : int {
  UTF_OK = 0,                // conversion complete
  UTF_SOURCE_EXHAUSTED = 1,  // the source ends inside a character
  UTF_TARGET_EXHAUSTED = 2,  // the next character does not fit into the target
  UTF_SOURCE_ILLEGAL = 3,    // ill-formed input or a value that is no code point
};

enum UtfFlags : int {
  UTF_STRICT = 0,
  UTF_LENIENT = 1,
};

using Utf8Unit = unsigned char;

UtfResult UtfConvert32To16(const char32_t*& source, const char32_t* sourceEnd, char16_t*& target,
                           char16_t* targetEnd, UtfFlags flags);
UtfResult UtfConvert16To32(const char16_t*& source, const char16_t* sourceEnd, char32_t*& target,
                           char32_t* targetEnd, UtfFlags flags);
UtfResult UtfConvert16To8(const char16_t*& source, const char16_t* sourceEnd, Utf8Unit*& target,
                          Utf8Unit* targetEnd, UtfFlags flags);
UtfResult UtfConvert8To16(const Utf8Unit*& source, const Utf8Unit* sourceEnd, char16_t*& target,
                          char16_t* targetEnd, UtfFlags flags);
UtfResult UtfConvert32To8(const char32_t*& source, const char32_t* sourceEnd, Utf8Unit*& target,
                          Utf8Unit* targetEnd, UtfFlags flags);
UtfResult UtfConvert8To32(const Utf8Unit*& source, const Utf8Unit* sourceEnd, char32_t*& target,
                          char32_t* targetEnd, UtfFlags flags);

// True when the whole UTF-8 sequence that starts at source lies before sourceEnd and is well formed.
bool UtfIsLegal8Sequence(const Utf8Unit* source, const Utf8Unit* sourceEnd);

// Whole-text forms for file names and other text that crosses to the C library: ill-formed input
// becomes U+FFFD, so nothing is lost silently and nothing fails.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
