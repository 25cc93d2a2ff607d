// Seeded mutation runs over both parsers: bounded, so they run in every build, sanitizers included.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/yqxml/xml/yqXParser.h"
#include "base/yqxml/xml/yqXmlParser.h"
#include "tests/base/xml_test_files.h"

namespace {

using namespace std::string_literals;

// 150 points of 65 units and the outer tags make 9,761 units, so edits can land far beyond the
// start of the document.
std::u16string Seed3() {
  std::u16string doc = u"<gpx>";
  for (int i = 0; i < 150; ++i) doc += u"<trkpt lat=\"47.1\" lon=\"8.5\"><ele>400</ele><time>t</time></trkpt>\n";
  return doc + u"</gpx>";
}

const std::vector<std::u16string>& Seeds() {
  // Built on first use, then shared by reference. Seeds are picked by index from a fixed random
  // sequence, so adding or reordering them changes what later rounds test.
  static const std::vector<std::u16string> seeds = {
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<vqPROJECT name=\"A &amp; B\" language=\"1\" poi=\"p\">\n</vqPROJECT>",
      u"<?xml version=\"1.0\"?><!DOCTYPE g [<!ENTITY e \"x&#38;y\">]><!-- c --><?pi data?>"
      u"<g xmlns:n=\"urn:n\" a='1'><n:t k=\"&e;&#x1F600;\">t<![CDATA[<raw>]]>\u00e9</n:t><e/></g>",
      Seed3(),
  };
  return seeds;
}

// Units that make or break markup, and some that are never allowed.
const char16_t kSpecial[] = {u'<', u'>', u'&', u'"', u'\'', u'/', u'=', u';', u'#', u'!', u'?', u'[', u']',
                             u'-', u' ', u'\n', u'\r', u'\t', u'x', 0,    0xD800, 0xDC00, 0xFFFE, 0xFFFF, 0x85};
const char16_t* kFragments[] = {u"<a ", u"</", u"&amp;", u"&#0;", u"&#x110000;", u"<![CDATA[", u"]]>",
                                u"<!--", u"-->", u"<?xml version=\"1.0\"?>", u"<!DOCTYPE d [", u"=\"", u"&e;"};

// Works on its own copy, so the seeds stay whole, but on the caller's generator, so each draw
// moves the one random sequence on. Each edit applies to the result of the one before.
std::u16string Mutate(std::u16string doc, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    // An empty document gives 0, which avoids a remainder by zero and is still a valid place to
    // insert, erase or cut.
    const size_t at = doc.empty() ? 0 : rng() % doc.size();
    switch (rng() % 6) {
      case 0:  // one unit replaced
        if (!doc.empty()) doc[at] = kSpecial[rng() % std::size(kSpecial)];
        break;
      case 1:  // a random unit
        if (!doc.empty()) doc[at] = static_cast<char16_t>(rng());
        break;
      case 2:
        doc.erase(at, 1 + rng() % 16);
        break;
      case 3:
        doc.insert(at, kFragments[rng() % std::size(kFragments)]);
        break;
      case 4:  // a piece repeated
        // substr copies first and stops at the end of the document: "abcd" at 1 with length 2
        // becomes "abcbcd".
        doc.insert(at, doc.substr(at, rng() % 64));
        break;
      default:
        doc.resize(at);
        break;
    }
  }
  return doc;
}

// The elements and attribute values of a tree, in document order.
std::u16string Shape(const yqXElement_S* root) {
  std::u16string out;
  // Climbs by parent pointers instead of recursing, so depth costs no stack. A slash marks the end
  // of a run of siblings, which keeps nesting apart: a holding b and c ends in two slashes, a
  // holding b holding c in three.
  const yqXElement_S* e = root;
  while (e) {
    out += u"<" + std::u16string(e->fName);
    for (const yqXNode_S* a = e->fFirstAttr; a; a = a->fNext)
      out += u" " + std::u16string(a->fName) + u"=" + static_cast<const yqXAttr_S*>(a)->fValue;
    out += u">";
    if (e->fFirstChild) {
      e = e->fFirstChild;
      continue;
    }
    while (e && !e->fNext) {
      out += u"/";
      e = e->fParent;
    }
    if (e) e = static_cast<const yqXElement_S*>(e->fNext);
  }
  return out;
}

