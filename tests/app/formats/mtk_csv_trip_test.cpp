/*
 * Checks what a buffer of log entries produces: CSV text, motion classes, trip text and lines in a
 * project. Entries are built by hand or loaded from a simulated dump, and written output goes
 * through a fresh file to be compared with the expected text. Trips rest on the motion classes, so
 * the limits of speed and duration in the classification test also explain the trip cases. The
 * project tests feed such entries into a document and check that a failed import empties the
 * caller's list.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "app/prod/win32/running/formats/MtkLogFullEntryBuffer.h"
#include "base/utDM/MemFile.h"
#include "base/utDM/StdioFile.h"
#include "base/utStr.h"
#include "tests/sim/MtkDumpWriter.h"
#include "tests/support/test_env.h"
#include "tests/support/test_locale.h"

namespace {

constexpr std::uint32_t T0 = 1273644429;  // 2010-05-12 06:07:09 UTC

// Valid 2 shows as SPS in the CSV and counts as a position. The speed, in km/h, decides between
// stop and motion.
MtkLogFullEntry_S Entry(std::uint32_t utc, float speed, double lat = 47.25, double lon = 8.5) {
  MtkLogFullEntry_S e;
  e.utc = utc;
  e.valid = 2;
  e.latitude = lat;
  e.longitude = lon;
  e.height = 432.5f;
  e.speed = speed;
  return e;
}

// Runs the writer on a fresh file; the bytes written and the result.
template <typename F>
std::pair<bool, std::string> Written(F write) {
  auto path = vztest::MakeTempDir("out") / "out.txt";
  CStdioFile out;
  EXPECT_TRUE(out.Open(utStr_C(path.string().c_str()).GetBuffer(),
                       CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFile::typeBinary));
  const bool ok = write(out);
  out.Close();
  return {ok, vztest::ReadFileBytes(path)};
}

TEST(MtkLogCsv, FourColumnsByteForByte) {
  MtkLogFullEntryBuffer_C buffer;
  buffer.Add(Entry(T0, 5));
  // UTC 0 leaves the four date and time columns empty. Negative coordinates come out as positive
  // numbers with S and W.
  buffer.Add(Entry(0, 5, -33.5, -70.25));
  MtkLogFullEntry_S marked = Entry(T0 + 1, 5);
  marked.flags = 1;
  buffer.Add(marked);
  MtkLogFormat_S columns;
  columns.SetFromMask(0x0F);
  // The offset is in minutes: 60 moves 06:07:09 to 07:07:09 in the local columns. With true as
  // last argument the entry with flags 1 is left out; the second call passes false and must show
  // it as row 3.
  auto [ok, text] = Written([&](CStdioFile& f) { return buffer.WriteCsv(f, columns, 60, true); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(text,
            "INDEX, UTC DATE, UTC TIME, LOCAL DATE, LOCAL TIME, VALID, LATITUDE, N/S, LONGITUDE, E/W\r\n"
            "1, 2010/05/12, 06:07:09, 2010/05/12, 07:07:09, SPS, 47.25000000, N, 8.50000000, E\r\n"
            "2, , , , , SPS, 33.50000000, S, 70.25000000, W\r\n");
  auto all = Written([&](CStdioFile& f) { return buffer.WriteCsv(f, columns, 0, false); });
  EXPECT_NE(all.second.find("3, 2010/05/12, 06:07:10, 2010/05/12, 06:07:10"), std::string::npos);
}

TEST(MtkLogCsv, CommaDecimalLocaleWritesPoints) {
  const vztest::TestLocale locale;
  ASSERT_TRUE(locale.Switched());
  MtkLogFullEntryBuffer_C buffer;
  buffer.Add(Entry(T0, 5));
  MtkLogFormat_S columns;
  columns.SetFromMask(0x3C);  // LAT LON HEIGHT SPEED
  auto [ok, text] = Written([&](CStdioFile& f) { return buffer.WriteCsv(f, columns, 0, false); });
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(ok);
  EXPECT_EQ(text, "INDEX, LATITUDE, N/S, LONGITUDE, E/W, HEIGHT, SPEED\r\n"
                  "1, 47.25000000, N, 8.50000000, E, 432.500 M, 5.000 km/h\r\n");
}

TEST(MtkLogCsv, EveryColumnFromADump) {
  // Satellite 7 in use with SNR 38, through the sector walk.
  const std::uint32_t mask = 0x000FFFFF & ~(0x4000u | 0x8000u);
  vzsim::MtkDumpWriter w;
  w.StartSector(mask);
  vzsim::MtkDumpEntry e;
  e.utc = T0;
  e.valid = 4;
  e.latitude = 1.5;
  e.longitude = 2.5;
  e.height = 10.25f;
  e.speed = 3.5f;
  e.heading = 181.5f;
  e.dsta = 12;
  e.dage = 1.5f;
  // The values of pdop, hdop and vdop are in hundredths: 150, 95 and 7 print as 1.50, 0.95 and
  // 0.07.
  e.pdop = 150;
  e.hdop = 95;
  e.vdop = 7;
  // The high byte counts satellites in use and the low byte those in view, printed as 1/ 2. In the
  // satellite column, # marks number 7, the one in use.
  e.nsat = 0x0102;
  e.satellites = {{7, 1, 0, 0, 38}, {21, 0, 0, 0, 9}};
  e.rcr = 0x0009;
  e.milliseconds = 250;
  e.distance = 1234.567;
  w.AddEntry(e);
  w.FinishSector();
  CMemFile dump(w.Bytes().data(), w.Bytes().size());
  MtkLogFullEntryBuffer_C buffer;
  ASSERT_EQ(buffer.LoadFromDump(dump), 1);
  MtkLogFormat_S columns;
  columns.SetFromMask(mask);
  auto [ok, text] = Written([&](CStdioFile& f) { return buffer.WriteCsv(f, columns, 0, false); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(text,
            "INDEX, RCR, UTC DATE, UTC TIME, LOCAL DATE, LOCAL TIME, MS, VALID, LATITUDE, N/S, LONGITUDE, E/W, "
            "HEIGHT, SPEED, HEADING, DSTA, DAGE, PDOP, HDOP, VDOP, NSAT(USED/VIEW), SAT INFO (SID-SNR), DISTANCE\r\n"
            "1, TB, 2010/05/12, 06:07:09, 2010/05/12, 06:07:09, 250, DGPS, 1.50000000, N, 2.50000000, E, "
            "10.250 M, 3.500 km/h, 181.500000, 12, 1.500, 1.50, 0.95, 0.07,  1/ 2, #07-38;21-09, 1234.57 M\r\n");
}

TEST(MtkLogCsv, EmptyBufferAndFailedWrites) {
  MtkLogFullEntryBuffer_C empty;
  MtkLogFormat_S columns(1);
  // An empty buffer yields false and not even a header line.
  auto none = Written([&](CStdioFile& f) { return empty.WriteCsv(f, columns, 0, false); });
  EXPECT_FALSE(none.first);
  EXPECT_EQ(none.second, "");
  EXPECT_FALSE(Written([&](CStdioFile& f) { return empty.WriteTripText(f); }).first);

  MtkLogFullEntryBuffer_C buffer;
  // These 20 entries last 38 s at 30 km/h and so form a trip; without one, WriteTripText would
  // have nothing to write and could not fail.
  for (int i = 0; i < 20; ++i) buffer.Add(Entry(T0 + 2 * i, 30));
  buffer.Add(Entry(T0 + 60, 0));
  CStdioFile full;
  // On Linux /dev/full can be opened, but writes to it fail for lack of space, so the failure
  // comes while writing.
  ASSERT_TRUE(full.Open(u"/dev/full", CStdioFile::modeWrite | CStdioFile::typeBinary));
  EXPECT_FALSE(buffer.WriteCsv(full, columns, 0, false));
  EXPECT_FALSE(buffer.WriteTripText(full));
  CStdioFile closed;
  EXPECT_FALSE(buffer.WriteCsv(closed, columns, 0, false));
}

// A run of motion must both last long enough and reach 25 km/h, else its entries become stops (rcr
// 1) instead of motion (rcr 2). Indexes 0 to 21 hold two runs that fall short, each with the stop
// after it; 22 to 31 are the run that passes.
TEST(MtkLogTrips, MotionClassification) {
  MtkLogFullEntryBuffer_C buffer;
  for (int i = 0; i < 10; ++i) buffer.Add(Entry(T0 + i, 30));  // 9 s: demoted
  buffer.Add(Entry(T0 + 10, 2));
  for (int i = 0; i < 10; ++i) buffer.Add(Entry(T0 + 100 + 2 * i, i == 4 ? 24.0f : 20.0f));  // below 25: demoted
  buffer.Add(Entry(T0 + 130, 2));
  for (int i = 0; i < 10; ++i) buffer.Add(Entry(T0 + 200 + 2 * i, 30));  // 18 s at 30: moving
  MtkLogFullEntry_S lost = Entry(T0 + 219, 30);
  // Valid 1 takes the entry out of the classification: its rcr stays 0 although it moves at 30
  // km/h.
  lost.valid = 1;
  buffer.Add(lost);
  buffer.Add(Entry(T0 + 220, 200.5f));
  buffer.Add(Entry(T0 + 221, 3));
  // This run lasts 2 s, but the log ends before it does, so it is not held to the minimum
  // duration.
  for (int i = 0; i < 3; ++i) buffer.Add(Entry(T0 + 300 + i, 40));  // runs to the end: kept
  buffer.ClassifyMotion();
  for (int i = 0; i < 22; ++i) EXPECT_EQ(buffer.GetAt(i).rcr, 1) << i;
  for (int i = 22; i < 32; ++i) EXPECT_EQ(buffer.GetAt(i).rcr, 2) << i;
  EXPECT_EQ(buffer.GetAt(32).valid, 1);
  EXPECT_EQ(buffer.GetAt(32).rcr, 0);
  EXPECT_EQ(buffer.GetAt(33).valid, 3);  // above 200 km/h: no fix
  EXPECT_EQ(buffer.GetAt(34).rcr, 1);
  for (int i = 35; i < 38; ++i) EXPECT_EQ(buffer.GetAt(i).rcr, 2) << i;
}

TEST(MtkLogTrips, TripTextByteForByte) {
  // A trip opens with $ and its number, each point ends with #, and 0001 or 0010 tells a stop from
  // motion. A CRLF stands between trips, not after the last. The stop just before the motion joins
  // the trip if it is at most 60 s old and another stop precedes it: of stops 40 s and 30 s before
  // T0, the later one is taken.
  struct Case {
    const char* name;
    std::vector<MtkLogFullEntry_S> entries;
    std::string text;
  } cases[] = {
      {"one moving run after a stop", {Entry(T0 - 40, 1), Entry(T0 - 30, 2), Entry(T0, 30), Entry(T0 + 20, 30), Entry(T0 + 21, 1)},
       "$1|05/12/2010|06:06:39 AM|47.250000|8.500000|432.500000|2.000000|0001#"
       "05/12/2010|06:07:09 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|06:07:29 AM|47.250000|8.500000|432.500000|30.000000|0010#"},
      {"the first stop of a run is not a start", {Entry(T0 - 30, 2), Entry(T0, 30), Entry(T0 + 20, 30)},
       "$1|05/12/2010|06:07:09 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|06:07:29 AM|47.250000|8.500000|432.500000|30.000000|0010#"},
      {"a stop more than 60 s before", {Entry(T0 - 70, 1), Entry(T0 - 61, 2), Entry(T0, 30), Entry(T0 + 20, 30)},
       "$1|05/12/2010|06:07:09 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|06:07:29 AM|47.250000|8.500000|432.500000|30.000000|0010#"},
      {"901 s apart: two trips", {Entry(T0, 30), Entry(T0 + 20, 30), Entry(T0 + 921, 30), Entry(T0 + 941, 30)},
       "$1|05/12/2010|06:07:09 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|06:07:29 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "\r\n$2|05/12/2010|06:22:30 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|06:22:50 AM|47.250000|8.500000|432.500000|30.000000|0010#"},
      {"900 s apart: one trip", {Entry(T0, 30), Entry(T0 + 20, 30), Entry(T0 + 920, 30), Entry(T0 + 940, 30)},
       "$1|05/12/2010|06:07:09 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|06:07:29 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|06:22:29 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|06:22:49 AM|47.250000|8.500000|432.500000|30.000000|0010#"},
      {"afternoon and midnight", {Entry(T0 + 25080, 30), Entry(T0 + 25100, 30), Entry(1273710600, 30), Entry(1273710620, 30)},
       "$1|05/12/2010|01:05:09 PM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/12/2010|01:05:29 PM|47.250000|8.500000|432.500000|30.000000|0010#"
       "\r\n$2|05/13/2010|00:30:00 AM|47.250000|8.500000|432.500000|30.000000|0010#"
       "05/13/2010|00:30:20 AM|47.250000|8.500000|432.500000|30.000000|0010#"},
      {"above 200 km/h: in no trip", {Entry(T0, 200.5f), Entry(T0 + 20, 200.5f)}, ""},
  };
  // Motion at T0 + 20 and T0 + 921 is 901 s apart and splits; 900 s does not. The clock has 12
  // hours with AM and PM, yet half past midnight is written 00:30:00 AM.
  for (auto& c : cases) {
    MtkLogFullEntryBuffer_C buffer;
    for (auto& e : c.entries) buffer.Add(e);
    // No ClassifyMotion call is needed before WriteTripText. Entries that form no trip give true
    // and an empty text, unlike an empty buffer.
    auto [ok, text] = Written([&](CStdioFile& f) { return buffer.WriteTripText(f); });
    EXPECT_TRUE(ok) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

}  // namespace

#include "tests/base/project/doc_fixture.h"

class MtkLogTripsProject : public DocTest {};

namespace {

TEST_F(MtkLogTripsProject, TripsBecomeLines) {
  // The first line takes the stop at T0 - 30 and two moving points. The stop at T0 + 21 ends it
  // and, 900 s before the next motion, is too old to open the second.
  MtkLogFullEntryBuffer_C buffer;
  for (auto& e : {Entry(T0 - 40, 1), Entry(T0 - 30, 2), Entry(T0, 30), Entry(T0 + 20, 30), Entry(T0 + 21, 1),
                  Entry(T0 + 921, 30), Entry(T0 + 941, 30)})
    buffer.Add(e);
  utList_C<qzvObj_C*> lines;
  ASSERT_TRUE(buffer.AddTripsToProject(fDoc.get(), LineType(), lines));
  ASSERT_EQ(lines.GetCount(), 2);
  auto* first = static_cast<qzvLine_C*>(lines.GetHead());
  auto* second = static_cast<qzvLine_C*>(lines.GetAt(lines.GetHeadPosition()->next));
  EXPECT_EQ(std::u16string(first->GetName()), u"Track2010/05/12_06:06");  // named by its starting stop point
  EXPECT_EQ(first->GetWayPointCount(), 3);
  EXPECT_EQ(std::u16string(second->GetName()), u"Track2010/05/12_06:22");
  EXPECT_EQ(second->GetWayPointCount(), 2);

  MtkLogFullEntryBuffer_C empty;
  EXPECT_FALSE(empty.AddTripsToProject(fDoc.get(), LineType(), lines));
  EXPECT_EQ(lines.GetCount(), 2);
}

TEST_F(MtkLogTripsProject, ALineThatCannotBeMadeRemovesTheListsLines) {
  MtkLogFullEntryBuffer_C buffer;
  for (auto& e : {Entry(T0, 30), Entry(T0 + 20, 30)}) buffer.Add(e);
  utList_C<qzvObj_C*> lines;
  qzvLine_C* earlier = NewLine(u"Earlier");
  // The ID is read while the line exists; after the failed call the pointer may no longer be
  // valid, and the lookup may give null or a line marked deleted.
  const int id = earlier->GetID();
  // The caller's own line is in the list as well: a failure removes what the list already held,
  // not just what this call made.
  lines.AddTail(earlier);
  EXPECT_FALSE(buffer.AddTripsToProject(fDoc.get(), nullptr, lines));  // no line type: no line
  EXPECT_EQ(lines.GetCount(), 0);
  qzvLine_C* gone = Line(id);
  EXPECT_TRUE(gone == nullptr || gone->IsDeleted());
}

// An entry with valid 1 gets no point. The gap is in minutes: at 5, the 301 s from T0 + 60 to T0 +
// 361 exceed 300 and start a new line, and the step back to T0 + 30 starts another, giving 2, 1
// and 1 points. Gap 0 turns off splitting by gap, so just the step back divides, giving 3 and 1.
TEST_F(MtkLogTripsProject, WholeLogSplitsAtGapsAndBackwardTimes) {
  MtkLogFullEntry_S noFix = Entry(T0 + 10, 5);
  noFix.valid = 1;
  const std::vector<MtkLogFullEntry_S> log = {Entry(T0, 5), noFix, Entry(T0 + 60, 5), Entry(T0 + 361, 5),
                                              Entry(T0 + 30, 5)};
  struct Case {
    int gap;
    std::vector<int> points;  // per line
  } cases[] = {{5, {2, 1, 1}}, {0, {3, 1}}};
  for (const Case& c : cases) {
    MtkLogFullEntryBuffer_C buffer;
    for (auto& e : log) buffer.Add(e);
    utList_C<qzvObj_C*> lines;
    ASSERT_TRUE(buffer.AddToProject(fDoc.get(), LineType(), lines, c.gap));
    std::vector<int> points;
    for (utListNode_S* n = lines.GetHeadPosition(); n; n = n->next)
      points.push_back(static_cast<qzvLine_C*>(n->item)->GetWayPointCount());
    EXPECT_EQ(points, c.points) << "gap " << c.gap;
    auto* first = static_cast<qzvLine_C*>(lines.GetHead());
    EXPECT_EQ(first->GetFirstWayPoint()->GetOrderIndex(), 2);  // valid 2 is stored as order -2
  }

  MtkLogFullEntryBuffer_C onlyNoFix;
  onlyNoFix.Add(noFix);
  utList_C<qzvObj_C*> lines;
  EXPECT_FALSE(onlyNoFix.AddToProject(fDoc.get(), LineType(), lines, 5));
  EXPECT_EQ(lines.GetCount(), 0);
  qzvLine_C* earlier = NewLine(u"Earlier");
  lines.AddTail(earlier);
  MtkLogFullEntryBuffer_C buffer;
  // This entry would give a line, so the failure comes from the missing line type and not from an
  // empty log.
  buffer.Add(Entry(T0, 5));
  EXPECT_FALSE(buffer.AddToProject(fDoc.get(), nullptr, lines, 5));  // no line type: no line
  EXPECT_EQ(lines.GetCount(), 0);
}

}  // namespace
