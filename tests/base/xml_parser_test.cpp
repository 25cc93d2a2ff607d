#include "base/yqxml/xml/yqXmlParser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/base/xml_test_files.h"

namespace {

using xmltest::Utf16Bytes;
using xmltest::WriteDoc;

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }

std::u16string Number(int n) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end());
}

// Records the routed callbacks of the handler base.
class Recorder : public yqXml_A {
 public:
  void OnPostCreate() override {
    EnableStartElementHandler(true);
    EnableEndElementHandler(true);
    EnableCharacterDataHandler(true);
  }
  void OnStartElement(const char16_t* name, const char16_t** attributes) override {
    fEvents += u"<" + Text(name);
    for (; attributes[0]; attributes += 2) fEvents += u" " + Text(attributes[0]) + u"=" + Text(attributes[1]);
    fEvents += u">";
  }
  void OnEndElement(const char16_t* name) override { fEvents += u"</" + Text(name) + u">"; }
  void OnCharacterData(const char16_t* text, int length) override { fEvents.append(text, length); }

  std::u16string fEvents;
};

TEST(XmlHandlerBase, RoutesUtf8AndUtf16DataToTheHandlerAsUtf16) {
  Recorder utf8;
  ASSERT_TRUE(utf8.Create(u"UTF-8", u""));
  ASSERT_TRUE(utf8.Parse(u8"<a k=\"v\u00e9\">x\U0001F600</a>", -1, true, 1));
  EXPECT_EQ(utf8.fEvents, u"<a k=v\u00e9>x\U0001F600</a>");

  Recorder utf16;
  ASSERT_TRUE(utf16.Create(u"UTF-16", nullptr));
  const std::u16string doc = u"<a>\u4e2d</a>";
  ASSERT_TRUE(utf16.Parse(doc.c_str(), -1, true, 2));
  EXPECT_EQ(utf16.fEvents, u"<a>\u4e2d</a>");
}

TEST(XmlHandlerBase, DisabledRoutingsAndErrorsReportExpatsPosition) {
  Recorder handler;
  ASSERT_TRUE(handler.Create(nullptr, nullptr));
  handler.EnableCharacterDataHandler(false);
  handler.EnableEndElementHandler(false);
  EXPECT_FALSE(handler.Parse("<a>text\n <b></c>", -1, true, 1));
  EXPECT_EQ(handler.fEvents, u"<a><b>");
  EXPECT_STREQ(handler.GetErrorString(), "mismatched tag");
  EXPECT_EQ(handler.GetCurrentLineNumber(), 2);
  EXPECT_EQ(handler.GetCurrentColumnNumber(), 6);
}

TEST(XmlHandlerBaseDeathTest, OperationsWithoutAParserReportAnAssertion) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Recorder().Parse("<a/>", -1, true, 1);
      },
      testing::KilledBySignal(SIGABRT), "Assertion failed in file base\\\\yqxml\\\\xml\\\\yqXML, line 63\\.");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Recorder().GetCurrentColumnNumber();
      },
      testing::KilledBySignal(SIGABRT), "line 243\\.");
}

// The document of the text rules, in every encoding the parser reads.
const char kDoc[] = "<r id=\"1\" n=\"\xC3\xA9&amp;\"><b>x</b><c>y</c>z<e/></r>";

TEST(XmlParser, ReadsUtf8WithAndWithoutMarkAndUtf16LeWithMark) {
  const std::string utf8(kDoc);
  const std::u16string utf16 = u"<r id=\"1\" n=\"\u00e9&amp;\"><b>x</b><c>y</c>z<e/></r>";
  for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, Utf16Bytes(utf16)}) {
    yqXmlParser parser;
    yqXmlErrorPos_S pos{-7, -7};
    int code = -1;
    ASSERT_TRUE(parser.ParseFile(WriteDoc(bytes).c_str(), &pos, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pos.line, -7);  // left as the caller set it
    const yqXmlElement_S* root = parser.GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Text(root->GetName()), u"r");
    const yqXmlAttr_S* id = root->GetFirstAttr();
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(Text(id->GetName()), u"id");
    EXPECT_EQ(Text(id->GetSecondField()), u"1");
    ASSERT_NE(id->GetNext(), nullptr);
    EXPECT_EQ(Text(id->GetNext()->GetSecondField()), u"\u00e9&");
    EXPECT_EQ(id->GetNext()->GetNext(), nullptr);
  }
}

