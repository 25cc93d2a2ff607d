// Byte readers, the date test, distances, the copy with sum, lap sums, the settings seal, firmware
// images, texts given by pointer or id, and the progress-bar filler.
#include <gtest/gtest.h>

#include <QApplication>
#include <array>
#include <cmath>
#include <fstream>
#include <vector>

#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtilities.h"
#include "tests/support/test_env.h"
#include "tests/support/qt_app.h"

namespace {

using namespace vellix;

// Calls the SDK's small helper functions one by one with inputs at the edges of what they accept,
// and checks the results against values worked out by hand or by a second method. The tests share
// no state; apart from a temporary file and a progress bar they need only memory. Where a helper
// reports failure, the tests expect -1 for null or empty input and for a file that is absent or
// too short. The flag of the byte readers selects high byte first when it is 1 and low byte first
// when it is 0.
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
  // Positions are in units of 1e-7 degree, so 10000000 is one degree, or about 111195 m along the
  // equator.
  EXPECT_NEAR(GreatCircleDistance(0, 0, 0, 10000000), 111195.0, 1.0);
  EXPECT_EQ(GreatCircleDistance(473000000, 85000000, 473000000, 85000000), 0.0);  // never NaN
  // The arguments are latitude, longitude and height in metres for each point; the height
  // difference joins the ground distance as the other side of a right triangle.
  EXPECT_NEAR(Distance3D(0, 0, 0, 0, 10000000, 300), std::hypot(111195.0, 300.0), 1.0);
}

