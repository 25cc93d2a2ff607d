/*
 * Checks uniFile_C by comparing its return values with the exact bytes on disk. Write tests open a
 * file in a scratch directory, write, close it and read the bytes back; read tests prepare the
 * bytes first and then open them. Character writes encode text for the file, while unit and line
 * writes put down 16-bit units unchanged, whatever the file's encoding. Refused opens, calls in
 * the wrong mode and character reads that abort are covered too.
 */
#include "base/utDM/uniFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace {

using vztest::ReadFileBytes;
using vztest::WriteFileBytes;

class UniFile : public testing::Test {
 protected:
  std::filesystem::path dir_ = vztest::MakeTempDir("unifile");
  std::u16string Path(const char* name) { return (dir_ / name).u16string(); }
};

// In UTF-16 each line feed gains a carriage return, even one that already has it, so x, CR, LF
// becomes x, CR, CR, LF. UTF-8 output leaves line feeds alone. Literals with zero bytes need the
// explicit length, or std::string would stop at the first zero.
TEST_F(UniFile, WriteCharsInEachEncoding) {
  struct Case {
    int encoding;
    std::u16string text;
    std::string bytes;
  } const cases[] = {
      {uniFile_C::ENC_UTF16LE, u"a\nb", std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10)},
      {uniFile_C::ENC_UTF16LE, u"x\r\n", std::string("\xFF\xFEx\0\r\0\r\0\n\0", 10)},
      {uniFile_C::ENC_UTF8, u"a\nb", "\xEF\xBB\xBF" "a\nb"},
      {uniFile_C::ENC_UTF8, u"\u00E9\u20AC", "\xEF\xBB\xBF\xC3\xA9\xE2\x82\xAC"},
      // Surrogate pairs become one four-byte sequence; lone halves become U+FFFD.
      {uniFile_C::ENC_UTF8, u"\xD83D\xDE00", "\xEF\xBB\xBF\xF0\x9F\x98\x80"},
      {uniFile_C::ENC_UTF8, u"a\xDE00" u"b", "\xEF\xBB\xBF" "a\xEF\xBF\xBD" "b"},
      {uniFile_C::ENC_UTF8, u"\xD83D" u"b", "\xEF\xBB\xBF\xEF\xBF\xBD" "b"},
      {uniFile_C::ENC_UTF8, u"\xD83D\xD83D\xDE00\xD83D", "\xEF\xBB\xBF\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    uniFile_C file;
    // Every case reuses out.txt, so opening for writing must drop old content: the third case
    // leaves 6 bytes where the second left 10.
    ASSERT_TRUE(file.Open(Path("out.txt").c_str(), uniFile_C::MODE_WRITE, c.encoding));
    // The result counts source units, not output: the first case returns 3 though four units reach
    // the file.
    EXPECT_EQ(file.WriteChars(c.text.data(), static_cast<int>(c.text.size())), static_cast<int>(c.text.size()));
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadFileBytes(dir_ / "out.txt"), c.bytes);
  }
}

TEST_F(UniFile, WriteUnitsAndLinesAreRawUnits) {
  uniFile_C file;
  ASSERT_TRUE(file.Open(Path("lines.txt").c_str(), uniFile_C::MODE_WRITE, uniFile_C::ENC_UTF16LE));
  file.indent = 2;
  // Length 0 means up to the terminating zero. The result leaves out the two tabs and the line
  // feed; a null text still writes those but returns 0.
  EXPECT_EQ(file.WriteLine(1, u"ab", 0), 2);
  EXPECT_EQ(file.WriteLine(0, u"cde", 1), 1);
  EXPECT_EQ(file.WriteLine(1, nullptr, 0), 0);
  EXPECT_EQ(file.WriteUnits(u"x\ny", 0), 3);
  EXPECT_EQ(file.ReadChar(), 0xFFFF);
  const char16_t* line = u"stale";
  EXPECT_EQ(file.ReadLine(&line), -1);
  EXPECT_EQ(line, nullptr);
  file.Close();
  EXPECT_EQ(file.WriteUnits(u"z", 1), -1);
  // The four writes give 5, 2, 3 and 3 units, so 26 bytes follow the 2-byte mark. No line feed
  // gained a carriage return.
  EXPECT_EQ(ReadFileBytes(dir_ / "lines.txt"),
            std::string("\xFF\xFE\t\0\t\0a\0b\0\n\0c\0\n\0\t\0\t\0\n\0x\0\n\0y\0", 28));
}

// A high surrogate left without its low half is written where it stood, before later units and lines.
TEST_F(UniFile, LoneHighSurrogateKeepsItsPlace) {
  uniFile_C file;
  ASSERT_TRUE(file.Open(Path("u8.txt").c_str(), uniFile_C::MODE_WRITE, uniFile_C::ENC_UTF8));
  file.WriteChar(0xD83D);
  // Even in a UTF-8 file this goes out as two bytes, z and a zero. No low half can follow any
  // more, so U+FFFD must come first.
  file.WriteUnits(u"z", 1);
  file.WriteChar(0xD83D);
  file.WriteLine(0, u"y", 1);
  file.Close();
  EXPECT_EQ(ReadFileBytes(dir_ / "u8.txt"),
            std::string("\xEF\xBB\xBF\xEF\xBF\xBDz\0\xEF\xBF\xBDy\0\n\0", 15));
}

