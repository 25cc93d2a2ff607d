/*
 * Builds small logger dumps in memory with a simulated writer and checks what the production
 * readers make of them. Dumps go through two routes: a scan, which looks through the bytes for
 * entries whose checksum fits, and a walk, which goes sector by sector and follows the formats and
 * counts it has read. The helpers run a route over the bytes and hand back plain vectors, so a
 * test can state where the two agree and where they differ. A dump is built in order: start a
 * sector, add entries, specials or markers, then finish the sector unless a cut one is wanted.
 */
#include <gtest/gtest.h>

#include "app/prod/win32/running/formats/MtkLogDump.h"
#include "app/prod/win32/running/formats/MtkLogFullEntryBuffer.h"
#include "tests/sim/MtkDumpWriter.h"

namespace {

using vzsim::MtkDumpEntry;
using vzsim::MtkDumpWriter;

// The six fields take 4 + 2 + 8 + 8 + 4 + 4 = 30 bytes. The "*" and the checksum byte behind them
// bring an entry to 32.
constexpr std::uint32_t kBasic = 0x3F;  // UTC VALID LAT LON HEIGHT SPEED
constexpr std::uint32_t kSid = 0x2000, kEle = 0x4000, kAzi = 0x8000, kSnr = 0x10000, kRcr = 0x20000,
                        kMs = 0x40000, kDistance = 0x80000, kNsat = 0x1000;

// The values are exact in binary, so decoded floats and doubles can be compared with EXPECT_EQ.
// Another latitude, such as 91, gives a point that is wrong in that field alone.
MtkDumpEntry DumpPoint(std::uint32_t utc, double lat = 47.25, double lon = 8.5) {
  MtkDumpEntry e;
  e.utc = utc;
  e.valid = 0x0002;
  e.latitude = lat;
  e.longitude = lon;
  e.height = 432.5f;
  e.speed = 12.25f;
  e.heading = 90.5f;
  return e;
}

struct Both {
  std::vector<GPSLogRecord_S> scan;
  std::vector<GPSLogRecord_S> walk;
};

std::vector<GPSLogRecord_S> Records(const GPSLogBuffer_C& b) {
  std::vector<GPSLogRecord_S> out;
  for (int i = 0; i < b.GetCount(); ++i) out.push_back(b.GetAt(i));
  return out;
}

// Runs both routes over the same bytes. The buffers start empty, so the count a reader returns has
// to equal the number of records it stored.
Both DecodeBoth(const std::vector<std::uint8_t>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  GPSLogBuffer_C scanned(false), walked(false);
  MtkLogDumpReader_C reader(&file);
  const int scannedCount = reader.DecodeToLogBuffer(scanned);
  EXPECT_EQ(scannedCount, scanned.GetCount());
  // The walk gets the file object the scan has just read, so it must not count on the position it
  // finds there.
  MtkLogSectorReader_C sectors(&file, false);
  const int walkedCount = sectors.ReadSectorsToLogBuffer(walked);
  EXPECT_EQ(walkedCount, walked.GetCount());
  return {Records(scanned), Records(walked)};
}

// Full entries carry the satellite list and the raw rcr value, which the satellite and "*" tests
// need to look at.
std::vector<MtkLogFullEntry_S> FullByScan(const std::vector<std::uint8_t>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  MtkLogFullEntryBuffer_C buffer;
  MtkLogDumpReader_C reader(&file);
  const int decoded = reader.DecodeToFullEntries(buffer);
  EXPECT_EQ(decoded, buffer.GetCount());
  std::vector<MtkLogFullEntry_S> out;
  for (int i = 0; i < buffer.GetCount(); ++i) out.push_back(buffer.GetAt(i));
  return out;
}

// LoadFromDump is the walk for full entries. It can return more than FullByScan does for the same
// bytes, because it takes the satellite count from the entry instead of searching for a fitting
// end.
std::vector<MtkLogFullEntry_S> FullByWalk(const std::vector<std::uint8_t>& bytes) {
  CMemFile file(bytes.data(), bytes.size());
  MtkLogFullEntryBuffer_C buffer;
  const int loaded = buffer.LoadFromDump(file);
  EXPECT_EQ(loaded, buffer.GetCount());
  std::vector<MtkLogFullEntry_S> out;
  for (int i = 0; i < buffer.GetCount(); ++i) out.push_back(buffer.GetAt(i));
  return out;
}

TEST(MtkDump, OneSectorEntryByBothWalks) {
  MtkDumpWriter w;
  w.StartSector(kBasic);
  w.AddEntry(DumpPoint(1300000000));
  // 512 bytes of sector header and one entry of 32 bytes.
  EXPECT_EQ(w.Offset(), 512u + 32u);
  w.FinishSector();
  Both got = DecodeBoth(w.Bytes());
  ASSERT_EQ(got.scan.size(), 1u);
  ASSERT_EQ(got.walk.size(), 1u);
  for (const GPSLogRecord_S* r : {&got.scan[0], &got.walk[0]}) {
    EXPECT_EQ(r->time, 1300000000);
    EXPECT_EQ(r->fixQuality, 2u);
    EXPECT_EQ(r->latitude, 47.25);
    EXPECT_EQ(r->longitude, 8.5);
    EXPECT_EQ(r->altitude, 432.5f);
    EXPECT_EQ(r->speed, 12.25f);
    EXPECT_EQ(r->kind, 0);
  }
}

TEST(MtkDump, ChecksumValidAndReason) {
  // A flip other than 0 spoils the checksum byte. The fields scanned and walked are the record
  // counts expected from each route, fix and kind what every returned record must hold.
  struct Case {
    const char* name;
    std::uint16_t valid;
    std::uint16_t rcr;
    std::uint8_t flip;
    std::size_t scanned, walked;
    std::uint32_t fix;
    int kind;
  } cases[] = {
      {"wrong checksum: the walk trusts a \"*\" right after the fields", 2, 1, 0x5A, 0, 1, 2, 0},
      {"no-fix bit", 0x0001, 1, 0, 1, 1, 0, 0},
      {"button", 0x0002, 0x0008, 0, 1, 1, 2, 1},
      {"time reason", 0x0006, 0x0001, 0, 1, 1, 6, 0},
  };
  // The spoiled entry is lost to the scan but kept by the walk. The valid value 0x0001 comes out
  // as quality 0 while 0x0006 passes through as 6, and of the two reasons only 0x0008 turns into
  // kind 1.
  for (auto& c : cases) {
    MtkDumpWriter w;
    w.StartSector(kBasic | kRcr);
    MtkDumpEntry e = DumpPoint(1300000000);
    e.valid = c.valid;
    e.rcr = c.rcr;
    w.AddEntry(e, c.flip);
    w.FinishSector();
    Both got = DecodeBoth(w.Bytes());
    ASSERT_EQ(got.scan.size(), c.scanned) << c.name;
    ASSERT_EQ(got.walk.size(), c.walked) << c.name;
    for (auto& r : got.scan) EXPECT_EQ(r.fixQuality, c.fix) << c.name;
    for (auto& r : got.walk) EXPECT_EQ(r.fixQuality, c.fix) << c.name;
    for (auto& r : got.scan) EXPECT_EQ(r.kind, c.kind) << c.name;
    for (auto& r : got.walk) EXPECT_EQ(r.kind, c.kind) << c.name;
  }
}

TEST(MtkDump, SpecialEntryChangesTheFormatMidSector) {
  MtkDumpWriter w;
  w.StartSector(kBasic);
  w.AddEntry(DumpPoint(1300000000));
  w.AddSpecial(3, 5);            // a new period: no effect on decoding
  // Both routes must switch at this very spot. Under the old mask the next entry would end after
  // 30 bytes, where the low byte of its milliseconds (250, so 0xFA) stands instead of a "*".
  w.AddSpecial(2, kBasic | kMs);  // from here on with milliseconds
  MtkDumpEntry e = DumpPoint(1300000001);
  e.milliseconds = 250;
  w.AddEntry(e);
  // A special of another type has to be skipped whole and leave the format alone. The 250 in the
  // third record shows that it did.
  w.AddSpecial(7, 2);
  w.AddEntry(e);
  w.FinishSector();
  Both got = DecodeBoth(w.Bytes());
  for (auto* list : {&got.scan, &got.walk}) {
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].milliseconds, 0);
    EXPECT_EQ((*list)[1].time, 1300000001);
    EXPECT_EQ((*list)[1].milliseconds, 250);
    EXPECT_EQ((*list)[2].milliseconds, 250);
  }
  CMemFile file(w.Bytes().data(), w.Bytes().size());
  MtkLogDumpReader_C reader(&file);
  GPSLogBuffer_C buffer(false);
  reader.DecodeToLogBuffer(buffer);
  EXPECT_EQ(reader.GetFormat(), kBasic | kMs);
  // The first format adds no bit of its own to the second, so both calls give the same mask here.
  EXPECT_EQ(reader.GetFormatsSeen(), kBasic | kMs);
}

