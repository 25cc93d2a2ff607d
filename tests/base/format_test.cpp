/*
 * Compares utFormat and the string classes' Format with fixed results and, for numbers, with the C
 * library itself. CFormat produces the reference text in the C locale, and ExpectLikeC demands it
 * from the wide and the narrow format alike. The fixture runs under a comma-decimal locale, so a
 * number that followed the process locale would fail. Text conversions differ between wide and
 * narrow formats and are checked against literal text.
 */
#include "base/utFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/utMem.h"
#include "base/utStr.h"
#include "base/utStrA.h"
#include "tests/support/test_locale.h"

namespace {

std::u16string Widen(const std::string& text) { return NarrowToWideStatic(text.c_str()); }
std::string Narrow(const std::u16string& text) { return WideToNarrowStatic(text.c_str()); }

// The C library in the C locale is the reference for numbers.
std::string CFormat(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The first vsnprintf uses up args while measuring, so the second needs its own copy.
  va_copy(again, args);
  // uselocale changes only this thread, so the comma locale stays set for the process; the
  // thread's earlier setting is put back below.
  locale_t previous = uselocale(utCLocale());
  int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, again);
  uselocale(previous);
  va_end(again);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return text;
}

// Every number comes out as the C library writes it in the C locale, in wide and narrow formats,
// whatever the process locale.
template <class... A>
void ExpectLikeC(const char* format, A... args) {
  // The same arguments go to all three formatters, so %s has no place here: a wide format expects
  // wide text and a narrow one narrow text.
  std::string want = CFormat(format, args...);
  EXPECT_EQ(Narrow(utFormat(Widen(format).c_str(), args...)), want) << format;
  EXPECT_EQ(utFormat(format, args...), want) << format;
}

class FormatTest : public ::testing::Test {
 protected:
  // Numbers must not follow a comma-decimal process locale.
  void SetUp() override {
    // Without the comma locale the tests would not show that it is ignored, so they fail here.
    ASSERT_TRUE(locale_.Switched());
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  }
  const vztest::TestLocale locale_;
};

TEST_F(FormatTest, NumbersMatchTheCLibraryInTheCLocale) {
  ExpectLikeC("%d|%5d|%-5d|%05d|%+d|% d|%.3d", 42, 42, 42, -42, 42, 42, 7);
  ExpectLikeC("%i %u %o %x %#x %X %#o", -1, 4000000000u, 8, 255, 255, 0xBEEFu, 8);
  ExpectLikeC("%*d|%-*d|%.*f", 6, 1, 6, 2, 3, 3.14159);
  // A negative width from * means left alignment, here in 4 columns.
  ExpectLikeC("%*d|", -4, 9);
  ExpectLikeC("%lld %lld %llu", INT64_MIN, INT64_MAX, UINT64_MAX);
  ExpectLikeC("%f %.2f %10.3f %-10.3f| %.0f %#.0f", 1.5, 2.675, -3.25, 3.25, 2.5, 2.0);
  ExpectLikeC("%e %E %.3e %g %G %g %#g", 12345.678, 1e-10, 0.0, 1e20, 1e-5, 100000.0, 1.0);
  ExpectLikeC("%lG", 0.000123);
  ExpectLikeC("%a %f %F %e", 1.0, INFINITY, -INFINITY, NAN);
  ExpectLikeC("%f", 1e300);  // 300 digits: the result grows
  ExpectLikeC("%08.3f|%+.2e|% g", -1.5, 12.5, 3.0);
  // The short forms cut the value: 70000 - 65536 = 4464, and 300 - 256 = 44.
  ExpectLikeC("%hd %hu %hhd %hhu", 70000, 70000, 300, 300);
}

