// The older watches: frames on the wire, the information and settings records, the track list and the
// track stream of both models, the request's operations and firmware upload against the simulated
// watch, and one result for each fault.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/prod/win32/running/device/OldWatchDevice.h"
#include "app/prod/win32/running/device/OldWatchLink.h"
#include "app/prod/win32/running/device/OldWatchRecords.h"
#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "base/utDM/MemFile.h"
#include "tests/app/device/progress_reports.h"
#include "tests/sim/OldWatchSimulator.h"

namespace {

using vzsim::Bytes;
using vzsim::OldWatchFaults;
using vzsim::OldWatchFixtures;
using vzsim::OldWatchSimulator;

// Raw bytes with the bytes that carry no field (reserved, a text's terminator) at 0 and flags at 0/1,
// as the layouts of the two settings records give them.
Bytes Normalised(Bytes raw, int model) {
  // Byte 10 is the terminator after the ten text characters, in both models' records.
  std::set<int> zero = {10};
  std::set<int> flags;
  if (model == 1) {
    flags = {265};
  } else {
    for (int b : {13, 115, 129, 130, 131, 137, 138, 139, 146, 147, 161, 162, 163, 177, 178, 179, 185, 186, 187, 205,
                  209, 213, 223, 301, 346, 347, 417, 418, 419})
      zero.insert(b);
    flags = {332, 391};
  }
  for (int b : zero) raw[size_t(b)] = 0;
  // Any non-zero flag counts as set and is written back as 1, so 0x7F in byte 391 must return as
  // 0x01.
  for (int b : flags) raw[size_t(b)] = raw[size_t(b)] ? 1 : 0;
  return raw;
}

Bytes RandomBytes(size_t n, unsigned seed) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = uint8_t(random() % 255 + 1);  // no zero, so texts run their full width
  return bytes;
}

// Builds 130 points in two laps, starting at points 0 and 120. The values are chosen so that the
// scaling and the dropped fractions show in the parsed log.
OldWatchFixtures::Track SampleTrack() {
  OldWatchFixtures::Track track;
  track.hour = 10;
  track.summary = 4200;
  track.lapBoundaries = {0, 120};
  for (int i = 0; i < 130; ++i) {
    OldWatchFixtures::Point p;
    // Positions are in millionths of a degree: point 5 holds 47000005 and must read as 47.000005.
    p.latitude = 47000000 + i;
    p.longitude = -8000000;
    p.altitude = -12;
    // 1299 must come out as 12.0; rounding instead of cutting would give 13.
    p.speed = i == 1 ? 1299 : 500;
    p.heartRate = 140;
    // Steps are in tenths of a second. The first three are 10, 10 and 5, so the running sums are
    // 10, 20 and 25, and the third point falls in the same whole second as the second.
    p.timeStep = i < 3 ? (i == 2 ? 5 : 10) : 10;
    p.cadence = 80;
    p.temperature = -3;
    track.points.push_back(p);
  }
  return track;
}

}  // namespace

class OldWatch : public ::testing::Test {
 protected:
  // The waits stay long enough for a loaded machine's pauses (half the watch's own: 2.5 s for a reply).
  void SetUp() override { OldWatchLink_C::SetTimingForTesting(2, 20); }
  // The timing is set through the class and not through one link, so it would carry over into
  // later tests. This also undoes the divisors that some tests set midway.
  void TearDown() override { OldWatchLink_C::SetTimingForTesting(1, 500); }
};