// A marker is applied backwards, to the record already stored. The first record must keep 12, -34
// and 56 despite the later P marker, and the second must not inherit them.
TEST(MtkDump, GSensorMarkerBelongsToTheEntryBefore) {
  MtkDumpWriter w;
  w.StartSector(kBasic);
  w.AddMarker('G', "+099", "-099", "0099");  // before the first entry: dropped
  w.AddEntry(DumpPoint(1300000000));
  w.AddMarker('G', "+012", "-034", "0056");
  w.AddMarker('P', "1111", "2222", "3333");  // carries nothing
  w.AddEntry(DumpPoint(1300000001));
  w.FinishSector();
  Both got = DecodeBoth(w.Bytes());
  for (auto* list : {&got.scan, &got.walk}) {
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].gSensorX, 12);
    EXPECT_EQ((*list)[0].gSensorY, -34);
    EXPECT_EQ((*list)[0].gSensorZ, 56);
    EXPECT_EQ((*list)[1].gSensorX, 0);
  }
}

TEST(MtkDump, PartialLastSector) {
  MtkDumpWriter w;
  w.StartSector(kBasic);
  w.AddEntry(DumpPoint(1300000000));
  w.StartSector(kBasic | kRcr);
  MtkDumpEntry e = DumpPoint(1300000001);
  e.rcr = 8;
  w.AddEntry(e);
  w.StartSector(kBasic | kMs);
  w.AddEntry(DumpPoint(1300000002));
  // Leaves two whole sectors of 65536 bytes and 100 bytes of the third. The third sector's entry
  // would begin at byte 512 of that sector, so neither route can return it.
  w.MutableBytes().resize(2 * 65536 + 100);
  Both got = DecodeBoth(w.Bytes());
  EXPECT_EQ(got.walk.size(), 2u);
  EXPECT_EQ(got.scan.size(), 2u);
  CMemFile file(w.Bytes().data(), w.Bytes().size());
  MtkLogDumpReader_C reader(&file);
  GPSLogBuffer_C buffer(false);
  reader.DecodeToLogBuffer(buffer);
  EXPECT_EQ(reader.GetFormat(), kBasic | kMs);  // taken from the third sector's first 20 bytes
}

