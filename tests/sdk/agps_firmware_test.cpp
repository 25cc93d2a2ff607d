// The pieces of the AGPS and firmware updates that stand on their own: the EPO packets, the package
// signature and checks, the time-left text, and the FTP downloader against a local FTP server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/window.h"
#include "sdk/DebugTrace.h"
#include "sdk/EpoPackets.h"
#include "sdk/FirmwareLines.h"
#include "sdk/FirmwarePackage.h"
#include "sdk/FtpDownload.h"
#include "sdk/WatchOpMessages.h"
#include "tests/sdk/ftp_fake.h"
#include "tests/support/byte_pattern.h"
#include "tests/support/qt_app.h"

namespace fs = std::filesystem;
using namespace vellix;

namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller's next line opens it. An existing file is replaced, and an empty vector leaves
// an empty file.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened gives an empty vector, not an error, so callers compare the size or
// the content.
std::vector<std::uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The signature as the package format describes it, written here apart from the library.
std::uint32_t ReferenceSignature(const std::vector<std::uint8_t>& bytes, std::size_t field) {
  std::uint32_t v = kSignatureSeed;
  // Each byte turns the value left by eight bits and is XORed into the low end: 0x12345678
  // followed by the byte 0x01 gives 0x34567813. The four bytes of the field are passed over
  // without turning the value, so the result is the same before and after stamping. No bytes at
  // all give the seed.
  for (std::size_t p = 0; p < bytes.size(); ++p) {
    if (p >= field && p < field + 4) continue;
    v = (v << 8 | v >> 24) ^ bytes[p];
  }
  return v;
}

// Builds a package with a valid signature, so that a refusal in the tests comes from the size or
// the header. The size must be at least 256, because that many bytes are cleared, and the header
// text must end before offset 108, where the signature goes in low byte first.
std::vector<std::uint8_t> Package(const char* header, std::size_t size) {
  std::vector<std::uint8_t> bytes = vztest::BytePattern(size, 3);
  std::memset(bytes.data(), 0, 256);
  std::memcpy(bytes.data(), header, std::strlen(header));
  const std::uint32_t s = ReferenceSignature(bytes, 108);
  for (int i = 0; i < 4; ++i) bytes[108 + i] = std::uint8_t(s >> (8 * i));
  return bytes;
}

}  // namespace

TEST(EpoPackets, FileBecomesThreeHundredPacketsAsTheFormatSays) {
  const std::vector<std::uint8_t> epo = vztest::BytePattern(53760, 1);
  const std::vector<std::uint8_t> packets = EpoFileToPackets(epo);
  ASSERT_EQ(packets.size(), 57300u);
  // These are the places where the packets differ in kind: full ones at the start, the last full
  // one (297), the partly filled one (298) and the closing one (299).
  for (std::size_t i : {std::size_t(0), std::size_t(1), std::size_t(297), std::size_t(298), std::size_t(299)}) {
    const std::uint8_t* p = packets.data() + i * 191;
    const unsigned seq = i == 299 ? 0xFFFF : unsigned(i);
    const std::uint8_t head[8] = {0x04, 0x24, 0xBF, 0x00, 0xD2, 0x02, std::uint8_t(seq), std::uint8_t(seq >> 8)};
    EXPECT_EQ(std::memcmp(p, head, 8), 0) << i;
    std::uint8_t x = 0;
    for (int b = 2; b < 188; ++b) x ^= p[b];
    EXPECT_EQ(p[188], x) << i;
    EXPECT_EQ(p[189], 0x0D);
    EXPECT_EQ(p[190], 0x0A);
    // Starting from zeros gives the expected padding: packet 298 has only 53760 - 298 * 180 = 120
    // bytes from the file, and packet 299 has none.
    std::vector<std::uint8_t> data(180, 0);
    if (i < 298) std::copy_n(epo.begin() + i * 180, 180, data.begin());
    if (i == 298) std::copy_n(epo.begin() + 298 * 180, 120, data.begin());
    EXPECT_EQ(std::memcmp(p + 8, data.data(), 180), 0) << i;
  }
  EXPECT_TRUE(VerifyEpoPackets(packets.data(), packets.size()));
  // The XOR of zeros is zero, so every such packet would pass its own checksum; the check has to
  // look at more than that to refuse them.
  std::vector<std::uint8_t> zeros(57300, 0);  // what a full disk leaves behind
  EXPECT_FALSE(VerifyEpoPackets(zeros.data(), zeros.size()));
  std::vector<std::uint8_t> bad = packets;
  // This flips one bit in the data of packet 5, at byte 20 of its 191, and leaves its stored
  // checksum as it was.
  bad[191 * 5 + 20] ^= 1;
  EXPECT_FALSE(VerifyEpoPackets(bad.data(), bad.size()));
  // Input of another size than one EPO file, here twice 53760, yields no packets at all instead of
  // a part of them.
  EXPECT_TRUE(EpoFileToPackets(vztest::BytePattern(107520, 1)).empty());
  EXPECT_EQ(EpoPacketChecksum(nullptr), 0);
}