// A frame is a start byte, a 16-bit length, the payload and a checksum, the XOR of length and
// payload: 0x00 ^ 0x01 ^ 0xBF = 0xBE. With true as the last argument the start byte is 0x11
// instead of 0x02 and the length goes low byte first.
TEST(OldWatchFrame, IsByteExact) {
  const uint8_t identify = 0xBF, ack = 0x81;
  EXPECT_EQ(OldWatchLink_C::Frame(1, &identify, false), (std::vector<uint8_t>{0x02, 0x00, 0x01, 0xBF, 0xBE}));
  EXPECT_EQ(OldWatchLink_C::Frame(1, &ack, false), (std::vector<uint8_t>{0x02, 0x00, 0x01, 0x81, 0x80}));
  const uint8_t block0[2] = {0x00, 0x00};
  EXPECT_EQ(OldWatchLink_C::Frame(2, block0, true), (std::vector<uint8_t>{0x11, 0x02, 0x00, 0x00, 0x00, 0x02}));
  std::vector<uint8_t> block1 = {0x01, 0x00};
  // A full block's payload is its two-byte number and 1024 data bytes, 1026 in all; start byte,
  // length and checksum bring the frame to 1030.
  block1.resize(1026, 0x00);
  block1[2] = 0x5A;
  const std::vector<uint8_t> frame = OldWatchLink_C::Frame(1026, block1.data(), true);
  ASSERT_EQ(frame.size(), 1030u);
  EXPECT_EQ(frame[1], 0x02);  // 1026, low byte first
  EXPECT_EQ(frame[2], 0x04);
  // Zero bytes don't change an XOR, so only the length, the block number and the one data byte
  // count.
  EXPECT_EQ(frame[1029], uint8_t(0x02 ^ 0x04 ^ 0x01 ^ 0x5A));
}

TEST(OldWatchRecords, SettingsRoundTripBothModels) {
  for (int model : {1, 2}) {
    const size_t size = model == 1 ? kOldWatchSettingsBytes1 : kOldWatchSettingsBytes2;
    Bytes raw = RandomBytes(size, unsigned(model));
    OldWatchSettings_S record{};
    // The filler makes a byte that the encoder leaves unwritten show up in the comparison, where a
    // zeroed buffer would hide it in the reserved positions.
    Bytes back(size, 0xEE);
    if (model == 1) {
      raw[94] = 0x12, raw[95] = 0x34, raw[96] = 0x56, raw[97] = 0x78;
      DecodeSettings1(raw.data(), &record);
      EncodeSettings1(record, back.data());
    } else {
      raw[391] = 0x7F;
      DecodeSettings2(raw.data(), &record);
      EncodeSettings2(record, back.data());
      EXPECT_EQ(back[391], 0x01);
    }
    EXPECT_EQ(back, Normalised(raw, model)) << model;
    // The random bytes hold no zero, so the length of ten shows that the decoder ends the text
    // itself.
    EXPECT_EQ(std::strlen(record.text), 10u);
    EXPECT_EQ(back[size_t(model == 1 ? kOldWatchZoneOffset1 : kOldWatchZoneOffset2)],
              raw[size_t(model == 1 ? kOldWatchZoneOffset1 : kOldWatchZoneOffset2)]);
  }
  // Model 1's first 32-bit value sits at bytes 94..97: text, 2 bytes, 5 words, 64 + 1 + 6 bytes before it.
  Bytes raw(kOldWatchSettingsBytes1, 0);
  raw[94] = 0x12, raw[95] = 0x34, raw[96] = 0x56, raw[97] = 0x78;
  OldWatchSettings_S record{};
  DecodeSettings1(raw.data(), &record);
  // Each decoded value takes one entry in fields, whatever its width on the wire, so the index
  // counts values: 2 + 5 + 64 + 1 + 6 = 78. The byte offset is 11 for the text with its
  // terminator, then 2 + 10 + 64 + 1 + 6, which makes 94.
  EXPECT_EQ(record.fields[2 + 5 + 64 + 1 + 6], 0x12345678u);
}

TEST(OldWatchRecords, InfoRecordsOfBothModels) {
  Bytes raw1 = RandomBytes(kOldWatchInfoBytes1, 7);
  OldWatchInfo_S info{};
  DecodeInfo1(raw1.data(), &info);
  EXPECT_EQ(std::string(info.textA), std::string(raw1.begin(), raw1.begin() + 20));
  // Model 1 stores 16-bit values high byte first, model 2 low byte first, and the same value sits
  // one byte later in model 2's record.
  EXPECT_EQ(info.valueA, raw1[21] << 8 | raw1[22]);
  EXPECT_EQ(info.byteF, raw1[68]);
  EXPECT_EQ(info.byteI, raw1[71]);

  Bytes raw2 = RandomBytes(kOldWatchInfoBytes2, 8);
  DecodeInfo2(raw2.data(), &info);
  EXPECT_EQ(info.valueA, raw2[23] << 8 | raw2[22]);
  EXPECT_EQ(std::string(info.textC), std::string(raw2.begin() + 44, raw2.begin() + 54));
  EXPECT_EQ(info.valueG, raw2[71] << 8 | raw2[70]);
  // The record is reused from model 1, where byteF was non-zero, so the 0 shows that DecodeInfo2
  // clears a value its own record doesn't supply.
  EXPECT_EQ(info.byteF, 0);
  EXPECT_EQ((std::vector<int>{info.byteG, info.byteH, info.byteI}), (std::vector<int>{raw2[72], raw2[73], raw2[74]}));
}

