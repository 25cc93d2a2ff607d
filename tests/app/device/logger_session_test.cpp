// The probe, the command sessions and the logger operations against the simulated logger: the exact
// sentences sent, what the logger holds afterwards, and one clear result for each fault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>

#include "app/prod/win32/running/device/PzqkCmdSession.h"
#include "app/prod/win32/running/device/PzqkProbe.h"
#include "app/prod/win32/running/device/SerialPort.h"
#include "tests/app/device/progress_reports.h"
#include "tests/sim/LoggerSimulator.h"
#include "tests/support/wait_for.h"

namespace {

using vzsim::LoggerFaults;
using vzsim::LoggerSimulator;

}  // namespace

// Connects real probe and session objects to a simulated logger on a registered port. Connect()
// runs the handshake, hands the open port to a session and notes how many sentence bodies have
// arrived so far. Sent() returns what came after that mark, and tests move the mark forward to
// look at one operation alone. In the results, 0 is success, 1 means no usable port, 2 a refused
// or failed request, and 14 a port on which no known model was identified.
class LoggerSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // Erase and format may wait far longer than a test should; two seconds each keeps the failing
    // cases short.
    PzqkCmdSession_C::SetLongWaitsForTesting(2000, 2000);
    LoggerFaults faults;
    faults.chatter = true;  // the probe starts talking once it hears the logger
    sim_.SetFaults(faults);
    port_ = sim_.RegisterPort();
  }
  // The waits are static, so the long values must come back for tests outside this fixture, such
  // as LoggerWaits below.
  void TearDown() override { PzqkCmdSession_C::SetLongWaitsForTesting(80000, 50000); }

  // Probes and attaches a session of the set the model row asks for.
  std::unique_ptr<PzqkCmdSession_C> Connect(int line, const std::string& model, int expectedIndex) {
    sim_.SetModelText(model);
    PzqkProbe_C probe(line, port_, 115200);
    GPSProgress_S progress;
    // A null session covers both a failed probe and a different model, so callers assert on the
    // pointer before using it.
    if (probe.Open(progress) != 0 || probe.GetModelIndex() != expectedIndex) return nullptr;
    const GPSModelEntry_S* row = FindGPSModel(line, expectedIndex);
    auto session = std::make_unique<PzqkCmdSession_C>(line, port_, 115200);
    // The open port moves from the probe to the session. The probe is local and ends with this
    // function, so the port must be taken out of it first.
    CSerialPort* port = probe.DetachPort();
    int attached = row->Has(kFlagCommandSetB) ? session->AttachSetB(port, expectedIndex)
                                              : session->AttachSetA(port, expectedIndex);
    if (attached != 0) return nullptr;
    // Leaves the handshake out of Sent(), so tests compare only the session's own requests.
    start_ = sim_.Bodies().size();
    return session;
  }
  // The bodies received since Connect, position sentences of the probe aside.
  std::vector<std::string> Sent() const {
    auto all = sim_.Bodies();
    return std::vector<std::string>(all.begin() + long(start_), all.end());
  }
  // The restart sentences await no reply: give the logger a moment to take them.
  void WaitForBodies(size_t n) {
    // Asserts nothing itself; if the bodies never arrive, the caller's next comparison shows it.
    vztest::WaitFor([&] { return Sent().size() >= n; });
  }
  // Opens the same port a second time, which shows that the probe or session before it has let go.
  bool PortReopens() {
    CSerialPort port;
    port.Open(port_, 115200);
    return port.IsOpen();
  }

  LoggerSimulator sim_;
  int port_ = 0;
  size_t start_ = 0;
};

TEST_F(LoggerSession, ProbeIdentifiesWithTheExactHandshake) {
  // Lower case on purpose: the model text is matched without regard to case.
  sim_.SetModelText("zqk-il14");
  PzqkProbe_C probe(3, port_, 115200);
  std::vector<ProgressReport> reports;
  GPSProgress_S progress;
  // Maps the probe onto positions 10 to 90. Of the two expected reports, the first carries code
  // 105 and the port number, the second the end of the range.
  progress.Init(&RecordProgress, &reports, 10, 90);
  EXPECT_EQ(probe.Open(progress), 0);
  EXPECT_EQ(probe.GetModelIndex(), 14);
  ASSERT_FALSE(sim_.Sentences().empty());
  // The checksum is the XOR of the characters between "$" and "*", which for PZQK000,ZQK gives 4C.
  EXPECT_EQ(sim_.Sentences()[0], "$PZQK000,ZQK*4C\r\n");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].code, 105);
  EXPECT_EQ(reports[0].extra, port_);
  EXPECT_EQ(reports[1].position, 90);
  probe.Close();
  EXPECT_TRUE(PortReopens());
}