TEST(FirmwarePackage, SignatureCoversAllButItsField) {
  const fs::path dir = fs::temp_directory_path() / ("vz_sig_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "p.fw2";
  WriteFile(file, {});
  std::uint32_t value = 1;
  ComputeFileSignature(file.u16string(), 108, &value);
  EXPECT_EQ(value, kSignatureSeed);
  EXPECT_EQ(VerifyFileSignature(file.u16string(), 108), -1);  // too short to hold the field

  std::vector<std::uint8_t> bytes = vztest::BytePattern(70000, 2);  // more than one 32768-byte block
  // 70000 bytes are two full blocks and 4464 bytes more, so the signature has to carry over from
  // block to block and stop at the short end of the last one.
  WriteFile(file, bytes);
  ASSERT_EQ(StampFileSignature(file.u16string(), 108), 0);
  bytes = ReadFile(file);
  // The reference can be taken from the stamped file because it skips the field itself.
  const std::uint32_t stamped = ReferenceSignature(bytes, 108);
  // The top byte is widened to unsigned first, as shifting it by 24 as an int could run into the
  // sign bit.
  EXPECT_EQ(bytes[108] | bytes[109] << 8 | bytes[110] << 16 | std::uint32_t(bytes[111]) << 24, stamped);
  EXPECT_EQ(VerifyFileSignature(file.u16string(), 108), 0);
  // Byte 50000 lies in the second block, so this also shows that verifying reads beyond the first.
  bytes[50000] ^= 0x40;
  WriteFile(file, bytes);
  // A wrong signature, a file too short for the field and a missing file all give the same -1.
  EXPECT_EQ(VerifyFileSignature(file.u16string(), 108), -1);
  EXPECT_EQ(VerifyFileSignature((dir / "missing").u16string(), 108), -1);
  fs::remove_all(dir);
}

TEST(FirmwarePackage, ChecksOfSizeHeaderAndImage) {
  // The good sizes are the 256-byte header plus an image: 256 + 131072 = 131328 and 256 + 151552 =
  // 151808. The version in the header picks the image size, without regard to case, and a v1.0
  // header in the larger file still gives the smaller image.
  struct Case {
    const char* header;
    std::size_t size;
    bool ok;
    std::size_t image;
  } cases[] = {
      {"<<Watch Firmware Header v1.0", 131328, true, 131072},
      {"<<watch firmware header V1.1", 151808, true, 151552},
      {"<<Watch Firmware Header v1.0", 151808, true, 131072},
      {"<<Watch Firmware Header v1.3", 131328, false, 151552},  // the header asks for more than the file holds
      {"<<Watch Firmware Header v1.0", 131329, false, 131072},
      {"<<Watch Firmware Header v2.0", 131328, false, 151552},
  };
  for (const Case& c : cases) {
    const PackageCheck check = CheckPackageBytes(Package(c.header, c.size));
    EXPECT_EQ(check.ok, c.ok) << c.header << " " << c.size;
    // The image size counts only for an accepted package; in the refused rows that column is not
    // compared.
    if (c.ok) {
      EXPECT_EQ(check.imageSize, c.image) << c.header;
    }
  }
  std::vector<std::uint8_t> bytes = Package("<<Watch Firmware Header v1.1", 151808);
  // The same header and size pass in the table above, so the changed byte, which breaks the
  // signature, is the only ground for refusal.
  bytes[140000] ^= 1;
  EXPECT_FALSE(CheckPackageBytes(bytes).ok);
}

TEST(FtpDownloadText, TimeLeftShowsHoursOnlyWhenThereAreAny) {
  // 75 s is 1 min 15 s, and 3725 s is 1 h 2 min 5 s. 90000 s is 25 hours, and the text drops the
  // full day and shows one hour.
  EXPECT_EQ(FormatTimeLeft(75), u"01:15");
  EXPECT_EQ(FormatTimeLeft(3725), u"01:02:05");
  EXPECT_EQ(FormatTimeLeft(90000), u"01:00:00");
  EXPECT_FALSE(FormatWinInetError(6).empty());
}

namespace {

struct AgpsRecorder {
  std::vector<std::pair<UINT, std::u16string>> messages;
  // Declared after messages so that it is destroyed first: its handler writes to messages. The
  // handler also holds this, so a recorder must stay where it was made.
  std::unique_ptr<::Window> window;
  AgpsRecorder() {
    window = std::make_unique<::Window>([this](UINT m, WPARAM w, LPARAM) -> LRESULT {
      std::u16string text;
      if (m == kMsgDownloadLog || m == kMsgDownloadRate || m == kMsgDownloadTimeLeft) {
        // For these three messages wParam is a string on the heap that now belongs to the
        // receiver; the pointer frees it once the text is copied.
        std::unique_ptr<std::u16string> owned(reinterpret_cast<std::u16string*>(w));
        text = *owned;
      } else if (m == kMsgDownloadPosition) {
        text = std::u16string(1, char16_t(w));
      }
      messages.emplace_back(m, text);
      return 0;
    });
  }
  // The window's handler runs inside processEvents, so messages grows only while this loop turns.
  // It returns false when ms have passed without a done or failed message.
  bool RunUntilEnd(int ms) {
    QElapsedTimer timer;
    timer.start();
    QTimer tick;  // wakes the wait below to look at the clock; the loop sleeps instead of spinning
    tick.start(2);
    while (timer.elapsed() < ms) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      for (auto& m : messages)
        if (m.first == kMsgDownloadDone || m.first == kMsgDownloadFailed) return true;
    }
    return false;
  }
  int Count(UINT code) const {
    int n = 0;
    for (auto& m : messages) n += m.first == code;
    return n;
  }
  bool Logged(const std::u16string& text) const {
    for (auto& m : messages)
      if (m.first == kMsgDownloadLog && m.second == text) return true;
    return false;
  }
};

}  // namespace