TEST(MtkDump, SatellitesAndTheirCount) {
  const std::uint32_t mask = kBasic | kNsat | kSid | kEle | kAzi | kSnr | kRcr;
  MtkDumpEntry many = DumpPoint(1300000000);
  // The values are the number, the in-use byte, elevation, azimuth and signal. The low byte of
  // nsat has to match the length of the list for the walk: 0x28 is 40.
  for (int i = 0; i < 40; ++i) many.satellites.push_back({std::uint8_t(i + 1), 1, 10, 20, 30});
  many.nsat = 0x2828;
  MtkDumpEntry few = DumpPoint(1300000001);
  few.satellites = {{7, 1, 45, 180, 38}, {9, 0, 5, 90, 20}};
  // The low byte says two satellites follow, and the high byte that one of them is in use.
  few.nsat = 0x0102;
  MtkDumpEntry none = DumpPoint(1300000002);
  MtkDumpWriter w;
  w.StartSector(mask);
  w.AddEntry(many);
  w.AddEntry(few);
  w.AddEntry(none);
  w.FinishSector();

  // The scan searches at most 32 satellites and so never finds the first entry.
  std::vector<MtkLogFullEntry_S> scan = FullByScan(w.Bytes());
  ASSERT_EQ(scan.size(), 2u);
  EXPECT_EQ(scan[0].utc, 1300000001u);
  ASSERT_EQ(scan[0].satellites.size(), 2u);
  EXPECT_EQ(scan[0].satellites[0].sid, 0x107u);
  EXPECT_EQ(scan[0].satellites[0].elevation, 45);
  EXPECT_EQ(scan[0].satellites[0].azimuth, 180);
  EXPECT_EQ(scan[0].satellites[0].snr, 38);
  EXPECT_EQ(scan[0].satellites[1].sid, 9u);
  EXPECT_EQ(scan[1].satellites.size(), 0u);

  // The walk follows the count and keeps the in-use byte as 0x100.
  std::vector<MtkLogFullEntry_S> walk = FullByWalk(w.Bytes());
  ASSERT_EQ(walk.size(), 3u);
  ASSERT_EQ(walk[0].satellites.size(), 40u);
  // The fortieth satellite has number 0x28, which together with the in-use bit makes 0x128.
  EXPECT_EQ(walk[0].satellites[39].sid, 0x128u);
  EXPECT_EQ(walk[0].satellites[39].snr, 30);
  EXPECT_EQ(walk[1].satellites[0].sid, 0x107u);
  EXPECT_EQ(walk[1].satellites[1].sid, 9u);
  EXPECT_EQ(walk[1].nsat, 0x0102);
  EXPECT_EQ(walk[2].satellites.size(), 0u);
}