TEST(OldWatchTracks, ListAndStreamOfBothModels) {
  for (int model : {1, 2}) {
    // The last two arguments give the track number in a list record. In a track's stream the same
    // layout holds the first and last index of the records that follow.
    Bytes list = OldWatchFixtures::ListRecord(model, 24, 5, 1, 10, 0, 0, 130, 125, 2500, 2, 7, 7);
    const Bytes second = OldWatchFixtures::ListRecord(model, 24, 5, 2, 10, 0, 0, 10, 0, 0, 0, 9, 9);
    list.insert(list.end(), second.begin(), second.end());
    CMemFile reply(list.data(), list.size());
    OldWatchTrackEntry_S entries[OldWatchDevice_C::kMaxTracks] = {};
    int count = 0;
    // The first argument is a zone index, not a number of hours. Its offset is taken off the
    // watch's local time to give UTC: zone 8 removes 3600 seconds here, zone 3 adds 3600 below.
    ASSERT_EQ(ParseTrackList(8, reply, count, entries, model), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(entries[0].startTime, 1714557600 - 3600);  // 2024-05-01 10:00 in zone 8 is 09:00 UTC
    // The duration is in tenths of a second: 125 gives 12 whole seconds.
    EXPECT_EQ(entries[0].endTime - entries[0].startTime, 12);
    EXPECT_EQ(entries[0].trackNumber, 7);
    EXPECT_DOUBLE_EQ(entries[0].distance, 2.5);
    EXPECT_EQ(entries[1].trackNumber, 9);

    const Bytes stream = OldWatchFixtures::TrackStream(model, SampleTrack());
    CMemFile file(stream.data(), stream.size());
    GPSLogBuffer_C log(false);
    ASSERT_EQ(ParseTrackStream(model, file, 3, &log), 0) << model;
    ASSERT_EQ(log.GetCount(), 130);
    const int64_t start = 1714557600 + 3600;  // zone 3 adds an hour
    // A point's own step is added before its time is taken, so even the first point lies one
    // second after the start.
    EXPECT_EQ(log.GetAt(0).time, start + 1);
    EXPECT_EQ(log.GetAt(1).time, start + 2);
    EXPECT_EQ(log.GetAt(2).time, start + 2);  // 25 tenths, the fraction dropped
    EXPECT_EQ(log.GetAt(1).speed, 12.0f);
    EXPECT_EQ(log.GetAt(0).trackStart, 1);
    // The summary of 4200 is divided by 1000 and goes to the track's first point.
    EXPECT_FLOAT_EQ(log.GetAt(0).trackValue, 4.2f);
    EXPECT_EQ(log.GetAt(0).lapStart, 1);
    // Lap boundaries are point indexes, and the mark is set on the boundary point alone: 120 has
    // it, 121 doesn't.
    EXPECT_EQ(log.GetAt(120).lapStart, 1);
    EXPECT_EQ(log.GetAt(121).lapStart, 0);
    EXPECT_DOUBLE_EQ(log.GetAt(5).latitude, 47.000005);
    EXPECT_DOUBLE_EQ(log.GetAt(5).longitude, -8.0);
    EXPECT_EQ(log.GetAt(5).altitude, -12.0f);
    // The temperature is read for model 2 only; model 1's points keep 0.
    EXPECT_EQ(log.GetAt(5).temperature, model == 2 ? -3.0f : 0.0f);
  }
  EXPECT_EQ(ZoneOffsetSeconds(77), 0);
  // -23400 seconds is 6 hours 30 minutes behind UTC, so offsets aren't limited to whole hours.
  EXPECT_EQ(ZoneOffsetSeconds(74), -23400);
}

// An empty stream gives 13 and a damaged one 2. The hand-made streams each break one rule, then
// random damage checks that the parser returns with one of its known results.
TEST(OldWatchTracks, DamagedStreamsGiveOneResult) {
  const int model = 2;
  OldWatchFixtures::Track track = SampleTrack();
  const Bytes good = OldWatchFixtures::TrackStream(model, track);
  struct Case {
    const char* name;
    Bytes stream;
    int result;
  };
  Bytes cut = good;
  // Losing five bytes leaves the last point incomplete, after a long run of good ones.
  cut.resize(good.size() - 5);
  Bytes backwards = OldWatchFixtures::TrackHeader(model, track);
  const Bytes block = OldWatchFixtures::ListRecord(model, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 4);  // last < first
  backwards.insert(backwards.end(), block.begin(), block.end());
  OldWatchFixtures::Track oneLap = track;
  // The header is built for a single lap, while the block after it spans indexes 0 to 1 and brings
  // two lap records.
  oneLap.lapBoundaries = {0};
  Bytes tooManyLaps = OldWatchFixtures::TrackHeader(model, oneLap);
  const Bytes lapBlock = OldWatchFixtures::ListRecord(model, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  tooManyLaps.insert(tooManyLaps.end(), lapBlock.begin(), lapBlock.end());
  for (int i = 0; i < 2; ++i) {
    const Bytes lap = OldWatchFixtures::LapRecord(model, 0);
    tooManyLaps.insert(tooManyLaps.end(), lap.begin(), lap.end());
  }
  for (const Case& c : {Case{"empty", {}, 13}, Case{"cut inside a point", cut, 2},
                        Case{"last index before first", backwards, 2}, Case{"more laps than announced", tooManyLaps, 2},
                        Case{"half a header", Bytes(good.begin(), good.begin() + 30), 2}}) {
    CMemFile file(c.stream.data(), c.stream.size());
    GPSLogBuffer_C log(false);
    EXPECT_EQ(ParseTrackStream(model, file, 0, &log), c.result) << c.name;
  }
  std::mt19937 random(5);
  for (int round = 0; round < 60; ++round) {
    Bytes mutated = good;
    for (int k = 0; k < 8; ++k) mutated[random() % mutated.size()] = uint8_t(random());
    // The length is drawn from 0 up to the full size, so an empty stream and an uncut one are both
    // possible.
    mutated.resize(random() % (mutated.size() + 1));
    CMemFile file(mutated.data(), mutated.size());
    GPSLogBuffer_C log(false);
    // The bytes are laid out for model 2, but even rounds parse them as model 1, so lengths and
    // indexes are also read in the wrong byte order.
    const int result = ParseTrackStream(round % 2 + 1, file, uint8_t(random()), &log);
    EXPECT_TRUE(result == 0 || result == 2 || result == 13) << round;
  }
}

// Runs one device object per model through identification, records, deletion, track list and
// download. The order matters: the list takes its zone from the settings, and the selected
// download works on the list read before it.
TEST_F(OldWatch, LinkCommandsPerModel) {
  for (int model : {1, 2}) {
    OldWatchSimulator sim(model);
    const int port = sim.RegisterPort();
    const Bytes info = RandomBytes(model == 2 ? 90 : 86, 3);
    Bytes settings = RandomBytes(model == 2 ? 420 : 335, 4);
    // This byte is the zone index, at a different offset in each model's record.
    settings[size_t(model == 2 ? 108 : 87)] = 8;
    sim.SetInfo(info);
    sim.SetSettings(settings);

    std::vector<ProgressReport> reports;
    OldWatchDevice_C device(kOldWatchProductLine, false, port, RecordProgress, &reports);
    EXPECT_EQ(device.GetModel(), model);
    OldWatchInfo_S* record = nullptr;
    EXPECT_EQ(model == 1 ? device.ReadInfo1(&record) : device.ReadInfo2(&record), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->textA), std::string(info.begin(), info.begin() + 20));
    OldWatchSettings_S* read = nullptr;
    ASSERT_EQ(model == 1 ? device.ReadSettings1(&read) : device.ReadSettings2(&read), 0);
    // The change is made in a copy, so the record handed back stays as it was received.
    OldWatchSettings_S changed = *read;
    changed.fields[3] = 0x1234;
    ASSERT_EQ(model == 1 ? device.WriteSettings1(&changed) : device.WriteSettings2(&changed), 0);
    EXPECT_EQ(sim.Settings().size(), settings.size());
    // The comparison is with the normalised settings because encoding clears the reserved bytes
    // anyway; against the raw bytes it would pass even if the changed field were lost.
    EXPECT_NE(sim.Settings(), Normalised(settings, model));

    reports.clear();
    // Asking for the other model's record gives 14, and the progress still ends with a final
    // report at 100.
    EXPECT_EQ(model == 1 ? device.ReadSettings2(&read) : device.ReadSettings1(&read), 14);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().position, 100);
    EXPECT_EQ(reports.back().code, 106);

    EXPECT_EQ(device.DeleteAllTracks(), 0);
    EXPECT_EQ(sim.Deletes(), 1);

    // The list, then the selected track's download; the stream arrives in acknowledged packets.
    const OldWatchFixtures::Track track = SampleTrack();
    Bytes list = OldWatchFixtures::ListRecord(model, 24, 5, 1, 10, 0, 0, 130, 1300, 2500, 2, 4, 4);
    sim.SetList(list);
    const Bytes stream = OldWatchFixtures::TrackStream(model, track);
    sim.SetStream(stream, 300);
    int count = 0;
    OldWatchTrackEntry_S* entries = nullptr;
    ASSERT_EQ(device.ReadTrackList(count, &entries), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].startTime, 1714557600 - 3600);  // zone 8 from the settings
    // The download call takes no track numbers: the choice is made by marking entries in the list
    // that the device handed out.
    entries[0].selected = 1;
    GPSLogBuffer_C log(false);
    ASSERT_EQ(device.DownloadSelectedTracks(&log), 0);
    EXPECT_EQ(log.GetCount(), 130);
    // One acknowledgement is due for each packet of up to 300 bytes, so the division rounds up:
    // 601 bytes would need 3.
    EXPECT_EQ(sim.Acks(), int((stream.size() + 299) / 300));
    const std::vector<Bytes> frames = sim.Frames();
    // After the download command 0x80 come one track and its number 4 as 16-bit values, high byte
    // first for model 1 and low byte first for model 2.
    const Bytes request = model == 1 ? Bytes{0x02, 0x80, 0x00, 0x01, 0x00, 0x04} : Bytes{0x02, 0x80, 0x01, 0x00, 0x04, 0x00};
    EXPECT_NE(std::find(frames.begin(), frames.end(), request), frames.end());

    GPSLogBuffer_C all(false);
    GPSDeviceInfo_S deviceInfo;
    EXPECT_EQ(device.DownloadAllTracks(&all, &deviceInfo), 0);
    EXPECT_EQ(all.GetCount(), 130);
  }
}

