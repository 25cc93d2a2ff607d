// The logger request frame against the simulated logger and a local EPO download server: the search,
// the final report, the sessions each model gets, the reset sequences and the EPO update with every
// download fault.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app/prod/win32/running/device/EpoFile.h"
#include "app/prod/win32/running/device/GPSDeviceLink.h"
#include "app/prod/win32/running/device/MtkBinarySession.h"
#include "app/prod/win32/running/device/PzqkCmdSession.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "base/utUnicode.h"
#include "tests/app/device/progress_reports.h"
#include "tests/fakes/FakeService.h"
#include "tests/sim/LoggerSimulator.h"
#include "tests/support/test_env.h"

namespace {

using vzsim::LoggerFaults;
using vzsim::LoggerSimulator;

// Records with six-hour steps from GPS week 2300; the filler differs per record.
std::string ServedEpoBytes(size_t records) {
  std::string bytes;
  for (size_t i = 0; i < records; ++i) {
    std::string r(60, '\0');
    // 2300 x 168 is 386400 hours. Each 32 records share one hour value, so 128 records start at
    // offsets 0, 6, 12 and 18.
    const uint32_t hour = 2300 * 168 + uint32_t(i / 32) * 6;
    // The hour is stored in three bytes, lowest first.
    r[0] = char(hour & 0xFF);
    r[1] = char((hour >> 8) & 0xFF);
    r[2] = char(hour >> 16);
    for (int k = 12; k < 60; ++k) r[k] = char(1 + (i * 3 + k) % 200);
    bytes += r;
  }
  return bytes;
}

}  // namespace