// Separates a port that opens but yields no known model (14) from one that cannot be opened (1).
// After either failure the probe holds no port to detach.
TEST_F(LoggerSession, ProbeFailures) {
  struct Case {
    const char* name;
    int line;
    const char* model;
    int result;
  } cases[] = {
      {"unknown model", 3, "XYZ-1", 14},
      {"line without a table", 4, "ZQK-IL14", 14},
      {"line 23 family text", 23, "NVQ-5000X", 0},
  };
  for (const Case& c : cases) {
    sim_.SetModelText(c.model);
    PzqkProbe_C probe(c.line, port_, 115200);
    GPSProgress_S progress;
    EXPECT_EQ(probe.Open(progress), c.result) << c.name;
    probe.Close();
    EXPECT_TRUE(PortReopens()) << c.name;
  }
  PzqkProbe_C missing(3, 249, 115200);
  GPSProgress_S progress;
  EXPECT_EQ(missing.Open(progress), 1);
  EXPECT_EQ(missing.DetachPort(), nullptr);
  // A speed the line refuses: the port's exception is caught, the port closed again.
  PzqkProbe_C refused(3, port_, 12345);
  EXPECT_EQ(refused.Open(progress), 1);
  EXPECT_EQ(refused.DetachPort(), nullptr);
  EXPECT_TRUE(PortReopens());
}

TEST_F(LoggerSession, SilentPortGivesUpAfterThreeSends) {
  LoggerFaults faults;
  faults.silent = true;
  sim_.SetFaults(faults);
  PzqkProbe_C probe(3, port_, 115200);
  GPSProgress_S progress;
  EXPECT_EQ(probe.Open(progress), 14);
  // Exactly three identical handshakes go out before the probe gives up. The port can be reopened
  // without a call to Close(), so the failed Open() has already released it.
  EXPECT_EQ(sim_.Sentences(), std::vector<std::string>(3, "$PZQK000,ZQK*4C\r\n"));
  EXPECT_TRUE(PortReopens());
}

TEST_F(LoggerSession, DamagedRepliesAreDroppedAndTheRetryIdentifies) {
  // Pass 0 damages a checksum and pass 1 cuts a sentence short, one reply each, so the repeated
  // handshake gets a good answer. The probe of one pass is destroyed before the next opens the
  // same port.
  for (int fault = 0; fault < 2; ++fault) {
    LoggerFaults faults;
    faults.chatter = true;
    faults.garbage = true;
    (fault == 0 ? faults.badChecksum : faults.cutSentence) = 1;
    sim_.SetFaults(faults);
    sim_.SetModelText("ZQK-TR3");
    PzqkProbe_C probe(3, port_, 115200);
    GPSProgress_S progress;
    EXPECT_EQ(probe.Open(progress), 0) << fault;
    EXPECT_EQ(probe.GetModelIndex(), 3);
  }
}

