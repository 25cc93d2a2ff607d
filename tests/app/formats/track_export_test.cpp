// The track export drivers on a real project document: time order of the lines, the headings, the
// shown-points rule, unknown altitudes and positions at the edge of the valid range, empty lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/TrackExport.h"
#include "base/utTime.h"
#include "base/utUnicode.h"
#include "tests/app/formats/writer_test_helpers.h"
#include "tests/base/project/doc_fixture.h"

namespace {

// Splits at each CRLF and drops whatever follows the last one, so a size check counts finished
// lines only: "a\r\nb\r\n" gives two entries, while "a\r\nb" gives just "a".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", start)) {
    out.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  return out;
}

// Empty fields are kept, also at the end of the line, so a column keeps its index whatever its
// neighbours hold: "a,,b," gives four fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The exit sits after the push so that the text behind the last comma is stored too. Without it,
  // start would wrap from npos to 0 and the loop would begin again.
  for (std::size_t at = line.find(','); ; at = line.find(',', start)) {
    out.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

class TrackExportTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // The trailing slash lets Out() form a path by plain appending.
    fOut = (vztest::MakeTempDir("export")).u16string() + u"/";
  }

  qzvWayPoint_C* Timed(qzvLine_C* line, double lon, double lat, std::int64_t seconds) {
    utTime_S t{};
    t.SetFromUnixTime(seconds, 0);
    return AppendTimed(line, lon, lat, t.high, t.low);
  }

  // "Later" has GPS times, "Untimed" none; the caller's list holds the untimed line first.
  void TwoLines() {
    fUntimed = NewLine(u"Untimed");
    Append(fUntimed, 5, 5);
    fTimed = NewLine(u"Later");
    // 1262376000 is 2010-01-01 20:00:00 UTC. The three fixes are one second apart and go north by
    // 0.001 degrees, then east by 0.001 degrees, so the two legs have headings of 0 and about 90.
    Timed(fTimed, 10.0, 50.0, 1262376000);
    Timed(fTimed, 10.0, 50.001, 1262376001);
    Timed(fTimed, 10.001, 50.001, 1262376002);
    fList.AddTail(fUntimed);
    fList.AddTail(fTimed);
  }

  std::u16string Out(const char16_t* name) { return fOut + name; }

  std::u16string fOut;
  qzvLine_C* fUntimed = nullptr;
  qzvLine_C* fTimed = nullptr;
  utList_C<qzvObj_C*> fList;
};

TEST_F(TrackExportTest, EmptyListsWriteNothing) {
  utList_C<qzvObj_C*> none;
  EXPECT_FALSE(ExportTracksNMEA(*fDoc, Out(u"a.nmea").c_str(), none));
  EXPECT_FALSE(ExportTracksPLT(*fDoc, Out(u"a.plt").c_str(), none));
  EXPECT_FALSE(ExportTracksPCX5(*fDoc, Out(u"a.pcx").c_str(), none));
  EXPECT_FALSE(ExportTracksCSV(*fDoc, Out(u"a.csv").c_str(), none, 0));
  EXPECT_FALSE(ExportTracksKML(*fDoc, Out(u"a.kml").c_str(), none, true, false, true));
  // Lines without GPS logs give no sentence: the save refuses an empty file rather than leave one.
  qzvLine_C* line = NewLine(u"NoLog");
  Append(line, 1, 1);
  utList_C<qzvObj_C*> untimed;
  untimed.AddTail(line);
  EXPECT_FALSE(ExportTracksNMEA(*fDoc, Out(u"b.nmea").c_str(), untimed));
  // A false result alone would not show that the disk was left untouched, so each name is looked
  // up as well.
  for (const char16_t* name : {u"a.nmea", u"a.plt", u"a.pcx", u"a.csv", u"a.kml", u"b.nmea"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(Utf16ToUtf8(Out(name)))));
}

