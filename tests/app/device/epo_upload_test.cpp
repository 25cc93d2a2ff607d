// The MTK binary session and the EPO upload against the simulated logger: packets byte for byte
// against a builder written from the packet layout, the records the logger keeps, the window, and
// one clear result for each acknowledgement fault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "app/prod/win32/running/device/EpoFile.h"
#include "app/prod/win32/running/device/MtkBinarySession.h"
#include "app/prod/win32/running/device/PzqkProbe.h"
#include "app/prod/win32/running/device/SerialPort.h"
#include "base/utGeo.h"
#include "tests/app/device/progress_reports.h"
#include "tests/sim/LoggerSimulator.h"
#include "tests/support/wait_for.h"

namespace {

using vzsim::LoggerFaults;
using vzsim::LoggerSimulator;

// One 60-byte record: GPS hour at 0..2 (LE24), the word at 8..11 whose upper half x 4096 mod 3600
// gives the seconds, and filler bytes that differ from record to record.
std::string Record(uint32_t gpsHour, uint16_t upper, int serial) {
  std::string r(60, '\0');
  r[0] = char(gpsHour & 0xFF);
  r[1] = char((gpsHour >> 8) & 0xFF);
  r[2] = char((gpsHour >> 16) & 0xFF);
  r[10] = char(upper & 0xFF);
  r[11] = char(upper >> 8);
  for (int i = 12; i < 60; ++i) r[i] = char(1 + (serial * 7 + i) % 250);
  r[3] = char(1 + serial % 200);
  return r;
}

// Records of six-hour steps from a GPS hour.
std::string EpoBytes(size_t records, uint32_t firstHour = 24 * 7 * 2300) {
  std::string bytes;
  for (size_t i = 0; i < records; ++i) bytes += Record(firstHour + uint32_t(i / 32) * 6, 0, int(i));
  return bytes;
}

FILE* TempFile(const std::string& bytes) {
  FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  return f;
}

// The EPO packet as the layout gives it: 04 24, BF 00, D2 02, sequence LE16, three records (zeros for
// missing ones), XOR of bytes 2..187, 0D 0A.
std::string ExpectedPacket(int sequence, const std::string& threeRecords) {
  std::string p = std::string("\x04\x24\xBF\x00\xD2\x02", 6);
  p += char(sequence & 0xFF);
  p += char(sequence >> 8);
  std::string body = threeRecords;
  body.resize(180, '\0');
  p += body;
  uint8_t x = 0;
  for (size_t i = 2; i < 188; ++i) x ^= uint8_t(p[i]);
  p += char(x);
  p += "\r\n";
  return p;
}

}  // namespace

class EpoUpload : public ::testing::Test {
 protected:
  // The acknowledgement wait stays long enough for a loaded machine's pauses; the tests of a wait that
  // runs out shorten it themselves.
  void SetUp() override {
    MtkBinarySession_C::SetTimingForTesting(2000, 0, 0);
    sim_.SetModelText("ZQK-TR3");
    port_ = sim_.RegisterPort();
  }
  void TearDown() override { MtkBinarySession_C::SetTimingForTesting(3000, 200, 500); }

  // Identifies the logger and hands its port to a binary session.
  std::unique_ptr<MtkBinarySession_C> Connect() {
    PzqkProbe_C probe(3, port_, 115200);
    GPSProgress_S progress;
    if (probe.Open(progress) != 0) return nullptr;
    auto session = std::make_unique<MtkBinarySession_C>(3, port_, 115200);
    session->Open(probe.DetachPort(), probe.GetModelIndex());
    start_ = sim_.Commands().size();
    return session;
  }
  // The binary commands received since Connect (sentences aside).
  std::vector<std::string> Packets() const {
    std::vector<std::string> out;
    auto all = sim_.Commands();
    for (size_t i = start_; i < all.size(); ++i)
      if (!all[i].empty() && all[i][0] == 0x04) out.emplace_back(all[i].begin(), all[i].end());
    return out;
  }
  // Until the logger took the switch back (the packet 253 at the session's rate).
  void WaitUntilSentenceMode() {
    vztest::WaitFor([&] { return !sim_.InBinaryMode() && sim_.LeaveBaud() == 115200; });
  }

  LoggerSimulator sim_;
  int port_ = 0;
  size_t start_ = 0;
};