// Metres over a sphere of 6 371 000 m from the chord between the points, in long double: another route
// than the code's, precise to far below a centimetre.
long double ReferenceMetres(std::int32_t lat1, std::int32_t lon1, std::int32_t lat2, std::int32_t lon2) {
  // Turns units of 1e-7 degree into radians.
  const long double r = 3.141592653589793238462643383279L / 180 / 1e7L;
  auto unit = [&](long double lat, long double lon) {
    return std::array<long double, 3>{cosl(lat * r) * cosl(lon * r), cosl(lat * r) * sinl(lon * r), sinl(lat * r)};
  };
  const auto a = unit(lat1, lon1), b = unit(lat2, lon2);
  const long double chord = sqrtl((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  // On a unit sphere the chord is 2 × sin(angle / 2), which asinl turns back into the angle. This
  // stays precise for tiny angles, where an arc cosine would lose most of its digits.
  return 6371000.0L * 2 * asinl(chord / 2);
}

// The steps between track points keep their length, down to the unit of the positions (about 1 cm).
TEST(WatchUtilities, DistancesFromACentimetreToAQuarterOfTheEarth) {
  const struct {
    const char* what;
    std::int32_t lat1, lon1, lat2, lon2;
  } cases[] = {
      {"1 cm", 473000000, 85000000, 473000001, 85000000},
      {"1 m", 473000000, 85000000, 473000064, 85000066},
      {"100 m", 407500000, -739800000, 407506400, -739791600},
      {"1 km", -338700000, 1512000000, -338636000, 1512076000},
      {"10 000 km", 600000000, -100000000, -100000000, 800000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const long double reference = ReferenceMetres(c.lat1, c.lon1, c.lat2, c.lon2);
    const double metres = GreatCircleDistance(c.lat1, c.lon1, c.lat2, c.lon2);
    // Compares the ratio, not the difference, so that one tolerance is equally strict for a
    // centimetre and for 10 000 km.
    EXPECT_NEAR(metres / reference, 1.0, 1e-10) << metres << " m against " << static_cast<double>(reference);
  }
  double sum = 0;  // 1000 steps of one unit along a meridian
  for (std::int32_t i = 0; i < 1000; ++i) sum += GreatCircleDistance(473000000 + i, 85000000, 473000001 + i, 85000000);
  // Steps along one meridian lie on a great circle, so their sum must equal the direct distance of
  // about 11 m. An error repeated in each small step would add up here.
  EXPECT_NEAR(sum / ReferenceMetres(473000000, 85000000, 473001000, 85000000), 1.0, 1e-9) << sum;
}

TEST(WatchUtilities, CopyWithSum) {
  std::vector<std::uint8_t> source(8192, 0xFF), target(8192, 0);
  std::uint16_t sum = 0;
  EXPECT_EQ(CopyWithSum(source.data(), target.data(), source.size(), &sum), 0);
  // 8192 × 255 is 0x1FE000, of which the 16-bit sum keeps 0xE000.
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
  // From 1.19 on the sum reaches byte 223 and takes in byte 100: 0x10 + 0x20 = 0x30. Below that it
  // ends at byte 83.
  SealSettingsBlock(block.data(), 1.19f);
  EXPECT_EQ(block[0], 0x30);
  EXPECT_EQ(block[1], 0xCF);
  std::fill(block.begin() + 2, block.end(), 0xFF);
  SealSettingsBlock(block.data(), 1.20f);
  // The long range holds 222 bytes, 2 to 223; their sum is 56610, or 0xDD22, so the seal byte is
  // 0x22.
  EXPECT_EQ(block[0], std::uint8_t(222 * 0xFF));
  EXPECT_EQ(SealSettingsBlock(nullptr, 1.2f), -1);
}

TEST(WatchUtilities, SumLapValues) {
  std::vector<std::uint8_t> a(24, 0), b(24, 0);
  a[22] = 0x34, a[23] = 0x12;  // 4660
  b[22] = 0xFF, b[23] = 0xFF;  // 65535: the sum must not wrap at 16 bits
  std::vector<const std::uint8_t*> items{a.data(), b.data()};
  std::uint32_t total = 0;
  EXPECT_EQ(SumLapValues(&items, &total), 0);
  // Each item holds its value in bytes 22 and 23, low byte first. The sum 70195 gives 7019 after
  // the division; wrapped at 16 bits it would be 4659 and give 465.
  EXPECT_EQ(total, (4660u + 65535u) / 10);
  std::vector<const std::uint8_t*> none;
  EXPECT_EQ(SumLapValues(&none, &total), -1);
  EXPECT_EQ(SumLapValues(nullptr, &total), -1);
}

TEST(WatchUtilities, ReadFileImageSkipsTheHeaderAndReadsInPieces) {
  const auto dir = vztest::MakeTempDir("image");
  const auto path = dir / "fw.pkg";
  std::vector<std::uint8_t> bytes(kImageHeaderSize + 70000);
  // i * 7 alone repeats every 256 bytes, so a piece taken from a wrong multiple of 256 could look
  // right; the i / 251 term breaks that period.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before it is read back.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  struct Case {
    std::size_t size;
    int result;
  } cases[] = {{70000, 0}, {32768, 0}, {1, 0}, {70001, -1}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image(c.size, 0);
    EXPECT_EQ(ReadFileImage(path.u16string(), image.data(), c.size), c.result) << c.size;
    if (c.result == 0) {
      EXPECT_TRUE(std::equal(image.begin(), image.end(), bytes.begin() + kImageHeaderSize)) << c.size;
    }
  }
  std::uint8_t one = 0;
  EXPECT_EQ(ReadFileImage((dir / "missing.pkg").u16string(), &one, 1), -1);
}

TEST(WatchUtilities, TextsByPointerOrResourceId) {
  static const char kText[] = "Lap \xE9 \x80";  // ANSI text in the default code page 1252
  const auto pointer = reinterpret_cast<std::uintptr_t>(kText);
  EXPECT_EQ(NarrowText(pointer), kText);
  EXPECT_EQ(WideText(pointer), u"Lap \u00E9 \u20AC");
  // Values up to 0xFFFF are taken as resource ids, not addresses, and give an empty text here;
  // treating them as pointers would crash.
  for (std::uintptr_t id : {std::uintptr_t(0), std::uintptr_t(1), std::uintptr_t(0xFFFF)}) {
    EXPECT_EQ(NarrowText(id), "") << id;
    EXPECT_EQ(WideText(id), u"") << id;
  }
}

TEST(WatchUtilities, FillProgressBarMovesToTheUpperBound) {
  // Created before the bar and kept in a local, so it also outlives the bar: locals are destroyed
  // in reverse order.
  const auto app = vztest::MakeTestApplication();
  CLabelProgressCtrl bar;
  bar.SetRange(0, 257);
  bar.SetPos(3);
  FillProgressBar(&bar);
  EXPECT_EQ(bar.GetPos(), 257);
  FillProgressBar(nullptr);
}

}  // namespace
