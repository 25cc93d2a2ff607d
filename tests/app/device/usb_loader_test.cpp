// The USB loader job against the fake device: packets and their sums, both stages, and one failure
// result for every fault, with the device released on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/prod/win32/running/device/UsbLoader.h"
#include "base/utDM/MemFile.h"
#include "tests/sim/FakeUsbLoaderDevice.h"

namespace {

using vzsim::FakeUsbLoaderDevice;
using vzsim::UsbLoaderFaults;

// A second image: the 1024-byte directory (count, then address, size, offset per 32-byte entry) and
// the sections behind it.
std::vector<uint8_t> SectionImage(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& sections,
                                  uint32_t countOverride = 0xFFFFFFFF) {
  std::vector<uint8_t> image(1024, 0);
  // Writes 32-bit values low byte first.
  auto put = [&](size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) image[at + size_t(b)] = uint8_t(value >> (8 * b));
  };
  // The override lets the directory claim a count that its sections do not bear out.
  put(0, countOverride != 0xFFFFFFFF ? countOverride : uint32_t(sections.size()));
  for (size_t i = 0; i < sections.size(); ++i) {
    put(4 + 32 * i, sections[i].first);
    put(8 + 32 * i, uint32_t(sections[i].second.size()));
    // The offset is the image size before this section is appended, so it must be written ahead of
    // the insert. With sections of 200 and 56 bytes the offsets are 1024 and 1224.
    put(12 + 32 * i, uint32_t(image.size()));
    image.insert(image.end(), sections[i].second.begin(), sections[i].second.end());
  }
  return image;
}

// Neighbouring bytes differ by 7 modulo 256, so data that lands shifted or in the wrong order does
// not compare equal.
std::vector<uint8_t> SeededBytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

}  // namespace

class UsbLoader : public ::testing::Test {
 protected:
  // Half the loader's waits: a reply still has 2.5 s, which a loaded machine's pause between the pieces
  // of a split reply does not use up.
  void SetUp() override { SetUsbLoaderTimingForTesting(2); }
  // The timing outlives the fixture object, so it is put back for the tests that follow.
  void TearDown() override { SetUsbLoaderTimingForTesting(1); }
};

TEST_F(UsbLoader, PacketsCarryTheirSum) {
  FakeUsbLoaderDevice device;
  ASSERT_TRUE(device.OpenDevice());
  const uint32_t none[14] = {};
  ASSERT_EQ(UsbWritePacket(&device, 0x309, none), 1);
  const std::vector<uint8_t> packet = device.Packets().at(0);
  // A packet is the command word, 14 argument words and the sum word, 4 + 56 + 4 = 64 bytes, low
  // byte first. The sum adds words, not bytes: with zero arguments it equals the command, 0x309,
  // so bytes 60 and 61 repeat bytes 0 and 1.
  std::vector<uint8_t> expected(64, 0);
  expected[0] = 0x09, expected[1] = 0x03;
  expected[60] = 0x09, expected[61] = 0x03;
  EXPECT_EQ(packet, expected);
  uint8_t reply[64];
  ASSERT_EQ(UsbReadReply(&device, reply), 1);
  EXPECT_EQ(reply[0], 0x01);
  EXPECT_EQ(reply[1], 0x03);
}

// Runs the whole job twice, with replies in one piece and then split, and expects the same device
// memory both times.
TEST_F(UsbLoader, BothStagesFillTheDevice) {
  for (bool split : {false, true}) {
    FakeUsbLoaderDevice device;
    UsbLoaderFaults faults;
    faults.splitReplies = split;
    device.SetFaults(faults);
    const std::vector<uint8_t> loader = SeededBytes(57, 1);
    // 200 bytes do not fill their last packet and 56 bytes fill one exactly, so padding is checked
    // on both sides of the limit.
    const std::vector<uint8_t> a = SeededBytes(200, 2), b = SeededBytes(56, 3);
    std::vector<uint8_t> second = SectionImage({{0x08000000, a}, {0x08010000, b}});
    CMemFile first(loader.data(), loader.size()), sections(second.data(), second.size());
    GPSProgress_S progress;
    EXPECT_EQ(RunUsbLoaderJob(first, sections, &progress, device), 0);
    EXPECT_GE(progress.position, 1);
    EXPECT_EQ(device.BadSums(), 0);
    EXPECT_EQ(device.Restarts(), 1);
    EXPECT_FALSE(device.HandleOpen());
    auto memory = device.Memory();
    std::vector<uint8_t> padded = loader;
    padded.resize(112, 0);  // 57 bytes go out as two packets, the second with 55 zero bytes
    EXPECT_EQ(memory[0x20000000], padded);
    std::vector<uint8_t> paddedA = a;
    // 200 bytes take four packets of 56, the last with 24 zero bytes.
    paddedA.resize(224, 0);
    EXPECT_EQ(memory[0x08000000], paddedA);
    // An exact fit gets no padding and no further packet.
    EXPECT_EQ(memory[0x08010000], b);
  }
}

