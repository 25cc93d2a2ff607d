/*
 * Checks how GPX and TCX text becomes records in a GPS log buffer, from single times and numbers
 * up to whole files. Many tests compose a small document, write it to a temporary file, parse it
 * and compare the records; others take sample files, a cut binary record file or a comma-decimal
 * locale. The GPX reader also decides from the creator and links whether times are UTC, and takes
 * the given zone off when they are not. That decision depends on a shared web domain, so the test
 * that changes it must put it back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/formats/LogTextRead.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "tests/support/log_workspace.h"
#include "tests/support/test_env.h"
#include "tests/support/test_locale.h"

namespace {

std::int64_t Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return timegm(&t);
}

utStr_C WriteFile(const std::string& name, const std::string& text) {
  auto path = vztest::MakeTempDir("xml") / name;
  vztest::WriteFileBytes(path, text);
  return utStr_C(path.string().c_str());
}

// The default creator is one the reader does not recognise, so the times of such a file are taken
// as local.
std::string Gpx(const std::string& body, const std::string& creator = "Some Program") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"" + creator + "\">\n" + body +
         "\n</gpx>\n";
}

// A null text becomes a visible word, since building a string from a null pointer is undefined.
std::u16string Text(const char16_t* t) { return t ? t : u"(null)"; }

// An offset is taken off to reach UTC: 23:30 at -0130 becomes 01:00 on the next day. The table
// also fixes what is forgiven: a time of day without three parts counts as midnight, while a date
// that does not exist gives 0.
TEST(LogTimeText, ZoneRuleAndCalendar) {
  struct Case {
    const char16_t* text;
    std::int64_t expected;
    // True when the text has no offset of its own, with or without Z, and the caller's zone is
    // still to be applied; false after an offset was worked in or when nothing could be read.
    bool zoneApplies;
  } cases[] = {
      {u"2010-05-01T06:07:08Z", Utc(2010, 5, 1, 6, 7, 8), true},
      {u"2010-05-01T06:07:08", Utc(2010, 5, 1, 6, 7, 8), true},
      {u"2010-05-01T06:07:08.750Z", Utc(2010, 5, 1, 6, 7, 8), true},  // fraction dropped
      {u"2010-05-01T06:07:08+02:00", Utc(2010, 5, 1, 4, 7, 8), false},
      {u"2010-05-01T06:07:08-07:00", Utc(2010, 5, 1, 13, 7, 8), false},
      {u"2010-05-01T23:30:00-0130", Utc(2010, 5, 2, 1, 0, 0), false},
      {u"2010-05-01T06:07:08.5+05", Utc(2010, 5, 1, 1, 7, 8), false},
      {u"2010-05-01T06:07", Utc(2010, 5, 1), true},                  // time of day not in three parts
      {u"2010-05-01", 0, false},                                      // one part only
      {u"2010-05-01T06:07:08ZT1", 0, false},                          // three parts
      {u"ZZ2010-05-01TT06:07:08ZZ", Utc(2010, 5, 1, 6, 7, 8), true},  // runs of separators are one
      {u"2010-02-30T06:07:08Z", 0, false},                            // not a calendar date
      {u"2012-02-29T00:00:00Z", Utc(2012, 2, 29), true},
      {u"2010/05/01T06:07:08Z", 0, false},                            // date not in three parts
      {u"2010-05-01T25:00:00Z", 0, false},
      {u"", 0, false},
      {nullptr, 0, false},
  };
  for (auto& c : cases) {
    // Starts as the opposite of the expected value, so a flag that ReadTime leaves untouched
    // fails.
    bool zone = !c.zoneApplies;
    const std::string shown = c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)) : "null";
    EXPECT_EQ(logtext::ReadTime(c.text, &zone), c.expected) << shown;
    EXPECT_EQ(zone, c.zoneApplies) << shown;
  }
}

TEST(LogTimeText, NumbersReadTheLeadingNumber) {
  EXPECT_EQ(logtext::ToDouble(u"  12.5abc"), 12.5);
  EXPECT_EQ(logtext::ToDouble(u"abc"), 0);
  EXPECT_EQ(logtext::ToDouble(u"-1e2"), -100);
  EXPECT_TRUE(std::isnan(logtext::ToDouble(u"nan")));
  EXPECT_EQ(logtext::ToFiniteFloat(u"inf"), 0);
  EXPECT_EQ(logtext::ToFiniteFloat(u"1e300"), 0);
  EXPECT_EQ(logtext::ToInt(u" 1 "), 1);
  EXPECT_EQ(logtext::ToInt(u"05.250"), 5);
  // Too large a value stops at the highest int instead of wrapping.
  EXPECT_EQ(logtext::ToInt(u"99999999999"), 2147483647);
  EXPECT_EQ(logtext::ToInt(u"-x"), 0);
}

// Every number reads to the very bits the C library's strtod gives: hard roundings, long digit runs,
// the ends of the range, signs and forms that only strtod reads.
TEST(LogTimeText, NumbersReadAsStrtodReadsThem) {
  std::vector<std::string> texts = {
      "0", "-0", ".5", "-.5", "5.", "1e5", "1E-5", "1e+5", "+1.5", "0x1p3", "-0x10", "inf", "-Infinity", "nan",
      "-nan", "nan(7)", "1e400", "-1e400", "1e-400", "4.9406564584124654e-324", "2.2250738585072011e-308",
      "9007199254740993", "0.1000000000000000055511151231257827", "1.7976931348623157e308", "47.3712345",
      "8.5400000", "00012.50", "1.5e", "1.5e+", "-", ".", "--1", "12abc", "1 2", "3.4028235e38"};
  // The fixed seed makes the same texts on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {  // decimals of every length, some at the halfway points of doubles
    // Dropping 11 of 64 bits leaves 53, the precision of a double, so the conversion is exact; the
    // power of two then runs from -150 to 49.
    const double v = std::ldexp(double(rng() >> 11), int(rng() % 200) - 150) * (rng() % 2 ? 1 : -1);
    char text[64];
    // 1 to 25 digits: fewer than 17 may round to another double, more give long runs to read.
    std::snprintf(text, sizeof text, "%.*g", int(1 + rng() % 25), v);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    const std::u16string wide(text.begin(), text.end());
    const double expected = std::strtod(text.c_str(), nullptr);
    const double mine = logtext::ToDouble(wide);
    // The bits are compared because == holds 0 and -0 equal and a NaN unequal to itself.
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, &expected, sizeof a);
    std::memcpy(&b, &mine, sizeof b);
    EXPECT_EQ(a, b) << text;
  }
}

TEST(GpxReader, UtcFlagByCreatorAndLink) {
  const std::string point = "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>2010-05-01T08:00:00Z</time></trkpt></trkseg></trk>";
  const std::string domain = "www.pacemoor.com";
  // The setting outlives each reader, and the cases named own depend on it.
  SetWebDomain(u"www.pacemoor.com");
  // The creator match is case-sensitive, as sporttracks shows, and the Garmin text counts only in
  // a link that comes first in the metadata.
  struct Case {
    const char* name;
    std::string file;
    bool utc;
  } cases[] = {
      {"other program", Gpx(point), false},
      {"own utc", Gpx(point, domain + " utc"), true},
      {"own local", Gpx(point, domain + " local"), false},
      {"SportTracks with version", Gpx(point, "SportTracks 3.1 - http://www.zonefivesoftware.com"), true},
      {"sporttracks in lower case", Gpx(point, "sporttracks"), false},
      {"Garmin link text", Gpx("<metadata><link href=\"http://www.garmin.com\"><text>Garmin International</text></link></metadata>" + point), true},
      {"link not first in metadata", Gpx("<metadata><time>x</time><link><text>Garmin International</text></link></metadata>" + point), false},
  };
  for (auto& c : cases) {
    GPSLogBuffer_C buffer(false);
    bool utc = !c.utc;
    CGpxReader reader;
    // Zone 8 makes the flag visible in the time: 08:00 stays 08:00 as UTC, and becomes 00:00 when
    // the file counts as local.
    ASSERT_EQ(reader.parseFile(WriteFile("a.gpx", c.file), buffer, 8, &utc), 0) << c.name;
    EXPECT_EQ(utc, c.utc) << c.name;
    ASSERT_EQ(buffer.GetCount(), 1) << c.name;
    EXPECT_EQ(buffer.GetAt(0).time, c.utc ? Utc(2010, 5, 1, 8) : Utc(2010, 5, 1)) << c.name;
  }
  // The own creator follows the service client's one setting.
  SetWebDomain(u"other.example");
  // After the change the old domain's creator is no longer recognised and the new one is.
  for (const auto& [creator, utc] : {std::pair{domain + " utc", false}, std::pair{std::string("other.example utc"), true}}) {
    GPSLogBuffer_C buffer(false);
    bool isUtc = !utc;
    CGpxReader reader;
    ASSERT_EQ(reader.parseFile(WriteFile("a.gpx", Gpx(point, creator)), buffer, 8, &isUtc), 0) << creator;
    EXPECT_EQ(isUtc, utc) << creator;
  }
  // The GPX accessors are that same setting.
  SetGpxWebDomain(u"third.example");
  EXPECT_EQ(GetWebDomain(), u"third.example");
  EXPECT_EQ(std::u16string(GetGpxWebDomain()), u"third.example");
  // Puts back the value, which would otherwise carry over into later tests of this process.
  SetWebDomain(u"www.pacemoor.com");
}

// The six records, in order: the point at the pole, Bridge, the points at 00:00:06 and 00:00:07,
// the second track's point and the waypoint. Dropped are the route, the points without a valid
// position, the point marked unused 1, the prefixed gpx:trkpt and the empty track.
TEST(GpxReader, PointsTracksAndWaypoints) {
  const std::string body =
      "<rte><rtept lat=\"3\" lon=\"4\"/></rte>"
      "<trk><name>Morning</name><SportMode>Walking</SportMode>"
      " <trkseg>"
      "  <trkpt lon=\"8\"><time>2010-05-01T00:00:01Z</time></trkpt>"                           // no lat: skipped
      "  <trkpt lat=\"90\" lon=\"-180\"><ele>500.5</ele><time>2010-05-01T00:00:02Z</time><speed>2.5</speed>"
      "   <temp>21</temp><bpm>140</bpm><rpm>85</rpm><desc>d</desc></trkpt>"
      "  <trkpt lat=\"nan\" lon=\"8\"><time>2010-05-01T00:00:03Z</time></trkpt>"                // NaN: skipped
      "  <trkpt lat=\"1\" lon=\"180.0001\"><time>2010-05-01T00:00:03Z</time></trkpt>"           // out of range
      " </trkseg>"
      " <trkseg>"
      "  <trkpt lat=\"1\" lon=\"2\"><name>Bridge</name><time>2010-05-01T00:00:04Z</time><ele>inf</ele></trkpt>"
      "  <trkpt lat=\"1\" lon=\"2\"><time>2010-05-01T00:00:05Z</time><extensions><unused>1</unused></extensions></trkpt>"
      "  <trkpt lat=\"1\" lon=\"2\"><time>2010-05-01T00:00:06Z</time><extensions><unused>2</unused><action>pause</action></extensions></trkpt>"
      "  <trkpt lat=\"1\" lon=\"2\"><time>2010-05-01T00:00:07Z</time><extensions><action>Pause</action></extensions></trkpt>"
      "  <gpx:trkpt lat=\"1\" lon=\"2\"/>"
      " </trkseg></trk>"
      "<trk><SportMode>walking</SportMode><trkseg><trkpt lat=\"5\" lon=\"6\"/></trkseg></trk>"
      "<trk><name>Empty</name></trk>"
      "<wpt lat=\"7\" lon=\"8\"><name>Hut</name><extensions><extType>water</extType><unused>1</unused></extensions></wpt>";
  GPSLogBuffer_C buffer(false);
  bool utc = false;
  CGpxReader reader;
  // Taken before parsing, as the lower bound for the point that gets the current time.
  const std::int64_t before = std::time(nullptr);
  ASSERT_EQ(reader.parseFile(WriteFile("p.gpx", Gpx(body)), buffer, 0, &utc), 0);
  ASSERT_EQ(buffer.GetCount(), 6);

  const GPSLogRecord_S& a = buffer.GetAt(0);
  // Walking gives 4; the later track's walking in lower case gives 1, so the match is
  // case-sensitive.
  EXPECT_EQ(a.trackStart, 4);
  EXPECT_EQ(Text(a.trackName), u"Morning");
  EXPECT_EQ(a.kind, 0);
  EXPECT_EQ(a.latitude, 90);
  EXPECT_EQ(a.longitude, -180);
  EXPECT_FLOAT_EQ(a.altitude, 500.5f);
  // 2.5 in the file becomes 9.0 in the record: metres per second times 3.6 is km/h.
  EXPECT_FLOAT_EQ(a.speed, 9.0f);
  EXPECT_FLOAT_EQ(a.temperature, 21);
  EXPECT_FLOAT_EQ(a.heartRate, 140);
  EXPECT_FLOAT_EQ(a.cadence, 85);
  EXPECT_EQ(Text(a.description), u"d");

  const GPSLogRecord_S& b = buffer.GetAt(1);
  EXPECT_EQ(b.trackStart, 0);  // the second trkseg continues the track
  // A name makes a track point kind 1; the point above, without one, stayed 0.
  EXPECT_EQ(b.kind, 1);
  EXPECT_EQ(Text(b.name), u"Bridge");
  EXPECT_EQ(b.altitude, 0);  // infinite reads 0
  EXPECT_EQ(buffer.GetAt(2).time, Utc(2010, 5, 1, 0, 0, 6));
  EXPECT_EQ(buffer.GetAt(2).pause, 1);
  EXPECT_EQ(buffer.GetAt(3).pause, 0);

  const GPSLogRecord_S& walking = buffer.GetAt(4);
  EXPECT_EQ(walking.trackStart, 1);
  EXPECT_GE(walking.time, before);  // no time: now

  const GPSLogRecord_S& hut = buffer.GetAt(5);
  EXPECT_EQ(hut.kind, 2);
  EXPECT_EQ(hut.time, 0);
  EXPECT_EQ(Text(hut.name), u"Hut");
  EXPECT_EQ(Text(hut.extType), u"water");
}

// The result is 0 for a document that was read, even with no points, 13 for another root element
// and 11 when the file cannot be opened or parsed. GetParseError then tells the two causes of 11
// apart: 1 for the missing file, 3 for malformed XML.
TEST(GpxReader, DocumentResults) {
  GPSLogBuffer_C buffer(false);
  CGpxReader gpx;
  bool utc = true;
  EXPECT_EQ(gpx.parseFile(WriteFile("r.gpx", Gpx("<rte><rtept lat=\"1\" lon=\"1\"/></rte>")), buffer, 0, &utc), 0);
  EXPECT_FALSE(utc);
  EXPECT_EQ(gpx.parseFile(WriteFile("t.gpx", "<TrainingCenterDatabase/>"), buffer, 0, &utc), 13);
  EXPECT_EQ(gpx.parseFile(WriteFile("n.gpx", "<gpx:gpx xmlns:gpx=\"x\"/>"), buffer, 0, &utc), 13);
  EXPECT_EQ(gpx.parseFile(utStr_C(u"/nonexistent/x.gpx"), buffer, 0, &utc), 11);
  EXPECT_EQ(gpx.GetParseError().code, 1);

  EXPECT_EQ(gpx.parseFile(WriteFile("bad.gpx", "<gpx>\n<trk>\n  <trkseg></trk>\n</gpx>\n"), buffer, 0, &utc), 11);
  EXPECT_EQ(gpx.GetParseError().code, 3);
  EXPECT_EQ(gpx.GetParseError().line, 3);
  // Column 12 lies within the closing trk tag, which ends the wrong element.
  EXPECT_EQ(gpx.GetParseError().column, 12);
  EXPECT_EQ(buffer.GetCount(), 0);

  CTcxReader tcx;
  EXPECT_EQ(tcx.parseFile(WriteFile("g.tcx", Gpx("")), buffer), 13);
  EXPECT_EQ(tcx.parseFile(WriteFile("b.tcx", "<TrainingCenterDatabase>"), buffer), 11);
  EXPECT_EQ(tcx.GetParseError().code, 3);
}

// An empty position makes a point that has only a time, altitude and pulse.
std::string Trackpoint(const std::string& time, const std::string& position) {
  return "<Trackpoint><Time>" + time + "</Time>" + position + "<AltitudeMeters>12.5</AltitudeMeters><HeartRateBpm><Value>99</Value></HeartRateBpm></Trackpoint>";
}

// Of five points the first lacks a position and is dropped; the other four run on as one track
// across both activities, so only record 0 has a start code, 2 from Biking.
TEST(TcxReader, ActivitiesGiveOneTrack) {
  const std::string pos = "<Position><LatitudeDegrees>47.5</LatitudeDegrees><LongitudeDegrees>8.25</LongitudeDegrees></Position>";
  const std::string file =
      "<?xml version=\"1.0\"?><TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">"
      "<Activities>"
      "<Activity Sport=\"Biking\"><Id>2010-05-01T06:00:00Z</Id><Lap><Track>" +
      Trackpoint("2010-05-01T06:00:00Z", "") + Trackpoint("2010-05-01T06:00:01Z", pos) +
      Trackpoint("2010-05-01T06:00:02+01:00", pos) +
      "</Track></Lap></Activity>"
      "<Activity Sport=\"Vevoziz\"><Lap><Track>" +
      Trackpoint("bad", pos) + "<Trackpoint>" + pos + "</Trackpoint>" +
      "</Track></Lap></Activity>"
      "</Activities></TrainingCenterDatabase>";
  GPSLogBuffer_C buffer(false);
  CTcxReader reader;
  ASSERT_EQ(reader.parseFile(WriteFile("a.tcx", file), buffer), 0);
  ASSERT_EQ(buffer.GetCount(), 4);
  EXPECT_EQ(buffer.GetAt(0).trackStart, 2);
  EXPECT_EQ(buffer.GetAt(0).time, Utc(2010, 5, 1, 6, 0, 1));
  EXPECT_EQ(buffer.GetAt(0).latitude, 47.5);
  EXPECT_EQ(buffer.GetAt(0).longitude, 8.25);
  EXPECT_FLOAT_EQ(buffer.GetAt(0).altitude, 12.5f);
  // The file's pulse of 99 is not carried into the record.
  EXPECT_EQ(buffer.GetAt(0).heartRate, 0);
  EXPECT_EQ(buffer.GetAt(1).time, Utc(2010, 5, 1, 5, 0, 2));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(buffer.GetAt(i).trackStart, 0);
  // An unreadable or missing time gives 0 here, whereas the GPX reader fills in the current time
  // for a track point without one.
  EXPECT_EQ(buffer.GetAt(2).time, 0);
  EXPECT_EQ(buffer.GetAt(3).time, 0);

  // Another sport text, or none, gives running.
  const std::string other = "<TrainingCenterDatabase><Activities><Activity Sport=\"Other\"><Lap><Track>" +
                            Trackpoint("2010-05-01T06:00:01Z", pos) + "</Track></Lap></Activity></Activities></TrainingCenterDatabase>";
  GPSLogBuffer_C second(false);
  CTcxReader fresh;
  ASSERT_EQ(fresh.parseFile(WriteFile("o.tcx", other), second), 0);
  EXPECT_EQ(second.GetAt(0).trackStart, 3);
}

}  // namespace

namespace {

// Files of other programs: every point with a position is read, counted apart from the readers.
TEST(TrackReaders, SamplesOfOtherPrograms) {
  VZ_REQUIRE_SHARED_TESTDATA();
  const auto dir = vztest::SharedTestData() / "tracks";
  // Counts plain text matches, so the expected number does not come from the XML parsing under
  // test.
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::string gpxText = vztest::ReadFileBytes(dir / "gpx_garmin_extensions.gpx");
  GPSLogBuffer_C gpx(false);
  CGpxReader g;
  bool utc = true;
  ASSERT_EQ(g.parseFile(utStr_C((dir / "gpx_garmin_extensions.gpx").string().c_str()), gpx, 2, &utc), 0);
  EXPECT_FALSE(utc);  // GPSBabel is neither the program nor SportTracks
  EXPECT_EQ(gpx.GetCount(), count(gpxText, "<trkpt ") + count(gpxText, "<wpt "));
  // A waypoint is stored first, so the track starts at record 1.
  EXPECT_EQ(gpx.GetAt(0).kind, 2);
  EXPECT_EQ(gpx.GetAt(1).trackStart, 1);
  EXPECT_EQ(gpx.GetAt(1).time, Utc(2008, 8, 20, 5, 4, 48));  // the zone of 2 taken off

  for (const char* name : {"tcxdata.tcx", "bike.tcx"}) {
    const std::string text = vztest::ReadFileBytes(dir / name);
    GPSLogBuffer_C tcx(false);
    CTcxReader t;
    ASSERT_EQ(t.parseFile(utStr_C((dir / name).string().c_str()), tcx), 0) << name;
    EXPECT_EQ(tcx.GetCount(), count(text, "<Position>")) << name;
    // The expected code follows the file's own text: 2 for Biking, otherwise 3.
    EXPECT_EQ(tcx.GetAt(0).trackStart, text.find("Sport=\"Biking\"") != std::string::npos ? 2 : 3) << name;
  }
}

}  // namespace

#include <clocale>

#include "app/prod/win32/running/formats/WatchRecordFile.h"
#include "base/DebugLog.h"
#include "tests/sim/RecordFileWriter.h"

namespace {

using vztest::LogWorkspace;

TEST(TrackReaders, DamagedInputGivesOneLogLineEach) {
  GPSLogBuffer_C buffer(false);
  CGpxReader gpx;
  bool utc = false;
  ASSERT_EQ(gpx.parseFile(WriteFile("bad.gpx", "<gpx>\n<trk>\n  <trkseg></trk>\n</gpx>\n"), buffer, 0, &utc), 11);
  vzsim::RecordFileWriter w;
  w.Type1(1, 2, 1000, 10, 100);
  auto path = vztest::MakeTempDir("rec") / "R.BIN";
  // Cutting the last three bytes leaves the record incomplete: the reader still returns 0, adds no
  // point and reports the cut in the log.
  vztest::WriteFileBytes(path, w.Text().substr(0, w.Text().size() - 3));
  CWatchRecordFile file;
  ASSERT_EQ(file.ReadTrackPoints(utStr_C(path.string().c_str()), buffer), 0);
  EXPECT_EQ(buffer.GetCount(), 0);

  const std::string raw = vztest::ReadFileBytes(LogWorkspace() / "log" / "debug.log");
  std::string log;
  // Starts after the two-byte order mark and takes the low byte of each pair; the bound leaves out
  // an odd byte at the end.
  for (std::size_t i = 2; i + 1 < raw.size(); i += 2) log += raw[i];  // UTF-16LE, ASCII here
  EXPECT_NE(log.find("CGpxReader::parseFile: parse error 3 at line 3, column 12 in "), std::string::npos) << log;
  EXPECT_NE(log.find("record of type 1 cut at offset 512 in "), std::string::npos) << log;
}

// Numbers cross the files in the C form whatever the user's locale.
TEST(TrackReaders, CommaDecimalLocale) {
  const vztest::TestLocale locale;
  // If the switch failed, the test could pass without having tried a comma locale.
  ASSERT_TRUE(locale.Switched());
  GPSLogBuffer_C buffer(false);
  CGpxReader gpx;
  bool utc = false;
  // The result is only kept here and checked once the C locale is back.
  const int rc = gpx.parseFile(
      WriteFile("c.gpx", Gpx("<trk><trkseg><trkpt lat=\"47.5\" lon=\"8.25\"><ele>1.5</ele><speed>2.5</speed></trkpt></trkseg></trk>")),
      buffer, 0, &utc);
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(buffer.GetCount(), 1);
  // A read that followed the locale would stop at the point and give 47.
  EXPECT_EQ(buffer.GetAt(0).latitude, 47.5);
  EXPECT_EQ(buffer.GetAt(0).longitude, 8.25);
  EXPECT_FLOAT_EQ(buffer.GetAt(0).altitude, 1.5f);
  EXPECT_FLOAT_EQ(buffer.GetAt(0).speed, 9.0f);
}

}  // namespace
