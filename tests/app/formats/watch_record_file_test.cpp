/*
 * Record files are built in memory with the simulator's writer, saved to a temporary directory and
 * read back through CWatchRecordFile, either as the summary table or as track points. The point
 * tests go through ReadPoints, which saves, reads and copies the result out in one step, so a test
 * only describes the input and checks records. The cases depend on the order of the writer's
 * calls, since a lap, pause or resume record acts on the points around it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/prod/win32/running/formats/WatchRecordFile.h"
#include "tests/sim/RecordFileWriter.h"
#include "tests/support/test_env.h"

namespace {

utStr_C Save(const vzsim::RecordFileWriter& w, const char* name = "R.BIN") {
  auto path = vztest::MakeTempDir("rec") / name;
  vztest::WriteFileBytes(path, w.Text());
  return utStr_C(path.string().c_str());
}

// Holds the points by value, so they stay usable after the buffer that ReadPoints filled is gone.
struct Read {
  int result;
  std::vector<GPSLogRecord_S> records;
};

Read ReadPoints(const vzsim::RecordFileWriter& w) {
  GPSLogBuffer_C buffer(false);
  CWatchRecordFile file;
  Read r{file.ReadTrackPoints(Save(w), buffer), {}};
  for (int i = 0; i < buffer.GetCount(); ++i) r.records.push_back(buffer.GetAt(i));
  return r;
}

TEST(WatchRecordFile, SummariesOfTheHeader) {
  vzsim::RecordFileWriter w;
  w.SetSummary(0, 1300000000, 123456, 3600, 450, 1, 2, 3, 4, 0x01020304);
  w.SetSummary(2, 1300090000, 10, 59);
  w.PutHeaderByte(32 + 14, 0xAB);  // first carried byte of slot 0
  CWatchRecordFile file;
  WatchWorkoutSummary_S* table = nullptr;
  // The result counts the filled slots and is not the length of the table: with slots 0 and 2 set
  // it is 2, yet the last workout stands at index 2.
  ASSERT_EQ(file.ReadSummaries(Save(w), &table), 2);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0].startTime, 1300000000);
  EXPECT_EQ(table[0].totals.distance, 123456);
  EXPECT_EQ(table[0].totals.duration, 3600);
  EXPECT_EQ(table[0].totals.calories, 450);
  EXPECT_EQ(table[0].totals.carried1[0], 0xAB);
  EXPECT_EQ(table[0].totals.mainSport, 1);
  EXPECT_EQ(table[0].totals.subSport, 2);
  EXPECT_EQ(table[0].totals.sportMode, 3);
  EXPECT_EQ(table[0].recordingMode, 4);
  // Four different bytes, so a wrong byte order would show.
  EXPECT_EQ(table[0].version, 0x01020304);
  EXPECT_EQ(table[1].startTime, 0);  // the empty slot stays in the table
  EXPECT_EQ(table[2].startTime, 1300090000);
  EXPECT_EQ(table[2].totals.duration, 59);

  // Exactly the header: summaries, no points. One byte short: nothing.
  EXPECT_EQ(ReadPoints(w).records.size(), 0u);
  EXPECT_EQ(ReadPoints(w).result, 0);
  auto shortFile = vztest::MakeTempDir("rec") / "S.BIN";
  // The header takes 512 bytes, so 511 is the longest file that is still too short.
  vztest::WriteFileBytes(shortFile, w.Text().substr(0, 511));
  // Cleared first, because it still points to the table of the earlier read and the null check
  // below would mean nothing.
  table = nullptr;
  EXPECT_EQ(file.ReadSummaries(utStr_C(shortFile.string().c_str()), &table), 0);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(file.ReadSummaries(utStr_C(u"/nonexistent/R.BIN"), &table), 0);
  GPSLogBuffer_C buffer(false);
  // Only the point reader tells a file it can't open from an empty one, by 13 instead of 0; the
  // summary reader gives 0 for both.
  EXPECT_EQ(file.ReadTrackPoints(utStr_C(u"/nonexistent/R.BIN"), buffer), 13);
}

TEST(WatchRecordFile, EveryRecordType) {
  vzsim::RecordFileWriter w;
  w.Raw({8});                                   // type byte alone
  w.Type1(47.123456, -8.5, 1300000001, 512.3, 141);
  // Each of these must use up exactly one byte, or the reader would take the records that follow
  // from the wrong offset.
  w.Raw({0x80, 0, 14});                          // top bit set, 0, 14: type bytes alone
  w.Type3(1300000002, 7);                       // no lap yet: not kept
  w.Lap(25000, 600, 1200, 33);
  w.Type2(-1.5, 2.25, 1300000003, -9, -20.5, 150, 88);
  w.Type1(1, 2, 1300000004, 0, 0);
  w.Type3(1300000005, 5);
  w.Type4(3, 4, 1300000006, 11);
  w.Type5(0x7F, 1300000007, 12, -13);
  w.Type6(1300000008, 14, 120);
  w.Type7(1300000009, 15, 121, 90);
  w.Type7(-5, 0, 0, 0);                         // time is sign-extended
  Read r = ReadPoints(w);
  ASSERT_EQ(r.result, 0);
  // Kept are both type 1 records, type 2, the second type 3, types 4, 5 and 6, and both type 7.
  // The kind is the type plus 2, except that type 7 shares kind 8 with type 6.
  ASSERT_EQ(r.records.size(), 9u);

  const GPSLogRecord_S& a = r.records[0];
  EXPECT_EQ(a.kind, 3);
  EXPECT_NEAR(a.latitude, 47.123456, 1e-9);
  EXPECT_NEAR(a.longitude, -8.5, 1e-9);
  EXPECT_EQ(a.time, 1300000001);
  EXPECT_FLOAT_EQ(a.altitude, 512.3f);
  EXPECT_EQ(a.heartRate, 141);
  EXPECT_EQ(a.lapStart, 0);
  EXPECT_EQ(a.lapDistance, 0u);

  const GPSLogRecord_S& b = r.records[1];  // first point after the lap record
  EXPECT_EQ(b.kind, 4);
  EXPECT_EQ(b.lapStart, 1);
  EXPECT_EQ(b.lapDistance, 25000u);
  EXPECT_EQ(b.lapElapsed, 600);
  EXPECT_EQ(b.lapSteps, 0);  // only types 1 and 6 take the steps
  EXPECT_EQ(b.sampleValue, -9);
  EXPECT_FLOAT_EQ(b.altitude, -20.5f);
  EXPECT_EQ(b.heartRate, 150);
  EXPECT_EQ(b.cadence, 88);
  EXPECT_EQ(b.latitude, -1.5);

  const GPSLogRecord_S& c = r.records[2];
  EXPECT_EQ(c.kind, 3);
  // The lap start marks one point only, while the lap's values stay in force for the points after
  // it.
  EXPECT_EQ(c.lapStart, 0);
  EXPECT_EQ(c.lapSteps, 1200);
  EXPECT_EQ(c.lapDistance, 25000u);

  EXPECT_EQ(r.records[3].kind, 5);
  EXPECT_EQ(r.records[3].lapStrokes, 33);
  EXPECT_EQ(r.records[3].latitude, 0);
  EXPECT_EQ(r.records[4].kind, 6);
  EXPECT_EQ(r.records[4].latitude, 3);
  EXPECT_EQ(r.records[4].sampleValue, 11);
  EXPECT_EQ(r.records[5].kind, 7);
  EXPECT_EQ(r.records[5].sampleFlag, 0x7F);
  EXPECT_EQ(r.records[5].sampleExtra, -13);
  EXPECT_EQ(r.records[5].time, 1300000007);
  EXPECT_EQ(r.records[6].kind, 8);
  EXPECT_EQ(r.records[6].heartRate, 120);
  EXPECT_EQ(r.records[6].lapSteps, 1200);
  EXPECT_EQ(r.records[7].kind, 8);
  EXPECT_EQ(r.records[7].cadence, 90);
  // Same kind as the record before, but type 7 leaves the steps at 0.
  EXPECT_EQ(r.records[7].lapSteps, 0);
  EXPECT_EQ(r.records[8].time, -5);
}

TEST(WatchRecordFile, PauseAndResumeCopyTheLastPoint) {
  vzsim::RecordFileWriter w;
  w.Pause(100);   // before any point: nothing
  w.Resume(101);
  w.Type1(1, 2, 1000, 10, 100);
  w.Pause(1010);
  w.Lap(500, 60, 0, 0);
  w.Resume(1020);
  Read r = ReadPoints(w);
  ASSERT_EQ(r.records.size(), 3u);
  GPSLogRecord_S expected = r.records[0];
  expected.time = 1010;
  expected.pause = 1;
  // Compares the whole record, so a copy that differs in more than time and pause fails.
  EXPECT_EQ(std::memcmp(&r.records[1], &expected, sizeof expected), 0);
  EXPECT_EQ(r.records[2].time, 1020);
  // Must be 0 even though the record just before it has pause set.
  EXPECT_EQ(r.records[2].pause, 0);
  EXPECT_EQ(r.records[2].lapStart, 1);  // the resumed copy takes the pending lap start
  EXPECT_EQ(r.records[2].lapDistance, 0u);  // a copy keeps the values of the point it copies
}

TEST(WatchRecordFile, RecordCutByTheEndIsDropped) {
  vzsim::RecordFileWriter w;
  w.Type1(1, 2, 1000, 10, 100);
  vzsim::RecordFileWriter cut = w;
  cut.Type2(3, 4, 2000, 0, 0, 0, 0);
  std::vector<std::uint8_t> bytes = cut.Bytes();
  // Runs from the type byte of the second record alone up to one byte less than the whole record.
  for (std::size_t keep = w.Bytes().size() + 1; keep < bytes.size(); ++keep) {
    vzsim::RecordFileWriter part;
    // The new writer brings its own header, so only the bytes after the first 512 are handed over.
    part.Raw(std::vector<std::uint8_t>(bytes.begin() + 512, bytes.begin() + keep));
    Read r = ReadPoints(part);
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(r.records.size(), 1u) << keep;
    EXPECT_EQ(r.records[0].time, 1000);
  }
}

}  // namespace