// Visits each element and attribute the parser linked, so a bad pointer in a partly built tree
// shows up here. A null root counts as 0.
int CountElements(const yqXmlElement_S* e) {
  int count = 0;
  while (e) {
    ++count;
    for (const yqXmlAttr_S* a = e->GetFirstAttr(); a; a = a->GetNext()) EXPECT_NE(a->GetSecondField(), nullptr);
    if (e->GetFirstChild()) {
      e = e->GetFirstChild();
      continue;
    }
    while (e && !e->GetNextSibling()) e = e->fParent;
    if (e) e = e->GetNextSibling();
  }
  return count;
}

void CheckDocumentParser(const std::string& bytes, const std::u16string& path) {
  vztest::WriteFileBytes(std::filesystem::path(path), bytes);
  yqXmlParser parser;
  yqXmlErrorPos_S pos{-1, -1};
  int code = -1;
  const bool ok = parser.ParseFile(path.c_str(), &pos, &code);
  // The file was just written, so the code for a missing file, 1, is not expected here.
  EXPECT_EQ(code, ok ? 0 : 3);
  if (ok) {
    EXPECT_NE(parser.GetRoot(), nullptr);
  } else {
    EXPECT_GE(pos.line, 1);
  }
  CountElements(parser.GetRoot());
}

// A parse succeeds or fails with a positioned message; whatever tree was built saves and reads back the same.
void CheckValidatingParser(const std::u16string& doc, const std::u16string& path, const std::u16string& copy) {
  static const yqXDtdRow_S table[] = {{u"vqPROJECT", 0, nullptr, 3, u"name:S;language:S;poi:S", 0},
                                      {nullptr, 0, nullptr, 0, nullptr, 0}};
  vztest::WriteFileBytes(std::filesystem::path(path), xmltest::Utf16Bytes(doc));
  // The table admits a single tag; the run without it takes documents that break only the table's
  // rules further.
  for (const yqXDtdRow_S* dtd : {static_cast<const yqXDtdRow_S*>(table), static_cast<const yqXDtdRow_S*>(nullptr)}) {
    yqXParser_C parser(nullptr, dtd);
    const bool ok = parser.ParseFile(path.c_str());
    const std::u16string message = parser.GetMessage();
    EXPECT_EQ(message.ends_with(u" successed. \n"), ok);
    if (!ok) {
      EXPECT_NE(message.find(u"(ln:"), std::u16string::npos);
    }
    if (!parser.GetRoot()) continue;
    ASSERT_TRUE(parser.Save(copy.c_str()));
    // Read without a table, so this step tests the saved text alone, even where the first parse
    // failed and left part of a tree.
    yqXParser_C again(nullptr, nullptr);
    ASSERT_TRUE(again.ParseFile(copy.c_str())) << std::string(message.begin(), message.end());
    EXPECT_EQ(Shape(again.GetRoot()), Shape(parser.GetRoot()));
  }
}

std::string Utf8Bytes(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {  // code units one by one: surrogates come out as invalid sequences on purpose
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // The lone surrogate 0xD800 becomes ED A0 80, which UTF-8 forbids.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(XmlFuzz, MutatedDocumentsFailCleanlyWithAPosition) {
  const auto dir = vztest::MakeTempDir("fuzz");
  const std::u16string path = (dir / "in.xml").u16string();
  const std::u16string copy = (dir / "out.xml").u16string();
  // The fixed seed gives the same documents on every run, so a failing round can be repeated.
  std::mt19937 rng(0x5eed'0611u);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const std::u16string doc = Mutate(Seeds()[rng() % Seeds().size()], rng);
    CheckValidatingParser(doc, path, copy);
    CheckDocumentParser(xmltest::Utf16Bytes(doc), path);
    std::string utf8 = Utf8Bytes(doc);
    // About half of the documents also get one random byte, which can break a UTF-8 sequence in
    // the middle.
    if (!utf8.empty() && rng() % 2) utf8[rng() % utf8.size()] = static_cast<char>(rng());
    CheckDocumentParser(utf8, path);
    // An ASSERT inside a helper returns from that helper only, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

}  // namespace
