// A firmware update cut at any point and run again: the settings the watch held before the first run
// come back from the copy saved on disk before sector 0 was erased, and the copy goes once they are
// back. The update runs in this process, so that the waits for the restarting watch can be short.
#include <filesystem>
#include <memory>

#include "platform/serial_ports.h"
#include "platform/window.h"
#include "sdk/EntryPoints.h"
#include "sdk/FtpDownload.h"
#include "sdk/WatchOpMessages.h"
#include "tests/sdk/update_fixture.h"

namespace fs = std::filesystem;
using vzsim::Bytes;
using vzsim::WatchSimulator;

namespace {

constexpr char kSerial[] = "VZ0042";
const std::string kLine = "VZB10_02";

// The settings bytes after the two check bytes, the path counts, the path names and the view names.
Bytes SettingsAreas(const Bytes& sector) {
  Bytes areas;
  for (auto [from, to] : {std::pair{2, 95}, {1280, 1289}, {1536, 1855}, {2304, 2353}})
    areas.insert(areas.end(), sector.begin() + from, sector.begin() + to + 1);
  return areas;
}

bool Sealed(const Bytes& sector) {
  std::uint8_t sum = 0;
  for (int i = 2; i < 224; ++i) sum = std::uint8_t(sum + sector[i]);
  return sector[0] == sum && sector[1] == 255 - sum;
}

// The copy's name: the watch's serial number in hexadecimal.
std::string CopyName(const std::string& serial) {
  std::string name = "sector0-";
  for (unsigned char c : serial) {
    static constexpr char kDigits[] = "0123456789abcdef";
    name += kDigits[c >> 4];
    name += kDigits[c & 0x0F];
  }
  return name + ".bin";
}

struct FirmwareResume : vztest::UpdateTest {
  Bytes before;  // sector 0 before the first run: sealed settings, the line's long version
  vellix::FirmwareTimings timings;

