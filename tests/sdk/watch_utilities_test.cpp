// Byte readers, the date test, distances, the copy with sum and the settings seal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sdk/SdkUtilities.h"

namespace {

using namespace vellix;

TEST(WatchUtilities, ByteReadersAndBcd) {
  const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(ReadU16(bytes, 1), 0x1234);
  EXPECT_EQ(ReadU16(bytes, 0), 0x3412);
  EXPECT_EQ(ReadU32(bytes, 1), 0x12345678u);
  EXPECT_EQ(ReadU32(bytes, 0), 0x78563412u);
  EXPECT_EQ(BcdToByte(0x59), 59);
  EXPECT_EQ(BcdToByte(0xAF), 99);
  EXPECT_EQ(BcdToByte(0x123), 23);
}

TEST(WatchUtilities, DatesOfTheWatch) {
  struct Case {
    unsigned yy, month, day, hour, minute, second;
    int valid;
  } cases[] = {
      {0, 2, 29, 0, 0, 0, 1},     {4, 2, 29, 0, 0, 0, 1},     {100, 2, 29, 0, 0, 0, 0},  {1, 2, 29, 0, 0, 0, 0},
      {24, 4, 31, 0, 0, 0, 0},    {24, 12, 31, 23, 60, 60, 1}, {24, 1, 1, 24, 0, 0, 0},  {24, 0, 1, 0, 0, 0, 0},
      {24, 13, 1, 0, 0, 0, 0},    {24, 1, 0, 0, 0, 0, 0},     {24, 1, 1, 0, 61, 0, 0},   {0x118, 0x101, 0x101, 0, 0, 0, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsValidDateTime(c.yy, c.month, c.day, c.hour, c.minute, c.second), c.valid)
        << c.yy << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
}

TEST(WatchUtilities, Distances) {
  EXPECT_NEAR(GreatCircleDistance(0, 0, 0, 10000000), 111195.0, 1.0);
  EXPECT_EQ(GreatCircleDistance(473000000, 85000000, 473000000, 85000000), 0.0);  // never NaN
  EXPECT_NEAR(Distance3D(0, 0, 0, 0, 10000000, 300), std::hypot(111195.0, 300.0), 1.0);
}

TEST(WatchUtilities, CopyWithSum) {
  std::vector<std::uint8_t> source(8192, 0xFF), target(8192, 0);
  std::uint16_t sum = 0;
  EXPECT_EQ(CopyWithSum(source.data(), target.data(), source.size(), &sum), 0);
  EXPECT_EQ(sum, 0xE000);
  EXPECT_EQ(target, source);
  EXPECT_EQ(CopyWithSum(nullptr, target.data(), 1, &sum), -1);
  EXPECT_EQ(CopyWithSum(source.data(), target.data(), 0, &sum), -1);
}

TEST(WatchUtilities, SettingsSealCoversTheLengthOfTheFirmware) {
  std::vector<std::uint8_t> block(kSettingsBlockSize, 0);
  EXPECT_EQ(SealSettingsBlock(block.data(), 1.10f), 0);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0xFF);
  block[2] = 0x10;
  block[100] = 0x20;  // beyond the short length
  SealSettingsBlock(block.data(), 1.18f);
  EXPECT_EQ(block[0], 0x10);
  EXPECT_EQ(block[1], 0xEF);
  SealSettingsBlock(block.data(), 1.19f);
  EXPECT_EQ(block[0], 0x30);
  EXPECT_EQ(block[1], 0xCF);
  std::fill(block.begin() + 2, block.end(), 0xFF);
  SealSettingsBlock(block.data(), 1.20f);
  EXPECT_EQ(block[0], std::uint8_t(222 * 0xFF));
  EXPECT_EQ(SealSettingsBlock(nullptr, 1.2f), -1);
}

}  // namespace