TEST_F(OldWatch, SearchAndRequestsWithoutAWatch) {
  std::vector<ProgressReport> reports;
  OldWatchDevice_C unset(kOldWatchProductLine, false, 255, RecordProgress, &reports);
  EXPECT_EQ(unset.DeleteAllTracks(), 1);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].position, 1);
  for (const ProgressReport& r : reports) EXPECT_EQ(r.code, 105);  // no final report without a watch
  int count = -1;
  OldWatchTrackEntry_S* entries = nullptr;
  EXPECT_EQ(unset.ReadTrackList(count, &entries), 1);  // empties the shared list on the way
  // Clearing the reports first lets the empty check below show that the refusal comes before any
  // progress is reported.
  reports.clear();
  GPSLogBuffer_C log(false);
  EXPECT_EQ(unset.DownloadSelectedTracks(&log), 13);  // nothing listed: nothing to choose from
  EXPECT_TRUE(reports.empty());

  OldWatchSimulator sim(2);
  const int port = sim.RegisterPort();
  std::vector<UINT> ports;
  // The machine may have other ports that qualify, so the count is only a lower bound and the
  // simulator's port is looked up in the list.
  EXPECT_GE(CountOldWatchPorts(ports), 1);
  EXPECT_NE(std::find(ports.begin(), ports.end(), UINT(port)), ports.end());
  EXPECT_TRUE(ProbeOldWatchPort(kOldWatchProductLine, port));
  // With true and port 0 the device searches for the watch itself; the other devices in these
  // tests are given a port.
  OldWatchDevice_C scan(kOldWatchProductLine, true, 0, nullptr, nullptr);
  int found = 0, baud = 0;
  ASSERT_TRUE(scan.GetPort(found, baud, true));
  EXPECT_EQ(found, port);

  OldWatchFaults silent;
  silent.silent = true;
  sim.SetFaults(silent);
  OldWatchLink_C::SetTimingForTesting(4, 20);  // every wait runs out: no pause can make one succeed
  EXPECT_FALSE(ProbeOldWatchPort(kOldWatchProductLine, port));
  // A watch that doesn't answer the identification leaves the model at 0.
  EXPECT_EQ(scan.GetModel(), 0);
}