// A "*" and a byte equal to the XOR so far in the last four bytes of an entry must not end it early.
TEST(MtkDump, StarInTheLastFourBytesDoesNotCutTheEntry) {
  const std::uint32_t mask = kBasic | kSid | kSnr | kRcr | kMs;
  MtkDumpEntry e = DumpPoint(1300000000);
  e.satellites = {{7, 1, 0, 0, 38}, {8, 0, 0, 0, 20}};
  // Only the bytes before RCR are used from this first encoding, so setting rcr and milliseconds
  // afterwards leaves the XOR valid.
  std::vector<std::uint8_t> fields = MtkDumpWriter::FieldBytes(mask, e);
  std::uint8_t x = 0;
  for (std::size_t i = 0; i + 4 < fields.size(); ++i) x ^= fields[i];  // everything before RCR
  // Stored low byte first, this gives a "*" (0x2A) followed by the XOR, which is just how an entry
  // ends. A reader that stopped here would lose the milliseconds.
  e.rcr = std::uint16_t(0x2A | x << 8);
  e.milliseconds = 321;
  MtkDumpWriter w;
  w.StartSector(mask);
  w.AddEntry(e);
  w.AddEntry(DumpPoint(1300000001));
  w.FinishSector();
  std::vector<MtkLogFullEntry_S> scan = FullByScan(w.Bytes());
  std::vector<MtkLogFullEntry_S> walk = FullByWalk(w.Bytes());
  ASSERT_EQ(scan.size(), 2u);
  ASSERT_EQ(walk.size(), 2u);
  for (auto* list : {&scan, &walk}) {
    EXPECT_EQ((*list)[0].rcr, e.rcr);
    EXPECT_EQ((*list)[0].milliseconds, 321);
    EXPECT_EQ((*list)[1].utc, 1300000001u);
  }
}

TEST(MtkDump, MaskWithoutKnownFieldsDecodesNothing) {
  MtkDumpWriter w;
  // Bit 20 lies above the twenty field bits, so an entry in this format has no bytes of its own.
  w.StartSector(0x00100000);
  w.AddRaw({'*', 0, '*', 0, 1, '*', 1});  // "*" with the XOR of nothing: empty entries
  // The one record expected below can only come from behind this change of format. Had the empty
  // entries counted, there would be more than one.
  w.AddSpecial(2, kBasic);
  w.AddEntry(DumpPoint(1300000000));
  w.FinishSector();
  Both got = DecodeBoth(w.Bytes());
  ASSERT_EQ(got.scan.size(), 1u);
  ASSERT_EQ(got.walk.size(), 1u);
  EXPECT_EQ(got.scan[0].time, 1300000000);
  EXPECT_EQ(got.walk[0].time, 1300000000);
}

