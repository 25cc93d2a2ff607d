// The CP210x data logger: its records, the session's commands against the simulated logger, the log
// download into a real project with the track splitting rules, and one clear result for each fault.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/prod/win32/running/device/CP210xLoggerLink.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utDM/MemFile.h"
#include "tests/sim/CP210xLoggerSimulator.h"
#include "tests/support/test_env.h"

namespace {

using vzsim::Bytes;
using vzsim::CP210xFaults;
using vzsim::CP210xLoggerSimulator;
using vzsim::CP210xMemoryWriter;

// A new track database in a temporary folder of its own, with one type to hold the decoded lines.
// Each instance starts empty, so a count of lines speaks only of what was done with that instance.
// The type comes from the document's store and is to be used only while the document lives.
struct Project {
  Project() {
    const std::u16string path = (vztest::MakeTempDir("cp210x") / "log.db").u16string();
    doc = std::make_unique<qzvProjDoc_C>(nullptr);
    EXPECT_TRUE(doc->Open(path.c_str()));
    type = doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  }
  // The cast is unchecked, so the list may hold nothing but lines.
  std::vector<std::u16string> Names(utList_C<qzvObj_C*>& tracks) const {
    std::vector<std::u16string> names;
    for (utListNode_S* n = tracks.GetHeadPosition(); n; n = n->next) names.push_back(static_cast<qzvLine_C*>(tracks.GetAt(n))->GetName());
    return names;
  }
  int Lines() const {
    utList_C<qzvObj_C*> lines;
    return type->ListLines(lines);
  }
  std::unique_ptr<qzvProjDoc_C> doc;
  qzvType_C* type = nullptr;
};

// Only day, hour, minute and position vary; the other fields are fixed, so the splitting tests
// turn on time and place alone.
Bytes Point(int day, int hour, int minute, float lon, float lat) {
  return CP210xMemoryWriter::Record(2013, 1, day, hour, minute, 0, lon, lat, 20, 100);
}

}  // namespace

// Runs each test in UTC, so that the times in the expected track names equal the times in the
// records whatever the machine's zone. Zone and session timing are process-wide, so both are set
// again after each test.
class CP210xLogger : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied before setenv, which may invalidate the pointer from getenv. The flag
    // tells an unset variable from an empty one, so that TearDown can unset it again.
    saved_ = tz ? tz : "";
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    // Waits long enough for a loaded machine's pauses; the tests of a wait that runs out shorten them.
    CP210xSession_C::SetTimingForTesting(2000, 2000, 20);
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    // The C library has to reread TZ here, or later tests would go on in UTC.
    tzset();
    CP210xSession_C::SetTimingForTesting(1000, 5000, 500);
  }
  std::string saved_;
  bool had_ = false;
};

TEST(CP210xRecord, DecodesEveryFieldAndRefusesImpossibleTimes) {
  const uint8_t when[16] = {0x1C, 0x7E, 0xC3, 0xFB, 0, 0, 0x40, 0x41, 0, 0, 0x3C, 0x42, 0x81, 0xC1, 0x2C, 0};
  CP210xRecord_S r{};
  ASSERT_TRUE(DecodeCP210xRecord(when, &r));
  EXPECT_EQ((std::vector<int>{r.year, r.month, r.day, r.hour, r.minute, r.second}),
            (std::vector<int>{2013, 1, 31, 12, 15, 59}));
  EXPECT_FLOAT_EQ(r.longitude, 12.0f);  // 0x41400000
  EXPECT_FLOAT_EQ(r.latitude, 47.0f);   // 0x423C0000
  // Byte 13 (0xC1) serves two fields: its top bit ends the speed, 129 * 2 + 1 = 259, and its bit 6
  // and low bits belong to the altitude, -(256 + 44) = -300.
  EXPECT_EQ(r.speed, 0x81 * 2 + 1);     // the top bit of byte 13 is the lowest
  EXPECT_EQ(r.altitude, -(0x01 << 8 | 0x2C));  // bit 6 of byte 13 makes it negative

  struct Case {
    const char* name;
    int month, day, hour, minute, second;
  };
  // Each case spoils the time in one way only, so a refusal can be put down to it. 30 February has
  // a month and a day that are each in range and is wrong only as a pair.
  for (const Case& c : {Case{"month 0", 0, 1, 0, 0, 0}, Case{"month 13", 13, 1, 0, 0, 0}, Case{"day 0", 1, 0, 0, 0, 0},
                        Case{"30 February", 2, 30, 0, 0, 0}, Case{"hour 24", 1, 1, 24, 0, 0},
                        Case{"minute 60", 1, 1, 0, 60, 0}, Case{"second 63", 1, 1, 0, 0, 63}}) {
    const Bytes raw = CP210xMemoryWriter::Record(2013, c.month, c.day, c.hour, c.minute, c.second, 1, 1, 0, 0);
    EXPECT_FALSE(DecodeCP210xRecord(raw.data(), &r)) << c.name;
  }
  const uint8_t empty[16] = {0xFF};
  EXPECT_FALSE(DecodeCP210xRecord(empty, &r));
}

