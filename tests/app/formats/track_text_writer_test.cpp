// The small text writers (NMEA, PLT, PCX5, CSV): byte-exact lines written from the formats' layouts,
// the degree-minute and time edge cases, unknown altitudes, and the durable save.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/CsvWriter.h"
#include "app/prod/win32/running/formats/NmeaWriter.h"
#include "app/prod/win32/running/formats/Pcx5Writer.h"
#include "app/prod/win32/running/formats/PltWriter.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utUnicode.h"
#include "tests/app/formats/writer_test_helpers.h"
#include "tests/support/test_locale.h"

namespace {

// 2009-08-03 14:05:09 UTC. Month, day, minute and second are all below ten, so missing zero
// padding shows at once.
constexpr std::int64_t k20090803_140509 = 1249308309;

// Text behind the last CRLF is returned as a line of its own, so a writer that leaves its last
// line unfinished is noticed; an empty rest adds nothing.
std::vector<std::string> AllLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Checksum computed here, apart from the writer: XOR of the characters between "$" and "*".
std::string WithChecksum(const std::string& body) {
  unsigned sum = 0;
  // Reading the characters as unsigned keeps the sum below 256, so it fits two hex digits and hex
  // needs just one more place for the terminator.
  for (unsigned char c : body) sum ^= c;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return "$" + body + "*" + hex;
}

// Index 0 is the sentence name. Empty fields between commas are kept, but std::getline yields
// nothing after a final comma; in whole sentences the checksum stands there, so no index shifts.
std::vector<std::string> SentenceFields(const std::string& sentence) {
  std::vector<std::string> out;
  std::stringstream in(sentence);
  for (std::string field; std::getline(in, field, ',');) out.push_back(field);
  return out;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class TrackTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vz_track_XXXXXX";
    // mkdtemp writes the chosen name into its argument, which is why the pattern is a local array
    // and not a string literal. Each test gets a directory of its own, and this allows the tests
    // below to count its entries.
    fDir = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(fDir); }
  std::filesystem::path fDir;
};

TEST(NmeaWriter, WritesFourSentencesPerFix) {
  qzvNmeaWriter_C nmea;
  nmea.AddFix(48.1173, 11.5, 545.4, 18.52, 84.4, At(k20090803_140509, 500));
  const auto lines = AllLines(Narrow(nmea.Text()));
  ASSERT_EQ(lines.size(), 4u);
  // 0.1173 degrees are 7.038 minutes, hence 4807.0380. The speed of 18.52 km/h is written in
  // knots, 18.52 / 1.852 = 10, and the 500 ms become .50.
  EXPECT_EQ(lines[0], WithChecksum("GPRMC,140509.50,A,4807.0380,N,01130.0000,E,10.000000,84.400000,030809,,"));
  EXPECT_EQ(lines[1], WithChecksum("GPGGA,140509.50,4807.0380,N,01130.0000,E,1,00,0.0,545.400000,M,0.0,M,,"));
  EXPECT_EQ(lines[2], WithChecksum("GPGLL,4807.0380,N,01130.0000,E,140509.50,A,"));
  // This sentence holds no data of the fix, so it can be compared with a literal checksum.
  // Together with the next check it also confirms WithChecksum, on which the other expectations
  // rest.
  EXPECT_EQ(lines[3], "$GPGSA,A,3,,,,,,,,,,,,,0.0,0.0,0.0*32");
  EXPECT_EQ(lines[3], WithChecksum("GPGSA,A,3,,,,,,,,,,,,,0.0,0.0,0.0"));
}

TEST(NmeaWriter, CoordinateAndTimeEdges) {
  // Rounding to four decimals must happen before degrees and minutes are split and padded. 9.99996
  // minutes become 10.0000 and still take two digits before the point; 59.99996 become 60.0000 and
  // must carry, so 48 degrees turn into 4900.0000 and not 4860.0000. Time goes the other way: 999
  // ms are cut to .99, since rounding up would need a carry into the seconds.
  struct Case {
    const char* name;
    double lat, lon;
    int ms;
    const char* latText;  // RMC fields 3..4
    const char* lonText;  // RMC fields 5..6
    const char* clock;
  } cases[] = {
      {"south of the equator", -0.5, -0.25, 0, "0030.0000,S", "00015.0000,W", "140509.00"},
      {"equator counts as north", 0.0, 0.0, 0, "0000.0000,N", "00000.0000,E", "140509.00"},
      {"minutes that round up to ten", 48.0 + 9.99996 / 60, 11.0 + 9.99996 / 60, 0, "4810.0000,N", "01110.0000,E",
       "140509.00"},
      {"minutes that round up to sixty", 48.0 + 59.99996 / 60, -(179.0 + 59.99996 / 60), 0, "4900.0000,N",
       "18000.0000,W", "140509.00"},
      {"seconds are truncated to hundredths", 10.5, 20.5, 999, "1030.0000,N", "02030.0000,E", "140509.99"},
  };
  for (const Case& c : cases) {
    qzvNmeaWriter_C nmea;
    nmea.AddFix(c.lat, c.lon, 0, 0, 0, At(k20090803_140509, c.ms));
    // The RMC sentence is the first of the four that a fix produces; the coordinate and its
    // hemisphere letter are separate fields and are joined again for the comparison.
    const auto rmc = SentenceFields(AllLines(Narrow(nmea.Text()))[0]);
    ASSERT_GE(rmc.size(), 7u) << c.name;
    EXPECT_EQ(rmc[1], c.clock) << c.name;
    EXPECT_EQ(rmc[3] + "," + rmc[4], c.latText) << c.name;
    EXPECT_EQ(rmc[5] + "," + rmc[6], c.lonText) << c.name;
  }
}

