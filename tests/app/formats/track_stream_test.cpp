// The pieces the streamed exports are built from, each checked against what it replaces: numbers against
// the formatter, local times against the C library across daylight-saving changes, and a text written to
// its file piece by piece against the same text saved whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/KmlWriter.h"
#include "app/prod/win32/running/formats/LocalClock.h"
#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utFormat.h"
#include "tests/support/test_env.h"

namespace {

TEST(TrackText, NumbersComeOutAsTheFormatterWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {0.0,      -0.0,      1.5,         -12.0,      0.0000005,  0.0000015, 2.5e-7,
                           47.3712345678901, -8.54, 123456789.123456789, 1e300, -1e-300, 0.1 + 0.2,
                           std::nan(""), inf, -inf};
  for (double v : values) {
    for (const auto& [precision, format] : {std::pair{6, u"%f"}, {9, u"%.9f"}, {2, u"%.2f"}}) {
      std::u16string mine;
      AppendFixed(mine, v, precision);
      EXPECT_EQ(mine, utFormat(format, v)) << v << " with " << precision << " decimals";
    }
  }
  // Exact ties at the last decimal round to the even digit; a seeded sweep of coordinates, heights and
  // arbitrary bit patterns at every precision covers the short way and the general one alike.
  std::mt19937_64 rng(4711);
  std::uniform_real_distribution<double> coordinate(-200.0, 200.0), big(-2e9, 2e9);
  std::vector<double> sweep = {0.0078125, -0.0078125, 0.5, 2.5, -0.5, 999999999.99999994, 1e9, 5e-324};
  for (int i = 0; i < 2000; ++i) {
    const std::uint64_t bits = rng();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) sweep.push_back(any);
    sweep.push_back(coordinate(rng));
    sweep.push_back(big(rng));
    sweep.push_back(std::ldexp(double(std::int64_t(rng() % 2000001) - 1000000), -int(rng() % 40)));
  }
  for (double v : sweep) {
    for (int precision = 0; precision <= 10; ++precision) {
      std::u16string mine;
      AppendFixed(mine, v, precision);
      ASSERT_EQ(mine, utFormat(u"%.*f", precision, v)) << v << " with " << precision << " decimals";
    }
  }
  const long long ints[] = {0, 7, -7, 42, -42, 999, 1000, 2024, -2147483648LL, 9223372036854775807LL};
  for (long long n : ints) {
    for (const auto& [width, format] : {std::pair{0, u"%lld"}, {2, u"%02lld"}, {3, u"%03lld"}, {4, u"%04lld"}}) {
      std::u16string mine;
      AppendInt(mine, n, width);
      EXPECT_EQ(mine, utFormat(format, n)) << n << " in width " << width;
    }
  }
}

// Zones as POSIX rules: a European and an American change, a half-hour change, a zone without changes;
// and a zone of the database that counts leap seconds, whose instants stand that many seconds off the
// zone's offset and which shows a leap second as second 60.
TEST(LocalClock, EveryPointKeepsTheLocalTimeOfTheCLibraryAcrossZoneChanges) {
  const char* previous = std::getenv("TZ");
  const std::string saved = previous ? previous : "";
  const char* zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT,M3.2.0,M11.1.0",
                         "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "<+0530>-5:30", "right/Europe/Berlin"};
  ASSERT_TRUE(std::filesystem::exists("/usr/share/zoneinfo/right/Europe/Berlin"))
      << "the zone database's leap-second zones (package tzdata) are missing";
  for (const char* zone : zones) {
    setenv("TZ", zone, 1);
    tzset();
    LocalClock_C clock;
    std::vector<std::int64_t> instants;
    for (std::int64_t t = 1672531200 - 86400; t < 1704067200 + 86400; t += 599) instants.push_back(t);  // 2023
    for (std::int64_t t = 1679785200; t < 1679799600; ++t) instants.push_back(t);  // 2023-03-26 around 01:00 UTC
    for (std::int64_t t = 1698534000; t < 1698548400; ++t) instants.push_back(t);  // 2023-10-29 around 01:00 UTC
    for (std::int64_t t = 1699160400; t < 1699167600; t += 3) instants.push_back(t);  // 2023-11-05 around 06:00 UTC
    for (std::int64_t t = 1483221600; t < 1483236000; ++t) instants.push_back(t);  // the leap second ending 2016
    int mismatches = 0;
    for (std::int64_t t : instants) {
      const std::time_t when = static_cast<std::time_t>(t);
      std::tm expected{};
      ASSERT_NE(localtime_r(&when, &expected), nullptr);
      int f[6] = {};
      ASSERT_TRUE(clock.Fields(t, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]));
      const int want[6] = {expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday,
                           expected.tm_hour,        expected.tm_min,     expected.tm_sec};
      if (!std::equal(f, f + 6, want) && ++mismatches <= 3) ADD_FAILURE() << zone << " at " << t;
    }
    EXPECT_EQ(mismatches, 0) << zone;
  }
  if (previous) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// Surrogate pairs cut at every place between two pieces, and lone halves, in each encoding.
