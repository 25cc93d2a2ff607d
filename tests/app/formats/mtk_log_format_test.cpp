/*
 * Checks the table of twenty bytes that says which fields a log entry holds, and its conversion to
 * and from the logger's bit mask. The masks are spelled out by hand and the bytes are read
 * directly, so two errors that cancel out in a round trip would still show.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/prod/win32/running/formats/MtkLogFormat.h"

namespace {

// The logger's mask bits, written out apart from the code under test.
constexpr uint32_t UTC = 0x1, VALID = 0x2, LAT = 0x4, LON = 0x8, HEIGHT = 0x10, SPEED = 0x20, RCR = 0x20000,
                   MS = 0x40000, DISTANCE = 0x80000;

// Views the struct as raw bytes, since the order of the fields in memory is itself under test.
const uint8_t* FormatBytes(const MtkLogFormat_S& f) { return reinterpret_cast<const uint8_t*>(&f); }

TEST(MtkLogFormat, MaskRoundTripsThroughTheByteOrder) {
  MtkLogFormat_S f;
  f.SetFromMask(UTC | VALID | LAT | LON | HEIGHT | SPEED | MS);
  EXPECT_EQ(f.GetMask(), UTC | VALID | LAT | LON | HEIGHT | SPEED | MS);
  EXPECT_EQ(f.CountFields(), 7);
  const uint8_t expected[20] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(FormatBytes(f), expected, 20), 0);

  // Each bit alone lands in its own byte: bit 18 (MS) in byte 1, bit 19 (DISTANCE) in byte 19.
  const int byteOfBit[20] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 19};
  for (int bit = 0; bit < 20; ++bit) {
    // The same object is reused, so setting a mask must also clear the byte of the bit before.
    f.SetFromMask(1u << bit);
    for (int b = 0; b < 20; ++b) EXPECT_EQ(FormatBytes(f)[b], b == byteOfBit[bit] ? 1 : 0) << "bit " << bit;
    EXPECT_EQ(f.GetMask(), 1u << bit);
  }
}

TEST(MtkLogFormat, BitsOutsideTheFieldsAreDropped) {
  MtkLogFormat_S f;
  f.SetFromMask(0x8000003F);
  EXPECT_EQ(f.GetMask(), 0x3Fu);
  f.SetFromMask(0xFFFFFFFF);
  EXPECT_EQ(f.GetMask(), 0x000FFFFFu);
  EXPECT_EQ(f.CountFields(), 20);
  f.SetFromMask(0x7FF00000);
  EXPECT_EQ(f.GetMask(), 0u);
}

TEST(MtkLogFormat, PresetsAndExactOneBytes) {
  EXPECT_EQ(MtkLogFormat_S(0).GetMask(), 0u);
  EXPECT_EQ(MtkLogFormat_S(1).GetMask(), UTC | VALID | LAT | LON | HEIGHT | SPEED | RCR);
  EXPECT_EQ(MtkLogFormat_S(2).GetMask(), 0x000FFFFFu & ~DISTANCE);
  EXPECT_EQ(MtkLogFormat_S(2).CountFields(), 19);

  MtkLogFormat_S f;
  EXPECT_EQ(f.SetSpeed(2), 2);  // a byte other than 1 is not a logged field
  EXPECT_EQ(f.HasSpeed(), 2);
  EXPECT_EQ(f.SetUtc(1), 1);
  EXPECT_EQ(f.GetMask(), UTC);
  EXPECT_EQ(f.CountFields(), 1);
  f.SetMillisecond(1);
  EXPECT_EQ(f.GetMask(), UTC | MS);
}

}  // namespace
