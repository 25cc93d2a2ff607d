/*
 * Checks conversion between code pages and UTF-16 in both directions. Tables of cases cover the
 * plain mappings, malformed input and characters the target lacks. The ANSI code page is a shared
 * setting that outlives a test, and output strings start out stale to show that each call replaces
 * them.
 */
#include "base/utCodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, DefaultIs1252AndTheSettingIsUsedByCodePageMinusOne) {
  EXPECT_EQ(GetACP(), 1252);
  std::u16string wide;
  ASSERT_TRUE(CodePageToUtf16(-1, "A\xE9\x80", wide));
  EXPECT_EQ(wide, u"A\u00E9\u20AC");
  SetAnsiCodePage(1251);
  ASSERT_TRUE(CodePageToUtf16(CP_ACP, "\xC0", wide));
  EXPECT_EQ(wide, u"\u0410");
  // Puts the default back, because later tests in the same process would otherwise see 1251.
  SetAnsiCodePage(1252);
}

// Malformed UTF-8 does not fail the call: each bad byte becomes one U+FFFD, so C0 80 gives two.
TEST(CodePage, NarrowToWide) {
  struct Case {
    int cp;
    std::string bytes;
    std::u16string wide;
  } const cases[] = {
      {1252, "", u""},
      {1252, "x\r\n", u"x\r\n"},
      {1252, std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
      {CP_UTF8, "\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\xD83D\xDE00"},
      {CP_UTF8, "a\xC0\x80z\xE2\x82", u"a\xFFFD\xFFFDz\xFFFD\xFFFD"},
      {932, "\x82\xA0", u"\u3042"},
      // 1255 holds a letter back for marks that may follow: it still comes out, and in its place.
      {1255, "a\xE0", u"a\u05D0"},
      {1255, "\xE0\xFF\xE0", u"\u05D0\xFFFD\u05D0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    std::u16string wide = u"stale";
    ASSERT_TRUE(CodePageToUtf16(c.cp, c.bytes, wide));
    EXPECT_EQ(wide, c.wide);
  }
}

// A surrogate pair is one character and takes one default character, hence two # for three units.
// With none given, 1252 falls back to a question mark and UTF-8 to U+FFFD.
TEST(CodePage, WideToNarrowWithTheDefaultCharacter) {
  struct Case {
    int cp;
    std::u16string wide;
    const char* defaultChar;
    std::string bytes;
  } const cases[] = {
      {1252, u"A\u00E9\u20AC\n", "#", "A\xE9\x80\n"},
      {1252, u"\u4E2D\xD83D\xDE00x", "#", "##x"},
      {1252, u"\xD83D", "#", "#"},
      {1252, u"\u0081", "#", "\x81"},
      {1252, u"\u4E2D", nullptr, "?"},
      {CP_UTF8, u"\u00E9\xD83D\xDE00", nullptr, "\xC3\xA9\xF0\x9F\x98\x80"},
      {CP_UTF8, u"a\xDE00", nullptr, "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string bytes = "stale";
    ASSERT_TRUE(Utf16ToCodePage(c.cp, c.wide, bytes, c.defaultChar));
    EXPECT_EQ(bytes, c.bytes);
  }
}

// Failure also empties the output, so no old text can pass for a result.
TEST(CodePage, UnknownCodePageFails) {
  std::u16string wide = u"stale";
  EXPECT_FALSE(CodePageToUtf16(4242, "a", wide));
  EXPECT_TRUE(wide.empty());
  std::string bytes = "stale";
  EXPECT_FALSE(Utf16ToCodePage(4242, u"a", bytes, "#"));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