TEST(NmeaWriter, UnknownAltitudeLeavesTheFieldEmptyAndYearIsTwoDigits) {
  qzvNmeaWriter_C nmea;
  nmea.AddFix(1, 1, kUnknownTrackAltitude, 0, 0, At(4102444800 /* 2100-01-01 */));
  const auto lines = AllLines(Narrow(nmea.Text()));
  // The unit letter stays although the altitude is empty, so the fields behind it keep their
  // places. The date of 2100 ends in 00.
  EXPECT_EQ(SentenceFields(lines[1])[9], "");
  EXPECT_EQ(SentenceFields(lines[1])[10], "M");
  EXPECT_EQ(SentenceFields(lines[0])[9], "010100");
}

TEST(PltWriter, HeaderAndPoints) {
  qzvPltWriter_C plt;
  plt.WriteHeader(0);
  // 100 m are 328.08 ft, cut to 328. In the day number, 14:05:09 is 50709 of 86400 seconds, or
  // .586910. The second point has an unknown altitude and gets -777.
  plt.AddPoint(48.1173, 11.5, 100, At(k20090803_140509));
  plt.AddPoint(-1.25, -2.5, kUnknownTrackAltitude, At(k20090803_140509));
  EXPECT_EQ(Narrow(plt.Text()),
            "Quillon Track Point File Version 1.1.8\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
            "0,2,255,My Track,0,0,2,8421376\r\n0\r\n"
            "48.117300,11.500000,0,328,40028.586910,2009/08/03,14:05:09\r\n"
            "-1.250000,-2.500000,0,-777,40028.586910,2009/08/03,14:05:09\r\n");
}

// Only the unknown altitude may come out as the format's "no altitude" (-777 ft); real altitudes around it
// keep their truncated feet, except those that truncate onto the marker.
TEST(PltWriter, OnlyTheUnknownAltitudeIsWrittenAsNoAltitude) {
  // Feet are cut towards zero, so -776.90 gives -776. Anything from -777 down to just above -778
  // would give the marker and is moved to -778, which therefore stands for almost two feet of
  // altitude.
  const struct {
    double metres;
    const char* feet;
  } cases[] = {
      {-236.80, "-776"},  // -776.90 ft
      {-236.83, "-778"},  // -777.0013 ft: truncates onto the marker
      {-237.00, "-778"},  // -777.56 ft
      {-237.13, "-778"},  // -777.986 ft
      {-237.20, "-778"},  // -778.22 ft
      {-237.50, "-779"},  // -779.20 ft
      {kUnknownTrackAltitude, "-777"},
  };
  for (const auto& c : cases) {
    // No header is written, so the text consists of the one point line.
    qzvPltWriter_C plt;
    plt.AddPoint(1, 2, c.metres, At(k20090803_140509));
    EXPECT_EQ(Narrow(plt.Text()),
              std::string("1.000000,2.000000,0,") + c.feet + ",40028.586910,2009/08/03,14:05:09\r\n")
        << c.metres << " m";
  }
}