TEST_F(TrackExportTest, TimedLinesFirstAndHeadings) {
  TwoLines();
  ASSERT_TRUE(ExportTracksPCX5(*fDoc, Out(u"t.pcx").c_str(), fList));
  const std::string pcx = ReadFile(Out(u"t.pcx"));
  ASSERT_NE(pcx.find("H  TN Later"), std::string::npos);
  EXPECT_LT(pcx.find("H  TN Later"), pcx.find("H  TN Untimed"));
  EXPECT_EQ(fList.GetHead(), fUntimed);  // sorted on a copy

  ASSERT_TRUE(ExportTracksNMEA(*fDoc, Out(u"t.nmea").c_str(), fList));
  // Field 8 of an RMC sentence is the heading. NMEA gives each fix the heading of the leg that
  // leads to it, hence 0, 0, 90. The untimed line adds no sentence, which leaves three.
  std::vector<std::string> rmc;
  for (const auto& line : Lines(ReadFile(Out(u"t.nmea"))))
    if (line.rfind("$GPRMC", 0) == 0) rmc.push_back(Fields(line)[8]);
  // first 0, then due north, then (nearly) due east
  ASSERT_EQ(rmc.size(), 3u);
  EXPECT_EQ(rmc[0], "0.000000");
  EXPECT_EQ(rmc[1], "0.000000");
  EXPECT_NEAR(std::stod(rmc[2]), 90.0, 0.01);

  // This call has to come after the PCX5 and NMEA exports: it reorders fList itself, and they
  // would otherwise receive a list that is already in time order.
  ASSERT_TRUE(ExportTracksCSV(*fDoc, Out(u"t.csv").c_str(), fList, 480));
  EXPECT_EQ(fList.GetHead(), fTimed);  // the caller's list itself is re-sorted
  const auto rows = Lines(ReadFile(Out(u"t.csv")));
  // One header row and the three timed points; the untimed line gives no row.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Fields(rows[1])[1], "1");
  // 20:00 UTC plus 480 minutes is 04:00 on the next day, so the local date differs from the UTC
  // date.
  EXPECT_EQ(Fields(rows[1])[5], "2010/1/2");  // local date with the offset of 480 minutes
  // Here a row carries the heading of the leg that starts at its point, so the same track reads 0,
  // 90, 90 instead of the 0, 0, 90 of the NMEA export.
  EXPECT_NEAR(std::stod(Fields(rows[1])[14]), 0.0, 0.01);
  EXPECT_NEAR(std::stod(Fields(rows[2])[14]), 90.0, 0.01);
  EXPECT_EQ(Fields(rows[3])[14], Fields(rows[2])[14]);  // the last point repeats the previous heading

  ASSERT_TRUE(ExportTracksPLT(*fDoc, Out(u"t.plt").c_str(), fList));
  const auto plt = Lines(ReadFile(Out(u"t.plt")));
  // Six header lines, of which plt[5] is the last, and three points.
  ASSERT_EQ(plt.size(), 9u);
  EXPECT_EQ(plt[5], "0");
  // Latitude comes before longitude. The fixture's points lie at 10 m, which is 32.8 ft and is cut
  // to 32. The day number counts from 1899-12-30: 40179 is 2010-01-01, and 20 of 24 hours give
  // .833333.
  EXPECT_EQ(plt[6], "50.000000,10.000000,0,32,40179.833333,2010/01/01,20:00:00");
}

TEST_F(TrackExportTest, KmlSkipsHiddenAndInvalidPointsAndZeroesUnknownAltitudes) {
  qzvLine_C* line = NewLine(u"Edge & Co");
  // Four points, one rule each: a lies exactly on the longitude limit and stays, b lies a
  // millionth of a degree beyond it and goes, c has the lowest altitude still taken as real, and d
  // is hidden by its zoom level of -1. The -3000 of a counts as unknown and is written as 0.
  qzvWayPoint_C* a = Timed(line, 180.0, 1, 1262376000);
  qzvWayPoint_C* b = Timed(line, 180.000001, 1, 1262376001);
  qzvWayPoint_C* c = Timed(line, 2, 2, 1262376002);
  qzvWayPoint_C* d = Timed(line, 3, 3, 1262376003);
  a->SetAltitude(-3000, false);
  c->SetAltitude(-2999, false);
  d->SetZoomLevel(-1);
  (void)b;
  utList_C<qzvObj_C*> list;
  list.AddTail(line);
  ASSERT_TRUE(ExportTracksKML(*fDoc, Out(u"e.kml").c_str(), list, true, true, false));
  const std::string kml = ReadFile(Out(u"e.kml"));
  EXPECT_NE(kml.find("<name>Edge &amp; Co</name>"), std::string::npos);
  // The line break in front and the closing tag behind pin the whole coordinate list, so an extra
  // point at either end or in the middle would break the match.
  EXPECT_NE(kml.find("\r\n180.000000,1.000000,0.000000 2.000000,2.000000,-2999.000000 </coordinates>"),
            std::string::npos);
  EXPECT_EQ(kml.find("180.000001"), std::string::npos);
  EXPECT_EQ(kml.find("3.000000,3.000000"), std::string::npos);

  // With these flags the hidden point d is exported as well. Its own time, three seconds after the
  // first fix, shows up in the time position.
  ASSERT_TRUE(ExportTracksKML(*fDoc, Out(u"f.kml").c_str(), list, false, false, true));
  const std::string all = ReadFile(Out(u"f.kml"));
  EXPECT_NE(all.find("3.000000,3.000000,10.000000 </coordinates>"), std::string::npos);
  EXPECT_NE(all.find("<timePosition>2010-01-01T20:00:03Z</timePosition>"), std::string::npos);
  EXPECT_NE(all.find("<styleUrl>#taIcon</styleUrl>"), std::string::npos);
}
