/*
 * Exercises yqXParser_C, which checks UTF-16LE documents against a table of allowed tags, and
 * yqXLoader_C, which loads and saves the project header. A table row gives a tag, the number and
 * list of its parents, the number and list of its attributes, and whether it may hold text; a row
 * of nulls ends the table, and a null table lets any tag pass. The table is checked when the
 * parser is constructed, before a file is named. Each parse then adds to the parser's message, and
 * the tests compare that message, the tree and the saved bytes exactly.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/yqxml/xml/yqXLoader.h"
#include "tests/base/xml_test_files.h"

namespace {

using namespace std::string_literals;
using xmltest::WriteDoc;
using xmltest::WriteUtf16Doc;

std::u16string TextOrNull(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }

// The closing line of a parse whose file was opened. A file that is not opened, or a faulty table,
// ends the message differently.
std::u16string Ending(const std::u16string& path, bool ok) {
  return u"--- Parsing " + path + (ok ? u" successed. \n" : u" failed. \n");
}

// The tag allows no text, yet the line breaks and the tab between its tags are accepted because
// they are only white space. Saving leaves them out.
const char16_t kHeader[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
    u"<vqPROJECT name=\"Anna\" language=\"1\" poi=\"vquser.poi\">\n\t\n</vqPROJECT>\n";

TEST(XmlLoader, LoadsTheProjectHeaderAndSavesItIndented) {
  utStr_C errors;
  yqXLoader_C loader(&errors, nullptr);
  EXPECT_EQ(loader.GetRoot(), nullptr);
  // Without a tree there is nothing to write, so saving has to fail, and no memory is in use yet.
  EXPECT_FALSE(loader.Save((vztest::MakeTempDir() / "none.vqx").u16string().c_str()));
  size_t total = 0;
  EXPECT_EQ(loader.GetMemoryUse(&total), 0u);

  const std::u16string path = WriteUtf16Doc(kHeader);
  ASSERT_TRUE(loader.Load(path.c_str()));
  EXPECT_EQ(errors.GetLength(), 0);
  const yqXElement_S* root = loader.GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(TextOrNull(root->fName), u"vqPROJECT");
  EXPECT_EQ(root->fAttrCount, 3);
  EXPECT_EQ(root->fDepth, 0);
  // An attribute counts as one level below its element, here 1 under the root's 0.
  EXPECT_EQ(root->fFirstAttr->fDepth, 1);
  EXPECT_EQ(TextOrNull(root->fLastAttr->fValue), u"vquser.poi");
  EXPECT_GT(loader.GetMemoryUse(&total), 0u);
  EXPECT_GE(total, 4096u);

  const std::u16string saved = (vztest::MakeTempDir() / "vquser.vqx").u16string();
  ASSERT_TRUE(loader.Save(saved.c_str()));
  // The saved form has the UTF-16LE mark, which loading requires, and no XML declaration. Each
  // attribute gets its own line and every line ends in CR LF.
  EXPECT_EQ(vztest::ReadFileBytes(std::filesystem::path(saved)),
            xmltest::Utf16Bytes(u"<vqPROJECT\r\n  name=\"Anna\"\r\n  language=\"1\"\r\n  poi=\"vquser.poi\"\r\n  >\r\n"
                                u"</vqPROJECT>\r\n"));
  ASSERT_TRUE(loader.Load(saved.c_str()));  // a second load starts a new tree
  EXPECT_EQ(loader.GetRoot()->fAttrCount, 3);
}

// Values holding markup characters, quotes and line ends are escaped, so the saved file reads back as it was.
TEST(XmlLoader, SavedValuesReadBackUnchanged) {
  // An XML reader turns a raw tab or line end inside an attribute into a space, so these survive
  // only if saving writes them as character references.
  const std::u16string name = u"Tom & Jerry <\"best\"> 'ever'\tA\nB\r\nC \u00e9\U0001F600";
  yqXParser_C parser(nullptr, nullptr);
  ASSERT_TRUE(parser.ParseFile(
      WriteUtf16Doc(u"<vqPROJECT name=\"Tom &amp; Jerry &lt;&quot;best&quot;&gt; 'ever'&#9;A&#10;B&#13;&#10;C "
                    u"\u00e9\U0001F600\"/>")
          .c_str()));
  // Fatal, so that a value misread here is not blamed on saving.
  ASSERT_EQ(TextOrNull(parser.GetRoot()->fFirstAttr->fValue), name);
  const std::u16string saved = (vztest::MakeTempDir() / "out.vqx").u16string();
  ASSERT_TRUE(parser.Save(saved.c_str()));

  utStr_C errors;
  yqXLoader_C loader(&errors, nullptr);
  ASSERT_TRUE(loader.Load(saved.c_str()));
  EXPECT_EQ(TextOrNull(loader.GetRoot()->fFirstAttr->fValue), name);
}

// The project header's table, as the loader gives it.
const yqXDtdRow_S kHeaderTable[] = {
    {u"vqPROJECT", 0, nullptr, 3, u"name:S;language:S;poi:S", 0},
    {nullptr, 0, nullptr, 0, nullptr, 0},
};

// Each case: the document and the message of its failed parse (before the closing line).
TEST(XmlValidatingParser, ViolationsAndBadDocumentsNameTheLineAndColumn) {
  // The start tag takes 20 units, hence column 20. The message quotes x and 4,074 y, which with
  // the tag make 4,095 units, or 4,096 with the mark: only the first piece of the text is
  // reported, not all 9,001 units.
  const std::u16string bigText = u"<vqPROJECT name=\"a\">x" + std::u16string(9000, u'y') + u"</vqPROJECT>";
  std::u16string deep;
  // Each tag is 11 units, and the reported column 720863 is 65,533 times 11. So 65,533 nested tags
  // are accepted and the next one, at depth 65,533, is refused. That case uses no table, since
  // this one does not let the tag be its own child.
  for (int i = 0; i < 70000; ++i) deep += u"<vqPROJECT>";
  struct Case {
    std::u16string doc;
    std::u16string message;
    const yqXDtdRow_S* table = kHeaderTable;
  } cases[] = {
      {u"<vqPROJECT name=\"a\">\n  <other/>\n</vqPROJECT>", u"Error: Invalid tag name other (ln:2, col:2).\n"},
      {u"\n <project name=\"a\"/>", u"Error: Invalid tag name project (ln:2, col:1).\n"},
      {u"<vqPROJECT name=\"a\" owner=\"me &amp; you\"/>",
       u"Error: Invalid tag (vqPROJECT) attribute owner=me & you (ln:1, col:0).\n"},
      {u"<vqPROJECT name=\"a\">\n  hello\n</vqPROJECT>",
       u"Error: invalid characters   hello in tag (vqPROJECT) (ln:2, col:0).\n"},
      // a violation in a document longer than one chunk keeps its own message
      {bigText, u"Error: invalid characters x" + std::u16string(4074, u'y') + u" in tag (vqPROJECT) (ln:1, col:20).\n"},
      {u"<vqPROJECT name=\"a\">\n</vqPROJECT", u"Error: unclosed token (ln:2, col:0).\n"},
      {u"<vqPROJECT name=\"a\"></vqproject>", u"Error: mismatched tag (ln:1, col:22).\n"},
      // a 0 unit ends the text
      {u"<vqPROJECT name=\"a\">\u0000</vqPROJECT>"s, u"Error: no element found (ln:1, col:20).\n"},
      {u"<?xml version=\"1.0\" encoding=\"UTF 16\"?><vqPROJECT/>", u"Error: XML declaration not well-formed (ln:1, col:33).\n"},
      {deep, u"Error: Tag vqPROJECT nested too deeply (ln:1, col:720863).\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.doc.begin(), c.doc.begin() + std::min<size_t>(c.doc.size(), 60)));
    yqXParser_C parser(nullptr, c.table);
    const std::u16string path = WriteUtf16Doc(c.doc);
    EXPECT_FALSE(parser.ParseFile(path.c_str()));
    EXPECT_EQ(TextOrNull(parser.GetMessage()), c.message + Ending(path, false));
  }
}

TEST(XmlValidatingParser, FilesWithoutTheUtf16LeMarkAreNotOpened) {
  // Plain bytes, UTF-8 with its mark, and UTF-16LE without one: each is refused before parsing, so
  // the message has no closing line.
  for (const std::string& bytes : {std::string("<vqPROJECT name=\"a\"/>"), std::string("\xEF\xBB\xBF<vqPROJECT/>"),
                                   xmltest::Utf16Bytes(u"<vqPROJECT/>", false)}) {
    yqXParser_C parser(nullptr, kHeaderTable);
    const std::u16string path = WriteDoc(bytes);
    EXPECT_FALSE(parser.ParseFile(path.c_str()));
    EXPECT_EQ(TextOrNull(parser.GetMessage()), u"Error: open " + path + u" file failed.\n");
  }
}

// A table of several tags: parents, text, enumerations; a deep tree without a table saves without recursion.
TEST(XmlValidatingParser, ChecksParentsAndTextAgainstTheTable) {
  // Spaces around names in the lists are ignored: " trip " matches the tag trip. A parent count of
  // 0 makes a tag a root, and note may stand in either trip or leg.
  const yqXDtdRow_S table[] = {
      {u"trip", 0, nullptr, 1, u"kind:O:walk:ride", 0},
      {u"leg", 1, u" trip ", 0, nullptr, 0},
      {u"note", 2, u"trip:leg", 1, u" lang:F:en:de ", 1},
      {nullptr, 0, nullptr, 0, nullptr, 0},
  };
  yqXParser_C good(nullptr, table);
  // The values x and fr are not among those the table lists and still pass, and the second note
  // shows that an attribute may be left out.
  const std::u16string path = WriteUtf16Doc(u"<trip kind=\"x\"><leg><note lang=\"fr\">a &amp; b</note></leg><note/></trip>");
  ASSERT_TRUE(good.ParseFile(path.c_str())) << std::string(TextOrNull(good.GetMessage()).begin(), TextOrNull(good.GetMessage()).end());
  EXPECT_EQ(TextOrNull(good.GetMessage()), Ending(path, true));
  const yqXElement_S* note = good.GetRoot()->fFirstChild->fFirstChild;
  EXPECT_EQ(note->fDepth, 2);
  // The entity splits the text, giving "a ", the ampersand and " b".
  ASSERT_EQ(note->fTextCount, 3);  // one node for each piece expat reports
  EXPECT_EQ(TextOrNull(note->fFirstText->fName), u"a ");
  EXPECT_EQ(TextOrNull(note->fFirstText->fNext->fName), u"&");
  EXPECT_EQ(note->fFirstText->fDepth, 4);
  EXPECT_EQ(good.GetRoot()->fChildCount, 2);

  // In turn: a tag that needs a parent used as the root, a root tag used as a child, and text in a
  // tag that allows none.
  for (const char16_t* doc : {u"<leg/>", u"<trip><trip/></trip>", u"<trip><leg>t</leg></trip>"}) {
    yqXParser_C bad(nullptr, table);
    EXPECT_FALSE(bad.ParseFile(WriteUtf16Doc(doc).c_str()));
  }

  // 30,000 levels stay below the nesting limit, so both parses can succeed, while a recursive save
  // could run out of stack.
  std::u16string deep;
  for (int i = 0; i < 30000; ++i) deep += u"<d>";
  for (int i = 0; i < 30000; ++i) deep += u"</d>";
  yqXParser_C plain(nullptr, nullptr);
  ASSERT_TRUE(plain.ParseFile(WriteUtf16Doc(deep).c_str()));
  const std::u16string saved = (vztest::MakeTempDir() / "deep.xml").u16string();
  ASSERT_TRUE(plain.Save(saved.c_str()));
  yqXParser_C again(nullptr, nullptr);
  EXPECT_TRUE(again.ParseFile(saved.c_str()));
}

TEST(XmlValidatingParser, AnInconsistentTableFailsEveryParse) {
  // In the first row the list splits at its semicolon into two attributes against a stated count
  // of three. The fourth row has two bad entries and gets a message for each, so checking does not
  // stop at the first.
  struct Case {
    yqXDtdRow_S row;
    std::u16string message;
  } cases[] = {
      {{u"p", 0, nullptr, 3, u"name:S;poi:S", 0},
       u"Error: (DTD table) attribute no (3), and list (name:S;poi:S) are not consistent in tag (p)\n"},
      {{u"p", 2, u"a", 0, nullptr, 0}, u"Error: (DTD table) parent no (2), and list (a) are not consistent in tag (p)\n"},
      {{u"p", 1, u"ghost", 0, nullptr, 0}, u"Error: (DTD table) can not find the parent tag (ghost) of tag (p)\n"},
      {{u"p", 0, nullptr, 2, u"name:X;poi:SS", 0},
       u"Error: (DTD table), wrong attribute data (name:X).\nError: (DTD table), wrong attribute data (poi:SS).\n"},
      {{u"p", 0, nullptr, 1, u"name", 0}, u"Error: (DTD table), wrong attribute data (name).\n"},
  };
  // One document serves all cases, so a failure has to come from the table.
  const std::u16string path = WriteUtf16Doc(u"<p/>");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message.begin(), c.message.end()));
    const yqXDtdRow_S table[] = {c.row, {nullptr, 0, nullptr, 0, nullptr, 0}};
    yqXParser_C parser(nullptr, table);
    // The message is there before any file is parsed, which shows that the constructor checks the
    // table.
    EXPECT_EQ(TextOrNull(parser.GetMessage()), c.message);
    EXPECT_FALSE(parser.ParseFile(path.c_str()));
    // ParseFile keeps the table's message and adds a closing line of its own, without the path,
    // since the file is not parsed.
    EXPECT_EQ(TextOrNull(parser.GetMessage()), c.message + u"--- Parsing failed on init DTD table. \n");
  }
}

}  // namespace