TEST(EpoHelpers, SizesCountsAndSmallHelpers) {
  struct Case {
    long size;
    bool valid;
    long packets;
  } cases[] = {{0, false, 0}, {60, true, 1}, {7680, true, 43}, {61, false, 1}, {268800, true, 1494},
               {268801, false, 1494}, {268860, false, 1494}};
  for (const Case& c : cases) {
    EXPECT_EQ(EpoIsValidSize(1, c.size), c.valid) << c.size;
    EXPECT_EQ(EpoPacketCount(1, c.size), c.packets) << c.size;
  }
  EXPECT_FALSE(EpoIsValidSize(0, 60));
  EXPECT_EQ(EpoDayCountRoundedUp(1, 7681), 2);
  EXPECT_EQ(EpoConstant(), 110);
  char hex[2];
  ByteToHex(0xA5, hex);
  EXPECT_EQ(std::string(hex, 2), "A5");
  EXPECT_TRUE(IsValidLonLat(180, -90));
  EXPECT_FALSE(IsValidLonLat(180.0001, 0));
  // Image and file packets agree; the end packet carries 0xFFFF and zeros.
  const std::string bytes = EpoBytes(4);
  std::vector<uint32_t> image(60);
  for (int r = 0; r < 4; ++r) EpoLoadRecordWords(reinterpret_cast<const uint8_t*>(bytes.data()) + 60 * r, &image[15 * r]);
  uint8_t packet[191];
  ASSERT_TRUE(EpoBuildPacketFromImage(1, image.data(), 240, packet));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), 191), ExpectedPacket(1, bytes.substr(180)));
  EXPECT_FALSE(EpoBuildPacketFromImage(2, image.data(), 240, packet));
  EpoBuildEndPacket(packet);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packet), 191), ExpectedPacket(0xFFFF, ""));
}

TEST(EpoHelpers, WindowIsTheSameInEveryTimeZone) {
  // GPS week 2300, Sunday 00:00 and the seconds part: upper 1 -> 4096 mod 3600 = 496 s.
  std::string bytes = Record(2300 * 168, 0, 0) + Record(2300 * 168 + 30, 1, 1);
  const int64_t start = 315964800 + 2300LL * 604800;
  for (const char* zone : {"Europe/Berlin", "UTC"}) {
    setenv("TZ", zone, 1);
    tzset();
    FILE* f = TempFile(bytes);
    uint16_t week = 0;
    uint32_t seconds = 0;
    ASSERT_TRUE(EpoReadLastTime(f, &week, &seconds));
    EXPECT_EQ(week, 2300);
    EXPECT_EQ(seconds, 30u * 3600 + 496);
    EXPECT_EQ(EpoGpsToUnix(week, seconds), start + 30 * 3600 + 496) << zone;
    std::fclose(f);
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(EpoUpload, LeaveBinaryModeWritesTheExactPacket) {
  auto session = Connect();
  ASSERT_TRUE(session);
  auto waitForEntries = [&](int n) {
    vztest::WaitFor([&] { return sim_.BinaryEntries() >= n; });
  };
  session->EnterBinaryMode(9600);
  waitForEntries(1);
  EXPECT_EQ(session->LeaveBinaryMode(9600), 0);
  vztest::WaitFor([&] { return sim_.LeaveBaud() == 9600; });
  EXPECT_EQ(sim_.LeaveBaud(), 9600);
  session->EnterBinaryMode(2400);
  waitForEntries(2);
  EXPECT_EQ(session->LeaveBinaryMode(2400), 0);
  vztest::WaitFor([&] { return Packets().size() >= 2; });
  auto packets = Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0], std::string("\x04\x24\x0E\x00\xFD\x00\x00\x80\x25\x00\x00\x56\x0D\x0A", 14));
  EXPECT_EQ(packets[1], std::string("\x04\x24\x0E\x00\xFD\x00\x00\x00\x00\x00\x00\xF3\x0D\x0A", 14));
}