TEST(Pcx5Writer, HeaderTrackAndPoints) {
  qzvPcx5Writer_C pcx;
  // Each control character of the line break becomes one space, hence two spaces in the expected
  // name. Left in place, they would split the heading into two lines.
  pcx.BeginTrack(u"Morning\r\nRun");
  pcx.AddPoint(48.1173, 11.5, 545.9, At(k20090803_140509));
  // 59.999996 minutes round to 60.00000 at five decimals and carry, so 7 degrees become
  // W800.00000: degrees are not padded, minutes take two digits. Latitude 0 counts as south here,
  // whereas the NMEA writer puts it north. An unknown altitude is -9999, and the 545.9 above is
  // cut to 545.
  pcx.AddPoint(0, -(7 + 59.999996 / 60), kUnknownTrackAltitude, At(k20090803_140509));
  const std::string expected =
      "H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\n"
      "H  R DATUM                IDX DA            DF            DX            DY            DZ\r\n"
      "M  G WGS 84               121 +0.000000e+00 +0.000000e+00 +0.000000e+00 +0.000000e+00 +0.000000e+00\r\n"
      "\r\nH  COORDINATE SYSTEM\r\nU  LAT LON DM\r\n\r\n\r\n"
      "\r\nH  TN Morning  Run\r\n"
      "H  LATITUDE    LONGITUDE    DATE      TIME     ALT  ;track\r\n"
      "T  N4807.03800 E1130.00000 03-AUG-09 14:05:09 545\r\n"
      "T  S000.00000 W800.00000 03-AUG-09 14:05:09 -9999\r\n";
  EXPECT_EQ(Narrow(pcx.Text()), expected);
}

TEST(CsvWriter, LayoutsAndRows) {
  // The first argument is the local offset in minutes, the second selects the column layout. The
  // writer numbers the rows itself, so INDEX is 1 and 2 although both rows pass track 2.
  qzvCsvWriter_C csv0(480, 0);
  csv0.WriteHeader();
  // Signs turn into the letters S and W with positive numbers, and dates and times have no zero
  // padding. The fix value -4 is written as DGPS and the -3 of the next row as NO FIX.
  csv0.AddRow(2, 0, -33.5, -70.25, 12.5, At(1262376000, 250), 3.5, 90, -4, 0.1, 0.2, 0.3, 0);
  csv0.AddRow(2, 0, 1, 2, 3, At(1262376000), 0, 0, -3, 0, 0, 0, 0);
  EXPECT_EQ(Narrow(csv0.Text()),
            "INDEX,TRACK ID,VALID,UTC DATE,UTC TIME,LOCAL DATE,LOCAL TIME,MS,LATITUDE,N/S,LONGITUDE,E/W,ALTITUDE,"
            "SPEED,HEADING,G-X,G-Y,G-Z\r\n"
            "1,2,DGPS,2010/1/1,20:0:0,2010/1/2,4:0:0,250,33.500000,S,70.250000,W,12.500000,3.500000,90.000000,"
            "0.100000,0.200000,0.300000\r\n"
            "2,2,NO FIX,2010/1/1,20:0:0,2010/1/2,4:0:0,0,1.000000,N,2.000000,E,3.000000,0.000000,0.000000,"
            "0.000000,0.000000,0.000000\r\n");

  // Layout 1 has no track, millisecond or heading columns and gives height and speed three
  // decimals. The last argument of AddRow fills the RCR column: 1 is B, and 0 is T, as the locale
  // test below shows.
  qzvCsvWriter_C csv1(0, 1);
  csv1.WriteHeader();
  csv1.AddRow(1, 0, 1, 2, 3.25, At(1262376000), 4.5, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(Narrow(csv1.Text()),
            "INDEX,RCR,UTC DATE,UTC TIME,LOCAL DATE,LOCAL TIME,VALID,LATITUDE,N/S,LONGITUDE,E/W,HEIGHT,SPEED\r\n"
            "1,B,2010/1/1,20:0:0,2010/1/1,20:0:0,FIXED,1.000000,N,2.000000,E,3.250,4.500\r\n");

  // Layout 2 is layout 0 with a LAP ID column, filled from the second argument of AddRow.
  qzvCsvWriter_C csv2(0, 2);
  csv2.WriteHeader();
  csv2.AddRow(1, 7, 1, 2, 3, At(1262376000), 0, 0, -256, 0, 0, 0, 0);
  EXPECT_EQ(Narrow(csv2.Text()),
            "INDEX,TRACK ID,LAP ID,VALID,UTC DATE,UTC TIME,LOCAL DATE,LOCAL TIME,MS,LATITUDE,N/S,LONGITUDE,E/W,"
            "ALTITUDE,SPEED,HEADING,G-X,G-Y,G-Z\r\n"
            "1,1,7,Simulator,2010/1/1,20:0:0,2010/1/1,20:0:0,0,1.000000,N,2.000000,E,3.000000,0.000000,0.000000,"
            "0.000000,0.000000,0.000000\r\n");
}

TEST_F(TrackTextTest, SaveReplacesWholeOrNothing) {
  const auto target = fDir / "track.nmea";
  // A writer without text refuses to save. That is checked with no target and again with an
  // existing one, because neither an empty file may appear nor old contents be lost.
  qzvNmeaWriter_C empty;
  EXPECT_FALSE(empty.Save(U16(target).c_str()));
  EXPECT_FALSE(std::filesystem::exists(target));

  { std::ofstream(target, std::ios::binary) << "old contents"; }
  EXPECT_FALSE(empty.Save(U16(target).c_str()));
  EXPECT_EQ(ReadBytes(target), "old contents");

  // No track is begun here: a new PCX5 writer already holds its header, so its text is not empty
  // and the save succeeds. Save puts a UTF-8 byte order mark in front, while kTrackUtf8 below
  // writes none.
  qzvPcx5Writer_C pcx;
  ASSERT_TRUE(pcx.Save(U16(target).c_str()));
  const std::string saved = ReadBytes(target);
  EXPECT_EQ(saved.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(saved.substr(3), Narrow(pcx.Text()));
  EXPECT_FALSE(SaveTrackText(U16(fDir / "missing" / "x.csv").c_str(), u"x", 1, kTrackUtf8));

  // UTF-16LE with a carriage return before every line feed, and non-BMP text kept whole in UTF-8.
  ASSERT_TRUE(SaveTrackText(U16(fDir / "p.html").c_str(), u"a\r\nb\n", 5, kTrackUtf16LeCrLf));
  // The \r already in the input is kept and a second one added, giving seven units, 14 bytes, plus
  // the mark: 16. The length must be passed because the literal contains zero bytes, and the
  // literal is split because "a" would otherwise be read as part of the hex escape.
  EXPECT_EQ(ReadBytes(fDir / "p.html"), std::string("\xFF\xFE" "a\0\r\0\r\0\n\0b\0\r\0\n\0", 16));
  const std::u16string emoji = u"\U0001F600\xD800x";
  ASSERT_TRUE(SaveTrackText(U16(fDir / "e.txt").c_str(), emoji.data(), emoji.size(), kTrackUtf8));
  // The surrogate pair becomes one four-byte sequence; the lone half is replaced by U+FFFD, the
  // bytes EF BF BD.
  EXPECT_EQ(ReadBytes(fDir / "e.txt"), "\xF0\x9F\x98\x80\xEF\xBF\xBDx");
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fDir)) entries += entry.is_regular_file();
  // track.nmea, p.html and e.txt. The save into the missing directory added nothing.
  EXPECT_EQ(entries, 3u);  // no temporary left behind
}

