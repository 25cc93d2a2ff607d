/*
 * Drives the expat handler base yqXml_A through small recording subclasses, and the tree builder
 * yqXmlParser through files written to fresh folders, then compares events, trees, error codes and
 * positions with fixed expectations. A handler has to be created before it can parse, and it
 * switches on the callbacks it wants while being created. Names and texts are compared by pointer
 * where the parser's string pool should hold them once. The rule for element texts is checked a
 * second way, by feeding the same bytes to a one-buffer handler and matching its texts with the
 * tree in document order. The last test lets a sink take elements out of the tree while the parse
 * is still running.
 */
#include "base/yqxml/xml/yqXmlParser.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <optional>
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
  // Runs inside Create, so a test that wants a callback off has to switch it off after Create has
  // returned.
  void OnPostCreate() override {
    EnableStartElementHandler(true);
    EnableEndElementHandler(true);
    EnableCharacterDataHandler(true);
  }
  void OnStartElement(const char16_t* name, const char16_t** attributes) override {
    fEvents += u"<" + Text(name);
    // The array alternates names and values and ends with a null name, hence the step of two.
    for (; attributes[0]; attributes += 2) fEvents += u" " + Text(attributes[0]) + u"=" + Text(attributes[1]);
    fEvents += u">";
  }
  void OnEndElement(const char16_t* name) override { fEvents += u"</" + Text(name) + u">"; }
  // expat's text has no terminating zero, so the length decides how much is taken.
  void OnCharacterData(const char16_t* text, int length) override { fEvents.append(text, length); }

  std::u16string fEvents;
};

TEST(XmlHandlerBase, RoutesUtf8AndUtf16DataToTheHandlerAsUtf16) {
  Recorder utf8;
  ASSERT_TRUE(utf8.Create(u"UTF-8", u""));
  // Length -1 stands for a zero-terminated string, and the last argument is 1 for byte data and 2
  // for char16_t data. The emoji's four UTF-8 bytes must arrive as a surrogate pair.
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
  // Lines count from 1 and columns from 0. On the second line b's start tag takes columns 1 to 3
  // and the wrong end tag starts at 4, so column 6 is the name c, where expat reports a mismatch.
  EXPECT_FALSE(handler.Parse("<a>text\n <b></c>", -1, true, 1));
  EXPECT_EQ(handler.fEvents, u"<a><b>");
  EXPECT_STREQ(handler.GetErrorString(), "mismatched tag");
  EXPECT_EQ(handler.GetCurrentLineNumber(), 2);
  EXPECT_EQ(handler.GetCurrentColumnNumber(), 6);
}

TEST(XmlHandlerBaseDeathTest, OperationsWithoutAParserReportAnAssertion) {
  // A death test matches only what the child writes to stderr, so the child first points stdout
  // there to have the assertion text seen wherever it is printed. The Recorder was never given a
  // parser through Create.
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
    // Start values that the parser would not produce show what it wrote: a success has to set the
    // code to 0 and leave the position alone.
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
    // The entity is resolved in the value, so five characters of the file become a single
    // ampersand.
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
  // The z stands directly in r, yet it is lost: the start of e empties the text, and nothing
  // follows before r ends. Intern returns the pooled pointer for equal text, so comparing pointers
  // also proves that the text is interned.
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
  // The start of c drops x, then y and z are collected, so the root's text includes that of its
  // last child.
  EXPECT_EQ(Text(r->GetSecondField()), u"yz");
  yqXmlParser same;
  ASSERT_TRUE(same.ParseFile(WriteDoc("<r><p/><p/></r>").c_str()));
  EXPECT_EQ(same.GetRoot()->GetFirstChild()->GetName(), same.GetRoot()->GetFirstChild()->GetNextSibling()->GetName());
}