TEST_F(EpoUpload, FilesOfOneAndFortyThreePacketsArriveByteExact) {
  for (size_t records : {size_t(1), size_t(128)}) {
    auto session = Connect();
    ASSERT_TRUE(session);
    const size_t before = sim_.EpoRecords().size();
    const std::string bytes = EpoBytes(records);
    FILE* f = TempFile(bytes);
    std::vector<ProgressReport> reports;
    GPSProgress_S progress;
    progress.Init(&RecordProgress, &reports, 40, 100);
    EpoWindow_S window;
    EXPECT_EQ(UploadEpoFile(f, progress, *session, &window), 0);
    std::fclose(f);
    WaitUntilSentenceMode();
    EXPECT_FALSE(sim_.InBinaryMode());
    EXPECT_EQ(sim_.LeaveBaud(), 115200);
    std::string kept;
    auto all = sim_.EpoRecords();
    for (size_t i = before; i < all.size(); ++i) kept += all[i];
    EXPECT_TRUE(kept == bytes) << "the logger keeps " << kept.size() << " bytes of " << bytes.size();
    auto packets = Packets();
    const size_t count = (bytes.size() + 179) / 180;
    ASSERT_EQ(packets.size(), count + 1);  // the packets and the switch back
    for (size_t i = 0; i < count; ++i)
      EXPECT_TRUE(packets[i] == ExpectedPacket(int(i), bytes.substr(i * 180, std::min<size_t>(180, bytes.size() - i * 180))))
          << "packet " << i;
    EXPECT_EQ(window.days, records == 128 ? 1 : 0);
    EXPECT_EQ(window.start, 315964800 + 2300LL * 604800);
    EXPECT_EQ(window.end, records == 128 ? window.start + 18 * 3600 : window.start);
    if (records == 128) {
      ASSERT_EQ(reports.size(), 45u);
      EXPECT_EQ(reports[0].position, 40);
      EXPECT_EQ(reports[1].position, 41);
      EXPECT_EQ(reports[2].position, 42);
      EXPECT_EQ(reports[3].position, 44);
      for (size_t i = 1; i + 1 < reports.size(); ++i) EXPECT_LT(reports[i].position, 100);
      EXPECT_EQ(reports.back().position, 100);
      EXPECT_EQ(reports.back().code, 113);
    }
    session->Close();
  }
}

TEST_F(EpoUpload, InvalidSizesSendNothing) {
  for (size_t size : {size_t(0), size_t(61), size_t(268801), size_t(268860)}) {
    auto session = Connect();
    ASSERT_TRUE(session);
    FILE* f = TempFile(std::string(size, '\x01'));
    GPSProgress_S progress;
    EpoWindow_S window;
    EXPECT_EQ(UploadEpoFile(f, progress, *session, &window), 15) << size;
    std::fclose(f);
    session->Close();
    EXPECT_EQ(sim_.BinaryEntries(), 0) << size;
    EXPECT_TRUE(Packets().empty()) << size;
  }
}

TEST_F(EpoUpload, LargestFileIsValid) {
  auto session = Connect();
  ASSERT_TRUE(session);
  const std::string bytes = EpoBytes(4480);
  FILE* f = TempFile(bytes);
  GPSProgress_S progress;
  EpoWindow_S window;
  EXPECT_EQ(UploadEpoFile(f, progress, *session, &window), 0);
  std::fclose(f);
  EXPECT_EQ(sim_.EpoRecords().size(), 4480u);
  EXPECT_EQ(window.days, 35);
}

TEST_F(EpoUpload, CancelAtTheFirstPacketLeavesBinaryMode) {
  auto session = Connect();
  ASSERT_TRUE(session);
  FILE* f = TempFile(EpoBytes(128));
  GPSProgress_S progress;
  progress.Init([](int, void*, int, long long, long long, const char*) { return false; }, nullptr, 40, 100);
  EpoWindow_S window;
  EXPECT_EQ(UploadEpoFile(f, progress, *session, &window), 12);
  std::fclose(f);
  WaitUntilSentenceMode();
  EXPECT_EQ(sim_.BinaryEntries(), 1);
  EXPECT_EQ(sim_.LeaveBaud(), 115200);
  EXPECT_FALSE(sim_.InBinaryMode());
  EXPECT_TRUE(sim_.EpoRecords().empty());
  EXPECT_EQ(progress.position, 100);
}