TEST_F(LoggerSession, Line3Model14ReadsAndWritesItsItemList) {
  auto session = Connect(3, "ZQK-IL14", 14);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->IsSetB());
  GPSDeviceInfo_S info;
  GPSProgress_S progress;
  ASSERT_EQ(session->ReadInfoB(&info, progress), 0);
  // The whole list is compared, so an added, missing or reordered query for this model fails here.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PZQK002,2", "PMTK182,2,9", "PMTK182,2,2", "PMTK605", "PZQK760,0",
                                              "PMTK182,2,8", "PMTK182,2,10", "PMTK182,2,6"}));
  EXPECT_STREQ(info.deviceName.GetBuffer(), "LOGGER");
  EXPECT_EQ(info.flags.deviceNameState, 1);
  EXPECT_STREQ(info.firmwareText.GetBuffer(), "FW1.0,0001");
  EXPECT_EQ(info.logFormatMask, 0x2003F);
  EXPECT_EQ(info.flags.logsRecordReason, 1);
  ASSERT_TRUE(info.itemList.IsValid());
  EXPECT_EQ(info.itemList.GetFirst()->GetTime(), 5);
  // The logger reports the amount in hexadecimal: 1A2B is 6699.
  EXPECT_EQ(info.memoryUsedBytes, 6699);
  EXPECT_EQ(info.recordCount, 16);
  EXPECT_EQ(info.flags.logFullOverwrite, 0);

  GPSDeviceInfo_S desired;
  desired.CopyFrom(info);
  desired.itemList.Clear();
  desired.itemList.valid = 1;
  // An argument of -1 leaves its field out, so only A0 and V0 reach the sentence. The 1 in the
  // tenth place is not sent for this model.
  desired.itemList.AddItem(-1, -1, -1, 0, -1, -1, -1, -1, -1, 1, 0);
  // Has no V part, yet the sentence below carries V0 for this item as well.
  desired.itemList.ParseItem("A1L10H50LT30MT15HT5");
  start_ = sim_.Bodies().size();
  ASSERT_EQ(session->WriteConfigB(&desired, progress), 0);
  auto sent = Sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[sent.size() - 2], "PZQK760,1,A0V0,A1L10H50LT30MT15HT5V0");  // flag 4: option V only
  // The restart comes behind the sentences counted so far and gets no reply, so WriteConfigB can
  // return before the logger has taken it. Waiting for one more body closes that gap.
  WaitForBodies(sent.size() + 1);
  sent = Sent();
  EXPECT_EQ(sent.back(), "PMTK101");  // new lists need a restart
  EXPECT_EQ(sim_.Settings().items, (std::vector<std::string>{"A0V0", "A1L10H50LT30MT15HT5V0"}));
  EXPECT_EQ(sim_.Settings().restarts, 1);
}

TEST_F(LoggerSession, Line3Model18ReadsItsFiveHertzSetting) {
  auto settings = sim_.Settings();
  // Set before the read so that the value 1 must come from the logger and not from a default in
  // the info structure.
  settings.setting821 = 1;
  sim_.SetSettings(settings);
  auto session = Connect(3, "ZQK-IL18", 18);
  ASSERT_TRUE(session);
  GPSDeviceInfo_S info;
  GPSProgress_S progress;
  ASSERT_EQ(session->ReadInfoB(&info, progress), 0);
  auto sent = Sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "PZQK821,0"), sent.end());
  EXPECT_EQ(info.flags.fiveHzLogging, 1);
  info.flags.fiveHzLogging = 0;
  ASSERT_EQ(session->WriteConfigB(&info, progress), 0);
  EXPECT_EQ(sim_.Settings().setting821, 0);
}

TEST_F(LoggerSession, Line3Model19SpeaksSetA) {
  // The simulator has to answer in the same set the session uses. Here the logging queries start
  // with PZQK182 where set B sends PMTK182.
  sim_.SetStyleA(true);
  auto session = Connect(3, "ZQK-IL19", 19);
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->IsSetB());
  GPSDeviceInfo_S info;
  GPSProgress_S progress;
  ASSERT_EQ(session->ReadInfoA(&info, progress), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PZQK002,2", "PZQK182,2,9", "PZQK760,0", "PZQK182,2,8", "PZQK182,2,10"}));
  EXPECT_EQ(info.memoryUsedBytes, 6699);
  EXPECT_EQ(session->GetFlashSize(), PzqkCmdSession_C::kFlash4MiB);

  // An empty desired list would wipe the logger's settings: refused, nothing written.
  GPSDeviceInfo_S desired;
  desired.CopyFrom(info);
  desired.itemList.Clear();
  start_ = sim_.Bodies().size();
  EXPECT_EQ(session->WriteConfigA(&desired, progress), 2);
  // rfind with position 0 matches only at the start of the body, so this checks that no list was
  // written while other sentences stay allowed.
  for (auto& body : Sent()) EXPECT_NE(body.rfind("PZQK760,1", 0), 0u) << body;

  desired.itemList.valid = 1;
  // The first three arguments are time, speed and distance, but the sentence puts distance before
  // speed: 3, 0, 10 becomes T3D10S0. The last argument is the V option.
  desired.itemList.AddItem(3, 0, 10, 0, -1, -1, -1, -1, -1, 0, 1);
  // The two values after the A flag are sent divided by ten, 100 as L10 and 500 as H50, while 30,
  // 15 and 5 go out unchanged.
  desired.itemList.AddItem(-1, -1, -1, 1, 100, 500, 30, 15, 5, 0, 0);
  desired.deviceName.Assign("");
  start_ = sim_.Bodies().size();
  ASSERT_EQ(session->WriteConfigA(&desired, progress), 0);
  auto sent = Sent();
  EXPECT_NE(std::find(sent.begin(), sent.end(), "PZQK760,1,T3D10S0A0V1,A1L10H50LT30MT15HT5V0"), sent.end());
  EXPECT_EQ(sent.back(), "PZQK002,1, ");  // an empty name is sent as one blank
  EXPECT_EQ(sim_.Settings().name, " ");
}