TEST_F(CP210xLogger, DecodeSplitsTracksByEachRule) {
  CP210xMemoryWriter memory;
  // 500 m on after 21 minutes stays; 6 hours later starts a track; with 10 split minutes, 11 minutes do.
  memory.AddTrackPoint(Point(31, 12, 15, 8.0f, 47.0f));
  // 0.0045 degrees of latitude is about 500 m, at some 111 km to the degree.
  memory.AddTrackPoint(Point(31, 12, 36, 8.0f, 47.0045f));
  memory.AddTrackPoint(Point(31, 18, 37, 8.0f, 47.0045f));
  memory.AddTrackPoint(Point(31, 18, 48, 8.0f, 47.0045f));
  memory.AddTrackPoint(Bytes(16, 0xFF));  // empty records are skipped
  const Bytes image = memory.Image();

  // The gaps between the points are 21 minutes, 6 hours 1 minute and 11 minutes. With 0 only the
  // second gap splits, giving two tracks; with 10 all three exceed the limit, giving four.
  for (const auto& [split, expected] :
       std::vector<std::pair<int, std::vector<std::u16string>>>{
           {0, {u"Track2013/01/31_12:15", u"Track2013/01/31_18:37"}},
           {10, {u"Track2013/01/31_12:15", u"Track2013/01/31_12:36", u"Track2013/01/31_18:37",
                 u"Track2013/01/31_18:48"}}}) {
    Project project;
    CMemFile file(image.data(), image.size());
    CP210xLoggerLink_C link(3, false, 1, nullptr, nullptr);
    utList_C<qzvObj_C*> tracks;
    EXPECT_EQ(link.DecodeLog(project.doc.get(), project.type, &file, tracks, split), 0) << split;
    EXPECT_EQ(project.Names(tracks), expected) << split;
  }
}

TEST_F(CP210xLogger, DecodeRefusesImagesWithoutRecordsAndSkipsBadTimes) {
  CP210xLoggerLink_C link(3, false, 1, nullptr, nullptr);
  Project project;
  utList_C<qzvObj_C*> tracks;
  // None of these sizes has room for a 16-byte record behind the first 8192 bytes: the largest
  // leaves 8207 - 8192 = 15.
  for (size_t size : {size_t(0), size_t(8191), size_t(8192), size_t(8200), size_t(8207)}) {
    const Bytes image(size, 0xFF);
    CMemFile file(image.data(), image.size());
    EXPECT_EQ(link.DecodeLog(project.doc.get(), project.type, &file, tracks, 0), 13) << size;
  }
  CP210xMemoryWriter memory;
  // Month 14 makes the first record undecodable. It must be passed over without ending the decode,
  // so the track takes its name from the second record.
  memory.AddTrackPoint(CP210xMemoryWriter::Record(2013, 14, 1, 0, 0, 0, 8, 47, 0, 0));
  memory.AddTrackPoint(Point(2, 9, 0, 8.0f, 47.0f));
  const Bytes image = memory.Image();
  CMemFile file(image.data(), image.size());
  EXPECT_EQ(link.DecodeLog(project.doc.get(), project.type, &file, tracks, 0), 0);
  EXPECT_EQ(project.Names(tracks), std::vector<std::u16string>{u"Track2013/01/02_09:00"});
}