TEST_F(OldWatch, FirmwareUploadChecksTheImageAndReportsProgress) {
  // The blocks are paced by the watch's timing: a fifth of it, which still waits 2 s for each block's
  // acknowledgement, longer than a loaded machine's pause of the watch's thread.
  OldWatchLink_C::SetTimingForTesting(5, 20);
  OldWatchSimulator sim(1);
  const int port = sim.RegisterPort();
  // The image is 500 blocks of 1024 bytes, 512000 in all, followed by a 32-byte label that names
  // the model.
  Bytes image(512032, 0);
  // Each kilobyte is filled with its own index, cut to a byte, so a received block shows which
  // part of the image it carries.
  for (size_t i = 0; i < 512000; ++i) image[i] = uint8_t(i / 1024);
  const std::string label = std::string("fw ") + kOldWatchModel1Code;
  std::memcpy(image.data() + 512000, label.data(), label.size());

  std::vector<ProgressReport> reports;
  OldWatchDevice_C device(kOldWatchProductLine, false, port, RecordProgress, &reports);
  // One byte too few and one too many: the size must match exactly, or the result is 3.
  for (size_t size : {size_t(512031), size_t(512033)}) {
    Bytes wrong = image;
    wrong.resize(size);
    CMemFile file(wrong.data(), wrong.size());
    EXPECT_EQ(device.UpdateFirmware(1, file), 3);
  }
  // This file also serves the later uploads, so each of them has to read the image from its start,
  // wherever the one before stopped.
  CMemFile file(image.data(), image.size());
  EXPECT_EQ(device.UpdateFirmware(2, file), 3);  // the label holds the other model's code
  EXPECT_EQ(device.UpdateFirmware(3, file), 3);
  // The refusals come before the link is used: no report was made and no frame reached the watch.
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(sim.Frames().empty());

  ASSERT_EQ(device.UpdateFirmware(1, file), 0);
  const std::vector<Bytes> blocks = sim.FirmwareBlocks();
  // Block 0 holds nothing but its number and goes ahead of the 500 data blocks, which makes 501.
  ASSERT_EQ(blocks.size(), 501u);
  EXPECT_EQ(blocks[0], (Bytes{0x00, 0x00}));
  EXPECT_EQ(blocks[500][0], 0xF4);  // block 500, low byte first
  EXPECT_EQ(blocks[500][1], 0x01);
  EXPECT_EQ(blocks[7][2], 6);       // block 7 carries the image's seventh kilobyte
  std::vector<int> positions;
  for (const ProgressReport& r : reports)
    if (r.code == 101) positions.push_back(r.position);
  // The fixed indexes below need this many entries, so the test stops here if there are fewer.
  ASSERT_GE(positions.size(), 10u);
  EXPECT_EQ(positions[0], 10);   // before block 0
  EXPECT_EQ(positions[6], 10);   // after block 6
  EXPECT_EQ(positions[7], 11);   // after block 7: 10 + 7 x 0.16
  // The last data block gives 10 + 500 x 0.16 = 90; the 100 is a separate report at the end.
  EXPECT_EQ(positions[positions.size() - 2], 90);
  EXPECT_EQ(positions.back(), 100);

  // A refused block runs the wait out.
  OldWatchLink_C::SetTimingForTesting(80, 20);
  OldWatchSimulator refusing(1);
  const int refusingPort = refusing.RegisterPort();
  OldWatchFaults faults;
  faults.refuseBlock = 0;
  refusing.SetFaults(faults);
  OldWatchDevice_C second(kOldWatchProductLine, false, refusingPort, nullptr, nullptr);
  EXPECT_EQ(second.UpdateFirmware(1, file), 2);
  // The upload stops at the refused block and sends no further one.
  EXPECT_EQ(refusing.FirmwareBlocks().size(), 1u);
}

