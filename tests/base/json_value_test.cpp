/*
 * Builds JSON values by hand and checks how they are written, converted, copied and owned. The
 * writer tests compare exact text, spaces included, through JsonText, so a change of layout shows
 * up in many of them. The value tests cover what happens at the edges: wrong kinds, missing
 * members, numbers out of range and copies from within the same tree.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include "base/utCp1252.h"
#include "base/utJsonValue.h"
#include "base/utStr.h"
#include "tests/support/test_locale.h"

namespace {

// Takes ownership of the string from ToText and returns a copy by length, which keeps comparisons
// free of lifetime concerns.
std::u16string JsonText(const utJsonValue_C& value, bool quoteStrings = true, const char16_t* fallback = u"") {
  std::unique_ptr<utStr_C> text(value.ToText(fallback, quoteStrings));
  return std::u16string(text->GetBuffer(), size_t(text->GetLength()));
}

}  // namespace

TEST(JsonWriter, NumbersInTheirPrintfForms) {
  // Doubles keep six significant digits, as with %G: 100000 still fits, while 1234567 is rounded
  // and moves to an exponent.
  const struct { double value; const char16_t* text; } doubles[] = {
      {100000, u"100000"}, {0.5, u"0.5"}, {1e-5, u"1E-05"}, {2.5, u"2.5"}, {1234567, u"1.23457E+06"}};
  for (const auto& d : doubles) EXPECT_EQ(JsonText(utJsonValue_C(d.value)), d.text);
  EXPECT_EQ(JsonText(utJsonValue_C(0)), u"0");
  EXPECT_EQ(JsonText(utJsonValue_C(-5)), u"-5");
  utJsonValue_C big;
  // The lowest value has no positive counterpart in 64 bits, so a writer that negates first would
  // overflow.
  big.SetInt64(INT64_MIN);
  EXPECT_EQ(JsonText(big), u"-9223372036854775808");
}

TEST(JsonWriter, NumbersIgnoreTheProcessLocale) {
  const vztest::TestLocale locale(LC_NUMERIC);
  ASSERT_TRUE(locale.Switched());
  // The decimal mark must stay a point although the process locale is switched at this moment.
  EXPECT_EQ(JsonText(utJsonValue_C(2.5)), u"2.5");
  std::setlocale(LC_NUMERIC, "C");
}

TEST(JsonWriter, ContainersAndOrderOfKeys) {
  utJsonValue_C object(kJsonObject);
  object.AddMember(u"return", utJsonValue_C(u"true"));
  EXPECT_EQ(JsonText(object), u" { \"return\" : \"true\" } ");

  utJsonValue_C array(kJsonArray);
  array.Append(utJsonValue_C(1));
  array.Append(utJsonValue_C(2.5));
  array.Append(utJsonValue_C(u"a"));
  EXPECT_EQ(JsonText(array), u" [ 1 , 2.5 , \"a\" ] ");
  array.fLineBreaks = true;
  // The flag adds a line break after each separating comma and leaves the other spaces as they
  // are.
  EXPECT_EQ(JsonText(array), u" [ 1 , \n2.5 , \n\"a\" ] ");

  utJsonValue_C nested(kJsonArray);
  nested.Append(utJsonValue_C(kJsonArray));
  EXPECT_EQ(JsonText(nested), u" [  [  ]  ] ");

  utJsonValue_C keys(kJsonObject);
  for (const char16_t* key : {u"b", u"a", u"C", u"\u00e9"}) keys.AddMember(key, utJsonValue_C(1));
  // Keys come out by character code, not in the order of adding: C is 67, a is 97, b is 98 and the
  // accented letter 233.
  EXPECT_EQ(JsonText(keys), u" { \"C\" : 1 , \"a\" : 1 , \"b\" : 1 , \"\u00e9\" : 1 } ");
}

TEST(JsonWriter, EscapesOnlyWhenQuoting) {
  utJsonValue_C value(u"a\\b\"c\td\ne\r/\u00e9");
  // Backslash, quote, line feed and carriage return are escaped; tab, slash and the accented
  // letter pass through.
  EXPECT_EQ(JsonText(value), u"\"a\\\\b\\\"c\td\\ne\\r/\u00e9\"");
  EXPECT_EQ(JsonText(value, false), u"a\\b\"c\td\ne\r/\u00e9");
  // Keys are always quoted and escaped.
  utJsonValue_C object(kJsonObject);
  object.AddMember(u"k\"", value);
  EXPECT_EQ(JsonText(object, false), u" { \"k\\\"\" : a\\b\"c\td\ne\r/\u00e9 } ");
}

TEST(JsonValue, MembersAndKinds) {
  utJsonValue_C object(kJsonObject);
  EXPECT_TRUE(object.AddMember(u"a", utJsonValue_C(1)));
  EXPECT_FALSE(object.AddMember(u"a", utJsonValue_C(2)));
  EXPECT_EQ(object.Member(u"a")->GetInt64(0), 1);
  auto* owned = new utJsonValue_C(3);
  // A refused add does not take ownership, so the delete that follows is needed and frees the
  // value once.
  EXPECT_FALSE(object.AddMemberOwned(u"a", owned));  // the caller keeps it
  delete owned;

  // A missing member is added as kind 0, which writes as nothing.
  EXPECT_EQ(object.Member("z")->GetType(), kJsonNone);
  EXPECT_EQ(JsonText(object), u" { \"a\" : 1 , \"z\" :  } ");
  EXPECT_TRUE(object.RemoveMember(u"z"));
  EXPECT_FALSE(object.RemoveMember(u"z"));

  // Only containers accept members: on a number the lookup gives null instead of adding one.
  EXPECT_EQ(utJsonValue_C(1).Member(u"a"), nullptr);
  EXPECT_FALSE(utJsonValue_C(1).Append(utJsonValue_C(2)));
  // A kind outside the known ones falls back to none.
  EXPECT_EQ(utJsonValue_C(utJsonKind_E(9)).GetType(), kJsonNone);

  // Clear empties the object but keeps its kind; a value with no kind has nothing to clear and
  // returns false.
  EXPECT_TRUE(object.Clear());
  EXPECT_EQ(object.GetType(), kJsonObject);
  EXPECT_TRUE(object.GetObject()->empty());
  EXPECT_FALSE(utJsonValue_C().Clear());
}

TEST(JsonValue, NumberGettersAndDefaults) {
  utJsonValue_C v(-2.9);
  // Conversion cuts towards zero, and 1e300 below sticks at the maximum.
  EXPECT_EQ(v.GetInt64(7), -2);
  v.SetDouble(1e300);
  EXPECT_EQ(v.GetInt64(7), INT64_MAX);
  v.SetBool(true);
  EXPECT_EQ(v.GetInt64(7), 1);
  // The default depends on the getter: true counts as 1 for an integer but gives the default for a
  // double, and null counts as integer 0.
  EXPECT_EQ(v.GetDouble(1.5), 1.5);
  v.SetLiteral(kJsonNull);
  EXPECT_EQ(v.GetInt64(7), 0);
  v = u"x";
  EXPECT_EQ(v.GetInt64(7), 7);
  v = 4;
  EXPECT_EQ(v.GetDouble(0), 4.0);
}

TEST(JsonValue, CopyIsDeepAndRefusesNothing) {
  utJsonValue_C source(kJsonObject);
  // Looking up the missing member creates it, which is what lets SetArray work on it directly.
  source.Member(u"list")->SetArray();
  source.Member(u"list")->Append(utJsonValue_C(u"x"));
  utJsonValue_C copy(5);
  // A source without a kind is refused and the target keeps its 5.
  EXPECT_FALSE(copy.CopyFrom(utJsonValue_C()));
  EXPECT_EQ(copy.GetInt64(0), 5);
  EXPECT_TRUE(copy.CopyFrom(source));
  source.Member(u"list")->Clear();
  EXPECT_EQ(JsonText(copy), u" { \"list\" :  [ \"x\" ]  } ");
  // Copying a value from inside its own tree replaces the tree safely.
  EXPECT_TRUE(copy.CopyFrom(*copy.Member(u"list")));
  EXPECT_EQ(JsonText(copy), u" [ \"x\" ] ");
}

TEST(JsonValue, NarrowTextIsWindows1252) {
  utJsonValue_C v("\x80\x81\x9f\xe9");
  // Byte 0x81 has no character in Windows-1252 and maps to the same code, while 0x80 and 0x9f move
  // to other codes.
  EXPECT_EQ(std::u16string(v.GetString()->GetBuffer()), u"\u20ac\u0081\u0178\u00e9");
  char16_t small[3];
  // The size counts the closing 0, so a buffer of 3 takes two characters, and the result is the
  // number copied.
  EXPECT_EQ(WidenCp1252Text(small, "abcd", 3), 2);
  EXPECT_EQ(std::u16string(small), u"ab");
}
