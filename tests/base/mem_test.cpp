/*
 * Checks the low-level helpers for memory, C strings and characters in 8-bit and 16-bit form. Much
 * of it pins down where they differ from the C library: null pointers are accepted, and a search
 * for an empty pattern finds nothing. The Static conversions return a shared buffer, so the tests
 * copy or compare a result before the next such call.
 */
#include "base/utMem.h"
#include "tests/support/test_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

namespace {

TEST(Characters, FoldingAndNarrowing) {
  EXPECT_EQ(FoldToLetterOrSpace(5), u' ');
  EXPECT_EQ(FoldToLetterOrSpace(u' '), u' ');
  EXPECT_EQ(FoldToLetterOrSpace(u'a'), u'a');
  EXPECT_EQ(FoldToLetterOrSpace(196), u'a');  // Ä
  // These codes must come back unchanged, unlike 255 below, which folds to a plain y.
  for (char16_t kept : {198, 208, 215, 216, 222, 223, 230, 240, 247, 248, 254})
    EXPECT_EQ(FoldLatin1Accent(kept), kept);
  EXPECT_EQ(FoldLatin1Accent(255), u'y');
  EXPECT_EQ(FoldLatin1Accent(0x4E2D), 0x4E2D);
  EXPECT_EQ(ToLowerAsciiW(u'Q'), u'q');
  // Only ASCII capitals are lowered here, while FoldToLetterOrSpace above turns the same code 196
  // into an a.
  EXPECT_EQ(ToLowerAsciiW(196), 196);

  EXPECT_EQ(std::u16string(NarrowToWideStatic("A\xE9")), u"A\u00E9");
  // Accented letters lose their accent, and a character beyond Latin-1 is cut to its low byte:
  // 0x4E2D becomes 0x2D.
  EXPECT_STREQ(WideToNarrowStatic(u"\u00E9\u00E0\u4E2D"), "ea\x2D");
  EXPECT_STREQ(WideToNarrowStatic(nullptr), "");
  EXPECT_EQ(std::u16string(FoldAccentsStatic(u"\u00C9t\u00E9")), u"Ete");
}

TEST(Characters, StaticResultsGrowAndAcceptTheirOwnBuffer) {
  std::string longText(5000, 'x');
  EXPECT_EQ(WcsLenSafe(NarrowToWideStatic(longText.c_str())), 5000u);
  const char16_t* wide = NarrowToWideStatic("\xC9l\xE8ve");
  // The argument is itself a Static result, so folding must still read it correctly if source and
  // destination are the same buffer.
  EXPECT_EQ(std::u16string(FoldAccentsStatic(wide)), u"Eleve");
}

TEST(Memory, NullAndZeroRules) {
  EXPECT_EQ(MemAlloc(0, true), nullptr);
  auto* block = static_cast<unsigned char*>(MemAlloc(16, true));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(MemRealloc(block, 0, false), nullptr);  // freed; the sanitizer build sees a leak otherwise
  // A null block makes MemRealloc act as a plain allocation.
  void* fresh = MemRealloc(nullptr, 4, true);
  EXPECT_NE(fresh, nullptr);
  MemFree(fresh);
  EXPECT_EQ(MemSetSafe(nullptr, 1, 4), nullptr);
  EXPECT_EQ(MemCopySafe(nullptr, "x", 1), nullptr);
  char16_t* wide = AllocWideChars(3);
  EXPECT_EQ(wide[0], 0);
  MemFree(wide);
  EXPECT_EQ(AllocWideChars(SIZE_MAX / 2 + 1), nullptr);  // the byte count would wrap to 2
  EXPECT_EQ(StrDup(nullptr), nullptr);
  EXPECT_EQ(WcsDup(nullptr), nullptr);
}

TEST(CTexts, NullSourcesEmptyTheDestination) {
  char16_t wide[8] = u"keep";
  WcsCatSafe(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"");
  WcsCpySafe(wide, u"ab");
  WcsCatSafe(wide, u"cd");
  // The limit of 2 takes "ef" from the source. Six characters and the terminator fit the eight
  // units of the array.
  WcsNCatSafe(wide, u"efgh", 2);
  EXPECT_EQ(std::u16string(wide), u"abcdef");
  WcsNCpySafe(wide, u"xy", 5);
  EXPECT_EQ(std::u16string(wide, 5), std::u16string(u"xy\0\0\0", 5));  // padded with zeros
  // A count of zero still ends the text at its first unit, so the earlier "xy" is gone.
  WcsNCpySafe(wide, u"xy", 0);
  EXPECT_EQ(wide[0], 0);

  char narrow[8] = "keep";
  StrCpySafe(narrow, nullptr);
  EXPECT_STREQ(narrow, "");
  StrNCpySafe(narrow, nullptr, 3);
  EXPECT_STREQ(narrow, "");
  EXPECT_EQ(StrLenSafe(nullptr), 0u);
  EXPECT_EQ(WcsLenSafe(nullptr), 0u);
}

TEST(CTexts, NumbersReadInTheCLocale) {
  // The numeric locale is switched away from C for these checks, so a reader that followed the
  // current locale could misread the decimal point.
  const vztest::TestLocale locale(LC_NUMERIC);
  ASSERT_TRUE(locale.Switched());
  EXPECT_EQ(AtoiSafe(nullptr), 0);
  EXPECT_EQ(AtoiSafe(" -12ab"), -12);
  // A number too large for an int stops at the largest int and does not wrap.
  EXPECT_EQ(AtoiSafe("99999999999"), 2147483647);
  EXPECT_DOUBLE_EQ(AtofSafe("2.5e1x"), 25.0);
  EXPECT_EQ(WtoiSafe(u"+42\u4E2D"), 42);
  EXPECT_DOUBLE_EQ(WtofSafe(u" 1.25"), 1.25);
  EXPECT_DOUBLE_EQ(WtofSafe(nullptr), 0.0);
  std::setlocale(LC_NUMERIC, "C");
}

TEST(CTexts, Searches) {
  const char* text = "abcabc";
  EXPECT_EQ(StrFindChar(text, 'c'), text + 2);
  // Unlike strchr, a search for the terminator finds nothing.
  EXPECT_EQ(StrFindChar(text, 0), nullptr);
  EXPECT_EQ(StrFindChar(nullptr, 'a'), nullptr);
  // The backward search starts at the second pointer and includes it: from text + 4, a b, the
  // nearest c is at 2. The wide search below finds its character right at the start pointer.
  EXPECT_EQ(StrFindCharBack(text, text + 4, 'c'), text + 2);
  EXPECT_EQ(StrFindCharBack(text, text + 5, 'a'), text + 3);
  EXPECT_EQ(StrFindCharBack(text, text + 1, 'c'), nullptr);
  EXPECT_EQ(StrFindCharBack("", "", 'c'), nullptr);
  EXPECT_EQ(StrFindStr(text, "c"), text + 2);
  EXPECT_EQ(StrFindStr(text, "ca"), text + 2);
  EXPECT_EQ(StrFindStr(text, ""), nullptr);
  EXPECT_EQ(StrFindStr(nullptr, "a"), nullptr);
  EXPECT_EQ(StrFindStrBack(text, "ab"), text + 3);
  EXPECT_EQ(StrFindStrBack(text, "abcabcd"), nullptr);
  const char* blanks = " \x85x y";
  // With true the function looks for the first character that is not blank. It skips the space and
  // 0x85 and stops at the x.
  EXPECT_EQ(StrFindBlank(blanks, true), blanks + 2);  // 0x85 is negative as a signed byte
  EXPECT_EQ(StrFindBlank("xy", false), nullptr);

  const char16_t* wide = u"a\u4E2Dba";
  EXPECT_EQ(WcsFindChar(wide, 0x4E2D), wide + 1);
  EXPECT_EQ(WcsFindCharBack(wide, wide + 3, u'a'), wide + 3);
  EXPECT_EQ(WcsFindStr(wide, u"ba"), wide + 2);
  EXPECT_EQ(WcsFindStrBack(wide, u"a"), wide + 3);
}

// A text that ends with the start of the pattern: the search must stop at its end. The texts are
// heap copies of exactly their length so that the sanitizer build sees any read past them.
TEST(CTexts, PatternSearchesStayInsideTheText) {
  // "aab" with "ab" tests the restart: the match begun at 0 breaks at the second a, which must
  // then be tried as a new beginning.
  struct Case {
    const char *text, *pattern;
    int at;  // -1: not found
  } cases[] = {{"xab", "abc", -1}, {"ab", "abc", -1}, {"abc", "abc", 0}, {"xxabc", "abc", 2},
               {"aab", "ab", 1},   {"a", "ab", -1}};
  for (const Case& c : cases) {
    char* text = StrDup(c.text);
    const char* found = StrFindStr(text, c.pattern);
    EXPECT_EQ(found ? found - text : -1, c.at) << c.text << " / " << c.pattern;
    MemFree(text);
    char16_t* wide = WcsDup(NarrowToWideStatic(c.text));
    // The pattern gets its own string because NarrowToWideStatic reuses its buffer. The text above
    // was duplicated before this call for the same reason.
    std::u16string pattern = NarrowToWideStatic(c.pattern);
    const char16_t* wideFound = WcsFindStr(wide, pattern.c_str());
    EXPECT_EQ(wideFound ? wideFound - wide : -1, c.at) << c.text << " / " << c.pattern;
    MemFree(wide);
  }
}

TEST(CTexts, Equality) {
  EXPECT_FALSE(WcsEqual(u"abc", u"ABC", false));
  EXPECT_TRUE(WcsEqual(u"abc", u"ABC", true));
  EXPECT_FALSE(WcsEqual(u"abc", u"abcd", true));
  // Null equals nothing, neither an empty text nor another null.
  EXPECT_FALSE(WcsEqual(nullptr, u"", false));
  EXPECT_FALSE(WcsEqual(nullptr, nullptr, false));
  EXPECT_TRUE(StrEqual("", ""));
  EXPECT_FALSE(StrEqual(nullptr, nullptr));
  EXPECT_EQ(LowByte(0x1234), 0x34);
  EXPECT_EQ(LowWord(0x12345678), 0x5678);
}

}  // namespace
