/*
 * Runs JSON texts through utJsonReader_C and checks both things a parse yields, the value tree and
 * the list of errors with their positions. Most tests go through Parse, which uses a fresh reader,
 * keeps the tree and the errors, and writes the tree back to text, so reader and writer are
 * checked together. Tests that need several parses on one reader create it themselves, since its
 * errors add up. Trees and texts arrive as raw pointers owned by the caller.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/utJsonReader.h"
#include "base/utStr.h"
#include "tests/support/test_locale.h"

namespace {

struct Parsed {
  std::unique_ptr<utJsonValue_C> value;
  std::vector<utJsonReader_C::Error> errors;
  std::u16string text;  // the value written back
};

// The reader is gone when this returns, so the tree in the result has to live without it. Passing
// the length explicitly lets a text contain a 0.
Parsed Parse(const std::u16string& json, bool unquotedKeys = true) {
  utJsonReader_C reader;
  reader.fUnquotedKeysAllowed = unquotedKeys;
  Parsed p;
  p.value.reset(reader.ParseText(json.data(), int(json.size())));
  p.errors = reader.GetErrors();
  // ToText hands over a new string that the caller deletes; the fallback shows up when the tree
  // has no value to write.
  std::unique_ptr<utStr_C> text(p.value->ToText(u"<none>", true));
  p.text.assign(text->GetBuffer(), size_t(text->GetLength()));
  return p;
}

std::vector<int> Codes(const Parsed& p) {
  std::vector<int> codes;
  for (const auto& e : p.errors) codes.push_back(e.code);
  return codes;
}

}  // namespace

TEST(JsonReader, LenientGrammar) {
  const struct {
    const char16_t* json;
    const char16_t* written;
    // Codes are expected in the order of reporting. A missing value reports 6 twice inside an
    // array but once at the top level, while a trailing comma in an object reports nothing.
    std::vector<int> codes;
  } cases[] = {
      {u"", u"<none>", {6}},
      {u"{}", u" {  } ", {}},
      {u"[]", u" [  ] ", {6, 6}},
      {u"[1,]", u" [ 1 ] ", {6, 6}},
      {u"{a:1,}", u" { \"a\" : 1 } ", {}},
      {u"{'a':1}", u" { \"a\" : 1 } ", {}},
      {u" { \"b\" : [true, false, null], \"a\" : \"x\" } ", u" { \"a\" : \"x\" , \"b\" :  [ true , false , null ]  } ", {}},
      {u"{a:1 b:2}", u" { \"a\" : 1 } ", {5}},
      {u"{a:1,a:2}", u" { \"a\" : 1 } ", {8}},
      {u"{a 1}", u" {  } ", {4}},
      {u"tru", u"<none>", {7}},
      {u"truex", u"true", {}},
      {u"12", u"12", {}},
      {u"-0", u"0", {}},
      {u"1e3", u"1000", {}},
      {u"1-2", u"1", {}},
      {u"99999999999999999999", u"9223372036854775807", {}},
      {u"/* c */ // line\n 5", u"5", {}},
      {u"5 // to the end", u"5", {}},
      {u"[1, /*x*/ 2]", u" [ 1 , 2 ] ", {}},
      {u"\"\\u00e9\\q\\v\\/\"", u"\"\u00e9\\\\q\v/\"", {}},
      {u"\"\\u12\"", u"\"\\\\u12\"", {0}},
      {u"\"\\u0000\"", u"\"0\"", {}},
      {u"\"open", u"\"open\"", {}},
      {u"[1", u" [ 1 ] ", {2}},
      {u"+1", u"<none>", {6}},
  };
  // The reader stops after one complete value, so truex reads as true and 1-2 as 1 without an
  // error. Integers too large for 64 bits stick at the maximum, and an unknown escape such as \q
  // keeps its backslash, which the writer then doubles.
  for (const auto& c : cases) {
    Parsed p = Parse(c.json);
    EXPECT_EQ(p.text, c.written) << std::string(c.json, c.json + std::char_traits<char16_t>::length(c.json));
    EXPECT_EQ(Codes(p), c.codes) << std::string(c.json, c.json + std::char_traits<char16_t>::length(c.json));
  }
  // A 0 inside a key ends the key: "a\0b" is a second a.
  Parsed nul = Parse(std::u16string(u"{a:1,a\0b:2}", 11));
  // The length of 11 carries the text past the 0. The second key is cut to a, so it is a duplicate
  // and the first value stays.
  EXPECT_EQ(nul.text, u" { \"a\" : 1 } ");
  EXPECT_EQ(Codes(nul), std::vector<int>{8});
  // The fraction decides the kind, even if it is zero: 1.0 is a double where 1 is an integer.
  EXPECT_EQ(Parse(u"1.0").value->GetType(), kJsonDouble);
  EXPECT_EQ(Parse(u"1").value->GetType(), kJsonInt64);
}