TEST_F(TrackTextTest, SaveOverTheFileSizeLimitKeepsTheOldFile) {
  const auto target = fDir / "big.plt";
  { std::ofstream(target, std::ios::binary) << "old contents"; }
  qzvPltWriter_C plt;
  plt.WriteHeader(0);
  // Each line has 56 bytes, so the text comes to about 112 kB, far over the 4096 bytes allowed
  // below.
  for (int i = 0; i < 2000; ++i) plt.AddPoint(1, 2, 3, At(k20090803_140509));

  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, the write that crosses the limit
  // fails with an error, which Save can report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit low = old;
  // Just the soft limit is lowered, since an unprivileged process could not raise the hard limit
  // again.
  low.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
  // The result is kept and checked only after limit and handler are restored, so that no test
  // output is written under the low limit.
  const bool saved = plt.Save(U16(target).c_str());
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadBytes(target), "old contents");
  // The target is the sole entry, so the failed save removed its temporary.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fDir), std::filesystem::directory_iterator()), 1);
}

TEST(TrackWriters, NumbersKeepThePointUnderACommaLocale) {
  const vztest::TestLocale locale;
  // If the locale could not be switched, the comparisons below would prove nothing.
  ASSERT_TRUE(locale.Switched());
  qzvCsvWriter_C csv(0, 1);
  // A decimal comma would do more than change a number: "1,500000" reads as two fields and shifts
  // every column behind it.
  csv.AddRow(1, 0, 1.5, 2.25, 3.125, At(1262376000), 4.5, 0, 0, 0, 0, 0, 0);
  qzvPltWriter_C plt;
  plt.AddPoint(1.5, 2.25, 100, At(1262376000));
  qzvNmeaWriter_C nmea;
  nmea.AddFix(48.1173, 11.5, 1.5, 18.52, 0.5, At(1262376000));
  // The rows were added under the comma locale; the plain one is back before anything is compared.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(Narrow(csv.Text()), "1,T,2010/1/1,20:0:0,2010/1/1,20:0:0,FIXED,1.500000,N,2.250000,E,3.125,4.500\r\n");
  EXPECT_EQ(Narrow(plt.Text()), "1.500000,2.250000,0,328,40179.833333,2010/01/01,20:00:00\r\n");
  EXPECT_EQ(AllLines(Narrow(nmea.Text()))[0],
            WithChecksum("GPRMC,200000.00,A,4807.0380,N,01130.0000,E,10.000000,0.500000,010110,,"));
}