// The service's EPO file and its faults, on 127.0.0.1. Outside the anonymous namespace: the fixture
// below holds one.
class EpoServer {
 public:
  enum Mode { kFile, kNotFound, kHtml, kCut, kSilent };
  EpoServer() {
    server_.Get("/AGPS/MTK7d.EPO", [this](const httplib::Request&, httplib::Response& res) {
      // A unique_lock, because the silent mode waits on it. The wait releases the lock, so Set and
      // Requests still work while a request hangs.
      std::unique_lock lock(lock_);
      // Counted before the mode is looked at, so a request that is answered with a fault counts
      // too.
      ++requests_;
      switch (mode_) {
        case kFile:
          res.set_content(body_, "application/octet-stream");
          break;
        case kNotFound:
          res.status = 404;
          // 600 bytes are ten whole records, so the length alone does not give this answer away;
          // the status has to.
          res.set_content(std::string(600, 'x'), "text/plain");
          break;
        case kHtml:
          res.set_content("<html>" + std::string(7674 - 13, ' ') + "</html>", "text/html");  // 7680 bytes
          break;
        case kCut: {
          // The provider runs after this handler has returned and released the lock, so it shares
          // ownership of its own copy of the body.
          auto full = std::make_shared<std::string>(body_);
          res.set_content_provider(full->size(), "application/octet-stream",
                                   [full](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call, at offset 0, sends 600 bytes. The next
                                     // comes with offset 600 and returns false, which ends the
                                     // answer short of the announced full size.
                                     if (offset >= 600) return false;
                                     sink.write(full->data(), 600);
                                     return true;
                                   });
          break;
        }
        case kSilent:
          wake_.wait(lock, [this] { return stopping_; });
          break;
      }
    });
    // Bound before the thread starts, so the port number is known and never changes while requests
    // are served.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The flag is set and the waiting handler woken before the server stops. Otherwise a silent
  // request would hold its handler forever and the join would not return.
  ~EpoServer() {
    {
      std::lock_guard lock(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.stop();
    thread_.join();
  }
  void Set(Mode mode, std::string body = {}) {
    std::lock_guard lock(lock_);
    mode_ = mode;
    body_ = std::move(body);
  }
  int Requests() {
    std::lock_guard lock(lock_);
    return requests_;
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards the stop flag, the mode, the body and the counter, which the test's thread and the
  // server's handlers share.
  std::mutex lock_;
  std::condition_variable wake_;
  bool stopping_ = false;
  Mode mode_ = kFile;
  std::string body_;
  int requests_ = 0;
};

// Gives each test a simulated logger, a local download server and an empty temporary folder. The
// waits it shortens are static and outlive the fixture, so TearDown has to put the long ones back
// for later tests.
class DeviceLink : public ::testing::Test {
 protected:
  void SetUp() override {
    PzqkCmdSession_C::SetLongWaitsForTesting(2000, 2000);
    MtkBinarySession_C::SetTimingForTesting(2000, 0, 0);
    GPSDeviceLink_C::SetDownloadTimeoutsForTesting(std::chrono::milliseconds(1000), std::chrono::milliseconds(1500));
    LoggerFaults faults;
    faults.chatter = true;
    sim_.SetFaults(faults);
    tmp_ = vztest::MakeTempDir("epo");
    setenv("TMPDIR", tmp_.c_str(), 1);
    // Sends the downloads to the local server; a test that needs another server sets the base
    // again.
    SetWebBase(Utf8ToUtf16(server_.Base()));
  }
  void TearDown() override {
    PzqkCmdSession_C::SetLongWaitsForTesting(80000, 50000);
    MtkBinarySession_C::SetTimingForTesting(3000, 200, 500);
    GPSDeviceLink_C::SetDownloadTimeoutsForTesting(std::chrono::milliseconds(15000), std::chrono::milliseconds(60000));
    unsetenv("TMPDIR");
  }
  bool TempIsEmpty() const { return std::filesystem::is_empty(tmp_); }
  // The port is registered on first use, so a test can search while no logger exists, or choose
  // the moment at which this one appears. Later calls return the same number.
  int Port() {
    if (port_ == 0) port_ = sim_.RegisterPort();
    return port_;
  }

  EpoServer server_;
  LoggerSimulator sim_;
  std::filesystem::path tmp_;
  int port_ = 0;
};

TEST_F(DeviceLink, SearchWithoutCandidatesAndPortsOutOfRange) {
  std::vector<ProgressReport> reports;
  GPSDeviceLink_C scan(3, true, 7, &RecordProgress, &reports);
  // With no logger registered the search gives 1, after two reports with code 105 at positions 1
  // and 10.
  EXPECT_EQ(scan.EraseLog(), 1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].position, 1);
  EXPECT_EQ(reports[0].code, 105);
  EXPECT_EQ(reports[1].position, 10);
  EXPECT_EQ(reports[1].code, 105);
  // A fixed port of 0 or 255 gives the same result as an empty search.
  for (int port : {0, 255}) {
    reports.clear();
    GPSDeviceLink_C fixed(3, false, port, &RecordProgress, &reports);
    EXPECT_EQ(fixed.ClearEpo(), 1) << port;
    EXPECT_EQ(reports.back().position, 10) << port;  // no final report without a logger
  }
}

TEST_F(DeviceLink, SilentFirstCandidateEndsTheSearchWith14) {
  LoggerFaults faults;
  faults.silent = true;
  sim_.SetFaults(faults);
  // Registered before the second logger, so that the search meets the silent one first.
  Port();
  LoggerSimulator second;
  second.SetModelText("ZQK-TR3");
  second.RegisterPort();
  GPSDeviceLink_C link(3, true, 0, nullptr, nullptr);
  EXPECT_EQ(link.EraseLog(), 14);
  EXPECT_TRUE(second.Bodies().empty());
}

TEST_F(DeviceLink, EraseFindsTheLoggerByItsDriverAndReportsLast) {
  sim_.SetModelText("ZQK-TR3");
  const int port = Port();
  std::vector<ProgressReport> reports;
  GPSDeviceLink_C link(3, true, 0, &RecordProgress, &reports);
  EXPECT_EQ(link.EraseLog(), 0);
  // The link was built with port 0, so this number comes from the search.
  EXPECT_EQ(link.GetPortNumber(), port);
  EXPECT_EQ(sim_.Settings().erased, 1);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().position, 100);
  EXPECT_EQ(reports.back().code, 108);
}

TEST_F(DeviceLink, ModelsThatNoSessionServesOrWithoutEpoGive18) {
  struct Case {
    const char* model;
    bool epo;
  } cases[] = {{"ZQK-TR6", true}, {"HLV-1200", false}};
  for (const Case& c : cases) {
    sim_.SetModelText(c.model);
    std::vector<ProgressReport> reports;
    GPSDeviceLink_C link(c.epo ? 3 : 5, false, Port(), &RecordProgress, &reports);
    EpoWindow_S window;
    // Both cases end in 18 and still send the final report, unlike a request that finds no logger
    // at all.
    EXPECT_EQ(c.epo ? link.ReadEpoWindow(&window) : link.EraseLog(), 18) << c.model;
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().position, 100) << c.model;
    EXPECT_EQ(reports.back().code, 108) << c.model;
  }
  EpoWindow_S window;
  GPSDeviceLink_C link(3, false, Port(), nullptr, nullptr);
  sim_.SetModelText("ZQK-TR6");
  EXPECT_EQ(link.UpdateEpo(&window), 18);
  // The model is turned down before the download starts, so the server sees no request and no
  // folder is made or left.
  EXPECT_EQ(server_.Requests(), 0);
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(DeviceLink, ResetSequences) {
  // The simulator keeps the sentences of all links in one list, so each part of the test notes the
  // length first and looks only at what came after.
  auto sentSince = [&](size_t from) {
    auto all = sim_.Bodies();
    return std::vector<std::string>(all.begin() + long(from), all.end());
  };
  // The sentences that follow the last read of the configuration: what the configuration write set.
  auto writes = [](const std::vector<std::string>& bodies) {
    std::vector<std::string> out;
    for (const auto& b : bodies) {
      // Clearing at each such sentence leaves what follows the last one. Sentences that begin with
      // GPRMC are kept out of the comparison.
      if (b == "PMTK182,2,6") out.clear();
      else if (b.rfind("GPRMC", 0) != 0) out.push_back(b);
    }
    return out;
  };
  // Set B with flag 4: the configuration is always written back.
  sim_.SetModelText("ZQK-TR3");
  size_t start = sim_.Bodies().size();
  {
    // The inner block ends the link before the sentences are read and before another link uses the
    // same port.
    GPSDeviceLink_C link(3, false, Port(), nullptr, nullptr);
    EXPECT_EQ(link.ResetDevice(), 0);
  }
  // The comparison covers the order as well as the content of the written sentences.
  EXPECT_EQ(writes(sentSince(start)),
            (std::vector<std::string>{"PMTK182,1,2,2003F", "PZQK003,2,1", "PZQK004,2,1", "PZQK002,1, "}));
  EXPECT_EQ(sim_.Settings().erased, 1);
  // Set B without flags 4 and 8: only the log content that the restart cleared is written back.
  sim_.SetModelText("ZQK-TR17");
  start = sim_.Bodies().size();
  {
    GPSDeviceLink_C link(3, false, Port(), nullptr, nullptr);
    EXPECT_EQ(link.ResetDevice(), 0);
  }
  EXPECT_EQ(writes(sentSince(start)), (std::vector<std::string>{"PMTK182,1,2,2003F"}));
  // Set A: the format alone.
  sim_.SetModelText("ZQK-IL19");
  // The simulator has to change its command style together with the model text.
  sim_.SetStyleA(true);
  {
    GPSDeviceLink_C link(3, false, Port(), nullptr, nullptr);
    EXPECT_EQ(link.ResetDevice(), 0);
  }
  EXPECT_EQ(sim_.Settings().formatted, 1);
}

TEST_F(DeviceLink, UpdateEpoUploadsTheServiceFileAndLeavesNoFolder) {
  // The download must succeed: its waits outlast a loaded machine's pause of the server's thread.
  GPSDeviceLink_C::SetDownloadTimeoutsForTesting(std::chrono::milliseconds(10000), std::chrono::milliseconds(30000));
  // 128 records are 7680 bytes. At three records to a packet they need 43 packets, the last with
  // two records and padding.
  const std::string bytes = ServedEpoBytes(128);
  server_.Set(EpoServer::kFile, bytes);
  sim_.SetModelText("ZQK-TR3");
  std::vector<ProgressReport> reports;
  GPSDeviceLink_C link(3, false, Port(), &RecordProgress, &reports);
  EpoWindow_S window;
  EXPECT_EQ(link.UpdateEpo(&window), 0);
  std::string kept;
  for (const auto& r : sim_.EpoRecords()) kept += r;
  // Equal only if the padding of the last packet was not kept as a record. Comparing inside
  // EXPECT_TRUE keeps thousands of raw bytes out of a failure message.
  EXPECT_TRUE(kept == bytes);
  EXPECT_TRUE(TempIsEmpty());
  // Four steps of six hours make one day.
  EXPECT_EQ(window.days, 1);
  EXPECT_EQ(reports.back().position, 100);
  EXPECT_EQ(reports.back().code, 113);
  // The logger's own window of what it took reads the same in every time zone.
  for (const char* zone : {"Europe/Berlin", "UTC"}) {
    // A conversion that went through local time would shift the Berlin window by an hour or more.
    // tzset makes the new zone take effect within the running process.
    setenv("TZ", zone, 1);
    tzset();
    EpoWindow_S read;
    GPSDeviceLink_C again(3, false, Port(), nullptr, nullptr);
    EXPECT_EQ(again.ReadEpoWindow(&read), 0);
    EXPECT_EQ(read.start, window.start) << zone;
    EXPECT_EQ(read.end, window.end) << zone;
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(DeviceLink, EveryDownloadFaultGives15AndLeavesNothing) {
  sim_.SetModelText("ZQK-TR3");
  struct Case {
    const char* name;
    EpoServer::Mode mode;
  } cases[] = {{"404", EpoServer::kNotFound}, {"html page", EpoServer::kHtml}, {"cut file", EpoServer::kCut},
               {"silent server", EpoServer::kSilent}};
  for (const Case& c : cases) {
    // The body is set for every case, but of these modes only the cut file sends any of it.
    server_.Set(c.mode, ServedEpoBytes(128));
    GPSDeviceLink_C link(3, false, Port(), nullptr, nullptr);
    EpoWindow_S window;
    EXPECT_EQ(link.UpdateEpo(&window), 15) << c.name;
    EXPECT_TRUE(TempIsEmpty()) << c.name;
    // The logger never entered binary mode, so a failed download leaves the EPO data it holds
    // untouched.
    EXPECT_EQ(sim_.BinaryEntries(), 0) << c.name;
  }
  // A server whose certificate does not verify gets no request at all.
  vzfake::SelfSignedTlsServer tls;
  // Replaces the base from SetUp for the link below, which gets the same result 15 as the other
  // faults.
  SetWebBase(Utf8ToUtf16(tls.BaseUrl()));
  GPSDeviceLink_C link(3, false, Port(), nullptr, nullptr);
  EpoWindow_S window;
  EXPECT_EQ(link.UpdateEpo(&window), 15);
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(DeviceLink, LinesWithoutADownloadGive15WithoutARequest) {
  sim_.SetModelText("PRX-10");
  // A good file is on offer, so the 15 cannot come from a failed download; the request count of 0
  // confirms it.
  server_.Set(EpoServer::kFile, ServedEpoBytes(128));
  GPSDeviceLink_C link(13, false, Port(), nullptr, nullptr);
  EpoWindow_S window;
  EXPECT_EQ(link.UpdateEpo(&window), 15);
  EXPECT_EQ(server_.Requests(), 0);
  EXPECT_TRUE(TempIsEmpty());
}