TEST_F(OldWatch, EachFaultGivesOneResultAndClosesTheLink) {
  struct Case {
    const char* name;
    OldWatchFaults faults;
    int result;
  };
  auto with = [](auto set) {
    // Each case starts from the default faults and switches on one, so its result can be traced to
    // that fault.
    OldWatchFaults f;
    set(f);
    return f;
  };
  const std::vector<Case> cases = {
      {"silent", with([](OldWatchFaults& f) { f.silent = true; }), 1},
      {"wrong code", with([](OldWatchFaults& f) { f.wrongCode = true; }), 1},  // no identity: a set port gives 1
      {"wrong length", with([](OldWatchFaults& f) { f.wrongLength = true; }), 2},
      {"pause mid-download", with([](OldWatchFaults& f) { f.pauseAfterPackets = 2; }), 2},
      {"bytes after a reply", with([](OldWatchFaults& f) { f.bytesAfterReply = true; }), 0},
      {"split frames", with([](OldWatchFaults& f) { f.splitFrames = true; }), 0},
      {"unplugged on download", with([](OldWatchFaults& f) { f.unplugOnCommand = 0x80; }), 2},
  };
  for (const Case& c : cases) {
    // A new simulator for each case keeps one fault from reaching the next.
    OldWatchSimulator sim(2);
    const int port = sim.RegisterPort();
    Bytes settings(420, 0);
    sim.SetSettings(settings);
    sim.SetStream(OldWatchFixtures::TrackStream(2, SampleTrack()), 300);
    sim.SetFaults(c.faults);
    // Where no reply is ever taken every wait runs out, and no pause can make one succeed.
    OldWatchLink_C::SetTimingForTesting(c.faults.silent || c.faults.wrongCode ? 4 : 2, 20);
    OldWatchDevice_C device(kOldWatchProductLine, false, port, nullptr, nullptr);
    GPSLogBuffer_C log(false);
    EXPECT_EQ(device.DownloadAllTracks(&log, nullptr), c.result) << c.name;
    // The log is filled only by a complete download: a pause after two packets leaves no points at
    // all, not a part of the track.
    EXPECT_EQ(log.GetCount(), c.result == 0 ? 130 : 0) << c.name;
  }
}