TEST(XmlParser, AMissingFileIsErrorOneAtPositionZero) {
  yqXmlParser parser;
  yqXmlErrorPos_S pos{5, 5};
  int code = -1;
  // The folder is fresh, so the file cannot exist. Unlike a success, this failure does overwrite
  // the caller's position.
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
  // Positions follow expat: lines from 1, columns from 0. A cut document is reported at its end,
  // so the truncated case, 14 characters on one line, gives column 14. The Latin-1 case fails at
  // its first non-ASCII byte although the declaration names that encoding, because without a mark
  // the file is read as UTF-8.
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
    // A root survives whenever its start tag was read before the fault; the empty file has none.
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
  // Descends in a loop because recursion over 100,000 levels could exhaust the stack. The root has
  // depth 0, so the innermost element has depth 99,999.
  const yqXmlElement_S* e = nested.GetRoot();
  while (e->GetFirstChild()) e = e->GetFirstChild();
  EXPECT_EQ(e->fDepth, depth - 1);
  EXPECT_EQ(Text(e->GetSecondField()), u"leaf");

  // Three million characters have to come back as one continuous string, since the value is read
  // through a single pointer.
  const std::string value(3 * 1024 * 1024, 'v');
  yqXmlParser huge;
  ASSERT_TRUE(huge.ParseFile(WriteDoc("<r a=\"" + value + "\"/>").c_str()));
  EXPECT_EQ(Text(huge.GetRoot()->GetFirstAttr()->GetSecondField()), std::u16string(value.size(), u'v'));

  std::string many = "<r>";
  // Each element carries its own index, so the loop below notices a lost, doubled or swapped
  // sibling at once.
  for (int i = 0; i < 20000; ++i) many += "<p n=\"" + std::to_string(i) + "\">t</p>";
  many += "</r>";
  yqXmlParser wide;
  ASSERT_TRUE(wide.ParseFile(WriteDoc(many).c_str()));
  int count = 0;
  for (const yqXmlElement_S* p = wide.GetRoot()->GetFirstChild(); p; p = p->GetNextSibling(), ++count)
    ASSERT_EQ(Text(p->GetFirstAttr()->GetSecondField()), Number(count));
  EXPECT_EQ(count, 20000);
}

// The text rule applied literally: one buffer emptied at every start tag, copied whole at every end
// tag. Texts in order of the start tags; null for an element whose end tag never came.
class ReferenceTexts : public yqXml_A {
 public:
  void OnPostCreate() override {
    EnableStartElementHandler(true);
    EnableEndElementHandler(true);
    EnableCharacterDataHandler(true);
  }
  void OnStartElement(const char16_t*, const char16_t**) override {
    // Remembers which slot belongs to the element just opened. The slot is reserved now and filled
    // at the end tag, so texts stand in start order although inner elements end first: for r
    // holding b and c, the slots are 0, 1 and 2 and are filled 1, 2, 0.
    fOpen.push_back(fTexts.size());
    fTexts.emplace_back();
    fBuffer.clear();
  }
  void OnEndElement(const char16_t*) override {
    // Copied, not moved: the buffer has to run on, because the parent's text includes what its
    // last child collected.
    fTexts[fOpen.back()] = fBuffer;
    fOpen.pop_back();
  }
  void OnCharacterData(const char16_t* text, int length) override {
    if (!fOpen.empty()) fBuffer.append(text, length);
  }

  // The optional keeps an element that never ended apart from one that ended with empty text.
  std::vector<std::optional<std::u16string>> fTexts;

 private:
  std::vector<size_t> fOpen;
  std::u16string fBuffer;
};

// Lists parents before their children. It climbs by parent pointers rather than recursing, as it
// is also used on 40,000 nested elements; a null root gives an empty list.
std::vector<const yqXmlElement_S*> InDocumentOrder(const yqXmlElement_S* e) {
  std::vector<const yqXmlElement_S*> out;
  while (e) {
    out.push_back(e);
    if (e->GetFirstChild()) {
      e = e->GetFirstChild();
      continue;
    }
    while (e && !e->GetNextSibling()) e = e->fParent;
    if (e) e = e->GetNextSibling();
  }
  return out;
}