TEST_F(FormatTest, ConversionsKeepTheirMeaningOfTheOriginalPlatform) {
  const char16_t* wide = u"w\u00E9";
  const char* narrow = "n\xE9";
  struct Case {
    std::u16string got;
    std::u16string want;
  };
  // In a wide format %s, %ls and %ws take wide text, %S and %hs narrow text. An unknown conversion
  // such as %y and a lone % at the end are copied as they stand, and a null string prints (null).
  const Case cases[] = {
      {utFormat(u"%s-%d", u"abcdefghij", 7), u"abcdefghij-7"},
      {utFormat(u"[%s|%S|%hs|%ls|%ws]", wide, narrow, narrow, wide, wide),
       u"[w\u00E9|n\u00E9|n\u00E9|w\u00E9|w\u00E9]"},
      {utFormat(u"[%5s|%-5s|%.2s|%.*s]", u"ab", u"ab", u"abcd", 1, u"xyz"), u"[   ab|ab   |ab|x]"},
      {utFormat(u"[%c|%C|%hc|%lc|%3c]", u'\u4E2D', 'A', 0xE9, u'z', u'q'),
       u"[\u4E2D|A|\u00E9|z|  q]"},
      {utFormat(u"%I64d %I64u %I64x", INT64_C(-5000000000), UINT64_C(10000000000),
                UINT64_C(0xABCDEF012)),
       u"-5000000000 10000000000 abcdef012"},
      {utFormat(u"%ld %lu %I32d %Id %zu", -7, 4000000000u, 5, ptrdiff_t{-1} << 40, size_t{3}),
       u"-7 4000000000 5 -1099511627776 3"},
      {utFormat(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
       u"(null) (null)"},
      {utFormat(u"100%% %y %"), u"100% %y %"},
      {utFormat(u"%Lf %.1Lf", 1.25, 0.5), u"1.250000 0.5"},  // long double is double there
      {utFormat(u"%p", reinterpret_cast<void*>(0xABC)),
       sizeof(void*) == 8 ? u"0000000000000ABC" : u"00000ABC"},
      {utFormat(u"%s%s", u"\U0001F600", u"\u4E2D"), u"\U0001F600\u4E2D"},
      {utFormat(static_cast<const char16_t*>(nullptr)), u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i << ": " << Narrow(cases[i].got);
}

TEST_F(FormatTest, NarrowFormatsTakeWideTextWithCapitalS) {
  EXPECT_EQ(utFormat("%s|%S|%ls|%hs|%c|%C", "ab", u"\u00E9t\u00E9", u"x", "y", 'c', u'\u00C4'),
            "ab|ete|x|y|c|A");
  // 2.25 is exact in binary, a true tie, so one decimal rounds to the even digit, 2.2.
  EXPECT_EQ(utFormat("%I64d|%.3s|%5.1f", INT64_C(-1) << 40, "abcdef", 2.25), "-1099511627776|abc|  2.2");
}

TEST_F(FormatTest, PercentNWritesNothing) {
  int written = 12345;
  // %n still uses up its argument, so the 5 reaches %d.
  EXPECT_EQ(utFormat(u"ab%ncd%d", &written, 5), u"abcd5");
  EXPECT_EQ(written, 12345);
}

TEST_F(FormatTest, AppendsAndGrowsWithoutLimit) {
  std::u16string out = u">";
  std::u16string longText(5000, u'x');
  utFormatTo(out, u"%s%d", longText.c_str(), 1);
  EXPECT_EQ(out, u">" + longText + u"1");
  std::string narrowOut = "<";
  utFormatTo(narrowOut, "%-3000d|", 2);
  EXPECT_EQ(narrowOut.size(), 1u + 3000u + 1u);
}

TEST_F(FormatTest, StringFormatReplacesContentAndReturnsLength) {
  utStr_C s(u"old");
  EXPECT_EQ(s.Format(u"%s-%d", u"abcdefghij", 7), 12);
  EXPECT_EQ(std::u16string(s.GetBuffer()), u"abcdefghij-7");
  std::u16string huge(4000, u'y');
  EXPECT_EQ(s.Format(u"%s %.3f %lld", huge.c_str(), 1e120, INT64_MAX),
            static_cast<int>(huge.size() + 1 + CFormat("%.3f %lld", 1e120, INT64_MAX).size()));
  // The argument may be the string's own text.
  utStr_C t(u"ab");
  // Both arguments point into the buffer being replaced, so the result has to be complete before
  // the old text goes.
  t.Format(u"%s%s", t.GetBuffer(), t.GetBuffer());
  EXPECT_EQ(std::u16string(t.GetBuffer()), u"abab");

  utStrA_C a;
  EXPECT_EQ(a.Format("%s:%03d:%.1f", "x", 5, 0.25), 9);
  EXPECT_STREQ(a.GetBuffer(), "x:005:0.2");
}

}  // namespace
