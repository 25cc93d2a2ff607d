/*
 * Checks the converters between UTF-8, UTF-16 and UTF-32, the test for one legal UTF-8 sequence,
 * and the whole-text helpers. The converters advance the source and target pointers they are
 * given, so the tests check the result code, what was written and how far the source was consumed.
 * Strict and lenient flags change what happens to surrogates and oversized values, but do not let
 * malformed UTF-8 through. The whole-text helpers return no code and put U+FFFD in place of bad
 * input.
 */
#include "base/utUnicode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<Utf8Unit>;
using Units = std::u16string;

struct To8Case {
  const char* name;
  Units source;
  UtfFlags flags;
  UtfResult result;
  Bytes written;
  // Units taken from the source. On an error the pointer stays on the character that failed, so a
  // caller can tell where to go on.
  std::size_t consumed;
};

// A high half at the very end is reported as exhausted even in lenient mode, since its low half
// may come with the next piece. Other lone halves are illegal in strict mode; lenient mode encodes
// them as three bytes like any other unit, so DE00 becomes ED B8 80.
TEST(UtfConvert16To8, Cases) {
  const To8Case cases[] = {
      {"e acute", u"\u00E9", UTF_STRICT, UTF_OK, {0xC3, 0xA9}, 1},
      {"euro", u"\u20AC", UTF_STRICT, UTF_OK, {0xE2, 0x82, 0xAC}, 1},
      {"pair", u"\xD83D\xDE00", UTF_STRICT, UTF_OK, {0xF0, 0x9F, 0x98, 0x80}, 2},
      {"ascii then pair", u"a\xD83D\xDE00", UTF_STRICT, UTF_OK, {0x61, 0xF0, 0x9F, 0x98, 0x80}, 3},
      {"high at end", u"\xD83D", UTF_STRICT, UTF_SOURCE_EXHAUSTED, {}, 0},
      {"high at end lenient", u"a\xD83D", UTF_LENIENT, UTF_SOURCE_EXHAUSTED, {0x61}, 1},
      {"lone low strict", u"\xDE00", UTF_STRICT, UTF_SOURCE_ILLEGAL, {}, 0},
      {"lone low lenient", u"\xDE00", UTF_LENIENT, UTF_OK, {0xED, 0xB8, 0x80}, 1},
      {"high then letter strict", u"\xD83Dx", UTF_STRICT, UTF_SOURCE_ILLEGAL, {}, 0},
      {"high then letter lenient", u"\xD83Dx", UTF_LENIENT, UTF_OK, {0xED, 0xA0, 0xBD, 0x78}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Unit out[16] = {};
    const char16_t* src = c.source.data();
    Utf8Unit* dst = out;
    EXPECT_EQ(UtfConvert16To8(src, src + c.source.size(), dst, out + 16, c.flags), c.result);
    // The target pointer now stands just past the last byte written, which makes it the end of the
    // output.
    EXPECT_EQ(Bytes(out, dst), c.written);
    EXPECT_EQ(static_cast<std::size_t>(src - c.source.data()), c.consumed);
  }
}

struct From8Case {
  const char* name;
  Bytes source;
  UtfFlags flags;
  UtfResult result;
  Units written;
  std::size_t consumed;
};

// The malformed forms stop on their first byte in both modes and never read past the end.
TEST(UtfConvert8To16, CasesIncludingMalformedInput) {
  // The length that the lead byte announces is held against the end of the source before the bytes
  // are judged. FF as the last byte therefore counts as exhausted, while FF with five bytes behind
  // it is illegal. A lone 80 announces no further bytes, so it is illegal even at the end.
  const From8Case cases[] = {
      {"ascii", {0x41, 0x42}, UTF_STRICT, UTF_OK, u"AB", 2},
      {"two bytes", {0xC3, 0xA9}, UTF_STRICT, UTF_OK, u"\u00E9", 2},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, UTF_STRICT, UTF_OK, u"\xD83D\xDE00", 4},
      {"largest", {0xF4, 0x8F, 0xBF, 0xBF}, UTF_STRICT, UTF_OK, u"\xDBFF\xDFFF", 4},
      {"overlong C0 80", {0xC0, 0x80}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"overlong C0 80 lenient", {0xC0, 0x80}, UTF_LENIENT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"overlong C1", {0x41, 0xC1, 0xBF}, UTF_LENIENT, UTF_SOURCE_ILLEGAL, u"A", 1},
      {"overlong E0 80 80", {0xE0, 0x80, 0x80}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"overlong F0 80", {0xF0, 0x80, 0x80, 0x80}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"surrogate ED A0 80", {0xED, 0xA0, 0x80}, UTF_LENIENT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"above 10FFFF", {0xF4, 0x90, 0x80, 0x80}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"FF with room", {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80}, UTF_LENIENT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"FF at end", {0x41, 0xFF}, UTF_STRICT, UTF_SOURCE_EXHAUSTED, u"A", 1},
      {"stray trailing byte", {0x80}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"bad trailing byte", {0xC3, 0x41}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"", 0},
      {"truncated E2 82", {0xE2, 0x82}, UTF_STRICT, UTF_SOURCE_EXHAUSTED, u"", 0},
      {"truncated after text", {0x61, 0xF0, 0x9F}, UTF_LENIENT, UTF_SOURCE_EXHAUSTED, u"a", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy lets the sanitizer catch any read past the end.
    std::vector<Utf8Unit> input(c.source);
    char16_t out[8] = {};
    const Utf8Unit* src = input.data();
    char16_t* dst = out;
    EXPECT_EQ(UtfConvert8To16(src, src + input.size(), dst, out + 8, c.flags), c.result);
    EXPECT_EQ(Units(out, dst), c.written);
    EXPECT_EQ(static_cast<std::size_t>(src - input.data()), c.consumed);
  }
}

// The letter a takes one of the two places, and 1F600 needs two more. Nothing of it is written and
// the source stays on it, so the call can be repeated with a new target. The euro sign needs three
// bytes and meets the same rule with two.
TEST(UtfConvert, TargetTooSmallWritesNothingOfTheCharacter) {
  const char32_t wide[] = {U'a', 0x1F600};
  char16_t out[2];
  const char32_t* src = wide;
  char16_t* dst = out;
  EXPECT_EQ(UtfConvert32To16(src, wide + 2, dst, out + 2, UTF_STRICT), UTF_TARGET_EXHAUSTED);
  EXPECT_EQ(dst - out, 1);
  EXPECT_EQ(src - wide, 1);

  const char16_t euro[] = {0x20AC};
  Utf8Unit bytes[2];
  const char16_t* s16 = euro;
  Utf8Unit* d8 = bytes;
  EXPECT_EQ(UtfConvert16To8(s16, euro + 1, d8, bytes + 2, UTF_STRICT), UTF_TARGET_EXHAUSTED);
  EXPECT_EQ(d8, bytes);
  EXPECT_EQ(s16, euro);
}

TEST(UtfConvert, Utf32Rules) {
  struct Case {
    const char* name;
    std::u32string source;
    UtfFlags flags;
    // The two targets have separate expectations because their rules differ. A lenient surrogate
    // becomes U+FFFD in UTF-16 but is encoded as ED A0 80 in UTF-8. A value above 10FFFF is
    // accepted leniently for UTF-16, while UTF-8 still reports it as illegal after writing U+FFFD.
    UtfResult result16;
    Units written16;
    UtfResult result8;
    Bytes written8;
  };
  const Case cases[] = {
      {"supplementary", U"\U0001F600", UTF_STRICT, UTF_OK, u"\xD83D\xDE00", UTF_OK, {0xF0, 0x9F, 0x98, 0x80}},
      {"surrogate strict", {0xD800}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"", UTF_SOURCE_ILLEGAL, {}},
      {"surrogate lenient", {0xD800}, UTF_LENIENT, UTF_OK, u"\xFFFD", UTF_OK, {0xED, 0xA0, 0x80}},
      // Too large: strict skips it (16) or writes U+FFFD (8), keeps result 3 and goes on.
      {"too large strict", {0x110000, U'b'}, UTF_STRICT, UTF_SOURCE_ILLEGAL, u"b", UTF_SOURCE_ILLEGAL,
       {0xEF, 0xBF, 0xBD, 0x62}},
      {"too large lenient", {0x110000}, UTF_LENIENT, UTF_OK, u"\xFFFD", UTF_SOURCE_ILLEGAL, {0xEF, 0xBF, 0xBD}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t out16[8];
    const char32_t* src = c.source.data();
    char16_t* dst16 = out16;
    EXPECT_EQ(UtfConvert32To16(src, src + c.source.size(), dst16, out16 + 8, c.flags), c.result16);
    EXPECT_EQ(Units(out16, dst16), c.written16);
    Utf8Unit out8[16];
    // The first conversion moved src, so it has to go back to the start for the second.
    src = c.source.data();
    Utf8Unit* dst8 = out8;
    EXPECT_EQ(UtfConvert32To8(src, src + c.source.size(), dst8, out8 + 16, c.flags), c.result8);
    EXPECT_EQ(Bytes(out8, dst8), c.written8);
  }
}

TEST(UtfConvert, RoundTripsThroughUtf32) {
  const Units text = u"a\u00E9\u20AC\xD83D\xDE00z";
  char32_t wide[8];
  const char16_t* s16 = text.data();
  char32_t* d32 = wide;
  ASSERT_EQ(UtfConvert16To32(s16, s16 + text.size(), d32, wide + 8, UTF_STRICT), UTF_OK);
  // Six UTF-16 units make five code points, as the surrogate pair joins into one at index 3.
  ASSERT_EQ(d32 - wide, 5);
  EXPECT_EQ(wide[4 - 1], U'\U0001F600');

  Utf8Unit bytes[16];
  const char32_t* s32 = wide;
  Utf8Unit* d8 = bytes;
  // The end pointer left by one conversion serves as the source end of the next, so only what was
  // really written is converted.
  ASSERT_EQ(UtfConvert32To8(s32, d32, d8, bytes + 16, UTF_STRICT), UTF_OK);
  char32_t back[8];
  const Utf8Unit* s8 = bytes;
  char32_t* b32 = back;
  ASSERT_EQ(UtfConvert8To32(s8, d8, b32, back + 8, UTF_STRICT), UTF_OK);
  EXPECT_EQ(std::u32string(back, b32), std::u32string(wide, d32));
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

TEST(UtfIsLegal8Sequence, ChecksTheWholeSequenceWithinTheSource) {
  const Utf8Unit good[] = {0xE2, 0x82, 0xAC};
  EXPECT_TRUE(UtfIsLegal8Sequence(good, good + 3));
  // The same bytes fail when the end cuts off the last one: the sequence must lie wholly inside
  // the source.
  EXPECT_FALSE(UtfIsLegal8Sequence(good, good + 2));
  const Utf8Unit overlong[] = {0xC0, 0x80};
  EXPECT_FALSE(UtfIsLegal8Sequence(overlong, overlong + 2));
  // F8 starts the old five-byte form, which is refused because UTF-8 sequences have at most four
  // bytes.
  const Utf8Unit five[] = {0xF8, 0x88, 0x80, 0x80, 0x80};
  EXPECT_FALSE(UtfIsLegal8Sequence(five, five + 5));
}

TEST(UtfWholeText, IllFormedInputBecomesReplacementCharacters) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xDE00" u"b\xD83D"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Bad UTF-8 is replaced byte by byte: the overlong C0 80 and the cut-off E2 82 give two
  // replacement characters each. In the other direction each lone half gives one.
  EXPECT_EQ(Utf8ToUtf16("a\xC0\x80" "b\xE2\x82"), u"a\xFFFD\xFFFD" u"b\xFFFD\xFFFD");
}

}  // namespace
