// The AGPS data update and the firmware update through the library, against the simulated watch and
// the fake FTP server. The packets, the package and the expected flash are built here from the
// formats, apart from the library's own code.
#include <QCryptographicHash>
#include <QString>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sdk/FirmwareLines.h"
#include "tests/sdk/update_fixture.h"

namespace fs = std::filesystem;
using vzsim::Bytes;

namespace {

using vztest::Pattern;
using vztest::Put;
using vztest::PutText;
using vztest::UpdateTest;
using AgpsFn = void(HWND, const char16_t*, const char16_t*, const char16_t*, const char16_t*, BOOL, std::int32_t,
                    std::int32_t);
using FirmwareFn = void(HWND, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                        BOOL, std::int32_t, std::int32_t);

// The packets as the EPO packet format gives them: head, 180 data bytes, XOR of bytes 2..187, CR LF.
Bytes ReferencePackets(const Bytes& epo) {
  Bytes out;
  // The 300 packets of 191 bytes make 57300 bytes. A 53760-byte EPO file fills packets 0 to 297
  // with 180 bytes each (53640 in all) and leaves 120 for packet 298; packet 299 closes the set
  // and carries no data.
  for (unsigned n = 0; n < 300; ++n) {
    Bytes p(191, 0);
    const unsigned seq = n == 299 ? 0xFFFF : n;
    const std::uint8_t head[8] = {4, 0x24, 191, 0, 0xD2, 2, std::uint8_t(seq), std::uint8_t(seq >> 8)};
    std::memcpy(p.data(), head, 8);
    // The test on n keeps data out of the closing packet whatever the file's size. The test on
    // epo.size() ends packet 298 after its 120 bytes, and the rest keeps the zeros p was made
    // with.
    for (unsigned i = 0; i < 180 && n < 299 && n * 180 + i < epo.size(); ++i) p[8 + i] = epo[n * 180 + i];
    // p[188] starts at zero and lies outside the range it covers, so the XOR can be gathered in
    // place.
    for (int i = 2; i < 188; ++i) p[188] ^= p[i];
    p[189] = 13;
    p[190] = 10;
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

}  // namespace

TEST_F(UpdateTest, AgpsDataIsWrittenDatedAndConfirmed) {
  const Bytes epo = Pattern(53760, 1);
  Put(remote / "epo" / "MTK7d.EPO", epo);
  PutText(remote / "epo" / "datetime.txt", "2012-12-28\r\n");
  StartServer();
  // A run that starts with 0,0,0,1 goes on to write. 0,3,0,1, set here as the answer for after the
  // expiry, is one that a run takes as current, as the next test shows.
  watch.SetIdentifyBytes({0, 0, 0, 1});
  watch.SetIdentifyAfterExpiry({0, 3, 0, 1});
  Bind<AgpsFn>("AGPSDataUpdate")(caller.Window(), host.c_str(), u"watch", u"secret", u"epo", FALSE, 20000, 1);
  RunToEnd({VELLIX_MSG_AGPS_WRITTEN, VELLIX_MSG_AGPS_CURRENT});
  ASSERT_EQ(Results().back().code, VELLIX_MSG_AGPS_WRITTEN) << Codes();
  // The date reported is the file's date plus seven days, as year, month, day: 2012-12-28 becomes
  // 2013-01-04, so 0x0D, 1, 4.
  EXPECT_EQ(Results().back().bytes, std::string("\x0D\x01\x04", 3));
  const Bytes packets = ReferencePackets(epo);
  EXPECT_EQ(watch.ReadFlash(230 * 4096, std::uint32_t(packets.size())), packets);
  // In flash the same date stands the other way round, day first: 4, 1, 0x0D.
  EXPECT_EQ(watch.ReadFlash(112, 3), (Bytes{4, 1, 0x0D}));
  const Bytes sector0 = watch.ReadFlash(0, 224);
  std::uint8_t sum = 0;
  // Sector 0 guards its bytes 2 to 223 with their sum modulo 256 in byte 0 and the complement of
  // that sum in byte 1. Changing a byte in that range, such as the date at 112, means renewing
  // both.
  for (int i = 2; i < 224; ++i) sum = std::uint8_t(sum + sector0[i]);
  EXPECT_EQ(sector0[0], sum);
  EXPECT_EQ(sector0[1], 255 - sum);
  EXPECT_EQ(watch.CommandCount(0x2E), 1);
}

TEST_F(UpdateTest, AgpsEndsWithoutWritingWhenCurrentUnsupportedOrUndated) {
  Put(remote / "epo" / "MTK7d.EPO", Pattern(53760, 2));
  PutText(remote / "epo" / "datetime.txt", "no date here\r\n");
  StartServer();
  // The fourth identify byte decides whether the watch takes AGPS data at all, and 3 in the second
  // marks its data as current. Only the last case gets as far as needing the date file, whose text
  // holds no date.
  struct Case {
    Bytes identify;
    UINT code;
    bool error;
  } cases[] = {{{0, 3, 0, 1}, VELLIX_MSG_AGPS_CURRENT, false},
               {{0, 0, 0, 0}, VELLIX_ERR_NO_AGPS, true},
               {{0, 0, 0, 1}, VELLIX_ERR_AGPS_FILE_OPEN, true}};
  for (const Case& c : cases) {
    caller.Clear();
    watch.SetIdentifyBytes(c.identify);
    Bind<AgpsFn>("AGPSDataUpdate")(caller.Window(), host.c_str(), u"watch", u"secret", u"epo", FALSE, 20000, 1);
    RunToEnd({VELLIX_MSG_AGPS_WRITTEN, VELLIX_MSG_AGPS_CURRENT});
    EXPECT_EQ(caller.Messages().back().code, c.code) << Codes();
    EXPECT_EQ(caller.Messages().back().error, c.error) << Codes();
  }
  // The simulator is shared by the three runs, so these zeros, checked once after the loop, cover
  // them all.
  EXPECT_EQ(watch.CommandCount(0x16), 0);
  EXPECT_EQ(watch.CommandCount(0x14), 0);
  EXPECT_EQ(watch.CommandCount(0x24), 0);
}

// A download cut inside the EPO file leaves the pair on disk as it was: the new date, which came
// whole, must not end up beside the old data.
TEST_F(UpdateTest, ACutEpoTransferKeepsTheOldPairOnDisk) {
  Put(remote / "epo" / "MTK7d.EPO", Pattern(53760, 3));
  PutText(remote / "epo" / "datetime.txt", "2024-5-17\r\n");
  const fs::path data = fs::path(getenv("HOME")) / "Documents" / "Vellix";
  const fs::path files[] = {data / "MTK7d.EPO", data / "datetime.txt"};
  // The old EPO file has another pattern seed than the one on the server (4 against 3), so
  // replacing it would change its hash even though both have the same size.
  Put(files[0], Pattern(53760, 4));
  PutText(files[1], "2024-5-10\r\n");
  for (const fs::path& file : files)  // yesterday's pair: not fresh, so it is fetched again
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(48));
  // A file that cannot be opened reads as empty, so a deleted copy shows up as a changed hash too.
  auto sha256 = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
  };
  const std::string before[] = {sha256(files[0]), sha256(files[1])};
  // The cut falls inside the 53760-byte EPO file, while the 11 bytes of datetime.txt stay far
  // below it and arrive complete.
  StartServer({"--cut", "30000"});
  watch.SetIdentifyBytes({0, 0, 0, 1});
  Bind<AgpsFn>("AGPSDataUpdate")(caller.Window(), host.c_str(), u"watch", u"secret", u"epo", FALSE, 20000, 1);
  RunToEnd({VELLIX_MSG_AGPS_WRITTEN, VELLIX_MSG_AGPS_CURRENT});
  ExpectOneErrorLast(VELLIX_ERR_DOWNLOAD);
  EXPECT_EQ(sha256(files[0]), before[0]);
  EXPECT_EQ(sha256(files[1]), before[1]);
  for (const auto& entry : fs::directory_iterator(data))  // no temporary file stays behind
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  EXPECT_EQ(watch.CommandCount(0x16), 0);
}

