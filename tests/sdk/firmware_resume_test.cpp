// A firmware update cut at any point and run again: the settings the watch held before the first run
// come back from the copy saved on disk before sector 0 was erased, and the copy goes once they are
// back. The update runs in this process, so that the waits for the restarting watch can be short.
#include <QCryptographicHash>
#include <algorithm>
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

void Seal(Bytes& sector) {
  std::uint8_t sum = 0;
  for (int i = 2; i < 224; ++i) sum = std::uint8_t(sum + sector[i]);
  sector[0] = sum;
  sector[1] = std::uint8_t(255 - sum);
}

// Sector 0 with another long version, sealed again.
Bytes WithLongVersion(Bytes sector, const std::string& version) {
  std::fill(sector.begin() + 96, sector.begin() + 112, 0);
  std::copy(version.begin(), version.end(), sector.begin() + 96);
  Seal(sector);
  return sector;
}

// The sector-use map an update leaves (the simulated watch has the feature byte): sector 0 used, the
// top sectors from 230 on reserved.
Bytes PreparedMap() {
  Bytes map(32, 0xFF);
  map[0] = 0xFE;
  std::fill(map.begin() + 28, map.end(), 0x00);
  map[28] = 0x3F;
  return map;
}

// A copy file as an update saves it: sector 0 with that map and no session, sealed, then (unless it
// is of the earlier form) the SHA-256 of the 4096 bytes.
Bytes CopyFile(const Bytes& sector, bool withChecksum = true) {
  Bytes copy(sector.begin(), sector.begin() + 4096);
  const Bytes map = PreparedMap();
  std::copy(map.begin(), map.end(), copy.begin() + 224);
  std::fill(copy.begin() + 256, copy.begin() + 1280, 0xFF);
  Seal(copy);
  if (withChecksum) {
    const QByteArray sum = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char*>(copy.data()), 4096), QCryptographicHash::Sha256);
    copy.insert(copy.end(), sum.begin(), sum.end());
  }
  return copy;
}

Bytes Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  std::unique_ptr<WatchSimulator> Plug(const Bytes& flash, const std::string& serial = kSerial,
                                       const std::string& line = kLine) {
    auto w = std::make_unique<WatchSimulator>();
    w->WriteFlash(0, flash);
    w->SetUpdateBehaviour(WatchSimulator::Restart::SamePort, "1.21.0_" + line);
    w->RegisterPort(0x04FC, 0x0201, 0, "", "", serial);
    return w;
  }
  void Update() {
    caller.Clear();
    vellix::api::FirmwareUpdate(caller.Window(), host.c_str(), u"watch", u"secret", u"fw", u"", FALSE, 20000, 1);
    RunToEnd({VELLIX_MSG_FIRMWARE_DONE, VELLIX_MSG_FIRMWARE_CURRENT}, 60000);
  }
  bool CopyLeft(const std::string& serial = kSerial) const { return fs::exists(Data() / CopyName(serial)); }
  // The names in the data folder that begin with `prefix`, sorted.
  std::vector<std::string> FilesStarting(const std::string& prefix) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Data(), ec))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The areas a whole update gives back, the sector-use map as it sets it, and the seal.
  void ExpectAllBack(const WatchSimulator& w, const Bytes& settings) {
    ASSERT_FALSE(caller.Messages().empty());
    EXPECT_EQ(caller.Messages().back().code, unsigned(VELLIX_MSG_FIRMWARE_DONE)) << Codes();
    EXPECT_EQ(ErrorCount(), 0) << Codes();
    const Bytes sector = w.ReadFlash(0, 4096);
    EXPECT_EQ(SettingsAreas(sector), SettingsAreas(settings));
    EXPECT_EQ(Bytes(sector.begin() + 112, sector.begin() + 224), Bytes(settings.begin() + 112, settings.begin() + 224));
    EXPECT_EQ(Bytes(sector.begin() + 224, sector.begin() + 256), PreparedMap());
    EXPECT_TRUE(Sealed(sector));
  }
  // Settings the user changed since `before`: other settings bytes and other view names.
  Bytes Changed(const Bytes& sector) const {
    Bytes changed = sector;
    std::fill(changed.begin() + 2, changed.begin() + 96, 0x44);
    std::fill(changed.begin() + 2304, changed.begin() + 2354, 0x55);
    Seal(changed);
    return changed;
  }
  // What a user does with a whole watch: other settings and views (the bytes the settings and views
  // operations write; the pairing and sensor bytes stay) and sessions recorded into the map and list.
  Bytes UserChanged(const Bytes& sector) const {
    Bytes changed = sector;
    std::fill(changed.begin() + 2, changed.begin() + 72, 0x46);
    std::fill(changed.begin() + 2304, changed.begin() + 2354, 0x57);
    std::fill(changed.begin() + 225, changed.begin() + 228, 0x00);
    std::fill(changed.begin() + 256, changed.begin() + 320, 0x21);
    Seal(changed);
    return changed;
  }
  // The run found the watch whole and left it so: sector 0 as it was, nothing erased.
  void ExpectUntouched(const WatchSimulator& w, const Bytes& sector0) {
    ASSERT_FALSE(caller.Messages().empty());
    EXPECT_NE(caller.Messages().back().code, unsigned(VELLIX_MSG_FIRMWARE_DONE)) << Codes();
    EXPECT_EQ(w.ReadFlash(0, 4096), sector0);
    EXPECT_EQ(w.CommandCount(0x14), 0);
  }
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