TEST(TrackTextFile, PiecesGiveTheBytesOfTheWholeText) {
  const std::u16string text = u"a\u00e9\U0001F600b\xD83D\n\xDE00\U0001F3C3\r\nz\xD800";
  const auto dir = vztest::MakeTempDir("stream");
  for (int encoding : {kTrackUtf8, kTrackUtf8Bom, kTrackUtf16LeCrLf}) {
    const auto whole = (dir / "whole.txt").u16string();
    ASSERT_TRUE(SaveTrackText(whole.c_str(), text.data(), text.size(), encoding));
    const std::string expected = vztest::ReadFileBytes(dir / "whole.txt");
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const auto pieces = (dir / "pieces.txt").u16string();
      TrackTextFile_C file;
      ASSERT_TRUE(file.Open(pieces.c_str(), encoding));
      ASSERT_TRUE(file.Write(text.data(), cut));
      ASSERT_TRUE(file.Write(text.data() + cut, text.size() - cut));
      ASSERT_TRUE(file.Commit());
      EXPECT_EQ(vztest::ReadFileBytes(dir / "pieces.txt"), expected) << "encoding " << encoding << ", cut " << cut;
    }
  }
}

// A document far longer than the piece a spool holds, with names that need escaping and pairs.
TEST(TrackTextSpool, AStreamedDocumentIsTheDocumentKeptWhole) {
  const auto dir = vztest::MakeTempDir("spool");
  const auto streamed = (dir / "streamed.kml").u16string();
  const auto whole = (dir / "whole.kml").u16string();
  qzvKmlWriter_C a, b;
  ASSERT_TRUE(a.StreamTo(streamed.c_str()));
  for (qzvKmlWriter_C* kml : {&a, &b}) {
    kml->BeginFolder(u"Run & Ride \U0001F3C3");
    for (int i = 0; i < 4000; ++i) {
      kml->AddPoiPlacemark(u"P\U0001F600<", u"#wpIcon", u"d]]>e", 8.5 + i * 1e-5, 47.3 - i * 1e-5, i, 6000, 45, 0);
      kml->AddPointPlacemark(u"#taIcon", 1249308309 + i, 8.5, 47.3, -i * 0.25);
    }
    kml->EndFolder();
    kml->BeginLinePlacemark(u"L", u"", u"");
    for (int i = 0; i < 20000; ++i) kml->AddLineCoordinate(8.5 + i * 1e-6, 47.3, 400.125);
    kml->EndLinePlacemark();
  }
  EXPECT_LT(a.Text().fCount, b.Text().fCount / 10);  // the streamed one holds only its last piece
  ASSERT_TRUE(a.SaveAndClose(streamed.c_str()));
  ASSERT_TRUE(b.SaveAndClose(whole.c_str()));
  const std::string bytes = vztest::ReadFileBytes(dir / "whole.kml");
  EXPECT_GT(bytes.size(), 1000000u);
  EXPECT_EQ(vztest::ReadFileBytes(dir / "streamed.kml"), bytes);
}

}  // namespace