TEST(JsonReader, ErrorsCarryLineAndColumn) {
  utJsonReader_C reader;
  std::u16string json = u"[1,\n x]";
  std::unique_ptr<utJsonValue_C> value(reader.ParseText(json.data(), int(json.size())));
  ASSERT_EQ(reader.GetErrorCount(), 3);
  std::unique_ptr<utStr_C> text(reader.GetErrorText());
  EXPECT_EQ(std::u16string(text->GetBuffer()),
            u"Could not find a valid Object value on line 2, column 2.\n"
            u"Could not find a valid Object value on line 2, column 2.\n"
            u"Error reading Array, ] expected on line 2, column 2.");
  EXPECT_EQ(value->GetArray()->size(), 1u);

  // Errors of successive parses with one reader accumulate.
  delete reader.ParseNarrowCString("");
  // The count carries on from the three errors before, while line and column start again at 1 for
  // the new text.
  EXPECT_EQ(reader.GetErrorCount(), 4);
  EXPECT_EQ(reader.GetErrors().back().line, 1);
  EXPECT_EQ(reader.GetErrors().back().column, 1);

  Parsed forbidden = Parse(u"{a:1}", false);
  ASSERT_EQ(Codes(forbidden), std::vector<int>{3});
  // A forbidden unquoted key is reported but still read, so the member is present in the tree.
  EXPECT_EQ(forbidden.errors[0].column, 2);
  EXPECT_EQ(forbidden.text, u" { \"a\" : 1 } ");
}

// A second member of a key is reported where it ends, in the order of reading, among the errors of
// the values around it and of the objects inside it.
TEST(JsonReader, DuplicatesAreReportedInReadingOrder) {
  // A bad escape is reported at the closing quote (column 13) and a duplicate at the character
  // after its value, as at column 30 for the second b. The failed d:tru adds no member, so d:4 is
  // the first d and only d:5 is a duplicate, at column 48.
  Parsed p = Parse(u"{b:1,a:\"\\u12\",b:{c:1,c:\"\\u1\"},a:3,d:tru,d:4,d:5}");
  EXPECT_EQ(p.text, u" { \"a\" : \"\\\\u12\" , \"b\" : 1 , \"d\" : 4 } ");
  std::vector<std::vector<int>> found;
  for (const auto& e : p.errors) found.push_back({e.code, e.line, e.column});
  EXPECT_EQ(found, (std::vector<std::vector<int>>{
                       {0, 1, 13}, {0, 1, 28}, {8, 1, 29}, {8, 1, 30}, {8, 1, 34}, {7, 1, 40}, {8, 1, 48}}));
}

// A large object, its keys in falling order with one repeated: every member is found, in key order.
TEST(JsonReader, LargeObjectsKeepEveryMemberInKeyOrder) {
  std::u16string json = u"{";
  for (int i = 19999; i >= 0; --i) {
    // Adding 100000 gives the numbers the same width, so the order of the key texts matches the
    // order of the numbers.
    std::string member = "\"k" + std::to_string(100000 + i) + "\":" + std::to_string(i) + ",";
    json.append(member.begin(), member.end());
  }
  json += u"\"k100005\":7}";
  utJsonReader_C reader;
  std::unique_ptr<utJsonValue_C> value(reader.ParseText(json.data(), int(json.size())));
  ASSERT_EQ(reader.GetErrorCount(), 1);
  EXPECT_EQ(reader.GetErrors()[0].code, utJsonReader_C::kDuplicateName);
  const utJsonObject_T& members = *value->GetObject();
  ASSERT_EQ(members.size(), 20000u);
  int expected = 0;
  for (const auto& [key, member] : members) {
    std::string name = "k" + std::to_string(100000 + expected);
    ASSERT_EQ(key, std::u16string(name.begin(), name.end()));
    ASSERT_EQ(member->GetInt64(-1), expected++);
  }
  // The repeated key at the end carried 7, but the first value read is the one kept.
  EXPECT_EQ(value->Member(u"k100005")->GetInt64(-1), 5);

  // One key over and over, after an error: the first member stays, every later one is reported.
  std::u16string repeated = u"{\"x\":tru,";
  for (int i = 0; i < 20000; ++i) repeated += u"\"k\":1,";
  repeated += u"\"k\":2}";
  utJsonReader_C again;
  // The reset destroys the first tree, so the members reference taken from it must not be used
  // from here on.
  value.reset(again.ParseText(repeated.data(), int(repeated.size())));
  // One bad literal plus 20000 repeats: k occurs 20001 times and the first is kept.
  ASSERT_EQ(again.GetErrorCount(), 20001);
  EXPECT_EQ(again.GetErrors()[0].code, utJsonReader_C::kBadLiteral);
  // The opening part takes 9 characters and each member 6, so the second k ends at column 9 + 12 =
  // 21.
  EXPECT_EQ(again.GetErrors()[1].column, 21);
  EXPECT_EQ(again.GetErrors().back().column, int(repeated.size()));
  EXPECT_EQ(value->GetObject()->size(), 1u);
  EXPECT_EQ(value->Member(u"k")->GetInt64(-1), 1);
}