TEST_F(CP210xLogger, SessionReadsSizeAndErases) {
  CP210xLoggerSimulator sim;
  const int port = sim.RegisterPort();
  sim.SetUsedSize(0x00200000);
  GPSDeviceInfo_S info;
  CP210xLoggerLink_C link(3, false, port, nullptr, nullptr);
  ASSERT_EQ(link.ReadDeviceInfo(&info), 0);
  // 0x00200000 is 2 MiB, and 50 percent of it used means a memory of 4 MiB.
  EXPECT_EQ(info.memoryUsedBytes, 2097152);
  EXPECT_EQ(info.memoryUsedPercent, 50);

  sim.SetUsedSize(0xFFFFFFF0u);  // a logger that claims more than its memory
  ASSERT_EQ(link.ReadDeviceInfo(&info), 0);
  EXPECT_LE(info.memoryUsedPercent, 100);

  EXPECT_EQ(link.EraseLog(), 0);
  EXPECT_EQ(sim.Erases(), 1);
  CP210xFaults faults;
  faults.eraseOkOnly = true;
  sim.SetFaults(faults);
  // The second erase returns 2 and the simulator's count stays at 1: an erase that did not take
  // place must not be reported as done.
  EXPECT_EQ(link.EraseLog(), 2);
  EXPECT_EQ(sim.Erases(), 1);
}

TEST_F(CP210xLogger, SearchFindsTheLoggerByItsDriverText) {
  CP210xLoggerSimulator sim;
  const int port = sim.RegisterPort();
  // Built to search, with no port given; the simulator has to be registered before the search
  // starts.
  CP210xLoggerLink_C link(3, true, 0, nullptr, nullptr);
  int found = 0, baud = 0;
  ASSERT_TRUE(link.GetPort(&found, &baud, true));
  EXPECT_EQ(found, port);
  EXPECT_EQ(baud, 115200);
  // Without the search and with port 255, the request ends in result 1.
  CP210xLoggerLink_C unset(3, false, 255, nullptr, nullptr);
  GPSDeviceInfo_S info;
  EXPECT_EQ(unset.ReadDeviceInfo(&info), 1);
}

TEST_F(CP210xLogger, ReadLogBuildsTracksAndFaultsLeaveTheProjectAlone) {
  CP210xMemoryWriter memory;
  memory.AddWaypoint(Point(31, 12, 0, 8.0f, 47.0f));
  // The points run from 12:15 to 12:54, a minute and about 11 m apart, so no rule splits them. The
  // waypoint at 12:00 must not start or name a track.
  for (int i = 0; i < 40; ++i) memory.AddTrackPoint(Point(31, 12, 15 + i % 40, 8.0f, 47.0f + 0.0001f * float(i)));
  const Bytes image = memory.Image();

  CP210xLoggerSimulator sim;
  const int port = sim.RegisterPort();
  sim.SetMemory(image);
  {
    Project project;
    CP210xLoggerLink_C link(3, false, port, nullptr, nullptr);
    utList_C<qzvObj_C*> tracks;
    GPSDeviceInfo_S info;
    ASSERT_EQ(link.ReadLog(project.doc.get(), project.type, tracks, 0, &info), 0);
    EXPECT_EQ(project.Names(tracks), std::vector<std::u16string>{u"Track2013/01/31_12:15"});
    EXPECT_EQ(info.memoryUsedBytes, int(image.size()));
    // The last block may be partly filled, so the count rounds up: 8200 bytes would take (8200 +
    // 127) / 128 = 65 blocks.
    EXPECT_EQ(sim.BlocksSent(), int((image.size() + 127) / 128));
  }

  struct Case {
    const char* name;
    CP210xFaults faults;
    int result;
  };
  // Returns a default set of faults after the given function has changed it, so each row below
  // names only what differs.
  auto with = [](auto set) {
    CP210xFaults f;
    set(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"silent", with([](CP210xFaults& f) { f.silent = true; }), 1},
      {"bad sum", with([](CP210xFaults& f) { f.badSum = 1; }), 3},
      {"wrong block number", with([](CP210xFaults& f) { f.wrongNumber = 1; }), 3},
      {"short block", with([](CP210xFaults& f) { f.shortBlock = 1; }), 2},
      {"CR inside a line", with([](CP210xFaults& f) { f.crInLine = true; }), 1},
      {"end at once", with([](CP210xFaults& f) { f.endAtOnce = true; }), 13},
      {"unplugged mid-transfer", with([](CP210xFaults& f) { f.unplugAfterBlocks = 10; }), 2},
  };
  // A new simulator and project for each fault keep one case from affecting the next.
  for (const Case& c : cases) {
    CP210xLoggerSimulator faulty;
    const int faultyPort = faulty.RegisterPort();
    faulty.SetMemory(image);
    faulty.SetFaults(c.faults);
    Project project;
    CP210xLoggerLink_C link(3, false, faultyPort, nullptr, nullptr);
    utList_C<qzvObj_C*> tracks;
    EXPECT_EQ(link.ReadLog(project.doc.get(), project.type, tracks, 0, nullptr), c.result) << c.name;
    // Both the returned list and the store are checked, because a transfer that breaks off halfway
    // must leave no partly built track in either.
    EXPECT_EQ(tracks.GetCount(), 0) << c.name;
    EXPECT_EQ(project.Lines(), 0) << c.name;
  }

  // Garbage before the replies and a slow line change nothing.
  CP210xLoggerSimulator noisy;
  const int noisyPort = noisy.RegisterPort();
  noisy.SetMemory(image);
  noisy.SetFaults(with([](CP210xFaults& f) {
    f.garbage = true;
    f.delayMs = 20;
  }));
  Project project;
  CP210xLoggerLink_C link(3, false, noisyPort, nullptr, nullptr);
  utList_C<qzvObj_C*> tracks;
  EXPECT_EQ(link.ReadLog(project.doc.get(), project.type, tracks, 0, nullptr), 0);
  EXPECT_EQ(tracks.GetCount(), 1);
}