// Sector 0 erased, then cut after any of its 32 pieces of 128 bytes: no long version, one without the
// path and view names behind it, or every settings area there and only the tail erased. The rerun
// takes the copy back and, its read-back matched, leaves no copy on disk.
void CutEveryPieceFrom(FirmwareResume& test, int first, int last) {
  for (int piece = first; piece <= last; ++piece) {
    SCOPED_TRACE(piece == 0 ? std::string("erased") : "piece " + std::to_string(piece));
    test.CutAndRerun(piece == 0 ? vzsim::WatchFaults{.unplugId = 0x14, .unplugAfterNth = 1, .unplugAddress = 0}
                                : vzsim::WatchFaults{.unplugId = 0x16, .unplugAfterNth = 1,
                                                     .unplugAddress = (piece - 1) * 128});
    EXPECT_EQ(test.FilesStarting("sector0-"), std::vector<std::string>{});
  }
}

// Each table in two halves, so that no one test runs for minutes.
TEST_F(FirmwareResume, ACutInTheSectorZeroWriteIsMendedByTheRerun) { CutEveryPieceFrom(*this, 0, 4); }
TEST_F(FirmwareResume, ACutInTheSectorZeroWriteIsMendedByTheRerunToo) { CutEveryPieceFrom(*this, 5, 9); }

// From piece 10 on the long version is written, the path and view names not yet all.
TEST_F(FirmwareResume, ACutBeforeTheViewNamesOfTheSectorZeroWriteIsMendedByTheRerun) {
  CutEveryPieceFrom(*this, 10, 14);
}
TEST_F(FirmwareResume, ACutBeforeTheViewNamesOfTheSectorZeroWriteIsMendedByTheRerunToo) {
  CutEveryPieceFrom(*this, 15, 18);
}