// A pair that came whole but that the watch cannot take (an EPO file of another size, a date file
// that dates nothing) never replaces the pair on disk; the same day's next run fetches both again.
TEST_F(UpdateTest, ARefusedPairLeavesTheOldOneAndIsFetchedAgain) {
  const fs::path data = fs::path(getenv("HOME")) / "Documents" / "Vellix";
  const fs::path files[] = {data / "MTK7d.EPO", data / "datetime.txt"};
  auto sha256 = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
  };
  // Clearing the caller first makes the last result and the error count speak of this run alone,
  // since each case below runs the update twice.
  auto update = [&] {
    caller.Clear();
    Bind<AgpsFn>("AGPSDataUpdate")(caller.Window(), host.c_str(), u"watch", u"secret", u"epo", FALSE, 20000, 1);
    RunToEnd({VELLIX_MSG_AGPS_WRITTEN, VELLIX_MSG_AGPS_CURRENT});
  };
  StartServer();
  watch.SetIdentifyAfterExpiry({0, 3, 0, 1});
  struct Case {
    const char* name;
    std::size_t epoSize;
    const char* date;
    UINT error;
  } cases[] = {
      {"a short EPO file", 30000, "2024-5-17\r\n", VELLIX_ERR_AGPS_FILE_SIZE},
      {"an EPO file one byte short", 53759, "2024-5-17\r\n", VELLIX_ERR_AGPS_FILE_SIZE},
      {"an EPO file one byte long", 53761, "2024-5-17\r\n", VELLIX_ERR_AGPS_FILE_SIZE},
      {"an EPO file of twice the size", 107520, "2024-5-17\r\n", VELLIX_ERR_AGPS_FILE_SIZE},
      {"a date without its day", 53760, "2024-5\r\n", VELLIX_ERR_AGPS_FILE_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good rerun of the case before has changed the pair on disk, so every case puts the old
    // pair back and ages it again.
    Put(files[0], Pattern(53760, 4));
    PutText(files[1], "2024-5-10\r\n");
    for (const fs::path& file : files)  // yesterday's pair: not fresh, so it is fetched
      fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(48));
    const std::string before[] = {sha256(files[0]), sha256(files[1])};
    Put(remote / "epo" / "MTK7d.EPO", Pattern(c.epoSize, 5));
    PutText(remote / "epo" / "datetime.txt", c.date);
    // After a successful rerun the watch answers as current, which would end the next case before
    // it fetched anything.
    watch.SetIdentifyBytes({0, 0, 0, 1});
    // The count grows with each case's good rerun, so the refused run is measured against its
    // value just before.
    const int writes = watch.CommandCount(0x16);
    update();
    ExpectOneErrorLast(c.error);
    EXPECT_EQ(sha256(files[0]), before[0]);
    EXPECT_EQ(sha256(files[1]), before[1]);
    EXPECT_EQ(watch.CommandCount(0x16), writes);
    // The server has a good pair now: a rerun that took the refused pair for today's would not see it.
    const Bytes epo = Pattern(53760, 6);
    Put(remote / "epo" / "MTK7d.EPO", epo);
    PutText(remote / "epo" / "datetime.txt", "2024-5-17\r\n");
    update();
    ASSERT_EQ(Results().back().code, VELLIX_MSG_AGPS_WRITTEN) << Codes();
    // Seed 6 is used neither for the old pair (4) nor for the refused one (5), so the flash shows
    // that the rerun wrote the newly fetched file.
    const Bytes packets = ReferencePackets(epo);
    EXPECT_EQ(watch.ReadFlash(230 * 4096, std::uint32_t(packets.size())), packets);
  }
}

