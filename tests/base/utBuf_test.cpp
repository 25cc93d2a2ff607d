/*
 * Checks the growing buffers for text and bytes, and the line reader built on a text buffer. The
 * tests fill a buffer, look directly at its count, capacity and items, and compare saved files
 * byte by byte. Exact capacities are part of the expectations, so a change of growth step shows up
 * here. The reader alters its own text during a walk, and the tests require it to be whole again
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utByteBuf.h"
#include "base/utWStrBuf.h"
#include "tests/support/test_env.h"

namespace {

TEST(UtWStrBuf, GrowsInSteps0f8192) {
  utWStrBuf_C buf(100000);
  EXPECT_EQ(buf.fCapacity, 8192);
  EXPECT_EQ(buf.fCount, 0);
  const std::u16string big(100000, u'x');
  ASSERT_TRUE(buf.Append(big.c_str(), 0));
  // 100000 units and their terminator need 100001 places; 12 steps of 8192 give only 98304, so 13
  // are taken.
  EXPECT_EQ(buf.fCapacity, 106496);
  EXPECT_EQ(buf.fCount, 100000);
  EXPECT_EQ(buf.fItems[buf.fCount], 0);
  EXPECT_FALSE(buf.Append(nullptr, 3));
  ASSERT_TRUE(buf.Append(u"abcdef", 2));
  EXPECT_EQ(std::u16string(buf.fItems + 100000), u"ab");
  buf.Clear();
  EXPECT_EQ(buf.fCount, 0);
  // The b of the last append stood here, so Clear must zero the old text and not just its first
  // unit.
  EXPECT_EQ(buf.fItems[100001], 0);
  // A freed buffer grows again as far as the text needs.
  buf.Free();
  ASSERT_TRUE(buf.Append(big.c_str(), 0));
  EXPECT_EQ(buf.fCount, 100000);
  EXPECT_GE(buf.fCapacity, 100001);
}

TEST(UtWStrBuf, AppendLineAndSaveToFile) {
  utWStrBuf_C buf(0);
  buf.fIndent = 1;
  buf.AppendLine(u"<a>", 0);
  buf.fIndent = 0;
  // AppendLine adds only a line feed. The carriage return here is the text's own, and a null text
  // gives a bare line feed.
  buf.AppendLine(u"b\r", 0);
  buf.AppendLine(nullptr, 0);
  EXPECT_EQ(std::u16string(buf.fItems), u"\t<a>\nb\r\n\n");
  const auto dir = vztest::MakeTempDir("buf");
  ASSERT_TRUE(buf.SaveToFile((dir / "u16.txt").u16string().c_str(), 3));
  // UTF-16 saving puts a carriage return before each line feed, doubling the one after b: 12 units
  // and the mark make 26 bytes. The UTF-8 file below keeps the text as it is.
  EXPECT_EQ(vztest::ReadFileBytes(dir / "u16.txt"),
            std::string("\xFF\xFE\t\0<\0a\0>\0\r\0\n\0b\0\r\0\r\0\n\0\r\0\n\0", 26));
  ASSERT_TRUE(buf.SaveToFile((dir / "u8.txt").u16string().c_str(), 2));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "u8.txt"), "\xEF\xBB\xBF\t<a>\nb\r\n\n");
  utWStrBuf_C empty(0);
  // Saving an empty buffer reports failure, yet the file is created and holds the mark.
  EXPECT_FALSE(empty.SaveToFile((dir / "empty.txt").u16string().c_str(), 3));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "empty.txt"), "\xFF\xFE");
  EXPECT_FALSE(buf.SaveToFile((dir / "no" / "such.txt").u16string().c_str(), 3));
}

TEST(UtWStrLineReader, HandsOutLinesAndRestoresTheText) {
  struct Case {
    std::u16string text;
    // The longest piece NextLine hands out: with 3, abcdefg comes as abc, def and g. The line feed
    // after g ends that line and yields no extra empty one.
    int window;
    std::vector<std::u16string> lines;
  } const cases[] = {
      {u"first\nsecond", 100, {u"first", u"second"}},
      {u"a\r\n\nb\n", 100, {u"a\r", u"", u"b"}},
      {u"abcdefg\nhi", 3, {u"abc", u"def", u"g", u"hi"}},
      {u"", 10, {}},
  };
  for (const auto& c : cases) {
    utWStrLineReader_C reader(c.window);
    EXPECT_EQ(reader.NextLine(), nullptr);  // no walk yet
    reader.Append(c.text.c_str(), static_cast<int>(c.text.size()));
    reader.Begin();
    std::vector<std::u16string> lines;
    while (const char16_t* line = reader.NextLine()) lines.emplace_back(line);
    EXPECT_EQ(lines, c.lines);
    reader.End();
    EXPECT_EQ(std::u16string(reader.fItems, static_cast<std::size_t>(reader.fCount)), c.text);
    reader.Begin();
    reader.NextLine();
    reader.Begin();  // a new walk puts back the line end of the old one
    // Lines are not copies: the first is a pointer to the start of the buffer itself.
    EXPECT_EQ(reader.fCount == 0 ? nullptr : reader.NextLine(), reader.fCount == 0 ? nullptr : reader.fItems);
    reader.End();
    EXPECT_EQ(std::u16string(reader.fItems, static_cast<std::size_t>(reader.fCount)), c.text);
  }
}

TEST(UtByteArray, GrowsByMultiplesOfItsCapacity) {
  utByteArray_C array;
  const std::string bytes(1000, 'b');
  EXPECT_FALSE(array.Append(0, bytes.data()));
  ASSERT_TRUE(array.Append(100, bytes.data()));
  EXPECT_EQ(array.fCapacity, 128);
  ASSERT_TRUE(array.Append(1000, bytes.data()));
  // 1100 bytes need nine times the first capacity of 128, as eight give only 1024.
  EXPECT_EQ(array.fCapacity, 1152);
  EXPECT_EQ(array.fLength, 1100);
  array.Clear();
  EXPECT_EQ(array.fLength, 0);
  EXPECT_EQ(array.fData[5], 0);
  array.Free();
  EXPECT_EQ(array.fCapacity, 0);
}

TEST(UtByteBuf, LoadAndSaveFiles) {
  const auto dir = vztest::MakeTempDir("bytes");
  std::string content(20480, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  vztest::WriteFileBytes(dir / "in.bin", content);
  const std::u16string in = (dir / "in.bin").u16string();

  utByteBuf_C load(utByteBuf_C::MODE_LOAD);
  ASSERT_TRUE(load.LoadFile(in.c_str()));
  // The content fills one step of 20480 exactly, yet loading takes a second.
  EXPECT_EQ(load.fCapacity, 40960);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(load.fData), static_cast<std::size_t>(load.fLength)), content);
  EXPECT_FALSE(load.LoadFile((dir / "missing.bin").u16string().c_str()));
  // The mode fixes the direction: a loading buffer refuses to save, and a saving one refuses to
  // load. Saving also fails while nothing has been appended.
  EXPECT_FALSE(load.SaveFile((dir / "out.bin").u16string().c_str()));

  utByteBuf_C save(utByteBuf_C::MODE_SAVE);
  EXPECT_FALSE(save.LoadFile(in.c_str()));
  EXPECT_FALSE(save.SaveFile((dir / "out.bin").u16string().c_str()));
  ASSERT_TRUE(save.Append(3, "abc"));
  ASSERT_TRUE(save.AppendByte('\n'));
  EXPECT_EQ(save.fCapacity, 20480);
  ASSERT_TRUE(save.Append(static_cast<int>(content.size()), content.data()));
  EXPECT_EQ(save.fCapacity, 40960);
  ASSERT_TRUE(save.SaveFile((dir / "out.bin").u16string().c_str()));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "out.bin"), "abc\n" + content);
}

}  // namespace