TEST_F(OldWatch, LongTrackListsAreRefusedBeforeSending) {
  OldWatchSimulator sim(2);
  const int port = sim.RegisterPort();
  OldWatchLink_C link(kOldWatchProductLine, port, 115200, false);
  GPSProgress_S progress;
  ASSERT_EQ(link.Open(progress, true), 0);
  CMemFile stream;
  // Opening the link already exchanges frames, so the count is taken after it and any increase
  // would come from the download request.
  const size_t before = sim.Frames().size();
  EXPECT_EQ(link.DownloadTracks(std::vector<uint32_t>(105, 1), stream, progress), 2);
  EXPECT_EQ(sim.Frames().size(), before);
  link.Close();
  EXPECT_FALSE(OldWatchLink_IsPortOpen(&link));
}

TEST_F(OldWatch, ReplyParserSurvivesMutatedReplies) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // Odd seeds simulate model 2 and even ones model 1; the settings size and the stream follow
    // the same rule.
    OldWatchSimulator sim(seed % 2 + 1);
    const int port = sim.RegisterPort();
    sim.SetSettings(Bytes(seed % 2 ? 420 : 335, 0));
    sim.SetStream(OldWatchFixtures::TrackStream(int(seed % 2 + 1), SampleTrack()), 300);
    OldWatchLink_C link(kOldWatchProductLine, port, 115200, false);
    GPSProgress_S progress;
    OldWatchLink_C::SetTimingForTesting(2, 20);
    // The link is opened before the faults are set, because mutated replies could make the
    // identification fail.
    ASSERT_EQ(link.Open(progress, true), 0);
    // Mutated replies run many waits out, and a late reply is one result more that the parser must take.
    OldWatchLink_C::SetTimingForTesting(20, 20);
    OldWatchFaults faults;
    faults.mutateSeed = seed;
    sim.SetFaults(faults);
    // The second round uses the same link, so bytes left over from the first must not upset it.
    for (int round = 0; round < 2; ++round) {
      CMemFile stream;
      const int result = link.DownloadAllTracks(stream, progress);
      EXPECT_TRUE(result == 0 || result == 2) << seed;
      // The value -5 is no model, so it shows whether a failed Identify left its output untouched.
      int model = -5;
      EXPECT_TRUE(link.Identify(model) == 0 || model == -5) << seed;
    }
    link.Close();
  }
}