TEST_F(LoggerSession, Line5Model2SettingsSchedulesAndIntervals) {
  auto settings = sim_.Settings();
  settings.setting020First = 3;
  settings.setting020Second = 4;
  settings.weeklyText = "3,135,0730,5";
  settings.timeTenths = 5;  // half a second: shown as 5 Hz logging
  settings.flashId = "C22017";
  // Of 8 MiB (8388608 bytes) this is 49.1 percent, shown as 49. With a 4 MiB flash the same amount
  // would be 98 percent, so the check also proves that the flash size was used.
  settings.memoryUsed = 4119920;
  sim_.SetSettings(settings);
  auto session = Connect(5, "HLV-200", 2);
  ASSERT_TRUE(session);
  GPSDeviceInfo_S info;
  GPSProgress_S progress;
  ASSERT_EQ(session->ReadInfoB(&info, progress), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PZQK002,2", "PZQK003,0", "PZQK004,0", "PZQK020,0", "PZQK005,1",
                                              "PZQK014", "PZQK015", "PMTK182,2,9", "PMTK182,2,2", "PMTK605",
                                              "PMTK182,2,3", "PMTK182,2,4", "PMTK182,2,5", "PMTK182,2,8",
                                              "PMTK182,2,10", "PMTK182,2,6"}));
  EXPECT_EQ(info.flags.setting020State, 1);
  EXPECT_EQ(info.schedules.weeklyCount, 1);
  EXPECT_EQ(info.flags.fiveHzLogging, 1);
  // Half a second does not fit the whole-second interval, so it reads as 0 and the 5 Hz flag
  // carries the setting.
  EXPECT_EQ(info.timeInterval, 0);
  EXPECT_EQ(session->GetFlashSize(), PzqkCmdSession_C::kFlash8MiB);
  EXPECT_EQ(info.memoryUsedPercent, 49);

  GPSDeviceInfo_S desired;
  desired.CopyFrom(info);
  // Neither 0 nor 1, so the write takes the rate from the intervals on the next line.
  desired.flags.fiveHzLogging = 255;
  desired.timeInterval = desired.distanceInterval = desired.speedInterval = 0;
  // 40 characters; the sentence and the logger end up with the first 31.
  desired.deviceName.Assign("0123456789012345678901234567890123456789");
  desired.flags.setting003 = 1;
  // 1704110400 is 2024-01-01 12:00:00 UTC, sent below as 20240101,120000 with the 3 behind it.
  desired.schedules.AddDated(1704110400, 3);
  desired.logFormatMask = 47;
  start_ = sim_.Bodies().size();
  ASSERT_EQ(session->WriteConfigB(&desired, progress), 0);
  auto sent = Sent();
  auto has = [&](const std::string& body) { return std::find(sent.begin(), sent.end(), body) != sent.end(); };
  EXPECT_TRUE(has("PMTK182,1,3,10"));  // all intervals 0: one second
  EXPECT_TRUE(has("PZQK003,2,1"));
  EXPECT_TRUE(has("PZQK012,1,20240101,120000,3"));
  // The weekly entry read from the logger came along with CopyFrom and is written back unchanged.
  EXPECT_TRUE(has("PZQK013,3,135,0730,5"));
  EXPECT_EQ(sent.back(), "PZQK002,1,0123456789012345678901234567890");
  // The write corrects the caller's structure too: three zero intervals become one second, sent as
  // 10 tenths.
  EXPECT_EQ(desired.timeInterval, 1);
  EXPECT_EQ(sim_.Settings().timeTenths, 10);
  EXPECT_EQ(sim_.Settings().setting003, 1);
  EXPECT_EQ(sim_.Settings().name, "0123456789012345678901234567890");
}