TEST_F(UpdateTest, FirmwarePackageIsFlashedAndTheWatchComesBack) {
  const Bytes package = vztest::FirmwarePackage();
  const std::string line = std::string(vellix::kDefaultFirmwareLineId) + "_00";
  vztest::PutFirmwareSite(remote, line, package);
  StartServer();
  watch.WriteFlash(96, Bytes(16, 0xFF));
  watch.SetUpdateBehaviour(vzsim::WatchSimulator::Restart::SamePort, "1.21.0_" + line);
  Bind<FirmwareFn>("FirmwareUpdate")(caller.Window(), host.c_str(), u"watch", u"secret", u"fw", u"", FALSE, 20000, 1);
  RunToEnd({VELLIX_MSG_FIRMWARE_DONE, VELLIX_MSG_FIRMWARE_CURRENT}, 120000);
  ASSERT_EQ(Results().back().code, VELLIX_MSG_FIRMWARE_DONE) << Codes();
  EXPECT_EQ(ErrorCount(), 0);
  // The package is a 256-byte header followed by the image; the offsets below count from the start
  // of the image.
  const Bytes image(package.begin() + 256, package.end());
  // The image is not flashed in its own order. Its bytes from 0x2000 to 0x1FFFF keep their
  // offsets, its first 0x2000 bytes go to 0x22000, and the 20480 bytes from 131072 (0x20000) on go
  // to sector 244.
  EXPECT_EQ(watch.ReadFlash(0x2000, 0x1E000), Bytes(image.begin() + 0x2000, image.begin() + 0x20000));
  EXPECT_EQ(watch.ReadFlash(0x22000, 0x2000), Bytes(image.begin(), image.begin() + 0x2000));
  EXPECT_EQ(watch.ReadFlash(244 * 4096, 20480), Bytes(image.begin() + 131072, image.end()));
  // Both sums run over plain bytes and wrap at 16 bits. Each is stored low byte first, right
  // behind the block it covers: main at 0x2000 + 0x1E000 = 0x20000, boot at 0x22000 + 0x2000 =
  // 0x24000.
  std::uint16_t boot = 0, main = 0;
  for (int i = 0; i < 8192; ++i) boot = std::uint16_t(boot + image[i]);
  for (int i = 8192; i < 131072; ++i) main = std::uint16_t(main + image[i]);
  EXPECT_EQ(watch.ReadFlash(0x24000, 3), (Bytes{std::uint8_t(boot), std::uint8_t(boot >> 8), 0xFF}));
  EXPECT_EQ(watch.ReadFlash(0x20000, 2), (Bytes{std::uint8_t(main), std::uint8_t(main >> 8)}));
  EXPECT_EQ(watch.ReadFlash(0xFF000, 3), (Bytes{0x81, 0, 40}));
  EXPECT_EQ(watch.CommandCount(0x28), 1);
}