TEST(MtkDump, LowPrecisionIsRecordedAndSizedAsStandard) {
  MtkDumpWriter w;
  w.StartSector(0x80000000u | kBasic);
  w.AddEntry(DumpPoint(1300000000));
  w.FinishSector();
  CMemFile file(w.Bytes().data(), w.Bytes().size());
  MtkLogDumpReader_C reader(&file);
  GPSLogBuffer_C buffer(false);
  EXPECT_EQ(reader.DecodeToLogBuffer(buffer), 1);
  EXPECT_TRUE(reader.IsLowPrecision());
  // 30 is the size with 8-byte coordinates, so the top bit is reported but does not shorten
  // latitude and longitude.
  EXPECT_EQ(reader.GetMinEntrySize(), 30);
  EXPECT_EQ(buffer.GetAt(0).latitude, 47.25);
}

TEST(MtkDump, EntryBufferChecksEachEntry) {
  MtkDumpWriter w;
  w.StartSector(kBasic | 0xE00 | kRcr | kMs);  // with the three dilutions
  MtkDumpEntry good = DumpPoint(1300000000);
  good.pdop = 150;
  good.hdop = 90;
  good.vdop = 120;
  good.rcr = 8;
  good.milliseconds = 500;
  w.AddEntry(good);
  // This point and the next two each break a single rule: no fix, too early, latitude out of
  // range. A count of 1 therefore shows that each check works by itself.
  MtkDumpEntry noFix = DumpPoint(1300000001);
  noFix.valid = 1;
  w.AddEntry(noFix);
  w.AddEntry(DumpPoint(900000000));       // before 2000
  w.AddEntry(DumpPoint(1300000002, 91));  // off the globe
  w.AddMarker('G', "1", "2", "3");
  w.FinishSector();
  CMemFile file(w.Bytes().data(), w.Bytes().size());
  MtkLogEntryBuffer_C buffer;
  MtkLogDumpReader_C reader(&file);
  ASSERT_EQ(reader.DecodeToEntryBuffer(buffer), 1);
  const MtkLogEntry_S& e = buffer.GetAt(0);
  EXPECT_EQ(e.time, 1300000000);
  EXPECT_EQ(e.pdop, 150u);
  EXPECT_EQ(e.hdop, 90u);
  EXPECT_EQ(e.vdop, 120u);
  // The reason value 8 comes out as a waypoint flag, while the dilutions above keep their raw
  // integers.
  EXPECT_EQ(e.waypoint, 1u);
  EXPECT_EQ(e.milliseconds, 500);
  EXPECT_EQ(e.gSensorZ, 3);  // the marker goes to the last entry stored
  EXPECT_EQ(e.flagA, 0);
  MtkLogEntry_S copy = e;
  EXPECT_TRUE(copy.SameAs(e));
  copy.milliseconds = 1;
  EXPECT_FALSE(copy.SameAs(e));
}

TEST(MtkDump, SectorWalkStopsAtAMissingEndMark) {
  MtkDumpWriter w;
  w.StartSector(kBasic);
  w.AddEntry(DumpPoint(1300000000));
  // The false leaves out this sector's end mark. The walk gives up here and never reaches the good
  // third sector, whereas the scan does not need the mark and finds all three entries.
  w.StartSector(kBasic, false);
  w.AddEntry(DumpPoint(1300000001));
  w.StartSector(kBasic);
  w.AddEntry(DumpPoint(1300000002));
  w.FinishSector();
  Both got = DecodeBoth(w.Bytes());
  EXPECT_EQ(got.walk.size(), 1u);
  EXPECT_EQ(got.scan.size(), 3u);
}

}  // namespace