struct FtpDownloadTest : ::testing::Test {
  std::unique_ptr<QApplication> app;  // only for this test: other suites make their own
  fs::path remote;
  fs::path local;
  void SetUp() override {
    // Qt allows one application object per process, so an existing one is used and app stays
    // empty.
    if (!QCoreApplication::instance()) app = vztest::MakeTestApplication();
    remote = fs::temp_directory_path() / ("vz_ftp_" + std::to_string(getpid()));
    fs::create_directories(remote / "epo");
    local = fs::path(LibraryDataFolder());
    // The skip comes after the folder is made, which is fine because TearDown runs for a skipped
    // test too and removes it.
    if (!fs::exists("/usr/bin/python3") || !fs::exists(vztest::ServerScript())) GTEST_SKIP() << "no FTP fake";
  }
  void TearDown() override {
    fs::remove_all(remote);
    // Events still queued are handled while the application exists; only then may it go.
    QCoreApplication::processEvents();
    app.reset();
  }
  FtpSiteInfo Site(int port, const char16_t* folder = u"epo") {
    return FtpSiteInfo{u"127.0.0.1:" + QString::number(port).toStdU16String(), u"watch", u"secret", folder, u"", u""};
  }
  // A leading dot in the download folder marks a temporary file; rfind with position 0 tests just
  // the start of the name.
  bool NoTempFiles() const {
    for (auto& e : fs::directory_iterator(local))
      if (e.path().filename().string().rfind(".", 0) == 0) return false;
    return true;
  }
};