TEST(JsonReader, NumbersIgnoreTheProcessLocale) {
  const vztest::TestLocale locale(LC_NUMERIC);
  // If the locale could not be switched, the test would prove nothing, so it stops here.
  ASSERT_TRUE(locale.Switched());
  // Parse both reads and writes under the switched locale, so the two directions are covered
  // before the locale is set back.
  Parsed p = Parse(u"[2.5, 1e-3]");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(p.value->GetArray()->at(0)->GetDouble(0), 2.5);
  EXPECT_EQ(p.text, u" [ 2.5 , 0.001 ] ");
}

TEST(JsonReader, NarrowAndStreamInputs) {
  utJsonReader_C reader;
  // The object takes 9 of the 10 bytes and the rest raises no error. Byte 0x80 is read as
  // Windows-1252, where it is the euro sign.
  std::unique_ptr<utJsonValue_C> narrow(reader.ParseNarrowText("{\"k\":\"\x80\"}xyz", 10));
  EXPECT_EQ(std::u16string(narrow->Member(u"k")->GetString()->GetBuffer()), u"\u20ac");

  std::istringstream in("[1, 2]");
  std::unique_ptr<utJsonValue_C> fromStream(reader.ParseStream(in));
  EXPECT_EQ(fromStream->GetArray()->size(), 2u);

  std::basic_istringstream<char16_t> wide(u"{\"a\":\"\u4e2d\"}");
  std::unique_ptr<utJsonValue_C> fromWide(reader.ParseWideStream(wide));
  EXPECT_EQ(std::u16string(fromWide->Member(u"a")->GetString()->GetBuffer()), u"\u4e2d");
  // Errors add up within a reader, so one check at the end covers the three inputs.
  EXPECT_EQ(reader.GetErrorCount(), 0);
}

TEST(JsonReader, DeepNestingStopsWithAnError) {
  for (char16_t open : {u'[', u'{'}) {
    std::u16string json;
    // The brackets are never closed; at 100000 levels a reader that recursed without a bound could
    // run out of stack.
    for (int i = 0; i < 100000; ++i) json += open == u'[' ? u"[" : u"{a:";
    Parsed p = Parse(json);
    ASSERT_FALSE(p.errors.empty());
    EXPECT_EQ(p.errors.back().code, utJsonReader_C::kTooDeep);
  }
  // Nesting within the bound reads normally.
  std::u16string ok(utJsonReader_C::kMaxDepth, u'[');
  ok.append(utJsonReader_C::kMaxDepth, u']');
  Parsed p = Parse(ok);
  // The only errors are the two that an empty innermost array causes, so depth itself raised none.
  EXPECT_EQ(Codes(p), (std::vector<int>{6, 6}));
}

TEST(JsonReader, WrittenTreesReadBack) {
  Parsed first = Parse(u"{\"s\":\"a\\\\b\\\"c\\nd\",\"n\":[-1,0.25,{\"x\":null}],\"t\":true}");
  ASSERT_TRUE(first.errors.empty());
  Parsed second = Parse(first.text);
  EXPECT_TRUE(second.errors.empty());
  // Comparing the two written forms shows that escapes, nesting and numbers survive a full round.
  EXPECT_EQ(second.text, first.text);
}

// A read tree is edited like a built one: its values can be removed, replaced, copied and joined
// by values made elsewhere, and everything goes when the tree goes.
TEST(JsonReader, ReadTreesCanBeEdited) {
  Parsed p = Parse(u"{\"a\":[1,\"two\",[3]],\"b\":{\"c\":\"d\",\"e\":2},\"f\":\"g\"}");
  ASSERT_TRUE(p.errors.empty());
  utJsonValue_C& root = *p.value;
  EXPECT_TRUE(root.RemoveMember(u"f"));
  utJsonArray_T& a = *root.Member(u"a")->GetArray();
  a[1]->SetArray();
  a[1]->AppendOwned(new utJsonValue_C(u"x"));
  // The copy is deep: freeing b further down must leave both this element and kept intact.
  a[2]->CopyFrom(*root.Member(u"b"));
  ASSERT_TRUE(root.Member(u"a")->AppendOwned(new utJsonValue_C(4)));
  utJsonValue_C kept;
  kept.CopyFrom(*root.Member(u"b"));
  // Free drops the value but not the member, so b is still written, with nothing after its colon.
  root.Member(u"b")->Free();
  ASSERT_TRUE(root.AddMemberOwned(u"h", new utJsonValue_C(u"i")));
  std::unique_ptr<utStr_C> text(root.ToText(u"<none>", true));
  EXPECT_EQ(std::u16string(text->GetBuffer()),
            u" { \"a\" :  [ 1 ,  [ \"x\" ]  ,  { \"c\" : \"d\" , \"e\" : 2 }  , 4 ]  , \"b\" :  , \"h\" : \"i\" } ");
  EXPECT_EQ(kept.Member(u"c")->GetString()->GetBuffer(), std::u16string(u"d"));
}
