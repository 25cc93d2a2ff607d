/*
 * Feeds damaged copies of good inputs to the track, record file and dump readers and checks that
 * their results stay within bounds. Seeds come from built-in texts and writers and, where present,
 * from shared sample files. Each round takes the next seed in turn, and a fixed random generator
 * decides the damage. The asserts are deliberately loose: they limit return codes, counts and
 * value ranges, since the right content of a damaged file is not defined.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/formats/MtkLogDump.h"
#include "app/prod/win32/running/formats/MtkLogFullEntryBuffer.h"
#include "app/prod/win32/running/formats/WatchRecordFile.h"
#include "base/utDM/StdioFile.h"
#include "tests/sim/MtkDumpWriter.h"
#include "tests/sim/RecordFileWriter.h"
#include "tests/support/test_env.h"

// Seeded mutations of every outside input: bit flips, cuts, repeated runs, special and "ZQK" entries at
// random offsets. Nothing may crash, read out of bounds (the sanitizer build) or hang (the CTest time-out).
namespace {

using Bytes = std::vector<std::uint8_t>;

// Applies one to six random changes, each to the result of the one before. It stops early once the
// data is empty, because the cases index into it. The standard fixes the output of mt19937 and the
// values are reduced with a plain remainder, so the same seed and generator state give the same
// bytes.
Bytes Mutate(const Bytes& seed, std::mt19937& rng) {
  Bytes b = seed;
  // Gives an index from 0 to n - 1, and 0 for n = 0 without drawing a number.
  auto pick = [&](std::size_t n) { return n ? std::size_t(rng() % n) : 0; };
  const int steps = 1 + int(rng() % 6);
  for (int s = 0; s < steps && !b.empty(); ++s) {
    switch (rng() % 7) {
      case 0:  // flip bits
        for (int i = 0; i < 4; ++i) b[pick(b.size())] ^= std::uint8_t(1u << (rng() % 8));
        break;
      case 1:  // a byte to a value that matters to the formats
      {
        static const std::uint8_t kValues[] = {0x00, 0xFF, 0x2A, 0xAA, 0xBB, '<', '>', '"', 'T', 'Z', '-', ':', '+', 0x80};
        b[pick(b.size())] = kValues[rng() % sizeof kValues];
        break;
      }
      case 2:  // cut
        // The + 1 lets the new length be anything from 0 to the full size, so an empty file and an
        // uncut one are both possible.
        b.resize(pick(b.size() + 1));
        break;
      case 3:  // repeat a run
      {
        const std::size_t at = pick(b.size()), len = 1 + pick(std::min<std::size_t>(b.size() - at, 512));
        // The run is copied out first, as inserting a range of a vector into that same vector is
        // not allowed.
        Bytes run(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(std::min(b.size(), at + len)));
        b.insert(b.begin() + std::ptrdiff_t(pick(b.size())), run.begin(), run.end());
        break;
      }
      case 4:  // a special entry
      {
        // Builds 16 bytes: seven 0xAA, a type from 0 to 8, four random argument bytes and four
        // 0xBB. With type 2 the argument becomes a random format for the entries behind it.
        Bytes sp(7, 0xAA);
        sp.push_back(std::uint8_t(rng() % 9));
        for (int i = 0; i < 4; ++i) sp.push_back(std::uint8_t(rng()));
        sp.insert(sp.end(), 4, 0xBB);
        std::copy(sp.begin(), sp.end(), b.begin() + std::ptrdiff_t(pick(b.size() > 16 ? b.size() - 16 : 1)));
        if (b.size() < 16) b = sp;
        break;
      }
      case 5:  // a marker
      {
        static const char kLetters[] = "GPUX";
        // The remainder by 4 leaves out the string's closing zero. The text is 16 characters long,
        // with three values of four characters each, and inserting it shifts all later bytes.
        std::string m = std::string("ZQK") + kLetters[rng() % 4] + "+012-0349999";
        const std::size_t at = pick(b.size());
        b.insert(b.begin() + std::ptrdiff_t(at), m.begin(), m.end());
        break;
      }
      default:  // random bytes over a stretch
      {
        const std::size_t at = pick(b.size());
        for (std::size_t i = at; i < std::min(b.size(), at + 32); ++i) b[i] = std::uint8_t(rng());
        break;
      }
    }
  }
  return b;
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Returns the shared sample files with this extension that are smaller than 200000 bytes. The list
// is empty without the data folder, so callers add a seed of their own before taking a remainder
// by its size.
std::vector<Bytes> SharedFiles(const char* extension) {
  std::vector<Bytes> out;
  const auto dir = vztest::SharedTestData();
  if (dir.empty()) return out;
  // With an error code, a folder that cannot be opened gives an empty loop and no exception.
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir / "tracks", ec))
    if (f.path().extension() == extension && f.file_size() < 200000) out.push_back(FromString(vztest::ReadFileBytes(f.path())));
  return out;
}

Bytes SeedDump() {
  vzsim::MtkDumpWriter w;
  // The two masks join to 0xFFFFF, all twenty fields.
  w.StartSector(0x000E3FFF | 0x1C000);  // everything with satellites
  for (int i = 0; i < 40; ++i) {
    vzsim::MtkDumpEntry e;
    e.utc = 1300000000 + i;
    e.valid = 2;
    e.latitude = 47 + i * 1e-4;
    e.longitude = 8;
    e.speed = float(i);
    e.nsat = 0x0304;
    // The list has 0 to 4 satellites while nsat keeps 4 in its low byte, so the two differ in four
    // entries out of five even before any mutation.
    for (int s = 0; s < i % 5; ++s) e.satellites.push_back({std::uint8_t(s + 1), std::uint8_t(s & 1), 10, 20, 30});
    e.rcr = std::uint16_t(i % 3 ? 1 : 8);
    w.AddEntry(e);
    if (i % 7 == 0) w.AddMarker('G', "+001", "-002", "0003");
    // The remaining entries, 21 to 39, are in the short format and have no satellites, so both
    // entry sizes occur in one sector.
    if (i == 20) w.AddSpecial(2, 0x0000003F | 0x40000);
  }
  w.StartSector(0x3F);
  vzsim::MtkDumpEntry e;
  e.utc = 1300001000;
  e.valid = 2;
  for (int i = 0; i < 30; ++i) w.AddEntry(e);
  // The last sector is not finished but gets 3000 bytes of 0xFF behind its entries, which gives
  // the readers a stretch with nothing to decode.
  w.MutableBytes().resize(w.Bytes().size() + 3000, 0xFF);
  return w.Bytes();
}

// Puts every record type from 1 to 7 into one file, together with a lap, a pause and a resume, so
// that a mutation can hit each of them.
Bytes SeedRecordFile() {
  vzsim::RecordFileWriter w;
  w.SetSummary(0, 1300000000, 1000, 3600);
  w.Type1(47, 8, 1300000001, 400, 120);
  w.Lap(1000, 60, 10, 2);
  w.Type2(47, 8, 1300000002, 1, 400, 121, 80);
  w.Type3(1300000003, 2);
  w.Pause(1300000004);
  w.Resume(1300000005);
  w.Type4(47, 8, 1300000006, 3);
  w.Type5(1, 1300000007, 4, 5);
  w.Type6(1300000008, 6, 122);
  w.Type7(1300000009, 7, 123, 81);
  return w.Bytes();
}

// Covers more than plain points: a zone offset in a time, a waypoint with extensions, a sport mode
// and a pause action.
const char kGpxSeed[] =
    "<?xml version=\"1.0\"?><gpx creator=\"SportTracks\"><metadata><link><text>Garmin International</text></link></metadata>"
    "<wpt lat=\"1\" lon=\"2\"><name>w</name><time>2010-05-01T06:07:08Z</time><extensions><extType>x</extType></extensions></wpt>"
    "<trk><name>t</name><SportMode>Walking</SportMode><trkseg><trkpt lat=\"47.1\" lon=\"8.2\"><ele>5</ele>"
    "<time>2010-05-01T06:07:08+02:00</time><speed>2.5</speed><temp>1</temp><bpm>2</bpm><rpm>3</rpm><name>n</name>"
    "<desc>d</desc><extensions><unused>2</unused><action>pause</action></extensions></trkpt></trkseg></trk></gpx>";

const char kTcxSeed[] =
    "<?xml version=\"1.0\"?><TrainingCenterDatabase><Activities><Activity Sport=\"Biking\"><Id>x</Id><Lap><Track>"
    "<Trackpoint><Time>2010-05-01T06:07:08Z</Time><Position><LatitudeDegrees>47</LatitudeDegrees>"
    "<LongitudeDegrees>8</LongitudeDegrees></Position><AltitudeMeters>5</AltitudeMeters></Trackpoint>"
    "</Track></Lap></Activity></Activities></TrainingCenterDatabase>";

constexpr int kRounds = 150;

TEST(FormatMutations, GpxAndTcxReaders) {
  std::vector<Bytes> gpx = SharedFiles(".gpx"), tcx = SharedFiles(".tcx");
  gpx.push_back(FromString(kGpxSeed));
  tcx.push_back(FromString(kTcxSeed));
  const auto dir = vztest::MakeTempDir("fuzz");
  const utStr_C path((dir / "f.xml").string().c_str());
  std::mt19937 rng(26);
  for (int round = 0; round < kRounds; ++round) {
    // Each input goes to both readers, so the GPX reader also meets TCX text and the other way
    // round. They share one buffer, and the range check below covers the points of both.
    for (auto* seeds : {&gpx, &tcx}) {
      const Bytes& seed = (*seeds)[std::size_t(round) % seeds->size()];
      const Bytes input = Mutate(seed, rng);
      vztest::WriteFileBytes(dir / "f.xml", std::string(input.begin(), input.end()));
      GPSLogBuffer_C buffer(false);
      bool utc = false;
      CGpxReader g;
      const int r1 = g.parseFile(path, buffer, 3, &utc);
      CTcxReader t;
      const int r2 = t.parseFile(path, buffer);
      ASSERT_TRUE(r1 == 0 || r1 == 11 || r1 == 13);
      ASSERT_TRUE(r2 == 0 || r2 == 11 || r2 == 13);
      for (int i = 0; i < buffer.GetCount(); ++i) {
        ASSERT_TRUE(buffer.GetAt(i).IsInRange());
        // A damaged number may be lost, but it must not enter the buffer as infinity or NaN.
        ASSERT_TRUE(std::isfinite(buffer.GetAt(i).altitude));
      }
    }
  }
}

TEST(FormatMutations, RecordFiles) {
  const Bytes seed = SeedRecordFile();
  const auto dir = vztest::MakeTempDir("fuzz");
  const utStr_C path((dir / "R.BIN").string().c_str());
  std::mt19937 rng(125);
  for (int round = 0; round < kRounds * 2; ++round) {
    const Bytes input = Mutate(seed, rng);
    vztest::WriteFileBytes(dir / "R.BIN", std::string(input.begin(), input.end()));
    CWatchRecordFile file;
    WatchWorkoutSummary_S* table = nullptr;
    const int n = file.ReadSummaries(path, &table);
    // Broken input can give at most five summaries, and no negative count.
    ASSERT_TRUE(n >= 0 && n <= 5);
    GPSLogBuffer_C buffer(false);
    ASSERT_EQ(file.ReadTrackPoints(path, buffer), 0);
    // Allows one point for every five bytes, plus one. A reader that stopped moving forward would
    // soon pass this limit.
    ASSERT_LE(std::size_t(buffer.GetCount()), input.size() / 5 + 1);
  }
}

TEST(FormatMutations, DumpWalksCsvAndTrips) {
  std::vector<Bytes> seeds = SharedFiles(".bin");
  seeds.push_back(SeedDump());
  CStdioFile sink;
  // The output is thrown away. What counts is that writing odd entries succeeds.
  ASSERT_TRUE(sink.Open(u"/dev/null", CStdioFile::modeWrite | CStdioFile::typeBinary));
  MtkLogFormat_S all;
  all.SetFromMask(0xFFFFFFFF);
  std::mt19937 rng(124);
  for (int round = 0; round < kRounds / 3; ++round) {
    const Bytes& seed = seeds[std::size_t(round) % seeds.size()];
    // The first rounds use every seed once unchanged, so a failure there points to the seed and
    // not to a mutation.
    const Bytes input = round < int(seeds.size()) ? seed : Mutate(seed, rng);
    CMemFile file(input.data(), input.size());
    GPSLogBuffer_C records(false);
    MtkLogDumpReader_C scan(&file);
    // A record needs at least three bytes by this limit, which catches a reader that returns the
    // same bytes twice.
    ASSERT_LE(scan.DecodeToLogBuffer(records), int(input.size() / 3));
    MtkLogEntryBuffer_C entries;
    // The same reader decodes the file again for other buffers, so each call must start over by
    // itself.
    scan.DecodeToEntryBuffer(entries);
    MtkLogFullEntryBuffer_C full;
    scan.DecodeToFullEntries(full);
    MtkLogSectorReader_C walk(&file, false);
    GPSLogBuffer_C walked(false);
    ASSERT_LE(walk.ReadSectorsToLogBuffer(walked), int(input.size() / 3));
    MtkLogFullEntryBuffer_C loaded;
    loaded.LoadFromDump(file);
    for (auto* b : {&full, &loaded}) {
      // The writers are asserted only for buffers that hold something.
      if (b->GetCount() == 0) continue;
      ASSERT_TRUE(b->WriteCsv(sink, all, 120, false));
      ASSERT_TRUE(b->WriteTripText(sink));
    }
  }
}

TEST(FormatMutations, SharedDumpOfTheOtherVariantReadsNothingHarmful) {
  VZ_REQUIRE_SHARED_TESTDATA();
  const std::string bytes = vztest::ReadFileBytes(vztest::SharedTestData() / "tracks" / "mtk_logger_gp245.bin");
  ASSERT_FALSE(bytes.empty());
  CMemFile file(bytes.data(), bytes.size());
  GPSLogBuffer_C records(false);
  MtkLogDumpReader_C scan(&file);
  // No count is checked here, as the scan only has to come to an end on this data.
  scan.DecodeToLogBuffer(records);
  MtkLogFullEntryBuffer_C loaded;
  EXPECT_EQ(loaded.LoadFromDump(file), 0);  // shorter than one sector
}

}  // namespace