TEST_F(FtpDownloadTest, ListFetchesDateWholeAndEpoInBlocksPassiveAndActive) {
  // A longer file is read one byte past the EPO size, so that its check sees it is no EPO file of that size.
  const std::vector<std::uint8_t> epo = vztest::BytePattern(53760 + 300, 9);
  WriteFile(remote / "epo" / "MTK7d.EPO", epo);
  WriteFile(remote / "epo" / "datetime.txt", {'2', '0', '1', '2', '-', '7', '-', '9', '\r', '\n'});
  vztest::FtpServer server(remote);
  ASSERT_GT(server.port, 0);
  for (BOOL passive : {TRUE, FALSE}) {
    // Without this the second round could pass on the file the first one fetched.
    fs::remove(local / "MTK7d.EPO");
    AgpsRecorder recorder;
    {
      CFtpDownload ftp(recorder.window->Handle());
      // The list is handed over by address, so it stays in scope until the run has ended.
      const std::vector<std::u16string> names{u"datetime.txt", u"MTK7d.EPO"};
      ASSERT_TRUE(ftp.DownloadFiles(Site(server.port), &names, TRUE, passive));
      ASSERT_TRUE(recorder.RunUntilEnd(15000));
      EXPECT_TRUE(ftp.IsFinished());
    }
    EXPECT_EQ(recorder.Count(kMsgDownloadDone), 1) << passive;
    EXPECT_TRUE(recorder.Logged(u"Connnect to (127.0.0.1:" + QString::number(server.port).toStdU16String() + u")"));
    EXPECT_EQ(recorder.Count(kMsgDownloadPosition), 1 + 420 + 1);
    const std::vector<std::uint8_t> got = ReadFile(local / "MTK7d.EPO");
    EXPECT_TRUE(std::equal(got.begin(), got.end(), epo.begin()) && got.size() == 53761u);
    EXPECT_EQ(ReadFile(local / "datetime.txt").size(), 10u);
    EXPECT_TRUE(NoTempFiles());
  }
}

TEST_F(FtpDownloadTest, FailuresKeepTheOldCopyAndSayWhy) {
  WriteFile(remote / "epo" / "pkg.fw2", vztest::BytePattern(1000, 4));
  const std::vector<std::uint8_t> old = vztest::BytePattern(77, 5);
  struct Case {
    // Each case fails one step later than the one before: the connection, the change of folder,
    // the opening of the file, and the transfer, cut at 500 of 1000 bytes.
    std::vector<std::string> serverArgs;
    const char16_t* folder;
    const char16_t* file;
    std::u16string logged;
  } cases[] = {
      {{"--refuse"}, u"epo", u"pkg.fw2", u"Error in connecting FTP site 127.0.0.1:"},
      {{}, u"nowhere", u"pkg.fw2", u"FTP set current directory err"},
      {{}, u"epo", u"absent.fw2", u"FTP Exception "},
      {{"--cut", "500"}, u"epo", u"pkg.fw2", u"FTP : exceptionFTP : SetWriteBufferSize fail"},
  };
  for (const Case& c : cases) {
    vztest::FtpServer server(remote, c.serverArgs);
    ASSERT_GT(server.port, 0);
    // The old copy has 77 bytes of another pattern, so neither a partial nor a full download could
    // be mistaken for it.
    WriteFile(local / c.file, old);
    AgpsRecorder recorder;
    {
      CFtpDownload ftp(recorder.window->Handle());
      ftp.DownloadFile(Site(server.port, c.folder), c.file, TRUE, 1000, TRUE);
      ASSERT_TRUE(recorder.RunUntilEnd(15000));
      EXPECT_TRUE(ftp.IsFinished());
    }
    EXPECT_EQ(recorder.Count(kMsgDownloadFailed), 1);
    bool found = false;
    // Only the start of the line is compared, since the rest can vary, as with the port after the
    // address.
    for (auto& m : recorder.messages)
      if (m.first == kMsgDownloadLog && m.second.rfind(c.logged, 0) == 0) found = true;
    EXPECT_TRUE(found) << QString::fromStdU16String(c.logged).toStdString();
    EXPECT_EQ(ReadFile(local / c.file), old);
    EXPECT_TRUE(NoTempFiles());
  }
}

TEST_F(FtpDownloadTest, StopEndsPromptlyOnASilentServer) {
  vztest::FtpServer server(remote, {"--silent"});
  ASSERT_GT(server.port, 0);
  AgpsRecorder recorder;
  QElapsedTimer timer;
  {
    CFtpDownload ftp(recorder.window->Handle());
    ftp.DownloadFile(Site(server.port), u"x.txt", FALSE, 0, TRUE);
    // Nothing is expected to end here; the 300 ms give the worker time to get into its wait on the
    // server.
    recorder.RunUntilEnd(300);
    // Started as the last step of the block, so the clock measures the destructor alone.
    timer.start();
  }  // the destructor stops the worker
  // Well before the 20 s connect and 60 s reply waits it must not sit out, whatever a loaded machine's pauses.
  EXPECT_LT(timer.elapsed(), 10000);
  EXPECT_EQ(recorder.Count(kMsgDownloadDone) + recorder.Count(kMsgDownloadFailed), 0);
}
