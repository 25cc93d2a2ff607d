// The firmware version texts: parsing, bands and the update decision, as tables.
#include <gtest/gtest.h>

#include "sdk/FirmwareVersion.h"

namespace {

using vellix::FirmwareVersion;

// A refused text only records a failure naming it; the run goes on and the caller gets the record
// as the parser left it.
FirmwareVersion Long(const std::string& text) {
  FirmwareVersion v;
  EXPECT_EQ(vellix::ParseLongVersion(text, &v), 1) << text;
  return v;
}

TEST(FirmwareVersionText, ParsesLongVersionsIntoNumbersLineAndBand) {
  // The line text is what follows the first underscore, so "ABCDE_01" keeps its own underscore and
  // "1.2a.3_" gives an empty line. The rows also pin the bands: minor 9 is band 0, minors 31 and
  // 35 are band 1, and minor 40 or major 2 is band 2. A leading space or plus sign and the letter
  // after a digit do not stop the parse.
  struct Case {
    std::string text;
    int major, minor, build;
    std::string line;
    int band;
  } cases[] = {
      {"1.31.2_ABCDE_01", 1, 31, 2, "ABCDE_01", 1},
      {"1.9.4_LINE_00", 1, 9, 4, "LINE_00", 0},
      {"1.40.0_LINE_00", 1, 40, 0, "LINE_00", 2},
      {"2.1.0_LINE", 2, 1, 0, "LINE", 2},
      {"1.35_X", 1, 35, 0, "X", 1},                     // a missing build is 0
      {"1.99999999999.1_X", 1, 2147483647, 1, "X", 2},  // an overlong digit run saturates
      {" +1.2a.3_", 1, 2, 3, "", 0},
  };
  for (const Case& c : cases) {
    const FirmwareVersion v = Long(c.text);
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.build, c.build) << c.text;
    EXPECT_EQ(v.lineText, c.line) << c.text;
    EXPECT_EQ(v.band, c.band) << c.text;
  }
}

TEST(FirmwareVersionText, RefusalsLeaveTheRecordAsItWas) {
  // Distinct starting values make a partial write visible: the first text lacks the underscore and
  // must be refused before anything is stored.
  FirmwareVersion v{7, 8, 9, "keep", 1};
  EXPECT_EQ(vellix::ParseLongVersion("1.31.2", &v), 0);
  EXPECT_EQ(vellix::ParseLongVersion("", &v), 0);
  EXPECT_EQ(vellix::ParseLongVersion("1.2.3_X", nullptr), 0);
  EXPECT_EQ(v.major, 7);
  EXPECT_EQ(v.lineText, "keep");

  int major = 5, minor = 5, build = 5;
  vellix::ParseDottedVersion("", &major, &minor, &build);
  EXPECT_EQ(major + minor + build, 15);
  vellix::ParseDottedVersion("1.2.3.4", &major, &minor, &build);
  // Packing the numbers as decimal digits checks all three at once: 1.2.3 gives 100 + 20 + 3 =
  // 123, so the fourth number is ignored. The next call reuses the variables, and 700 shows that
  // the missing numbers are set to 0 and do not keep the old 2 and 3.
  EXPECT_EQ(major * 100 + minor * 10 + build, 123);
  vellix::ParseDottedVersion("7", &major, &minor, &build);
  EXPECT_EQ(major * 100 + minor * 10 + build, 700);
}

TEST(FirmwareVersionText, ShortVersionsAndBands) {
  FirmwareVersion v;
  vellix::ParseShortVersion("0.0", &v);
  // "0.0" is stored as 1.20.0, which packs to 1000 + 200 + 0 = 1200 and lies in band 0.
  EXPECT_EQ(v.major * 1000 + v.minor * 10 + v.build, 1200);
  EXPECT_EQ(v.band, 0);
  vellix::ParseShortVersion("Ver1.31", &v);
  EXPECT_EQ(v.minor, 31);
  EXPECT_EQ(v.band, 1);
  // The record is deliberately reused: the 31 checked next is left over from "Ver1.31".
  vellix::ParseShortVersion("1.45", &v);  // no "Ver": unchanged
  EXPECT_EQ(v.minor, 31);
  EXPECT_EQ(vellix::VersionBand(nullptr), 2);
}

TEST(FirmwareVersionText, UpdateNeverCrossesABand) {
  // A higher version is not enough. From 1.31.2, 1.32.0 is offered because both are band 1, but
  // 1.40.0 is band 2 and is refused. The 2.0.x and 1.41.0 rows stay inside band 2 and still give
  // 0, so sharing a band does not suffice there.
  struct Case {
    const char* installed;
    const char* offered;
    int available;
  } cases[] = {
      {"1.31.2_L", "1.31.3_L", 1}, {"1.31.2_L", "1.32.0_L", 1}, {"1.31.2_L", "1.31.2_L", 0},
      {"1.31.2_L", "1.29.9_L", 0}, {"1.31.2_L", "1.40.0_L", 0}, {"1.20.0_L", "1.25.1_L", 1},
      {"2.0.0_L", "2.0.1_L", 0},   {"1.31.2_L", "1.30.9_L", 0}, {"1.41.0_L", "1.42.0_L", 0},
  };
  for (const Case& c : cases) {
    const FirmwareVersion installed = Long(c.installed), offered = Long(c.offered);
    EXPECT_EQ(vellix::IsFirmwareUpdateAvailable(&installed, &offered), c.available) << c.installed << " " << c.offered;
  }
  const FirmwareVersion any = Long("1.31.2_L");
  EXPECT_EQ(vellix::IsFirmwareUpdateAvailable(nullptr, &any), 0);
}

TEST(FirmwareVersionText, NewerAndDifferingVersions) {
  const std::int32_t base[] = {1, 31, 2};
  // The older triple has the larger build, 9 against 2, but its lower minor must decide first.
  const std::int32_t same[] = {1, 31, 2}, major[] = {2, 0, 0}, older[] = {1, 30, 9};
  EXPECT_EQ(vellix::IsNewerVersion(base, same), 0);
  EXPECT_EQ(vellix::IsNewerVersion(base, major), 1);
  EXPECT_EQ(vellix::IsNewerVersion(base, older), 0);
  EXPECT_EQ(vellix::IsNewerVersion(nullptr, major), 0);

  // Case in the line text is ignored, and so are version numbers within one band: 1.31.2 and
  // 1.35.0 count as alike. 1.20.0 differs because it is band 0, and ABC_02 because its line
  // differs.
  struct Case {
    const char *a, *b;
    int differ;
  } cases[] = {
      {"1.31.2_ABC_01", "1.31.2_abc_01", 0}, {"1.31.2_ABC_01", "<ff>", 1}, {"1.31.2_ABC_01", "1.35.0_abc_01", 0},
      {"1.31.2_ABC_01", "1.20.0_ABC_01", 1}, {"1.31.2_ABC_01", "1.31.2_ABC_02", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(vellix::LongVersionsDiffer(c.a, c.b), c.differ) << c.a << " " << c.b;
}

}  // namespace