TEST_F(LoggerSession, Line5Model4UsesTheZqkIntervals) {
  auto settings = sim_.Settings();
  settings.mode = 0;
  // Tenths of a second: 30 is read back as an interval of 3.
  settings.timeTenths = 30;
  sim_.SetSettings(settings);
  auto session = Connect(5, "HLV-400", 4);
  ASSERT_TRUE(session);
  GPSDeviceInfo_S info;
  GPSProgress_S progress;
  ASSERT_EQ(session->ReadInfoB(&info, progress), 0);
  auto sent = Sent();
  EXPECT_EQ(sent, (std::vector<std::string>{"PZQK002,2", "PZQK003,0", "PZQK004,0", "PZQK000,MODE", "PMTK182,2,9",
                                            "PMTK182,2,2", "PMTK605", "PZQK000,K4300VN", "PMTK182,2,8",
                                            "PMTK182,2,10", "PMTK182,2,6"}));
  EXPECT_EQ(info.timeInterval, 3);
  EXPECT_EQ(info.flags.fiveHzLogging, 0);
  info.flags.fiveHzLogging = 1;
  start_ = sim_.Bodies().size();
  ASSERT_EQ(session->WriteConfigB(&info, progress), 0);
  sent = Sent();
  // For 5 Hz this model gets an interval of 2 tenths, and the distance and speed intervals are set
  // to 0 along with it.
  for (const char* body : {"PZQK182,SEC,2", "PZQK182,DIS,0", "PZQK182,SPD,0"})
    EXPECT_NE(std::find(sent.begin(), sent.end(), body), sent.end()) << body;
  EXPECT_EQ(sim_.Settings().timeTenths, 2);
}

TEST_F(LoggerSession, Line5Model9H6200TSettings) {
  auto session = Connect(5, "HLV-H900", 9);
  ASSERT_TRUE(session);
  GPSDeviceInfo_S info;
  GPSProgress_S progress;
  ASSERT_EQ(session->ReadInfoB(&info, progress), 0);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PZQK002,2", "PZQKH6200T,0", "PZQK005,1", "PMTK182,2,9", "PMTK182,2,2",
                                              "PMTK605", "PMTK182,2,3", "PMTK182,2,4", "PMTK182,2,5", "PMTK182,2,8",
                                              "PMTK182,2,10", "PMTK182,2,6"}));
  // For this model setting003 and the pairs travel in PZQKH6200T sentences; no PZQK003 query is
  // sent.
  EXPECT_EQ(info.flags.h6200t1, 1);
  EXPECT_EQ(info.flags.setting003, 0);
  EXPECT_DOUBLE_EQ(info.h6200tPairValue[0], 2.5);
  EXPECT_EQ(info.h6200tPairCount[0], 3);
  EXPECT_EQ(info.flags.h6200tPairOn[0], 1);
  EXPECT_EQ(info.flags.h6200tPairOn[1], 0);
  // A pair that is off is sent with 0 in place of its value, but its count still goes out: the 2.5
  // read above becomes 4,0,7.
  info.flags.h6200tPairOn[0] = 0;
  info.h6200tPairCount[0] = 7;
  info.flags.setting003 = 1;
  start_ = sim_.Bodies().size();
  ASSERT_EQ(session->WriteConfigB(&info, progress), 0);
  auto sent = Sent();
  for (const char* body : {"PZQKH6200T,2,1", "PZQKH6200T,4,0,7", "PZQKH6200T,5,0,0"})
    EXPECT_NE(std::find(sent.begin(), sent.end(), body), sent.end()) << body;
  EXPECT_EQ(sim_.Settings().h6200t[3], "0");
  EXPECT_EQ(sim_.Settings().h6200t[1], "1");
  // The value is sent with one decimal. 2.25 lies exactly halfway and comes out as 2.2, not 2.3.
  EXPECT_EQ(session->SetH6200T4(2.25, 4), 0);
  EXPECT_EQ(Sent().back(), "PZQKH6200T,4,2.2,4");
}

