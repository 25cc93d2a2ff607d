/*
 * Drives a GPX writer through whole documents and checks the text it leaves in memory or on disk,
 * down to the line ends. A document runs header, track begin, points, track end, save; saving
 * empties the writer, so one object can go through that order again. The comparison of a full file
 * first masks the time of writing, while tests of single parts search or cut the text in memory.
 * The last test reshapes a saved file with two text helpers and hands it to an external XML
 * checker.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/formats/GpxWriter.h"
#include "base/utUnicode.h"
#include "tests/support/test_env.h"
#include "tests/support/test_locale.h"

namespace {

// Fields not listed here keep the defaults of GPSLogRecord_S. A zero is more than a filler: the
// tests expect no line for a heart rate, cadence, altitude or time of 0.
GPSLogRecord_S LogPoint(double lat, double lon, float alt, std::int64_t time, float hr = 0, float cadence = 0) {
  GPSLogRecord_S r;
  r.latitude = lat;
  r.longitude = lon;
  r.altitude = alt;
  r.time = time;
  r.heartRate = hr;
  r.cadence = cadence;
  return r;
}

// Whether the text at `at` has the shape "YYYY-MM-DDThh:mm:ssZ</time>" (the year may be padded with blanks).
bool IsTimeStampAt(const std::string& text, std::size_t at) {
  static constexpr char kShape[] = "####-##-##T##:##:##Z</time>";
  // 27 characters are needed, 20 of stamp and 7 of closing tag. The subtraction is unsigned, so
  // `at` must not lie past the end of the text; the caller passes the position just after a tag it
  // found.
  if (text.size() - at < sizeof kShape - 1) return false;
  for (std::size_t i = 0; i + 1 < sizeof kShape; ++i) {
    const char c = text[at + i];
    const bool digit = c >= '0' && c <= '9';
    if (kShape[i] != '#' ? c != kShape[i] : !(digit || (i < 4 && c == ' '))) return false;
  }
  return true;
}

// The metadata time, the first time line of the file, is the moment of writing; tests compare the rest.
std::string WithoutMetadataTime(std::string text) {
  for (std::size_t at = text.find("<time>"); at != std::string::npos; at = text.find("<time>", at + 1)) {
    // A time tag without a well-formed stamp stays in the text, so a badly written metadata time
    // still makes the comparison fail.
    if (!IsTimeStampAt(text, at + 6)) continue;
    text.replace(at + 6, 20, "NOW");
    // Stops after one replacement, so the times of the track points are still compared.
    break;
  }
  return text;
}

// Removes, from the first of the tags on each line to the end of that line, the lines the schema does not know.
std::string WithoutTagLines(const std::string& text, const std::vector<std::string>& tags) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    end = end == std::string::npos ? text.size() : end + 2;
    std::size_t cut = end;
    // The search runs past this line too and gives npos for a missing tag; the minimum with the
    // line's end discards both. A hit cuts the CRLF as well, so a line that starts with its tag
    // vanishes without leaving a blank one.
    for (const std::string& tag : tags) cut = std::min(cut, text.find("<" + tag + ">", at));
    out.append(text, at, (cut < end ? cut : end) - at);
    at = end;
  }
  return out;
}

// Moves the <ele> and <time> lines that follow a point's extensions in front of them, where the schema wants them.
std::string WithExtensionsLast(std::string text) {
  const std::string open = "<extensions>", close = "</extensions>\r\n";
  for (std::size_t from = text.find(open); from != std::string::npos; from = text.find(open, from + 1)) {
    const std::size_t closeAt = text.find(close, from);
    if (closeAt == std::string::npos) break;
    std::size_t after = closeAt + close.size(), moved = after;
    for (const char* tag : {"<ele>", "<time>"}) {
      // Either line may be missing. With no ele line, `moved` stays put and the time line is tried
      // at the same place.
      if (text.compare(moved, std::strlen(tag), tag) != 0) continue;
      const std::size_t end = text.find("\r\n", moved);
      if (end == std::string::npos) break;
      moved = end + 2;
    }
    const std::string lines = text.substr(after, moved - after);
    text.erase(after, moved - after);
    text.insert(from, lines);
    // The insertion pushed this extensions block further on; following it makes the next search
    // start past the block.
    from += lines.size();
  }
  return text;
}

// The creator attribute begins with the domain that SetUp sets, so the two must change together.
const std::string kRoot =
    "<gpx version=\"1.1\" creator=\"example.test utc\" xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
    "http://www.topografix.com/GPX/1/1/gpx.xsd http://www.garmin.com/xmlschemas/GpxExtensions/v3 "
    "http://www.garmin.com/xmlschemas/GpxExtensionsv3.xsd http://www.garmin.com/xmlschemas/TrackPointExtension/v1 "
    "http://www.garmin.com/xmlschemas/TrackPointExtensionv1.xsd\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
    "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v1\" "
    "xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

class GpxWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGpxWebDomain(u"example.test"); }
  std::filesystem::path dir = vztest::MakeTempDir("gpx");
};

TEST_F(GpxWriterTest, WritesTheWorkoutByteForByte) {
  const vztest::TestLocale locale(LC_NUMERIC);  // a comma-decimal locale must not reach the file
  ASSERT_TRUE(locale.Switched());
  CGpxWriter w(u"Orbena");
  w.WriteHeader(0, 0, 5.4321, 321, false, 0, 0);
  w.BeginTrack(u"Track_0");
  // Heart rate 142.9 is cut to 142, not rounded, and the time becomes 2012-07-15T08:00:00Z.
  w.AddTrackPoint(u"", u"", false, false, LogPoint(47.123456789, 8.5, 412.5f, 1342339200, 142.9f));
  // Nothing of this point but its coordinates is written: 0.9 is cut to 0 and then left out, as
  // are time 0 and altitude -5000.
  w.AddTrackPoint(u"", u"", false, false, LogPoint(-33.25, -70.125, -5000.0f, 0, 0.9f));
  w.EndTrack();
  const auto file = dir / "a.gpx";
  ASSERT_TRUE(w.SaveAndClose(Utf8ToUtf16(file.string())));
  std::setlocale(LC_NUMERIC, "C");
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + kRoot + "\r\n" +
      "<metadata>\r\n<reader>Orbena</reader>\r\n<apver>0</apver>\r\n<autopause>OFF</autopause>\r\n"
      "<powersave>OFF</powersave>\r\n<time>NOW</time>\r\n<mainsport>running</mainsport>\r\n"
      "<sportmode>running</sportmode>\r\n<total_dist>5.432100</total_dist>\r\n<kcal>321</kcal>\r\n</metadata>\r\n"
      "<trk>\r\n<trkseg>\r\n"
      "<trkpt lat=\"47.123456789\" lon=\"8.500000000\">\r\n<extensions><gpxtpx:TrackPointExtension>\r\n"
      "<gpxtpx:hr>142</gpxtpx:hr>\r\n</gpxtpx:TrackPointExtension></extensions>\r\n<ele>412.500000</ele>\r\n"
      "<time>2012-07-15T08:00:00Z</time>\r\n</trkpt>\r\n"
      "<trkpt lat=\"-33.250000000\" lon=\"-70.125000000\">\r\n</trkpt>\r\n"
      "</trkseg>\r\n</trk>\r\n</gpx>";
  EXPECT_EQ(WithoutMetadataTime(vztest::ReadFileBytes(file)), expected);
  EXPECT_TRUE(w.Text().empty());
}

// Each row names a text that must appear and one that must not. Distance and calories of 0 drop
// their lines, power 4 drops the autopause and powersave lines so that the time follows apver at
// once, and sport numbers out of range drop both sport lines.
TEST_F(GpxWriterTest, HeaderLinesFollowTheirValues) {
  struct Case {
    const char* name;
    int power, main, mode;
    double dist;
    int kcal;
    bool indoor;
    const char* present;
    const char* absent;
  } cases[] = {
      {"power 1", 1, 0, 0, 0, 0, false, "<autopause>ON</autopause>\r\n<powersave>OFF</powersave>", "total_dist"},
      {"power 3", 3, 0, 0, 0, 0, false, "<autopause>ON</autopause>\r\n<powersave>ON</powersave>", "<kcal>"},
      {"power 4", 4, 0, 0, 0, 0, false, "<apver>0</apver>\r\n<time>", "autopause"},
      {"multi-sport swim", 0, 3, 2, 0, 0, false, "<mainsport>multi-sport</mainsport>\r\n<sportmode>swimming</sportmode>",
       "indoor"},
      {"sport out of range", 0, 4, 3, 0, 0, false, "</time>\r\n</metadata>", "sport"},
      {"indoor", 0, 0, 0, 0, 0, true, "<indoor>1</indoor>\r\n</metadata>", "lat="},
  };
  for (const Case& c : cases) {
    CGpxWriter w(u"R");
    w.WriteHeader(c.power, 0, c.dist, c.kcal, c.indoor, c.main, c.mode);
    // The point matters to the indoor row: there its coordinates must not show up in the text.
    w.AddTrackPoint(u"", u"", false, false, LogPoint(1, 2, 0, 0));
    const std::string text = Utf16ToUtf8(w.Text());
    EXPECT_NE(text.find(c.present), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find(c.absent), std::string::npos) << c.name;
  }
}

// At a lap start, running writes lap_steps even at 0, while the cycling row yields the lap line
// alone. A "]]>" inside a name would end its CDATA section early, so it is split over two
// sections.
TEST_F(GpxWriterTest, PointExtensionsAndTexts) {
  GPSLogRecord_S lap = LogPoint(1, 2, 0, 0);
  lap.lapElapsed = 65;
  // 12345 tenths are 1234.5 m, written in kilometres as 1.234500.
  lap.lapDistance = 12345;  // tenths of a metre
  lap.lapStrokes = 7;
  struct Case {
    const char* name;
    int sportMode;
    std::u16string ptName, desc;
    bool lapStart, pause;
    GPSLogRecord_S point;
    const char* expected;  // the point's lines
  } cases[] = {
      {"cadence only", 0, u"", u"", false, false, LogPoint(1, 2, 0, 0, 0, 88.7f),
       "<trkpt lat=\"1.000000000\" lon=\"2.000000000\">\r\n<extensions><gpxtpx:TrackPointExtension>\r\n"
       "<gpxtpx:rpm>88</gpxtpx:rpm>\r\n</gpxtpx:TrackPointExtension></extensions>\r\n</trkpt>\r\n"},
      {"lap running, steps 0", 0, u"", u"", true, true, lap,
       "<trkpt lat=\"1.000000000\" lon=\"2.000000000\">\r\n<extensions><gpxtpx:TrackPointExtension>\r\n"
       "<gpxtpx:lap>1</gpxtpx:lap>\r\n<gpxtpx:lap_elapsed>65</gpxtpx:lap_elapsed>\r\n"
       "<gpxtpx:lap_dist>1.234500</gpxtpx:lap_dist>\r\n<gpxtpx:stroke>7</gpxtpx:stroke>\r\n"
       "<gpxtpx:lap_steps>0</gpxtpx:lap_steps>\r\n<gpxtpx:pause>1</gpxtpx:pause>\r\n"
       "</gpxtpx:TrackPointExtension></extensions>\r\n</trkpt>\r\n"},
      {"lap cycling", 1, u"", u"", true, false, LogPoint(1, 2, 0, 0),
       "<trkpt lat=\"1.000000000\" lon=\"2.000000000\">\r\n<extensions><gpxtpx:TrackPointExtension>\r\n"
       "<gpxtpx:lap>1</gpxtpx:lap>\r\n</gpxtpx:TrackPointExtension></extensions>\r\n</trkpt>\r\n"},
      {"texts, CDATA end split", 0, u"a]]>b<c", u"d\u00e9", false, false, LogPoint(1, 2, -3, 0),
       "<trkpt lat=\"1.000000000\" lon=\"2.000000000\">\r\n<name><![CDATA[a]]]]><![CDATA[>b<c]]></name>\r\n"
       "<desc><![CDATA[d\xc3\xa9]]></desc>\r\n</trkpt>\r\n"},
  };
  for (const Case& c : cases) {
    CGpxWriter w(u"R");
    w.WriteHeader(0, 0, 0, 0, false, 0, c.sportMode);
    // The header holds the time of writing, so its length is taken here and cut off below; this
    // relies on a point being appended behind the text already there.
    const std::string before = Utf16ToUtf8(w.Text());
    w.AddTrackPoint(c.ptName, c.desc, c.lapStart, c.pause, c.point);
    EXPECT_EQ(Utf16ToUtf8(w.Text()).substr(before.size()), c.expected) << c.name;
  }
}

TEST_F(GpxWriterTest, EachSaveHoldsOnlyItsDocumentAndAFailedSaveReportsIt) {
  CGpxWriter w(u"R");
  for (const char* name : {"one.gpx", "two.gpx"}) {
    w.WriteHeader(0, 0, 0, 0, false, 0, 0);
    w.BeginTrack(u"t");
    // The file name goes into the point, so a remnant of the first document would be visible in
    // the second file.
    w.AddTrackPoint(Utf8ToUtf16(name), u"", false, false, LogPoint(1, 2, 0, 0));
    w.EndTrack();
    ASSERT_TRUE(w.SaveAndClose(Utf8ToUtf16((dir / name).string())));
  }
  const std::string two = vztest::ReadFileBytes(dir / "two.gpx");
  EXPECT_EQ(two.rfind("<?xml", 0), 0u);
  EXPECT_EQ(two.find("one.gpx"), std::string::npos);
  EXPECT_EQ(two.find("<?xml", 1), std::string::npos);
  EXPECT_EQ(two.substr(two.size() - 8), "\r\n</gpx>");

  w.WriteHeader(0, 0, 0, 0, false, 0, 0);
  // The parent directory does not exist, so the file cannot be created. The failed save still
  // empties the writer and does not make the directory.
  EXPECT_FALSE(w.SaveAndClose(Utf8ToUtf16((dir / "missing" / "x.gpx").string())));
  EXPECT_TRUE(w.Text().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The service's form keeps private metadata tags and puts extensions before <ele>/<time>, which the
// published schema refuses; with those two moved aside the rest of the file must validate.
TEST_F(GpxWriterTest, WellFormedAndValidOnceTheServiceFormIsMovedAside) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint absent";
  CGpxWriter w(u"Orbena");
  w.WriteHeader(1, 2, 3.5, 40, false, 0, 0);
  w.BeginTrack(u"t");
  // The name carries a CDATA end to show that the split form is still well-formed XML.
  w.AddTrackPoint(u"n]]>", u"d", false, false, LogPoint(47, 8, 400, 0));
  w.EndTrack();
  const auto named = dir / "named.gpx";
  ASSERT_TRUE(w.SaveAndClose(Utf8ToUtf16(named.string())));
  EXPECT_EQ(std::system(("xmllint --noout '" + named.string() + "'").c_str()), 0);

  // As on the Read Log road: points without names.
  w.WriteHeader(1, 2, 3.5, 40, false, 0, 0);
  // The schema wants ele and time ahead of name, but WithExtensionsLast moves them just ahead of
  // the extensions, so a named point would still be refused.
  w.BeginTrack(u"t");
  // Heart rate, lap and pause come with altitude and time here, so both lines have to move. The
  // next point has no extensions and stays as it is.
  w.AddTrackPoint(u"", u"", true, true, LogPoint(47, 8, 400, 1342339200, 120));
  w.AddTrackPoint(u"", u"", false, false, LogPoint(47.1, 8.1, 0, 1342339210));
  w.EndTrack();
  const auto file = dir / "v.gpx";
  ASSERT_TRUE(w.SaveAndClose(Utf8ToUtf16(file.string())));
  EXPECT_EQ(std::system(("xmllint --noout '" + file.string() + "'").c_str()), 0);

  VZ_REQUIRE_SHARED_TESTDATA();
  const auto xsd = vztest::SharedTestData() / "schema" / "gpx11.xsd";
  // The checks for well-formed XML have already run by now; a skip here drops just the schema
  // check.
  if (!std::filesystem::exists(xsd)) GTEST_SKIP() << "schema absent";
  std::string text = vztest::ReadFileBytes(file);
  text = WithoutTagLines(text, {"reader", "apver", "autopause", "powersave", "mainsport", "sportmode", "total_dist",
                                "kcal", "indoor"});
  text = WithExtensionsLast(text);
  const auto moved = dir / "moved.gpx";
  vztest::WriteFileBytes(moved, text);
  EXPECT_EQ(std::system(("xmllint --noout --schema '" + xsd.string() + "' '" + moved.string() + "'").c_str()), 0)
      << text;
}

}  // namespace
