/*
 * Checks a text file class that reads and writes lines as UTF-16 or through a code page. Reading
 * tests put raw bytes on disk and compare the decoded lines; writing tests do the reverse and
 * compare the bytes. On reading, a UTF-16 mark at the start of the file picks the encoding,
 * otherwise the code page applies, 1252 by default. Writing tests close the file by ending a block
 * before they look at its bytes.
 */
#include "base/utDM/StdioFileEx.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utCodePage.h"
#include "tests/support/test_env.h"

namespace {

using vztest::ReadFileBytes;
using vztest::WriteFileBytes;

class StdioFileEx : public testing::Test {
 protected:
  std::filesystem::path dir_ = vztest::MakeTempDir("stdio");
  std::u16string Path(const char* name) { return (dir_ / name).u16string(); }

  // Writes the bytes to a file and reads it back until ReadString fails. A code page of -1 stands
  // for the default.
  std::vector<std::u16string> ReadAll(const std::string& bytes, std::uint32_t flags, int codePage = -1) {
    WriteFileBytes(dir_ / "in.txt", bytes);
    CStdioFileEx file;
    file.SetCodePage(codePage);
    EXPECT_TRUE(file.Open(Path("in.txt").c_str(), flags));
    std::vector<std::u16string> lines;
    // Starts with text so that the check after the loop proves the failing last read empties the
    // string, even for a file without lines.
    std::u16string line = u"stale";
    while (file.ReadString(line)) lines.push_back(line);
    EXPECT_TRUE(line.empty());
    return lines;
  }
};

using Lines = std::vector<std::u16string>;

TEST_F(StdioFileEx, ReadsLinesInEachEncoding) {
  const auto text = CStdioFile::modeRead | CStdioFile::typeText;
  const auto binary = CStdioFile::modeRead | CStdioFile::typeBinary;
  // The length is passed because the bytes contain nulls, and the literal is split because a hex
  // escape would otherwise take in the letter a as another digit.
  EXPECT_EQ(ReadAll(std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10), text), (Lines{u"a", u"b"}));
  EXPECT_EQ(ReadAll(std::string("\xFF\xFE" "\xAC\x20\n\0\n\0\x3D\xD8\x00\xDE", 12), text),
            (Lines{u"\u20AC", u"", u"\xD83D\xDE00"}));
  // One carriage return is dropped at the end of a line, even on a last line without a newline;
  // inside a line it stays, as the next case shows.
  EXPECT_EQ(ReadAll("x\r\n\r\ny\r", text), (Lines{u"x", u"", u"y"}));
  EXPECT_EQ(ReadAll("a\rb\n", text), (Lines{u"a\rb"}));
  EXPECT_EQ(ReadAll("x\r\r\n", binary), (Lines{u"x\r"}));
  EXPECT_EQ(ReadAll("caf\xE9 \x80\n", text), (Lines{u"caf\u00E9 \u20AC"}));
  // The lone lead byte C3 has no second byte and becomes the replacement character.
  EXPECT_EQ(ReadAll("caf\xC3\xA9\n\xC3\n", text, CP_UTF8), (Lines{u"caf\u00E9", u"\xFFFD"}));
  // Without the Unicode mark a UTF-16 file is read as code-page text.
  EXPECT_EQ(ReadAll(std::string("\xFE\xFF\0a", 4), text).size(), 1u);
}

// The 5000 bytes come back as 4095 and 905; a caller cannot tell from the result that the two
// pieces were one line.
TEST_F(StdioFileEx, LongAnsiLinesComeInPiecesOf4095Bytes) {
  std::string line(5000, 'q');
  line.push_back('\n');
  EXPECT_EQ(ReadAll(line, CStdioFile::modeRead | CStdioFile::typeText),
            (Lines{std::u16string(4095, u'q'), std::u16string(905, u'q')}));
}

// A line that does not convert reads as empty, never as the line before it.
TEST_F(StdioFileEx, UnconvertibleLineDoesNotRepeatThePreviousOne) {
  EXPECT_EQ(ReadAll(std::string("first\n\0second\nthird\n", 20), CStdioFile::modeRead | CStdioFile::typeText),
            (Lines{u"first", u"", u"third"}));
  // With a code page that does not exist no line converts, but each still counts as read, so the
  // loop gets two empty lines.
  EXPECT_EQ(ReadAll("first\nsecond\n", CStdioFile::modeRead | CStdioFile::typeText, 4242), (Lines{u"", u""}));
}