TEST_F(LoggerSession, RequestBodiesAndRefusals) {
  auto session = Connect(3, "ZQK-TR3", 3);
  ASSERT_TRUE(session);
  // Zero is written with five digits, other masks as four hexadecimal digits: 47 becomes 002F.
  EXPECT_EQ(session->SetLogFormat(0), 0);
  EXPECT_EQ(session->SetLogFormat(47), 0);
  // The three refused calls return 2 without sending anything, which is why the list below holds
  // only the two format requests.
  EXPECT_EQ(session->SetDeviceName("a,b"), 2);
  EXPECT_EQ(session->SetDeviceName("a*b"), 2);
  EXPECT_EQ(session->SetDatedSchedule(std::string(600, '1').c_str()), 2);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PMTK182,1,2,00000", "PMTK182,1,2,002F"}));
  EXPECT_EQ(sim_.Sentences()[start_ + 1], "$PMTK182,1,2,002F*62\r\n");
  EXPECT_EQ(sim_.Settings().logFormat, 0x2Fu);
  // A null port and a port that was never opened are both turned down with 1 when attaching.
  EXPECT_EQ(PzqkCmdSession_C(3, 1, 115200).AttachSetB(nullptr, 3), 1);
  CSerialPort closed;
  EXPECT_EQ(PzqkCmdSession_C(3, 1, 115200).AttachSetA(&closed, 19), 1);
}

TEST_F(LoggerSession, ResetOfLine3Model8SendsLog9AndRestartOnly) {
  auto session = Connect(3, "ZQK-SA8", 8);
  ASSERT_TRUE(session);
  GPSProgress_S progress;
  EXPECT_EQ(session->ResetLoggerB(progress), 0);
  // Neither sentence is waited on by the reset, so the test waits for both before comparing.
  WaitForBodies(2);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"PMTK182,9", "PMTK103"}));
}

TEST_F(LoggerSession, LateOrForeignRepliesCompleteNothing) {
  auto session = Connect(3, "ZQK-TR3", 3);
  ASSERT_TRUE(session);
  LoggerFaults faults;
  // The simulator ignores the record count query, so only the replies from the thread below can
  // arrive while it waits.
  faults.unanswered = "PMTK182,2,10";
  sim_.SetFaults(faults);
  std::thread stale([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim_.SendRaw(LoggerSimulator::Framed("PMTK182,3,8,FF"));  // the memory query's reply
    sim_.SendRaw(LoggerSimulator::Framed("PZQKH6200T"));
  });
  // A value no reply would give; it must survive the failed query, since the output is written
  // only on success.
  int records = -5;
  EXPECT_EQ(session->QueryRecordCount(&records), 2);
  stale.join();
  EXPECT_EQ(records, -5);
  // The reply to the request that gave up arrives now: the next request is not completed by it.
  sim_.SendRaw(LoggerSimulator::Framed("PMTK182,3,10,FF"));
  // A request answered behind all the stale replies on the line: once it is done, the session's
  // reader has taken them, however late a loaded machine let it run, so that none of them is still
  // unread when the memory query goes out (a reply read then would rightly be taken as its own).
  int mask = -7;
  EXPECT_EQ(session->QueryLogFormat(&mask), 0);
  int used = 0;
  EXPECT_EQ(session->QueryMemoryUsed(&used), 0);
  // Had the stale reply been taken, this would be 255 (FF) and not 6699.
  EXPECT_EQ(used, 6699);
  session->Close();
  EXPECT_TRUE(PortReopens());
}

TEST_F(LoggerSession, EraseNeedsAGoodAcknowledgement) {
  EXPECT_EQ(PzqkCmdSession_C::EraseWaitMs(), 2000);
  auto session = Connect(3, "ZQK-TR3", 3);
  ASSERT_TRUE(session);
  LoggerFaults faults;
  // An acknowledgement with status 2 fails the erase, and status 3, set further down, is the one
  // that succeeds.
  faults.ackStatus = 2;
  sim_.SetFaults(faults);
  std::vector<ProgressReport> reports;
  GPSProgress_S progress;
  progress.Init(&RecordProgress, &reports, 10, 100);
  EXPECT_EQ(session->EraseLogB(progress), 2);
  EXPECT_EQ(Sent(), std::vector<std::string>{"PMTK182,6,1"});  // sent once
  // Reports keep coming during the wait for the acknowledgement, so the position moves on even
  // though the erase fails in the end.
  EXPECT_GT(reports.size(), 2u);
  EXPECT_GT(reports[1].position, 10);
  faults.ackStatus = 3;
  sim_.SetFaults(faults);
  EXPECT_EQ(session->EraseLogB(progress), 0);
  // Both erase sentences were carried out, including the one with the bad status, so a failed
  // result does not prove that the log is intact.
  EXPECT_EQ(sim_.Settings().erased, 2);
  EXPECT_EQ(session->FormatLogB(progress), 0);
  EXPECT_EQ(sim_.Settings().formatted, 1);
  session->Close();
  EXPECT_TRUE(PortReopens());
}