// The documents the program reads keep the texts they always had, each interned once.
TEST(XmlParser, ElementTextsFollowTheTextRuleInOrdinaryDocuments) {
  struct Case {
    const char* what;
    std::string bytes;
    bool parses;
  } cases[] = {
      {"mixed content", "<r><b>x</b><c>y</c>z</r>", true},
      {"text after the last child", "<r>a<b>x</b>z<c/>w</r>", true},
      {"track file",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"x\">\n <trk><name>Run</name>\n"
       "  <trkseg>\n   <trkpt lat=\"47.1\" lon=\"8.5\"><ele>400</ele><time>2024-05-01T06:00:00Z</time></trkpt>\n"
       "   <trkpt lat=\"47.2\" lon=\"8.6\"><ele>401.5</ele><time>2024-05-01T06:00:01Z</time></trkpt>\n"
       "  </trkseg>\n </trk>\n</gpx>\n",
       true},
      {"training file with a mark",
       "\xEF\xBB\xBF<TrainingCenterDatabase><Activities><Activity Sport=\"Running\"><Id>2024-05-01T06:00:00Z</Id>"
       "<Lap StartTime=\"t\"><TotalTimeSeconds>61.5</TotalTimeSeconds><Track><Trackpoint><Position>"
       "<LatitudeDegrees>47.1</LatitudeDegrees><LongitudeDegrees>8.5</LongitudeDegrees></Position>"
       "<HeartRateBpm><Value>140</Value></HeartRateBpm></Trackpoint></Track></Lap></Activity></Activities>"
       "</TrainingCenterDatabase>",
       true},
      {"project header in UTF-16",
       xmltest::Utf16Bytes(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<vqPROJECT name=\"A &amp; B\" "
                           u"language=\"1\">\r\n\t<poi>\u00e9t\u00e9 \U0001F600</poi>\r\n</vqPROJECT>\r\n"),
       true},
      {"settings with entities and a section of raw text",
       "<settings><unit>km</unit><note>a &lt; b &amp;&#x41;</note><raw><![CDATA[<x>]]> tail</raw>\n"
       "<empty/><blank>   </blank></settings>",
       true},
      {"cut inside the document", "<r><a>one</a><b>two<c>three</c>fo", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = WriteDoc(c.bytes);
    yqXmlParser parser;
    EXPECT_EQ(parser.ParseFile(path.c_str()), c.parses);
    ReferenceTexts reference;
    // The parser under test reads the mark itself, but the reference handler is told the encoding
    // by name and gets the bytes after the mark, which is two bytes long for UTF-16LE and three
    // for UTF-8.
    const bool utf16 = c.bytes.starts_with("\xFF\xFE");
    const bool mark = c.bytes.starts_with("\xEF\xBB\xBF");
    const std::string body = c.bytes.substr(utf16 ? 2 : mark ? 3 : 0);
    ASSERT_TRUE(reference.Create(utf16 ? u"UTF-16" : u"UTF-8", nullptr));
    // The length is given because UTF-16 bytes contain zeros. The result is not checked: one
    // document is cut on purpose, and the texts gathered up to the cut are what counts.
    reference.Parse(body.data(), static_cast<int>(body.size()), true, 1);

    const std::vector<const yqXmlElement_S*> elements = InDocumentOrder(parser.GetRoot());
    // Has to be fatal, as the loop below uses one index for both lists.
    ASSERT_EQ(elements.size(), reference.fTexts.size());
    for (size_t i = 0; i < elements.size(); ++i) {
      SCOPED_TRACE(i);
      const std::optional<std::u16string>& expected = reference.fTexts[i];
      if (!expected) {
        EXPECT_EQ(elements[i]->GetSecondField(), nullptr);
        continue;
      }
      EXPECT_EQ(Text(elements[i]->GetSecondField()), *expected);
      // The same pointer as the pool's shows that equal texts share one copy.
      EXPECT_EQ(elements[i]->GetSecondField(), parser.GetStringPool()->Intern(expected->c_str()));
    }
  }
}

// The peak of the whole process so far, which never falls, so the difference of two readings shows
// only growth beyond the earlier peak. Linux gives it in kilobytes.
long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// N nested elements closed one after another with text between the end tags: every element's text runs
// from the innermost start tag to its own end tag, so the texts together grow with N squared. Keeping
// them must not.
TEST(XmlParser, TextsBetweenManyEndTagsCostMemoryInProportionToTheFile) {
  // Every text holds the 40,000 T and up to 39,999 y, about 2.4 thousand million units or 4.8 GB
  // if each were stored in full. The limit below is 50 MB.
  const int n = 40000;  // 360 KB
  std::string doc;
  for (int i = 0; i < n; ++i) doc += "<a>";
  doc += std::string(n, 'T');
  for (int i = 0; i < n - 1; ++i) doc += "</a>y";
  doc += "</a>";
  ASSERT_GE(doc.size(), 359000u);
  const std::u16string path = WriteDoc(doc);

  // Read after the document has been built and written, so that work is not counted against the
  // parser.
  const long before = PeakKilobytes();
  yqXmlParser parser;
  ASSERT_TRUE(parser.ParseFile(path.c_str()));
  const long grown = PeakKilobytes() - before;
  EXPECT_LT(grown, 50 * 1024) << "peak memory grew by " << grown << " KB";

  const std::vector<const yqXmlElement_S*> elements = InDocumentOrder(parser.GetRoot());
  ASSERT_EQ(elements.size(), size_t(n));
  const std::u16string leaf(n, u'T');
  // Element i of the list closes after the n - 1 - i elements inside it, and a y follows each of
  // those end tags, so its text ends in that many y: none for the innermost, 39,999 for the root.
  EXPECT_EQ(Text(elements[n - 1]->GetSecondField()), leaf);
  EXPECT_EQ(Text(elements[n - 2]->GetSecondField()), leaf + u"y");
  EXPECT_EQ(Text(elements[n / 2]->GetSecondField()), leaf + std::u16string(n / 2 - 1, u'y'));
  EXPECT_EQ(Text(elements[0]->GetSecondField()), leaf + std::u16string(n - 1, u'y'));
  // Measured again because fetching long texts must not use up the memory that the parse saved.
  EXPECT_LT(PeakKilobytes() - before, 50 * 1024);
}

}  // namespace