TEST_F(StdioFileEx, UnicodeWritesMarkOnlyAtTheStartAndNoTranslation) {
  const auto create = CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFileEx::modeWriteUnicode;
  {
    CStdioFileEx file(Path("u.txt").c_str(), create);
    file.WriteString(u"a\n");
    file.WriteString(u"\u20AC\r\n");
  }
  // Two bytes of mark and five characters of two bytes make 12. The first newline stays alone, as
  // nothing is translated.
  const std::string first = std::string("\xFF\xFE" "a\0\n\0\xAC\x20\r\0\n\0", 12);
  EXPECT_EQ(ReadFileBytes(dir_ / "u.txt"), first);
  {
    // Creates again but keeps the content; the mark is left out because the file already has one.
    CStdioFileEx file(Path("u.txt").c_str(), create | CStdioFile::modeNoTruncate);
    file.SeekToEnd();
    file.WriteString(u"b");
    // The 12 bytes from before and one more character of two bytes.
    EXPECT_EQ(file.GetCharCount(), 14u);  // written files count bytes
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "u.txt"), first + std::string("b\0", 2));
  {
    // Opened for writing without creating: appended to, and no second mark.
    CStdioFileEx file(Path("u.txt").c_str(), CStdioFile::modeWrite | CStdioFileEx::modeWriteUnicode);
    file.WriteString(u"c");
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "u.txt"), first + std::string("b\0c\0", 4));
  {
    CStdioFileEx file(Path("u.txt").c_str(), CStdioFile::modeRead | CStdioFile::typeText);
    EXPECT_TRUE(file.IsFileUnicodeText());
    // A file that is read counts characters without the mark: 16 bytes less 2, halved, is 7.
    EXPECT_EQ(file.GetCharCount(), 7u);
  }
}

TEST_F(StdioFileEx, CodePageWritesThroughTheTextMode) {
  // With text type or no type a newline becomes two bytes; binary leaves it alone. A character the
  // code page lacks is written as #, as the Chinese one in the default page and the accented e in
  // 1251. In UTF-8 a surrogate pair becomes four bytes and a lone half the replacement character.
  struct Case {
    std::uint32_t type;
    int codePage;
    std::u16string text;
    std::string bytes;
  } const cases[] = {
      {CStdioFile::typeText, -1, u"caf\u00E9\n\u4E2D\n", "caf\xE9\r\n#\r\n"},
      {0, -1, u"x\ny", "x\r\ny"},
      {CStdioFile::typeBinary, -1, u"x\r\ny\n", "x\r\ny\n"},
      {CStdioFile::typeBinary, CP_UTF8, u"\u4E2D\xD83D\xDE00\xDE00", "\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBD"},
      {CStdioFile::typeText, 1251, u"\u0410\u00E9", "\xC0#"},
  };
  for (const auto& c : cases) {
    {
      CStdioFileEx file(Path("a.txt").c_str(), CStdioFile::modeCreate | CStdioFile::modeWrite | c.type);
      file.SetCodePage(c.codePage);
      file.WriteString(c.text.c_str());
      // Neither the empty string nor null adds a byte.
      file.WriteString(u"");
      file.WriteString(nullptr);
      EXPECT_FALSE(file.IsFileUnicodeText());
    }
    EXPECT_EQ(ReadFileBytes(dir_ / "a.txt"), c.bytes);
  }
}

TEST_F(StdioFileEx, RoundTripsInEachEncoding) {
  // Every character exists in page 1252, so the code-page pass loses nothing.
  const std::u16string lines[] = {u"first \u00E9", u"", u"\u20AC last"};
  for (const bool unicode : {true, false}) {
    {
      CStdioFileEx file(Path("rt.txt").c_str(), CStdioFile::modeCreate | CStdioFile::modeWrite |
                                                   (unicode ? CStdioFileEx::modeWriteUnicode : CStdioFile::typeText));
      for (const auto& line : lines) file.WriteString((line + u"\n").c_str());
    }
    // Both passes read with the same flags; the mark alone tells the reader which encoding it has.
    EXPECT_EQ(ReadAll(ReadFileBytes(dir_ / "rt.txt"), CStdioFile::modeRead | CStdioFile::typeText),
              Lines(std::begin(lines), std::end(lines)));
  }
}

TEST_F(StdioFileEx, OpenFailures) {
  // The constructor has no return value and throws, while Open answers false and fills the error
  // object it is given.
  EXPECT_THROW(CStdioFileEx(Path("missing.txt").c_str(), CStdioFile::modeRead | CStdioFile::typeText),
               CFileException);
  CStdioFileEx file;
  CFileException error;
  EXPECT_FALSE(file.Open(Path("missing.txt").c_str(), CStdioFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_strFileName, Path("missing.txt"));
  EXPECT_EQ(file.GetCharCount(), 0u);
  EXPECT_EQ(GetUserDefaultAnsiCodePage(), 1252);
}

}  // namespace