TEST_F(EpoUpload, EachAcknowledgementFaultEndsWithTwo) {
  struct Case {
    const char* name;
    LoggerFaults faults;
  } cases[5];
  cases[0].name = "no ack";
  cases[0].faults.epoNoAck = true;
  cases[1].name = "result 1";
  cases[1].faults.epoAckResult = 1;
  cases[2].name = "result 2";
  cases[2].faults.epoAckResult = 2;
  cases[3].name = "ack of another command";
  cases[3].faults.epoAckCommand = 723;
  cases[4].name = "bad checksum";
  cases[4].faults.epoAckBadChecksum = true;
  MtkBinarySession_C::SetTimingForTesting(300, 0, 0);
  for (const Case& c : cases) {
    sim_.SetFaults(c.faults);
    auto session = Connect();
    ASSERT_TRUE(session) << c.name;
    FILE* f = TempFile(EpoBytes(128));
    GPSProgress_S progress;
    EpoWindow_S window;
    EXPECT_EQ(UploadEpoFile(f, progress, *session, &window), 2) << c.name;
    std::fclose(f);
    WaitUntilSentenceMode();
    EXPECT_EQ(sim_.LeaveBaud(), 115200) << c.name;
    EXPECT_FALSE(sim_.InBinaryMode()) << c.name;
    EXPECT_EQ(sim_.EpoRecords().size(), 3u) << c.name;  // one packet, then the wait ran out
    EXPECT_EQ(window.days, 1) << c.name;
    session->Close();
    sim_.SetFaults(LoggerFaults());
    // The logger forgets the records between cases.
    auto clear = Connect();
    ASSERT_TRUE(clear);
    clear->SendText(clear->FrameSentence("PMTK127"));
    vztest::WaitFor([&] { return sim_.EpoRecords().empty(); });
  }
}

TEST_F(EpoUpload, LateAcknowledgementIsNotTaken) {
  // Seconds after the wait: a loaded machine that holds the waiting thread past its wait still finds
  // the wait over before the acknowledgement.
  LoggerFaults faults;
  faults.epoAckDelayMs = 3000;
  sim_.SetFaults(faults);
  MtkBinarySession_C::SetTimingForTesting(300, 0, 0);
  auto session = Connect();
  ASSERT_TRUE(session);
  FILE* f = TempFile(EpoBytes(9));
  GPSProgress_S progress;
  EpoWindow_S window;
  EXPECT_EQ(UploadEpoFile(f, progress, *session, &window), 2);
  std::fclose(f);
}

TEST_F(EpoUpload, UnplugMidUploadEndsAtOnce) {
  auto session = Connect();
  ASSERT_TRUE(session);
  FILE* f = TempFile(EpoBytes(128));
  struct Ctx {
    LoggerSimulator* sim;
    int calls = 0;
  } ctx{&sim_};
  GPSProgress_S progress;
  progress.Init(
      [](int, void* user, int code, long long, long long, const char*) {
        auto* c = static_cast<Ctx*>(user);
        if (code == 113 && ++c->calls == 5) c->sim->Unplug();
        return true;
      },
      &ctx, 40, 100);
  EpoWindow_S window;
  // The unplug, not the acknowledgement's wait, ends the upload.
  MtkBinarySession_C::SetTimingForTesting(60000, 0, 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(UploadEpoFile(f, progress, *session, &window), 2);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  std::fclose(f);
}

TEST_F(EpoUpload, ReceiveMachineTakesOnlyAWholeAcknowledgement) {
  auto session = Connect();
  ASSERT_TRUE(session);
  // Stray bytes, a packet whose byte after the body is not CR, a one-byte body, then the acknowledgement.
  const std::string ack("\x04\x24\x0C\x00\x02\x00\xD2\x02\x03\xDD\x0D\x0A", 12);
  sim_.SendRaw(std::string("\x11\x04\x99\x04\x24\x07\x00\x55\x0A", 9) + std::string("\x04\x24\x07\x00\x02\x0D\x0A", 7));
  vztest::WaitFor([&] { return !session->Reply().empty(); });
  EXPECT_EQ(session->Reply(), std::vector<uint8_t>({0x02}));
  // The packet the session waits for: sent through SendPacket with the acknowledgement queued after.
  uint8_t packet[191];
  const std::string rec = EpoBytes(3);
  EpoBuildPacket(0, reinterpret_cast<const uint8_t*>(rec.data()), reinterpret_cast<const uint8_t*>(rec.data()) + 60,
                 reinterpret_cast<const uint8_t*>(rec.data()) + 120, packet);
  EXPECT_EQ(session->EnterBinaryMode(115200), 0);
  EXPECT_EQ(session->SendPacket(packet), 0);
  auto reply = session->Reply();
  EXPECT_EQ(std::string(reply.begin(), reply.end()), ack.substr(4, 6));
}