// A section count of 0 is a success and not a fault. The job also has to accept a null progress
// pointer.
TEST_F(UsbLoader, EmptyDirectoryCompletesAtOnce) {
  FakeUsbLoaderDevice device;
  const std::vector<uint8_t> loader = SeededBytes(10, 1), second = SectionImage({});
  CMemFile first(loader.data(), loader.size()), sections(second.data(), second.size());
  EXPECT_EQ(RunUsbLoaderJob(first, sections, nullptr, device), 0);
  EXPECT_FALSE(device.HandleOpen());
}

TEST_F(UsbLoader, EveryFaultFailsAndReleasesTheDevice) {
  const std::vector<uint8_t> loader = SeededBytes(100, 1);
  const std::vector<uint8_t> good = SectionImage({{0x08000000, SeededBytes(60, 4)}});
  std::vector<uint8_t> outside = good;
  // Byte 8 is the low byte of the first entry's size, so 60 becomes 255. From offset 1024 that
  // reaches 1279, beyond the 1084 bytes of the image.
  outside[8] = 0xFF;  // the section's size runs past the image
  // 32 entries would need 4 + 32 * 32 = 1028 bytes, more than the 1024 of the directory; 31 would
  // still fit.
  const std::vector<uint8_t> tooMany = SectionImage({{0x08000000, SeededBytes(8, 4)}}, 32);
  struct Case {
    const char* name;
    UsbLoaderFaults faults;
    std::vector<uint8_t> second;
    bool packetsSent;
  };
  auto with = [](auto set) {
    UsbLoaderFaults f;
    set(f);
    return f;
  };
  // The last column tells the two kinds of fault apart. A bad second image must be found before
  // the first packet goes out, so the device is left untouched, while faults of the device itself
  // show up only after packets were sent.
  const std::vector<Case> cases = {
      {"absent", with([](UsbLoaderFaults& f) { f.absent = true; }), good, false},
      {"wrong 0x601 word", with([](UsbLoaderFaults& f) { f.wrongAddressWord = true; }), good, true},
      {"no return after the restart", with([](UsbLoaderFaults& f) { f.noReturn = true; }), good, true},
      {"failed section", with([](UsbLoaderFaults& f) { f.failSectionData = true; }), good, true},
      {"section outside the image", UsbLoaderFaults{}, outside, false},
      {"directory of 32 sections", UsbLoaderFaults{}, tooMany, false},
      {"image shorter than its directory", UsbLoaderFaults{}, std::vector<uint8_t>(100, 0), false},
  };
  for (const Case& c : cases) {
    FakeUsbLoaderDevice device;
    device.SetFaults(c.faults);
    CMemFile first(loader.data(), loader.size()), sections(c.second.data(), c.second.size());
    EXPECT_EQ(RunUsbLoaderJob(first, sections, nullptr, device), 1) << c.name;
    EXPECT_EQ(!device.Packets().empty(), c.packetsSent) << c.name;
    // The handle must be closed whichever step failed, or a later attempt could find the device
    // still taken.
    EXPECT_FALSE(device.HandleOpen()) << c.name;
  }
}

// Leaves out the device argument, so the job uses its default transport. This needs a machine
// without such a device attached.
TEST_F(UsbLoader, WithoutADeviceTheRealTransportFails) {
  const std::vector<uint8_t> loader = SeededBytes(10, 1), second = SectionImage({});
  CMemFile first(loader.data(), loader.size()), sections(second.data(), second.size());
  EXPECT_EQ(RunUsbLoaderJob(first, sections, nullptr), 1);
}