TEST_F(UniFile, OpenForReadingFollowsTheMark) {
  struct Case {
    const char* name;
    std::string bytes;
    // 0 accepts what the mark shows, while 2 and 3 insist on UTF-8 and UTF-16. Without a complete
    // mark the file counts as UTF-8, so 3 is refused.
    int requested;
    bool opens;
    int encoding;
    std::string content;  // the bytes left to read after the open
  } const cases[] = {
      {"utf16 auto", std::string("\xFF\xFE" "a\0", 4), 0, true, 3, std::string("a\0", 2)},
      {"utf16 asked", std::string("\xFF\xFE" "a\0", 4), 3, true, 3, std::string("a\0", 2)},
      {"utf16 asked as utf8", std::string("\xFF\xFE" "a\0", 4), 2, false, 0, ""},
      {"utf8 mark", "\xEF\xBB\xBF" "abc", 0, true, 2, "abc"},
      {"utf8 mark asked as utf16", "\xEF\xBB\xBF" "abc", 3, false, 0, ""},
      {"half utf8 mark", "\xEF\xBB\x41", 0, true, 2, "\xEF\xBB\x41"},
      {"no mark", "abc", 0, true, 2, "abc"},
      {"no mark asked as utf16", "abc", 3, false, 0, ""},
      {"empty", "", 0, true, 2, ""},
      {"one byte", "\xFF", 0, true, 2, "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(dir_ / "in.txt", c.bytes);
    uniFile_C file;
    ASSERT_EQ(file.Open(Path("in.txt").c_str(), uniFile_C::MODE_READ, c.requested), c.opens);
    if (!c.opens) {
      EXPECT_FALSE(file.IsOpen());
      continue;
    }
    EXPECT_EQ(file.GetEncoding(), c.encoding);
    // The size includes the mark that reading skips: the marked abc has size 6 but yields 3 bytes.
    EXPECT_EQ(file.GetSize(), static_cast<int>(c.bytes.size()));
    char rest[16];
    EXPECT_EQ(std::string(rest, static_cast<std::size_t>(file.ReadBytes(rest, 16))), c.content);
    EXPECT_EQ(file.WriteChar(u'a'), -1);
    file.Close();
  }
}

TEST_F(UniFile, OpenRefusals) {
  uniFile_C file;
  // Writing needs a definite encoding, and the refusal comes before the file is created.
  EXPECT_FALSE(file.Open(Path("never.txt").c_str(), uniFile_C::MODE_WRITE, uniFile_C::ENC_AUTO));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "never.txt"));
  EXPECT_FALSE(file.Open(Path("missing.txt").c_str(), uniFile_C::MODE_READ, uniFile_C::ENC_AUTO));
  ASSERT_TRUE(file.Open(Path("a.txt").c_str(), uniFile_C::MODE_WRITE, uniFile_C::ENC_UTF8));
  // The object still holds a.txt, and an open object refuses another Open.
  EXPECT_FALSE(file.Open(Path("b.txt").c_str(), uniFile_C::MODE_WRITE, uniFile_C::ENC_UTF8));
}

TEST_F(UniFile, ReadLinesAndUnits) {
  std::u16string text = u"one\r\ntwo\n\n" + std::u16string(9000, u'x');
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  WriteFileBytes(dir_ / "lines.txt", bytes);
  uniFile_C file;
  ASSERT_TRUE(file.Open(Path("lines.txt").c_str(), uniFile_C::MODE_READ, uniFile_C::ENC_AUTO));
  const char16_t* line = nullptr;
  // Only the line feed is removed; the carriage return stays and makes the length 4.
  ASSERT_EQ(file.ReadLine(&line), 4);
  EXPECT_EQ(std::u16string(line), u"one\r");
  ASSERT_EQ(file.ReadLine(&line), 3);
  EXPECT_EQ(std::u16string(line), u"two");
  EXPECT_EQ(file.ReadLine(&line), 0);
  // The 9000 x exceed the line limit: 8192 come back here and 808 remain for ReadUnits.
  EXPECT_EQ(file.ReadLine(&line), uniFile_C::kMaxLine);
  EXPECT_EQ(std::u16string(line), std::u16string(8192, u'x'));
  char16_t units[1000];
  EXPECT_EQ(file.ReadUnits(units, 1000), 808);
  EXPECT_EQ(file.ReadChar(), 0);
  // At the end the count is 0, the same as for the empty line above.
  EXPECT_EQ(file.ReadLine(&line), 0);
}

TEST_F(UniFile, CharacterReadsOfUtf8FilesReportTheAssertion) {
  WriteFileBytes(dir_ / "u8.txt", "abc");
  uniFile_C file;
  ASSERT_TRUE(file.Open(Path("u8.txt").c_str(), uniFile_C::MODE_READ, uniFile_C::ENC_AUTO));
  // The abort happens in a child process, so the file is still open here for the second check.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        file.ReadChar();
      },
      testing::KilledBySignal(SIGABRT), "uniFile, line 193");
  const char16_t* line;
  EXPECT_EXIT(
      {
        dup2(2, 1);
        file.ReadLine(&line);
      },
      testing::KilledBySignal(SIGABRT), "uniFile, line 233");
}

}  // namespace

namespace {

TEST_F(UniFile, WriteFormattedLine) {
  uniFile_C file;
  ASSERT_TRUE(file.Open(Path("fmt.txt").c_str(), uniFile_C::MODE_WRITE, uniFile_C::ENC_UTF16LE));
  file.indent = 1;
  EXPECT_EQ(file.WriteFormattedLine(1, u"<%s v=\"%d\"/>", u"a", 5), 10);
  // Unlike WriteLine with a null text, a null format writes nothing, neither tab nor line feed.
  EXPECT_EQ(file.WriteFormattedLine(1, nullptr), 0);
  file.Close();
  std::string expected = "\xFF\xFE";
  for (char c : std::string("\t<a v=\"5\"/>\n")) expected += {c, '\0'};
  EXPECT_EQ(ReadFileBytes(dir_ / "fmt.txt"), expected);
}

}  // namespace
