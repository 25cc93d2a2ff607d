/*
 * Drives one growable memory file through writes, clamped seeks, reads and length changes, each
 * step starting from the position and length the one before left.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utDM/MemFile.h"

namespace {

TEST(MemFile, GrowsSeeksAndReadsWithinItsLength) {
  CMemFile f(4);
  EXPECT_TRUE(f.Write("abcdef", 6));
  EXPECT_EQ(f.GetLength(), 6u);
  EXPECT_EQ(f.Seek(-2, CByteSource::current), 4u);
  EXPECT_TRUE(f.Write("XYZ", 3));  // overwrites two, appends one
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.GetData()), 7), "abcdXYZ");
  char buf[16] = {};
  EXPECT_EQ(f.Seek(-100, CByteSource::current), 0u);  // clamped to the start
  EXPECT_EQ(f.Read(buf, sizeof buf), 7u);
  EXPECT_EQ(f.Read(buf, 1), 0u);
  EXPECT_EQ(f.Seek(100, CByteSource::begin), 7u);  // clamped to the end
  EXPECT_EQ(f.Seek(-3, CByteSource::end), 4u);
  EXPECT_TRUE(f.SetLength(2));
  EXPECT_EQ(f.GetPosition(), 2u);
  // Growing from 2 to 5 fills the added bytes with zeros; the earlier c, d and X must not come
  // back.
  EXPECT_TRUE(f.SetLength(5));
  f.SeekToBegin();
  EXPECT_EQ(f.Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), std::string("ab\0\0\0", 5));
  EXPECT_EQ(f.Seek(INT64_MAX, CByteSource::current), 5u);
  EXPECT_EQ(f.Seek(INT64_MIN, CByteSource::end), 0u);
}

}  // namespace