// An element's text is all character data since the last start tag inside it; an empty element gets the
// pool's empty text; equal names are one interned pointer.
TEST(XmlParser, BuildsTheTreeWithInternedNamesAndTheTextRules) {
  yqXmlParser parser;
  ASSERT_TRUE(parser.ParseFile(WriteDoc(kDoc).c_str()));
  const yqXmlElement_S* root = parser.GetRoot();
  const yqXmlElement_S* b = root->GetFirstChild();
  const yqXmlElement_S* c = b->GetNextSibling();
  const yqXmlElement_S* e = c->GetNextSibling();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetNextSibling(), nullptr);
  EXPECT_EQ(root->GetSecondField(), parser.GetStringPool()->Intern(u""));  // all after the start of e
  EXPECT_EQ(Text(b->GetSecondField()), u"x");
  EXPECT_EQ(Text(c->GetSecondField()), u"y");
  EXPECT_EQ(e->GetSecondField(), parser.GetStringPool()->Intern(u""));
  EXPECT_EQ(b->fParent, root);
  EXPECT_EQ(b->fDepth, 1);
  EXPECT_EQ(root->fDepth, 0);
  EXPECT_EQ(b->GetName(), parser.GetStringPool()->Intern(u"b"));

  yqXmlParser twice;
  ASSERT_TRUE(twice.ParseFile(WriteDoc("<r><b>x</b><c>y</c>z</r>").c_str()));
  const yqXmlElement_S* r = twice.GetRoot();
  EXPECT_EQ(Text(r->GetSecondField()), u"yz");
  yqXmlParser same;
  ASSERT_TRUE(same.ParseFile(WriteDoc("<r><p/><p/></r>").c_str()));
  EXPECT_EQ(same.GetRoot()->GetFirstChild()->GetName(), same.GetRoot()->GetFirstChild()->GetNextSibling()->GetName());
}

TEST(XmlParser, AMissingFileIsErrorOneAtPositionZero) {
  yqXmlParser parser;
  yqXmlErrorPos_S pos{5, 5};
  int code = -1;
  EXPECT_FALSE(parser.ParseFile((vztest::MakeTempDir() / "absent.xml").u16string().c_str(), &pos, &code));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(pos.line, 0);
  EXPECT_EQ(pos.column, 0);
  EXPECT_EQ(parser.GetRoot(), nullptr);
}

// Bad documents fail with error 3 at expat's line and column; what was built before the fault stays.
TEST(XmlParser, BadInputIsErrorThreeWithLineAndColumn) {
  const std::string billionLaughs =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
      "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>\n<r>&h;</r>";
  struct Case {
    const char* what;
    std::string bytes;
    int line;
    int column;
    const char16_t* root;  // the root built before the fault, or null
  } cases[] = {
      {"mismatched tag", "<r>\n  <a><b></a></b>\n</r>", 2, 10, u"r"},
      {"truncated", "<r><a k=\"v\">te", 1, 14, u"r"},
      {"empty file", "", 1, 0, nullptr},
      {"two roots", "<r/>\n<s/>", 2, 0, u"r"},
      {"undefined entity", "<r>&nope;</r>", 1, 3, u"r"},
      {"Latin-1 bytes in a file read as UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r>\xE9</r>", 2, 3, u"r"},
      {"UTF-16 cut inside a character", Utf16Bytes(u"<r/>") + "\x20", 1, 4, u"r"},
      {"entity expansion bomb", billionLaughs, 2, 3, u"r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    yqXmlParser parser;
    yqXmlErrorPos_S pos{-1, -1};
    int code = -1;
    EXPECT_FALSE(parser.ParseFile(WriteDoc(c.bytes).c_str(), &pos, &code));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(pos.line, c.line);
    EXPECT_EQ(pos.column, c.column);
    if (c.root) {
      ASSERT_NE(parser.GetRoot(), nullptr);
      EXPECT_EQ(Text(parser.GetRoot()->GetName()), c.root);
    } else {
      EXPECT_EQ(parser.GetRoot(), nullptr);
    }
  }
}

// Deep nesting, a huge attribute and many nodes over several arenas read back whole.
TEST(XmlParser, LargeDocumentsReadBackWhole) {
  const int depth = 100000;
  std::string deep;
  for (int i = 0; i < depth; ++i) deep += "<d>";
  deep += "leaf";
  for (int i = 0; i < depth; ++i) deep += "</d>";
  yqXmlParser nested;
  ASSERT_TRUE(nested.ParseFile(WriteDoc(deep).c_str()));
  const yqXmlElement_S* e = nested.GetRoot();
  while (e->GetFirstChild()) e = e->GetFirstChild();
  EXPECT_EQ(e->fDepth, depth - 1);
  EXPECT_EQ(Text(e->GetSecondField()), u"leaf");

  const std::string value(3 * 1024 * 1024, 'v');
  yqXmlParser huge;
  ASSERT_TRUE(huge.ParseFile(WriteDoc("<r a=\"" + value + "\"/>").c_str()));
  EXPECT_EQ(Text(huge.GetRoot()->GetFirstAttr()->GetSecondField()), std::u16string(value.size(), u'v'));

  std::string many = "<r>";
  for (int i = 0; i < 20000; ++i) many += "<p n=\"" + std::to_string(i) + "\">t</p>";
  many += "</r>";
  yqXmlParser wide;
  ASSERT_TRUE(wide.ParseFile(WriteDoc(many).c_str()));
  int count = 0;
  for (const yqXmlElement_S* p = wide.GetRoot()->GetFirstChild(); p; p = p->GetNextSibling(), ++count)
    ASSERT_EQ(Text(p->GetFirstAttr()->GetSecondField()), Number(count));
  EXPECT_EQ(count, 20000);
}

}  // namespace