// From piece 19 on every settings area is written and the seal holds: only the erased tail shows the cut.
TEST_F(FirmwareResume, ACutAfterTheSettingsAreasOfTheSectorZeroWriteIsMendedByTheRerun) {
  CutEveryPieceFrom(*this, 19, 25);
}
TEST_F(FirmwareResume, ACutAfterTheSettingsAreasOfTheSectorZeroWriteIsMendedByTheRerunToo) {
  CutEveryPieceFrom(*this, 26, 32);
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

// The watch still runs its firmware after a cut in its sector-0 write, and other operations rewrite what
// they read of it, sealed again: an AGPS update stamps its expiry date (bytes 112-114), a settings
// change its settings bytes. The rerun still knows the cut and takes the whole copy back.
TEST_F(FirmwareResume, AWriteOnACutWatchKeepsTheCutKnown) {
  struct Case {
    int piece;
    std::size_t at;
    Bytes bytes;
  } cases[] = {
      {0, 112, {0x1A, 0x0C, 0x12}},
      {5, 112, {0x1A, 0x0C, 0x12}},
      {25, 112, {0x1A, 0x0C, 0x12}},
      {10, 6, {0x01, 0x02, 0x03}},
  };
  for (const auto& [piece, at, bytes] : cases) {
    SCOPED_TRACE("piece " + std::to_string(piece) + ", bytes at " + std::to_string(at));
    auto first = Plug(before);
    first->SetFaults(piece == 0 ? vzsim::WatchFaults{.unplugId = 0x14, .unplugAfterNth = 1, .unplugAddress = 0}
                                : vzsim::WatchFaults{.unplugId = 0x16, .unplugAfterNth = 1,
                                                     .unplugAddress = (piece - 1) * 128});
    Update();
    ASSERT_TRUE(first->Unplugged()) << Codes();
    Bytes flash = first->ReadFlash(0, WatchSimulator::kFlashSize);
    first.reset();
    std::copy(bytes.begin(), bytes.end(), flash.begin() + long(at));
    Seal(flash);
    auto again = Plug(flash);
    Update();
    ExpectRestored(*again);
    EXPECT_EQ(FilesStarting("s"), std::vector<std::string>{});
  }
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

// A cut after the restore's first piece leaves bytes 128 on erased, the map with them: the rerun takes
// the copy back whole but the long version of the new firmware. The caller may also go away there
// (the watch stays plugged and the run ends unfinished).
TEST_F(FirmwareResume, ACutAfterTheRestoresFirstPieceComesBackWhole) {
  for (bool callerGone : {false, true}) {
    SCOPED_TRACE(callerGone ? "caller gone" : "unplugged");
    auto first = Plug(before);
    first->SetFaults(
        {.unplugId = 0x16, .unplugAfterNth = 2, .unplugAddress = 0, .hangInsteadOfUnplug = callerGone});
    Update();
    EXPECT_TRUE(caller.Messages().back().error) << Codes();
    EXPECT_TRUE(CopyLeft());
    std::unique_ptr<WatchSimulator> again;
    if (callerGone) {
      first->SetFaults({});
      again = std::move(first);
    } else {
      again = Plug(first->ReadFlash(0, WatchSimulator::kFlashSize));
      first.reset();
    }
    EXPECT_EQ(again->ReadFlash(128, 128), Bytes(128, 0xFF));
    Update();
    ExpectAllBack(*again, before);
    EXPECT_FALSE(CopyLeft());
  }
}

// A byte that changes between the restore's write and its read-back keeps the copy; the rerun writes
// all of it back, that byte too.
TEST_F(FirmwareResume, AByteDamagedBeforeTheReadBackIsNeverLeftWrong) {
  auto w = Plug(before);
  w->SetFaults({.damageAfterId = 0x16, .damageAfterNth = 2, .damageAddress = 31 * 128, .damageByte = 150,
                .damageValue = std::uint8_t(before[150] & 0x0F)});
  Update();
  ExpectOneErrorLast(VELLIX_ERR_TIMEOUT);
  EXPECT_TRUE(CopyLeft());
  w->SetFaults({});
  Update();
  ExpectAllBack(*w, before);
  EXPECT_EQ(w->ReadFlash(150, 1), Bytes{before[150]});
  EXPECT_FALSE(CopyLeft());
}

// A damaged copy is never written: against a watch flashed but not restored (which a whole copy would
// be written to) the update ends as without a copy; against a blank watch nothing is written and the
// restore fails. The copy is set aside under a name that says so. A whole copy of another line is not
// this watch's: it is left alone.
TEST_F(FirmwareResume, ADamagedCopyIsSetAsideAndNeverWritten) {
  const Bytes good = CopyFile(before);
  const auto flipped = [&](std::size_t at, bool withChecksum) {
    Bytes copy = CopyFile(before, withChecksum);
    copy[at] ^= 0x04;
    return copy;
  };
  Bytes random(4096);
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = std::uint8_t((i * 7919 + 13) >> 3);
  struct Case {
    const char* name;
    Bytes copy;
    bool damaged;
  } cases[] = {
      {"all erased", Bytes(4096, 0xFF), true},
      {"all zero", Bytes(4096, 0x00), true},
      {"random bytes", random, true},
      {"a bit at 40", flipped(40, true), true},
      {"a bit at 1600", flipped(1600, true), true},
      {"a bit at 40, no checksum", flipped(40, false), true},
      {"a bit in the map", flipped(230, true), true},
      {"cut short", Bytes(good.begin(), good.begin() + 4000), true},
      {"of another line", CopyFile(WithLongVersion(before, "1.20.0_VZC30_01")), false},
  };
  const Bytes flashed = WithLongVersion(before, "1.21.0_" + kLine);
  for (const Case& c : cases) {
    for (bool blank : {false, true}) {
      if (blank && !c.damaged) continue;  // a blank watch names no line to tell it by
      SCOPED_TRACE(std::string(c.name) + (blank ? ", blank watch" : ", flashed watch"));
      for (const std::string& name : FilesStarting("damaged-")) fs::remove(Data() / name);
      vztest::Put(Data() / CopyName(kSerial), c.copy);
      const Bytes sector0 = blank ? Bytes(4096, 0xFF) : flashed;
      auto w = Plug(sector0);
      Update();
      if (blank) {
        ExpectOneErrorLast(VELLIX_ERR_TIMEOUT);
      } else {
        EXPECT_EQ(caller.Messages().back().code, unsigned(VELLIX_MSG_FIRMWARE_CURRENT)) << Codes();
      }
      EXPECT_EQ(w->CommandCount(0x14), 0);
      EXPECT_EQ(w->ReadFlash(0, 4096), sector0);
      if (c.damaged) {
        EXPECT_FALSE(CopyLeft());
        ASSERT_EQ(FilesStarting("damaged-").size(), 1u);
        EXPECT_EQ(Read(Data() / FilesStarting("damaged-")[0]), c.copy);
      } else {
        EXPECT_EQ(Read(Data() / CopyName(kSerial)), c.copy);
        fs::remove(Data() / CopyName(kSerial));
      }
    }
  }
}

// A copy left by a run that stopped before the erase, whose erase the watch refused, or that was killed
// in between holds settings the user may change since, and the session list of that day. The next run,
// the firmware current by then, finds the watch whole and running the copy's firmware: the copy is set
// aside as stale, and the watch keeps its settings, map and sessions.
TEST_F(FirmwareResume, AStaleCopyNeverGoesOverNewerSettings) {
  struct Case {
    const char* name;
    vzsim::WatchFaults stop;  // none: the run was killed after saving the copy
    bool copyLeft;
  } cases[] = {
      {"stopped before the erase", {.unplugId = 0x24, .unplugAfterNth = 1}, false},
      {"erase refused", {.refuseId = 0x14, .refuseCount = 1}, true},
      {"killed before the erase", {}, true},
  };
  const Bytes newer = UserChanged(before);  // the settings changed, sessions recorded
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vztest::PutFirmwareSite(remote, kLine, vztest::FirmwarePackage());
    if (c.stop.unplugId != 0 || c.stop.refuseId != 0) {
      auto w = Plug(before);
      w->SetFaults(c.stop);
      Update();
      EXPECT_TRUE(caller.Messages().back().error) << Codes();
      EXPECT_EQ(w->ReadFlash(0, 4096), before);
    } else {
      vztest::Put(Data() / CopyName(kSerial), CopyFile(before));
    }
    EXPECT_EQ(CopyLeft(), c.copyLeft);
    vztest::PutText(remote / "fw" / ("09059_" + kLine + ".txt"), "[Method1]\r\n0=1.20.0_X.fw2,151808\r\n");
    auto w = Plug(newer);
    Update();
    EXPECT_EQ(caller.Messages().back().code, unsigned(VELLIX_MSG_FIRMWARE_CURRENT)) << Codes();
    ExpectUntouched(*w, newer);
    EXPECT_EQ(FilesStarting("sector0-"), std::vector<std::string>{});
    EXPECT_EQ(FilesStarting("stale-").size(), c.copyLeft ? 1u : 0u);
    for (const std::string& name : FilesStarting("stale-")) fs::remove(Data() / name);
  }
}

// The restore written whole, the watch gone before its read-back: the copy stays for the next run. The
// user changes settings and records sessions first: that run finds the watch whole and current, keeps
// all of it and sets the copy aside.
TEST_F(FirmwareResume, ACopyWhoseRestoreWasWrittenNeverGoesOverLaterSettings) {
  auto first = Plug(before);
  first->SetFaults({.unplugId = 0x16, .unplugAfterNth = 2, .unplugAddress = 31 * 128});
  Update();
  ASSERT_TRUE(first->Unplugged()) << Codes();
  EXPECT_TRUE(CopyLeft());
  Bytes flash = first->ReadFlash(0, WatchSimulator::kFlashSize);
  first.reset();
  const Bytes later = UserChanged(Bytes(flash.begin(), flash.begin() + 4096));
  std::copy(later.begin(), later.end(), flash.begin());
  auto again = Plug(flash);
  Update();
  EXPECT_EQ(caller.Messages().back().code, unsigned(VELLIX_MSG_FIRMWARE_CURRENT)) << Codes();
  ExpectUntouched(*again, later);
  EXPECT_EQ(FilesStarting("sector0-"), std::vector<std::string>{});
  EXPECT_EQ(FilesStarting("stale-"), std::vector<std::string>{"stale-" + CopyName(kSerial)});
}

// A whole, sealed sector 0 never gets a copy. A copy it shows it no longer needs (its bytes under the new
// firmware: the update ended, only its read-back was cut; or its pairing and sensor bytes under settings
// and sessions the user changed since) is set aside; one it shows nothing of (another watch, another
// line, a long version erased) stays unwritten. A broken sector 0 that neither names a line nor holds
// the copy's bytes gets no copy either.
TEST_F(FirmwareResume, AWholeWatchNeverGetsACopy) {
  const Bytes copy = CopyFile(before);
  const Bytes restored = WithLongVersion(Bytes(copy.begin(), copy.begin() + 4096), "1.21.0_" + kLine);
  Bytes noLongVersion = before;
  std::fill(noLongVersion.begin() + 96, noLongVersion.begin() + 112, 0xFF);
  Bytes noLongVersionNoSeal = noLongVersion;
  Seal(noLongVersion);
  noLongVersionNoSeal[0] ^= 0x01;
  const Bytes otherLine = CopyFile(WithLongVersion(Changed(before), "1.20.0_VZC30_01"));
  const auto current = [&](const Bytes& sector) { return WithLongVersion(sector, "1.21.0_" + kLine); };
  const auto unsealed = [](Bytes sector) {
    sector[20] &= 0xFB;
    return sector;
  };
  Bytes noPaths = before;  // no path uploaded: its names erased, on the watch as in its copy
  std::fill(noPaths.begin() + 1536, noPaths.begin() + 1856, 0xFF);
  noPaths = WithLongVersion(noPaths, "1.21.0_" + kLine);
  Bytes otherWithoutPaths = vztest::Pattern(4096, 23);
  std::fill(otherWithoutPaths.begin() + 1536, otherWithoutPaths.begin() + 1856, 0xFF);
  otherWithoutPaths = WithLongVersion(otherWithoutPaths, "1.21.0_" + kLine);
  struct Case {
    const char* name;
    Bytes watch;
    Bytes copy;
    bool setAside;
  } cases[] = {
      {"the update ended, its read-back cut", restored, copy, true},
      {"the update ended, then settings changed and sessions recorded", UserChanged(restored), copy, true},
      {"no paths, a copy of a run stopped before the erase, then settings changed", UserChanged(noPaths),
       CopyFile(noPaths), true},
      {"a watch of another firmware sharing the serial", WithLongVersion(vztest::Pattern(4096, 23), "1.21.0_" + kLine),
       copy, false},
      {"a watch of another firmware sharing the serial, without paths", otherWithoutPaths, copy, false},
      {"a watch of the copy's firmware sharing the serial", current(vztest::Pattern(4096, 23)),
       CopyFile(current(before)), false},
      {"a copy of a run stopped before the erase, then settings changed and a bit of them lost",
       unsealed(UserChanged(current(before))), CopyFile(current(before)), true},
      {"a long version erased, a copy of another line", noLongVersion, otherLine, false},
      {"a long version erased, the seal broken, a copy of another line", noLongVersionNoSeal, otherLine, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vztest::Put(Data() / CopyName(kSerial), c.copy);
    auto w = Plug(c.watch);
    Update();
    ExpectUntouched(*w, c.watch);
    EXPECT_EQ(FilesStarting("sector0-").size(), c.setAside ? 0u : 1u);
    EXPECT_EQ(FilesStarting("stale-").size(), c.setAside ? 1u : 0u);
    for (const std::string& name : FilesStarting("s")) fs::remove(Data() / name);
  }
}

// Copies are known by the serial of the watch's device and checked against its line and its bytes:
// watches that share a serial, or have none, keep their own copies; any serial gives a name, "unknown"
// too. A whole watch of the same line but another firmware shows nothing of the other's copy: its own
// update leaves that copy for the watch it belongs to.
TEST_F(FirmwareResume, EachWatchGetsItsOwnCopyBack) {
  const std::string otherLine = "VZB20_01";
  vztest::PutFirmwareSite(remote, otherLine, vztest::FirmwarePackage());
  const Bytes otherLineWatch = Changed(WithLongVersion(before, "1.20.0_" + otherLine));
  const Bytes sameLineWatch = WithLongVersion(vztest::Pattern(4096, 23), "1.19.0_" + kLine);
  struct Case {
    const char* name;
    std::string serial;
    const Bytes* otherWatch;  // a whole watch of the same serial, updated before the rerun
    std::string otherWatchLine;
  } cases[] = {
      {"two watches sharing a serial", kSerial, &otherLineWatch, otherLine},
      {"two watches of one line sharing a serial", kSerial, &sameLineWatch, kLine},
      {"two watches without a serial", "", &otherLineWatch, otherLine},
      {"two watches of one line without a serial", "", &sameLineWatch, kLine},
      {"a serial of 300 bytes", std::string(300, 'S'), nullptr, ""},
      {"the serial \"unknown\"", "unknown", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of a watch without a serial under the earlier name, which a serial "unknown" also had.
    const Bytes serialless = CopyFile(Changed(before), false);
    if (c.serial == "unknown") vztest::Put(Data() / "sector0-unknown.bin", serialless);
    auto first = Plug(before, c.serial);
    first->SetFaults({.unplugId = 0x14, .unplugAfterNth = 1, .unplugAddress = 0});
    Update();
    ASSERT_TRUE(first->Unplugged()) << Codes();
    const Bytes cut = first->ReadFlash(0, WatchSimulator::kFlashSize);
    first.reset();
    const std::vector<std::string> copies = FilesStarting("sector0-");
    if (c.otherWatch) {
      auto second = Plug(*c.otherWatch, c.serial, c.otherWatchLine);
      Update();
      ExpectAllBack(*second, *c.otherWatch);
      EXPECT_EQ(FilesStarting("sector0-"), copies);
    }
    auto again = Plug(cut, c.serial);
    Update();
    ExpectAllBack(*again, before);
    if (c.serial == "unknown") {
      EXPECT_EQ(Read(Data() / "sector0-unknown.bin"), serialless);
      fs::remove(Data() / "sector0-unknown.bin");
    }
    EXPECT_EQ(FilesStarting("sector0-"), std::vector<std::string>{});
  }
}

// A copy of the earlier form (no checksum) under the earlier name is checked by its seal and form and
// still taken back.
TEST_F(FirmwareResume, ACopyOfTheEarlierFormIsStillTaken) {
  vztest::Put(Data() / CopyName(kSerial), CopyFile(before, false));
  auto w = Plug(Bytes(4096, 0xFF));
  Update();
  ExpectAllBack(*w, before);
  EXPECT_EQ(FilesStarting("sector0-"), std::vector<std::string>{});
}

// A blank watch without a serial takes a copy of the earlier name; of two that could be its own, the
// newer. Its read-back matched, the other showed the same cut: it is set aside, not kept.
TEST_F(FirmwareResume, ABlankWatchWithoutASerialTakesTheNewestOfItsCopies) {
  const Bytes older = Changed(before);
  vztest::Put(Data() / "sector0-unknown.bin", CopyFile(older, false));
  fs::last_write_time(Data() / "sector0-unknown.bin", fs::file_time_type::clock::now() - std::chrono::hours(2));
  vztest::Put(Data() / "sector0-noserial.bin", CopyFile(before));
  auto w = Plug(Bytes(4096, 0xFF), "");
  Update();
  ExpectAllBack(*w, before);
  EXPECT_EQ(FilesStarting("sector0-"), std::vector<std::string>{});
  EXPECT_EQ(FilesStarting("stale-"), std::vector<std::string>{"stale-sector0-unknown.bin"});
}

}  // namespace