namespace {

// Consumes every element of one name as it closes, noting its attribute value and text as they were then.
class ConsumeNamed : public yqXmlEndSink_I {
 public:
  explicit ConsumeNamed(const char16_t* name) : fName(name) {}
  // Returning true takes the element out of the tree, false leaves it in. The attribute value and
  // text are copied into strings of the sink's own, as the element is not there to be asked later.
  bool OnElementEnd(const yqXmlElement_S* element) override {
    // Names are compared by pointer, which works only because the parser interns them.
    if (element->GetName() != fPooledName) return false;
    const yqXmlAttr_S* id = element->GetFirstAttr();
    fSeen.push_back((id ? std::u16string(id->GetValue()) : u"-") + u"=" + std::u16string(element->GetText()));
    return true;
  }
  const char16_t* fName;
  // Has to come from the string pool of the parser that will run, and be set before the parse;
  // another pool's pointer would not match.
  const char16_t* fPooledName = nullptr;
  std::vector<std::u16string> fSeen;
};

}  // namespace

// A reader that consumes elements as they close sees each one whole; what it leaves keeps its attributes,
// its texts (a parent's text still runs on from a consumed last child) and its order, however many
// consumed elements came between.
TEST(XmlParser, ConsumedElementsLeaveTheRestOfTheTreeAsItWas) {
  std::string doc = "<r a=\"1\"><keep k=\"first\">one<i>in</i></keep>";
  for (int i = 0; i < 5000; ++i) doc += "<p id=\"" + std::to_string(i) + "\"><q z=\"y\">t</q>" + std::to_string(i) + "</p>";
  doc += "<keep k=\"last\">two</keep><p id=\"tail\">end</p>after</r>";
  yqXmlParser parser;
  ConsumeNamed sink(u"p");
  sink.fPooledName = parser.GetStringPool()->Intern(u"p");
  parser.SetEndSink(&sink);
  ASSERT_TRUE(parser.ParseFile(WriteDoc(doc).c_str()));

  ASSERT_EQ(sink.fSeen.size(), 5001u);
  EXPECT_EQ(sink.fSeen[0], u"0=t0");  // the text of its last child q and what follows it
  EXPECT_EQ(sink.fSeen[4999], u"4999=t4999");
  EXPECT_EQ(sink.fSeen[5000], u"tail=end");
  const yqXmlElement_S* root = parser.GetRoot();
  EXPECT_EQ(Text(root->GetFirstAttr()->GetSecondField()), u"1");
  EXPECT_EQ(Text(root->GetSecondField()), u"endafter");  // from the start of the consumed last child
  const yqXmlElement_S* first = root->GetFirstChild();
  ASSERT_NE(first, nullptr);
  const yqXmlElement_S* last = first->GetNextSibling();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetNextSibling(), nullptr);
  // The consumed tail was the last child for a while, so this link has to have gone back to the
  // last element kept.
  EXPECT_EQ(root->fLastChild, last);
  EXPECT_EQ(Text(first->GetFirstAttr()->GetSecondField()), u"first");
  // The start of i drops "one", so the element's text is what i collected.
  EXPECT_EQ(Text(first->GetSecondField()), u"in");
  EXPECT_EQ(Text(first->GetFirstChild()->GetSecondField()), u"in");
  EXPECT_EQ(Text(last->GetFirstAttr()->GetSecondField()), u"last");
  EXPECT_EQ(last->GetFirstAttr()->GetValue(), u"last");
  EXPECT_EQ(Text(last->GetSecondField()), u"two");
  EXPECT_EQ(last->GetFirstAttr()->GetSecondField(), parser.GetStringPool()->Intern(u"last"));
}
