/*
 * Fixes the edge behaviour of the wide and narrow string classes and of a growing integer array:
 * empty and null input, positions out of range, and operations whose source is the object itself.
 * StrText and TextA copy by stored length, so comparisons also see embedded zeros. Tokens and
 * SplitA collect the null-ended arrays the splitting calls produce, check the returned count and
 * free them. The two string classes differ in details, so a rule shown for one does not carry over
 * to the other.
 */
#include "base/utStr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utStrA.h"

namespace {

std::u16string StrText(const utStr_C& s) { return std::u16string(s.GetBuffer(), s.GetLength()); }

std::vector<std::u16string> Tokens(const utStr_C& s, const char16_t* delimiters, bool* array) {
  // Starts as a non-null dummy, so a Tokenize that left the pointer alone when there is nothing to
  // return would be noticed.
  char16_t** out = reinterpret_cast<char16_t**>(1);
  int n = s.Tokenize(&out, delimiters);
  *array = out != nullptr;
  std::vector<std::u16string> tokens;
  for (int i = 0; out && out[i]; ++i) tokens.emplace_back(out[i]);
  EXPECT_EQ(static_cast<int>(tokens.size()), n);
  utStr_C::FreeTokens(&out);
  EXPECT_EQ(out, nullptr);
  return tokens;
}

TEST(WideString, EmptyForms) {
  utStr_C fromNull(static_cast<const char16_t*>(nullptr)), fromEmpty(u""), assigned(u"x");
  // Emptied after holding text, so it also covers a string that had a buffer before.
  assigned.Assign(u"");
  for (const utStr_C* s : {&fromNull, &fromEmpty, &assigned}) {
    EXPECT_EQ(s->GetLength(), 0);
    ASSERT_NE(s->GetBuffer(), nullptr);
    EXPECT_EQ(s->GetBuffer()[0], 0);
    EXPECT_EQ(s->GetAt(0), 0);
    EXPECT_EQ(s->Find(u"x"), -1);
  }
  utStr_C abc(u"abc");
  // Positions outside the text are pulled to the nearest end, giving the first or the last
  // character.
  EXPECT_EQ(abc.GetAt(-4), u'a');
  EXPECT_EQ(abc.GetAt(10), u'c');
}

TEST(WideString, AssignAppendAndCopies) {
  utStr_C s(u"ab");
  // Appending a zero character or a null pointer changes nothing, so s is "abc" when it is
  // appended to itself.
  s.AppendChar(0);
  s.AppendChar(u'c');
  s.Append(static_cast<const char16_t*>(nullptr));
  s.Append(s);  // appending itself
  EXPECT_EQ(StrText(s), u"abcabc");
  // The source lies inside the buffer being replaced, so its text must survive until it is copied.
  s.Assign(s.GetBuffer() + 3);  // assigning from its own buffer
  EXPECT_EQ(StrText(s), u"abc");
  s.AssignCount(u"wxyz", 2);
  EXPECT_EQ(StrText(s), u"wx");
  // A count beyond the text ends at its closing zero.
  s.AssignCount(u"q", 9);
  EXPECT_EQ(StrText(s), u"q");
  utStr_C copy(s);
  copy.AppendChar(u'!');
  s = s;
  EXPECT_EQ(StrText(s), u"q");
  EXPECT_EQ(StrText(copy), u"q!");
  // A narrow byte becomes the character with the same number, here 0xE9 to U+00E9.
  EXPECT_EQ(StrText(utStr_C("\xE9")), u"\u00E9");
  s.Reserve(10, true);
  EXPECT_EQ(StrText(s), u"q");
  // With true the text survives a Reserve of 10, but a size of 0 still empties the string.
  s.Reserve(0, true);
  EXPECT_EQ(s.GetLength(), 0);
}

TEST(WideString, MidAndFind) {
  utStr_C s(u"abcdef"), out;
  // A count of 0 means up to the end, a negative start becomes 0, a start at or past the end gives
  // an empty result, and too large a count is clipped.
  struct Case {
    int start, count;
    const char16_t* want;
  } cases[] = {{2, 0, u"cdef"}, {-3, 2, u"ab"}, {6, 1, u""}, {7, 1, u""}, {1, 99, u"bcdef"}, {4, 2, u"ef"}};
  for (const Case& c : cases) {
    s.Mid(out, c.start, c.count);
    EXPECT_EQ(StrText(out), c.want) << c.start << "," << c.count;
  }
  // Source and target are the same object, so the part must be taken before the old text is lost.
  s.Mid(s, 1, 2);  // into itself
  EXPECT_EQ(StrText(s), u"bc");

  utStr_C abc(u"abc");
  EXPECT_EQ(abc.Find(u"b", -5), 1);
  EXPECT_EQ(abc.Find(u""), -1);
  EXPECT_EQ(abc.Find(nullptr), -1);
  EXPECT_EQ(abc.Find(u"x"), -1);
  EXPECT_EQ(abc.Find(u"c", 9), -1);
  // The result is a position in the whole string, not one relative to the start given.
  EXPECT_EQ(abc.Find(u"c", 2), 2);
}

TEST(WideString, Replace) {
  // Matches are taken from the left without overlap, so "aaa" becomes "ba". An empty search text
  // changes nothing, and a null replacement deletes the match.
  struct Case {
    const char16_t *text, *find, *with, *want;
  } cases[] = {
      {u"abab", u"ab", u"X", u"XX"}, {u"aaa", u"aa", u"b", u"ba"},   {u"a", u"a", u"", u""},
      {u"abc", u"", u"X", u"abc"},   {u"abc", u"b", nullptr, u"ac"}, {u"abc", u"x", u"y", u"abc"},
      {u"a.b", u".", u"::", u"a::b"},
  };
  for (const Case& c : cases) {
    utStr_C s(c.text);
    s.Replace(c.find, c.with);
    EXPECT_EQ(StrText(s), c.want);
  }
}

TEST(WideString, Tokenize) {
  bool array = false;
  // A run of delimiters counts as one, and those at the ends give no empty tokens.
  EXPECT_EQ(Tokens(utStr_C(u" a, b,,c ,"), u", ", &array),
            (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_TRUE(Tokens(utStr_C(u",,,"), u",", &array).empty());
  EXPECT_TRUE(array);  // an array holding only the null entry
  // An empty string or an empty delimiter set yields no array at all, unlike a text made only of
  // delimiters.
  EXPECT_TRUE(Tokens(utStr_C(), u",", &array).empty());
  EXPECT_FALSE(array);
  EXPECT_TRUE(Tokens(utStr_C(u"abc"), u"", &array).empty());
  EXPECT_FALSE(array);

  // Of 5000 tokens only the first 4095 can be returned; the returned count agrees with the
  // shortened array.
  utStr_C many;
  for (int i = 0; i < 5000; ++i) many.Append(u"x,");
  EXPECT_EQ(Tokens(many, u",", &array).size(), 4095u);
}

TEST(WideString, TrimsAndCase) {
  utStr_C s(u"xxaxbxx");
  s.Trim(u'x');
  EXPECT_EQ(StrText(s), u"axb");
  utStr_C all(u"xxx");
  all.TrimRight(u'x');
  EXPECT_EQ(all.GetLength(), 0);
  utStr_C left(u"  a ");
  left.TrimLeft(u' ');
  EXPECT_EQ(StrText(left), u"a ");
  utStr_C mixed(u"AbC\u00C4-1");
  mixed.MakeLowerAscii();
  EXPECT_EQ(StrText(mixed), u"abc\u00C4-1");
  // An accented letter becomes its plain lower-case form, and each other character becomes a
  // space, so the length stays the same.
  mixed.MakeLetterWords();
  EXPECT_EQ(StrText(mixed), u"abca  ");
  EXPECT_EQ(utStr_C(u"12ab").ToInt(), 12);
  EXPECT_EQ(utStr_C().ToInt(), 0);
}

TEST(WideString, Escapes) {
  // A carriage return and line feed together become one break, while lone carriage returns stay as
  // they are.
  utStr_C html(u"a<b>\r\n");
  html.HtmlEscape();
  EXPECT_EQ(StrText(html), u"a&lt;b&gt;<br />");
  utStr_C returns(u"\r\r");
  returns.HtmlEscape();
  EXPECT_EQ(StrText(returns), u"\r\r");

  // The quote and the backslash each gain a backslash, and the line feed is dropped.
  utStr_C js(u"it's\\\n");
  js.JsEscape();
  EXPECT_EQ(StrText(js), u"it\\'s\\\\");
  utStr_C controls(u"a\tb\"c\rd\n\n");
  controls.JsEscape();
  EXPECT_EQ(StrText(controls), u"a\\tb\\\"c\\rd");

  // Each complete tag is replaced by a line break; a "<" that is never closed is left as text.
  utStr_C tags(u"a<b>c");
  tags.StripTags();
  EXPECT_EQ(StrText(tags), u"a\r\nc");
  utStr_C noTags(u"a<b");
  noTags.StripTags();
  EXPECT_EQ(StrText(noTags), u"a<b");
}

// ---- narrow ----

std::string TextA(const utStrA_C& s) { return std::string(s.GetBuffer(), s.GetLength()); }

std::vector<std::string> SplitA(const char* text, char separator, bool* array) {
  char** out = nullptr;
  // The temporary string is gone after this statement, so the tokens must be memory of their own,
  // released by FreeSplit.
  int n = utStrA_C(text).Split(&out, separator);
  *array = out != nullptr;
  std::vector<std::string> tokens;
  for (int i = 0; out && out[i]; ++i) tokens.emplace_back(out[i]);
  EXPECT_EQ(static_cast<int>(tokens.size()), n);
  utStrA_C::FreeSplit(&out);
  return tokens;
}

TEST(NarrowString, ConstructionAndSlices) {
  EXPECT_EQ(TextA(utStrA_C(u"\u00E9\u00E0x")), "eax");
  // The numbers are start and count. A count of 0 gives an empty string here, where Mid on the
  // wide class runs to the end.
  EXPECT_EQ(TextA(utStrA_C("abcdef", 2, 3, false)), "cde");
  EXPECT_EQ(TextA(utStrA_C("abcdef", 4, 9, false)), "ef");
  EXPECT_EQ(utStrA_C("abc", 3, 1, false).GetLength(), 0);
  EXPECT_EQ(utStrA_C(nullptr, 0, 3, false).GetLength(), 0);
  EXPECT_EQ(utStrA_C("abc", 0, 0, true).GetLength(), 0);
  const char raw[] = {'a', 0, 'b', 'c'};
  // With the last argument true the four bytes are taken as they are, including the zero.
  EXPECT_EQ(TextA(utStrA_C(raw, 0, 4, true)), std::string(raw, 4));
}

TEST(NarrowString, SearchesAndCompares) {
  utStrA_C s("$GPRMC,1,,2");
  EXPECT_EQ(s.FindChar(','), 6);
  EXPECT_EQ(s.FindChar(',', 7), 8);
  // The closing zero is not part of the text and is never found.
  EXPECT_EQ(s.FindChar(0), -1);
  EXPECT_EQ(s.Find(utStrA_C("RMC")), 3);
  EXPECT_EQ(s.Find(utStrA_C()), -1);
  EXPECT_EQ(utStrA_C().Find("a"), -1);
  EXPECT_EQ(TextA(utStrA_C("ab").Concat("cd")), "abcd");
  EXPECT_EQ(TextA(utStrA_C().Concat(utStrA_C("x"))), "x");

  // An empty string ranks below any text, and equal strings are not greater.
  EXPECT_FALSE(utStrA_C().IsGreater(utStrA_C("a")));
  EXPECT_TRUE(utStrA_C("a").IsGreater(utStrA_C()));
  EXPECT_TRUE(utStrA_C("b").IsGreater(utStrA_C("a")));
  EXPECT_FALSE(utStrA_C("a").IsGreater(utStrA_C("a")));

  // A sign is accepted only in front, but it passes even without digits.
  for (const char* yes : {"-", "+", "12", "-7"}) EXPECT_TRUE(utStrA_C(yes).IsInteger()) << yes;
  for (const char* no : {"", "1-2", "a", "1 "}) EXPECT_FALSE(utStrA_C(no).IsInteger()) << no;
  EXPECT_EQ(utStrA_C("-12x").ToInt(), -12);
}

TEST(NarrowString, SplitAndTokenize) {
  bool array = false;
  using V = std::vector<std::string>;
  // Empty pieces at the front and in the middle are dropped, but a separator at the very end adds
  // one empty last token. Separators alone give no array.
  EXPECT_EQ(SplitA("a,,b", ',', &array), (V{"a", "b"}));
  EXPECT_EQ(SplitA(",a", ',', &array), (V{"a"}));
  EXPECT_EQ(SplitA("a,", ',', &array), (V{"a", ""}));
  EXPECT_EQ(SplitA("a,b,", ',', &array), (V{"a", "b", ""}));
  EXPECT_TRUE(SplitA(",,,", ',', &array).empty());
  EXPECT_FALSE(array);
  EXPECT_TRUE(SplitA("abc", 0, &array).empty());
  EXPECT_FALSE(array);
  std::string many;
  for (int i = 0; i < 100; ++i) many += std::to_string(i) + ";";
  // One hundred numbers and the empty piece after the last separator.
  EXPECT_EQ(SplitA(many.c_str(), ';', &array).size(), 101u);

  char** tokens = nullptr;
  EXPECT_EQ(utStrA_C(" a\tb ").Tokenize(&tokens, " \t"), 2);
  EXPECT_STREQ(tokens[1], "b");
  EXPECT_EQ(tokens[2], nullptr);
  utStrA_C::FreeSplit(&tokens);
}

TEST(NarrowString, TrimsAndLetters) {
  // The literal is split because the hex escape would otherwise take in the letters a and b. Trim
  // removes these bytes above 127 as it does blanks.
  utStrA_C s("\xE9" "ab\x85");
  s.Trim();
  EXPECT_EQ(TextA(s), "ab");
  utStrA_C blanks(" \t\r\n");
  blanks.TrimLeft();
  EXPECT_EQ(blanks.GetLength(), 0);
  utStrA_C letters("a1 b\tC!");
  // With false, blanks and tabs survive next to the letters; with true, only letters do.
  letters.KeepLetters(false);
  EXPECT_EQ(TextA(letters), "a b\tC");
  letters.KeepLetters(true);
  EXPECT_EQ(TextA(letters), "abC");
  letters.MakeLowerAscii();
  EXPECT_EQ(TextA(letters), "abc");
  utStrA_C none("12");
  none.KeepLetters(true);
  EXPECT_EQ(none.GetLength(), 0);

  utStrA_C app("x");
  app.AppendChar('y');
  app.Append(app);
  EXPECT_EQ(TextA(app), "xyxy");
}

TEST(IntArray, GrowsOnDemand) {
  utIntArray_C a(0);
  a.At(0) = 5;
  EXPECT_EQ(a.GetSize(), 1);
  // Reaching past the end grows the array to index + 1 elements, keeps the old ones and fills the
  // gap with zeros.
  a.At(9) = 7;
  EXPECT_EQ(a.GetSize(), 10);
  EXPECT_EQ(a.At(0), 5);
  EXPECT_EQ(a.At(4), 0);
  utIntArray_C b(3);
  b.Fill(-1);
  EXPECT_EQ(b.GetSize(), 3);
  EXPECT_EQ(b.At(2), -1);
  b.Clear();
  EXPECT_EQ(b.GetSize(), 0);
}

}  // namespace