  void SetUp() override {
    UpdateTest::SetUp();
    if (IsSkipped()) return;
    RemoveSerialPortEntry(watch.PortNumber());  // each case plugs in watches of its own
    timings = vellix::FirmwareUpdateTimings();
    vellix::FirmwareUpdateTimings() = {100, 100, 10000, 6000};
    vztest::PutFirmwareSite(remote, kLine, vztest::FirmwarePackage());
    StartServer();
    before = vztest::Pattern(4096, 11);
    const std::string version = "1.20.0_" + kLine;
    std::fill(before.begin() + 96, before.begin() + 112, 0);
    std::copy(version.begin(), version.end(), before.begin() + 96);
    std::uint8_t sum = 0;
    for (int i = 2; i < 224; ++i) sum = std::uint8_t(sum + before[i]);
    before[0] = sum;
    before[1] = std::uint8_t(255 - sum);
  }
  void TearDown() override {
    vellix::FirmwareUpdateTimings() = timings;
    UpdateTest::TearDown();
  }
  fs::path Data() const { return fs::path(QString::fromStdU16String(vellix::LibraryDataFolder()).toStdString()); }
  // A watch with the given flash (sector 0 only when that is all) on a port of its own.
  std::unique_ptr<WatchSimulator> Plug(const Bytes& flash, const std::string& serial = kSerial) {
    auto w = std::make_unique<WatchSimulator>();
    w->WriteFlash(0, flash);
    w->SetUpdateBehaviour(WatchSimulator::Restart::SamePort, "1.21.0_" + kLine);
    w->RegisterPort(0x04FC, 0x0201, 0, "", "", serial);
    return w;
  }
  void Update() {
    caller.Clear();
    vellix::api::FirmwareUpdate(caller.Window(), host.c_str(), u"watch", u"secret", u"fw", u"", FALSE, 20000, 1);
    RunToEnd({VELLIX_MSG_FIRMWARE_DONE, VELLIX_MSG_FIRMWARE_CURRENT}, 60000);
  }
  bool CopyLeft(const std::string& serial = kSerial) const { return fs::exists(Data() / CopyName(serial)); }
  // The update ended well and the watch holds its settings as before the first run.
  void ExpectRestored(const WatchSimulator& w) {
    ASSERT_FALSE(caller.Messages().empty());
    EXPECT_EQ(caller.Messages().back().code, unsigned(VELLIX_MSG_FIRMWARE_DONE)) << Codes();
    EXPECT_EQ(ErrorCount(), 0) << Codes();
    const Bytes sector = w.ReadFlash(0, 4096);
    EXPECT_EQ(SettingsAreas(sector), SettingsAreas(before));
    EXPECT_TRUE(Sealed(sector));
    EXPECT_FALSE(CopyLeft());
  }
  // Runs an update that the watch's unplug cuts, then runs it again on the same flash.
  void CutAndRerun(const vzsim::WatchFaults& cut) {
    auto first = Plug(before);
    first->SetFaults(cut);
    Update();
    ASSERT_TRUE(first->Unplugged()) << Codes();
    EXPECT_TRUE(caller.Messages().back().error) << Codes();
    EXPECT_TRUE(CopyLeft());
    auto again = Plug(first->ReadFlash(0, WatchSimulator::kFlashSize));
    first.reset();
    Update();
    ExpectRestored(*again);
  }
};

// Sector 0 erased, then cut after one of its 32 pieces of 128 bytes: no long version, or one without
// the path and view names behind it.
TEST_F(FirmwareResume, ACutInTheSectorZeroWriteIsMendedByTheRerun) {
  struct Case {
    const char* name;
    vzsim::WatchFaults cut;
  } cases[] = {
      {"erased", {.unplugId = 0x14, .unplugAfterNth = 1, .unplugAddress = 0}},
      {"piece 1", {.unplugId = 0x16, .unplugAfterNth = 1, .unplugAddress = 0}},
      {"piece 10", {.unplugId = 0x16, .unplugAfterNth = 1, .unplugAddress = 9 * 128}},
      {"piece 18", {.unplugId = 0x16, .unplugAfterNth = 1, .unplugAddress = 17 * 128}},
      {"piece 32", {.unplugId = 0x16, .unplugAfterNth = 1, .unplugAddress = 31 * 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutAndRerun(c.cut);
  }
}

// The restore after the restart writes sector 0 a second time: the new firmware is in, the settings
// are not. Blank, the rerun updates again; with the new long version it finds the firmware current
// and only restores.
TEST_F(FirmwareResume, ACutInTheRestoreIsMendedByTheRerun) {
  struct Case {
    const char* name;
    vzsim::WatchFaults cut;
  } cases[] = {
      {"erased", {.unplugId = 0x14, .unplugAfterNth = 2, .unplugAddress = 0}},
      {"piece 1", {.unplugId = 0x16, .unplugAfterNth = 2, .unplugAddress = 0}},
      {"piece 10", {.unplugId = 0x16, .unplugAfterNth = 2, .unplugAddress = 9 * 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutAndRerun(c.cut);
  }
}

TEST_F(FirmwareResume, ACopyOfAnotherWatchIsLeftUnused) {
  Bytes other = before;
  std::fill(other.begin() + 2, other.begin() + 96, 0x11);
  std::fill(other.begin() + 1536, other.begin() + 1856, 0x22);
  vztest::Put(Data() / CopyName("VZ0099"), other);
  auto w = Plug(before);
  Update();
  ExpectRestored(*w);
  std::ifstream in(Data() / CopyName("VZ0099"), std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), other);
}

TEST_F(FirmwareResume, ACopyThatCannotBeWrittenStopsTheUpdateBeforeAnyErase) {
  fs::create_directories(Data() / CopyName(kSerial));  // a folder in the copy's place: its rename fails
  auto w = Plug(before);
  Update();
  ExpectOneErrorLast(VELLIX_ERR_AGPS_PACKET_FILE);
  EXPECT_EQ(w->CommandCount(0x14), 0);
  EXPECT_EQ(w->CommandCount(0x16), 0);
  EXPECT_EQ(w->ReadFlash(0, 4096), before);
}

}  // namespace