// Uses no fixture, so it sees the real waits, either untouched or put back by the fixture's
// TearDown.
TEST(LoggerWaits, LongWaitsAsTheLoggersNeed) {
  EXPECT_EQ(PzqkCmdSession_C::EraseWaitMs(), 80000);
  EXPECT_EQ(PzqkCmdSession_C::FormatWaitMs(), 50000);
}

TEST_F(LoggerSession, UnplugEndsRequestsAndTheReader) {
  auto session = Connect(3, "ZQK-TR3", 3);
  ASSERT_TRUE(session);
  sim_.Unplug();
  // Waits until the port is really gone, so that the query below starts on a dead line and does
  // not race with the unplugging.
  sim_.AwaitUnplugged();
  int mask = 0;
  EXPECT_EQ(session->QueryLogFormat(&mask), 2);
  session->Close();
  GPSProgress_S progress;
  GPSDeviceInfo_S info;
  // Once closed, the session answers 1 for having no port, while the request on the unplugged line
  // above ended with 2.
  EXPECT_EQ(session->ReadInfoB(&info, progress), 1);
}

TEST_F(LoggerSession, EpoWindowFromTheGpsEpoch) {
  auto settings = sim_.Settings();
  // Four sets cover one day, so 28 sets give the 7 days expected below.
  settings.epoSets = 28;
  settings.epoStartWeek = 2300;
  settings.epoStartSecond = 3600;
  settings.epoEndWeek = 2301;
  settings.epoEndSecond = 0;
  sim_.SetSettings(settings);
  auto session = Connect(3, "ZQK-TR3", 3);
  ASSERT_TRUE(session);
  EpoWindow_S window;
  GPSProgress_S progress;
  ASSERT_EQ(session->ReadEpoWindowB(&window, progress), 0);
  EXPECT_EQ(window.days, 7);
  // 315964800 is the GPS epoch, 1980-01-06, in Unix time, and a week has 604800 seconds. Week 2300
  // plus 3600 seconds gives 1707008400, which is 2024-02-04 01:00:00, with no leap second
  // correction.
  EXPECT_EQ(window.start, 315964800LL + 2300LL * 604800 + 3600);
  EXPECT_EQ(window.end, 315964800LL + 2301LL * 604800);
  EXPECT_EQ(session->ClearEpoB(progress), 0);
  EXPECT_EQ(sim_.Settings().epoSets, 0);
}

// Mutated replies thrown at a waiting request: no crash, and the request ends with one result.
TEST_F(LoggerSession, DispatcherMutationFuzz) {
  auto session = Connect(3, "ZQK-TR3", 3);
  ASSERT_TRUE(session);
  LoggerFaults faults;
  // The logger itself stays quiet, so whatever completes the request must come from the noise.
  faults.silent = true;
  sim_.SetFaults(faults);
  const std::vector<std::string> seeds = {"PMTK001,182,6,3", "PMTK182,3,8,1A2B", "PZQK001,0,3", "PZQKH6200T,0,1,1",
                                          "PZQK760,0,T5D0S0A0", "PMTK707,28,1,2,3,4", "PZQK011,1,1,0,0,0,5,9"};
  // The fixed seed repeats the same bodies on every run; only their timing against the request
  // varies. Just the noise thread uses the generator, so it needs no lock.
  std::mt19937 rng(131);
  std::thread noise([&] {
    for (int i = 0; i < 400; ++i) {
      std::string body = seeds[rng() % seeds.size()];
      // Up to three characters change per body. The alphabet has 15 characters including the
      // control character, so the index never reaches the terminating zero.
      for (int e = 0; e < 3; ++e) body[rng() % body.size()] = "0123456789,AZ-\x01"[rng() % 15];
      // Framing after the mutation gives the damaged body a matching checksum, so it gets past
      // that check and reaches the code that interprets replies.
      sim_.SendRaw(LoggerSimulator::Framed(body));
    }
  });
  int mask = -7;
  int result = session->QueryLogFormat(&mask);
  noise.join();
  // Success is allowed because a mutated body may happen to form a valid reply to this query. On
  // failure the output must keep its start value.
  EXPECT_TRUE(result == 0 || result == 2);
  if (result == 2) {
    EXPECT_EQ(mask, -7);
  }
}