TEST_F(CP210xLogger, DecodeSurvivesMutatedImages) {
  CP210xMemoryWriter memory;
  memory.AddWaypoint(Point(1, 8, 0, 8.0f, 47.0f));
  // Sixteen points a day over four days, at hours 8 to 23; point 17, for example, falls on day 2
  // at 09:17.
  for (int i = 0; i < 64; ++i) memory.AddTrackPoint(Point(1 + i / 16, 8 + i % 16, i % 60, 8.0f, 47.0f));
  const Bytes image = memory.Image();
  // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 random(33);
  Project project;
  for (int round = 0; round < 40; ++round) {
    Bytes mutated = image;
    for (int k = 0; k < 24; ++k) mutated[random() % mutated.size()] = uint8_t(random());
    // Cuts the image to a length from 8192 up to its full size, both included, so it may end in
    // the middle of a record.
    mutated.resize(8192 + random() % (mutated.size() - 8192 + 1));
    CMemFile file(mutated.data(), mutated.size());
    CP210xLoggerLink_C link(3, false, 1, nullptr, nullptr);
    utList_C<qzvObj_C*> tracks;
    // The split minutes cycle through 0, 5 and 10 with the rounds.
    const int result = link.DecodeLog(project.doc.get(), project.type, &file, tracks, round % 3 * 5);
    // Random damage has no predictable outcome, so either tracks or "no records" will do. The
    // project is shared by all rounds and may gather lines, which is why they are not counted
    // here.
    EXPECT_TRUE(result == 0 || result == 13) << round;
  }
}

TEST_F(CP210xLogger, ReceiverSurvivesMutatedReplies) {
  CP210xMemoryWriter memory;
  for (int i = 0; i < 20; ++i) memory.AddTrackPoint(Point(3, 9, i, 8.0f, 47.0f));
  // Mutated replies run many waits out; a wait a pause outlasts is one result more the receiver takes.
  CP210xSession_C::SetTimingForTesting(300, 300, 20);
  // Each seed stands for one pattern of damage and is printed with a failure, so that pattern can
  // be run alone.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    CP210xLoggerSimulator sim;
    const int port = sim.RegisterPort();
    sim.SetMemory(memory.Image());
    CP210xFaults faults;
    faults.mutateSeed = seed;
    sim.SetFaults(faults);
    Project project;
    CP210xLoggerLink_C link(3, false, port, nullptr, nullptr);
    utList_C<qzvObj_C*> tracks;
    const int result = link.ReadLog(project.doc.get(), project.type, tracks, 0, nullptr);
    EXPECT_TRUE(result == 0 || result == 1 || result == 2 || result == 3 || result == 13) << seed << ": " << result;
    // Damage that still yields a readable log may store lines, so only a failed read is held to an
    // empty project.
    if (result != 0) {
      EXPECT_EQ(project.Lines(), 0) << seed;
    }
  }
}
