// The Read Log road of the main dialog against the fake service: the SDK's messages posted to the
// dialog in the order the SDK sends them (blocks built from the message layout alone), and the whole
// road through the real SDK library and the simulated watch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include <QCoreApplication>
#include <QEventLoop>

#include "app/prod/win32/running/device/WatchDriveFinder.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "platform/global_memory.h"
#include "platform/prompts.h"
#include "platform/window.h"
#include "sdk/Vellix.h"
#include "tests/app/service/service_fixture.h"
#include "tests/sim/WatchFixtures.h"
#include "tests/sim/WatchSimulator.h"
#include "tests/support/modal_closer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using vztest::N;
using vztest::U;

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Start {
  int year, month, day, hour, minute;
};

// 48-byte session record: start at 3..8 (second, minute, hour, day, month, year - 2000), the file
// name's last fields at 9..11.
Bytes Session(const Start& s) {
  Bytes r(48, 0);
  r[4] = s.minute, r[5] = s.hour, r[6] = s.day, r[7] = s.month, r[8] = s.year - 2000;
  r[9] = 0, r[10] = s.minute, r[11] = s.hour;
  return r;
}

LPARAM Block(const Bytes& bytes) {
  HGLOBAL block = GlobalAlloc(0, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return reinterpret_cast<LPARAM>(block);
}

LPARAM Summary(const std::vector<Start>& starts) {
  Bytes b(4, 0);
  PutU32(b, 0, static_cast<std::uint32_t>(starts.size()));
  for (const Start& s : starts) {
    const Bytes r = Session(s);
    b.insert(b.end(), r.begin(), r.end());
  }
  return Block(b);
}

// Two reference stamps, the session record, no laps, then one point of 25 bytes.
LPARAM WorkoutWithPoint(const Start& s) {
  Bytes b(12, 0);
  const Bytes r = Session(s);
  b.insert(b.end(), r.begin(), r.end());
  Bytes count(4, 0);
  PutU32(count, 0, 1);
  b.insert(b.end(), count.begin(), count.end());
  Bytes p(25, 0);
  p[2] = s.year - 2000, p[3] = s.month, p[4] = s.day, p[5] = s.hour, p[6] = s.minute + 1;
  PutU32(p, 8, 85000000);
  PutU32(p, 12, 471000000);
  p[24] = 130;
  b.insert(b.end(), p.begin(), p.end());
  return Block(b);
}

class ReadLogRoad : public vztest::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    // The account's last upload is 2024-05-01 10:20:30 UTC, 12:20:30 in Berlin.
    workspace_ = fs::path(N(std::u16string(theApp.GetWorkspaceFolder().GetBuffer())));
    fs::create_directories(workspace_);
    SaveLocalUser(u"secret1");

    watch_ = vztest::MakeTempDir("watch");
    fs::create_directories(watch_ / "system" / "vtOS");
    fs::create_directories(watch_ / "RECORDS" / "old");
    for (const char* f : {"RECORDS/a.BIN", "RECORDS/b.bin", "RECORDS/old/c.BIN", "RECORDS/keep.txt"})
      std::ofstream(watch_ / f) << "x";
    vztest::WriteFileBytes(watch_.parent_path() / "no-mounts", "");
    CWatchDriveFinder::SetMountTable((watch_.parent_path() / "no-mounts").string());
    CWatchDriveFinder::SetExtraRoots({watch_.string()});
    SetAutoClearLog(true);
    // A login check that opens the login dialog finds it left without a login.
    loginCloser_.emplace(IDCANCEL);
  }
  void TearDown() override {
    loginCloser_.reset();
    CWatchDriveFinder::SetExtraRoots({});
    CWatchDriveFinder::SetMountTable("/proc/self/mounts");
    SetAutoClearLog(false);
    unsetenv("TZ");
    tzset();
    ServiceTest::TearDown();
  }

  // The one local user of the sport database, with the password given.
  void SaveLocalUser(const std::u16string& password) {
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    if (manager->GetRootFolder().empty()) {
      manager->SetWorkspace(U(vztest::MakeTempDir("program").string()));
      ASSERT_EQ(manager->Open(U(workspace_.string()).c_str()), 0);
    }
    utList_C<CSportUser*> users;
    CSportUser* user = manager->FindUsers(u"ann@example.org", users) > 0 ? users.GetHead()
                                                                         : manager->CreateUser(u"ann@example.org", false);
    ASSERT_NE(user, nullptr);
    user->SetDeviceName(u"57");
    user->SetNickName(u"Ann");
    user->SetPassword(password.c_str());
  }

  // Runs the road up to the summary; the dialog's login has taken place.
  void StartRoad(CDlgStatusBar& dialog) {
    dialog.CheckUserLoginStatus();
    dialog.OnReadLog();
  }

  std::vector<std::u16string> Boxes() const {
    std::vector<std::u16string> out;
    for (const auto& q : prompts_.asked)
      if (q.kind == RecordedPrompts::Question::kMessageBox) out.push_back(q.text);
    return out;
  }
  std::vector<std::u16string> Urls() const {
    std::vector<std::u16string> out;
    for (const auto& q : prompts_.asked)
      if (q.kind == RecordedPrompts::Question::kUrl) out.push_back(q.text);
    return out;
  }
  std::string DebugLog() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(vztest::TestHome()))
      if (e.path().filename() == "debug.log") {
        const std::string bytes = vztest::ReadFileBytes(e.path());
        std::u16string text;
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
          text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
        all += N(text);
      }
    return all;
  }

  RecordedPrompts prompts_;
  std::optional<vztest::ModalCloser<CDlgCreateNewUser>> loginCloser_;
  fs::path workspace_, watch_;
  const Start older_{2024, 5, 1, 12, 0};   // 10:00 UTC: before the last upload
  const Start newer1_{2024, 5, 1, 12, 30};  // 10:30 UTC
  const Start newer2_{2024, 5, 2, 7, 15};
};

TEST_F(ReadLogRoad, UploadsOnlyTheNewWorkoutsAndKeepsTheWatchWhenAnOlderOneIsOnIt) {
  {
    CDlgStatusBar dialog;
    StartRoad(dialog);
    ASSERT_TRUE(dialog.IsRoadRunning());
    EXPECT_EQ(dialog.LastUploadTime(), 1714558830) << "the service's time read as UTC";
    dialog.OnVellixMessage(VELLIX_MSG_SUMMARY, Summary({older_, newer1_, newer2_}));
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUTS_DONE, 0);
    EXPECT_EQ(dialog.Selection(), (std::vector<std::uint32_t>{1, 2}));
    dialog.OnReadLog();  // a second Read Log while the road runs changes nothing
    EXPECT_EQ(dialog.Selection(), (std::vector<std::uint32_t>{1, 2}));
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, WorkoutWithPoint(newer1_));
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, WorkoutWithPoint(newer2_));
    EXPECT_FALSE(dialog.IsRoadRunning());
  }
  const fs::path gpx = workspace_ / "GPX";
  EXPECT_TRUE(fs::exists(gpx / "2024_5" / "20240501123000.gpx"));
  EXPECT_TRUE(fs::exists(gpx / "2024_5" / "20240502071500.gpx"));
  const auto uploads = fake_.RequestsTo("/api/v1/createTrainingRecordByGPX.php");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].Part("device_id")->value, "22");
  EXPECT_EQ(uploads[0].Part("file")->value, vztest::ReadFileBytes(gpx / "2024_5" / "20240501123000.gpx"));
  ASSERT_EQ(Urls().size(), 1u);
  EXPECT_NE(N(Urls()[0]).find("/api/v1/goShowUploadRecords.php?"), std::string::npos);
  EXPECT_TRUE(N(Urls()[0]).ends_with("&rec_ids=1001,1002")) << N(Urls()[0]);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(fs::exists(watch_ / "RECORDS" / "a.BIN"));
  const std::string log = DebugLog();
  EXPECT_NE(log.find("Device record(s) to server => [OK] -- Record id: 1001,1002,"), std::string::npos);
  EXPECT_NE(log.find("Auto clear log skipped"), std::string::npos);
  EXPECT_EQ(log.find("secret1"), std::string::npos);
  EXPECT_EQ(log.find("sig-ann"), std::string::npos);
  const std::string url = N(Urls()[0]);
  const std::size_t at = url.find("&token=") + 7;
  const std::string token = url.substr(at, url.find('&', at) - at);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(log.find(token), std::string::npos) << "the page's token is left out of the log";
  EXPECT_NE(log.find("Open browser with url: "), std::string::npos);
}

TEST_F(ReadLogRoad, ClearsTheWatchWhenEveryWorkoutOnItWasUploaded) {
  {
    CDlgStatusBar dialog;
    StartRoad(dialog);
    dialog.OnVellixMessage(VELLIX_MSG_SUMMARY, Summary({newer1_, newer2_}));
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUTS_DONE, 0);
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, WorkoutWithPoint(newer1_));
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, WorkoutWithPoint(newer2_));
  }  // the clear thread has ended with the dialog
  EXPECT_FALSE(fs::exists(watch_ / "RECORDS" / "a.BIN"));
  EXPECT_FALSE(fs::exists(watch_ / "RECORDS" / "b.bin"));
  EXPECT_TRUE(fs::exists(watch_ / "RECORDS" / "old" / "c.BIN"));
  EXPECT_TRUE(fs::exists(watch_ / "RECORDS" / "keep.txt"));
  EXPECT_NE(DebugLog().find("Auto clear log\n"), std::string::npos);
}

TEST_F(ReadLogRoad, EndsCleanlyOnEveryFailure) {
  struct Case {
    const char* name;
    std::function<void(CDlgStatusBar&)> drive;
    std::u16string box;  // the message shown, empty for none
    int uploads;
  } cases[] = {
      {"nothing new",
       [&](CDlgStatusBar& d) {
         d.OnVellixMessage(VELLIX_MSG_SUMMARY, Summary({older_}));
         d.OnVellixMessage(VELLIX_MSG_WORKOUTS_DONE, 0);
       },
       u"No data in device.", 0},
      {"no workout", [&](CDlgStatusBar& d) { d.OnVellixMessage(VELLIX_MSG_NO_WORKOUT, 0); }, u"No data in device.", 0},
      {"unplugged",
       [&](CDlgStatusBar& d) {
         d.OnVellixMessage(VELLIX_MSG_SUMMARY, Summary({newer1_, newer2_}));
         d.OnVellixMessage(VELLIX_MSG_WORKOUTS_DONE, 0);
         d.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, WorkoutWithPoint(newer1_));
         d.OnVellixError(VELLIX_ERR_TIMEOUT, 0);
       },
       u"Timeout error!", 0},
      {"download ends short",
       [&](CDlgStatusBar& d) {
         d.OnVellixMessage(VELLIX_MSG_SUMMARY, Summary({newer1_, newer2_}));
         d.OnVellixMessage(VELLIX_MSG_WORKOUTS_DONE, 0);
         d.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, WorkoutWithPoint(newer1_));
         d.OnVellixMessage(VELLIX_MSG_WORKOUTS_DONE, 0);
       },
       u"", 0},
      {"short block counts as received",
       [&](CDlgStatusBar& d) {
         d.OnVellixMessage(VELLIX_MSG_SUMMARY, Summary({newer1_}));
         d.OnVellixMessage(VELLIX_MSG_WORKOUTS_DONE, 0);
         d.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, Block(Bytes(30, 0)));
       },
       u"There is no new record for uploading...", 0},
  };
  for (const Case& c : cases) {
    prompts_.asked.clear();
    fake_.ClearRequests();
    CDlgStatusBar dialog;
    StartRoad(dialog);
    c.drive(dialog);
    EXPECT_FALSE(dialog.IsRoadRunning()) << c.name;
    const auto boxes = Boxes();
    if (c.box.empty())
      EXPECT_TRUE(boxes.empty()) << c.name;
    else
      EXPECT_EQ(boxes, std::vector<std::u16string>{c.box}) << c.name;
    EXPECT_EQ(static_cast<int>(fake_.RequestsTo("/api/v1/createTrainingRecordByGPX.php").size()), c.uploads) << c.name;
    EXPECT_TRUE(Urls().empty()) << c.name;
    // The next Read Log runs.
    dialog.OnReadLog();
    EXPECT_TRUE(dialog.IsRoadRunning()) << c.name;
    dialog.OnVellixMessage(VELLIX_MSG_NO_WORKOUT, 0);
  }
  EXPECT_TRUE(fs::exists(watch_ / "RECORDS" / "a.BIN"));
}

TEST_F(ReadLogRoad, ARejectedUploadShowsTheFailureAndDeletesNothing) {
  vzfake::Fault reject;
  reject.kind = vzfake::Fault::Body;
  reject.body = "{\"error_type\":\"3\"}";
  reject.onlyCall = 2;
  fake_.SetFault("/api/v1/createTrainingRecordByGPX.php", reject);
  {
    CDlgStatusBar dialog;
    StartRoad(dialog);
    dialog.OnVellixMessage(VELLIX_MSG_SUMMARY, Summary({newer1_, newer2_}));
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUTS_DONE, 0);
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, WorkoutWithPoint(newer1_));
    dialog.OnVellixMessage(VELLIX_MSG_WORKOUT_TRACK, WorkoutWithPoint(newer2_));
  }
  ASSERT_EQ(Urls().size(), 1u) << "the accepted file's page opens";
  EXPECT_TRUE(N(Urls()[0]).ends_with("&rec_ids=1001"));
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Upload record => FAIL..."});
  EXPECT_TRUE(fs::exists(watch_ / "RECORDS" / "a.BIN"));
  EXPECT_NE(DebugLog().find("Auto clear log skipped"), std::string::npos);
}

TEST_F(ReadLogRoad, ServiceDownStopsBeforeTheWatchIsRead) {
  vzfake::Fault down;
  down.kind = vzfake::Fault::Status500;
  fake_.SetFault("/api/v1/getLastUploadTime.php", down);
  CDlgStatusBar dialog;
  StartRoad(dialog);
  EXPECT_FALSE(dialog.IsRoadRunning());
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Upload record => FAIL..."});
  EXPECT_TRUE(dialog.Selection().empty());
}

TEST_F(ReadLogRoad, LoginCheckRemovesTheUserOnlyWhenTheServiceRejectsIt) {
  {
    CDlgStatusBar dialog;
    dialog.CheckUserLoginStatus();
    EXPECT_EQ(dialog.WelcomeText(), u"Welcome, Ann");
    EXPECT_TRUE(Boxes().empty());
  }
  vzfake::Fault down;
  down.kind = vzfake::Fault::Status500;
  fake_.SetFault("/api/v1/login.php", down);
  {
    CDlgStatusBar dialog;
    dialog.CheckUserLoginStatus();
    EXPECT_TRUE(Boxes().empty()) << "offline: no message";
    utList_C<CSportUser*> users;
    EXPECT_EQ(CSportProjMgr::GetInstance()->FindUsers(u"", users), 1) << "offline: the user stays";
    EXPECT_EQ(CSportProjMgr::GetInstance()->GetActiveUser(), nullptr) << "offline: no user is active";
    dialog.OnReadLog();  // no active user: the road stops at once
    EXPECT_FALSE(dialog.IsRoadRunning());
  }
  fake_.ClearFaults();
  {
    CDlgStatusBar dialog;
    dialog.CheckUserLoginStatus();
    EXPECT_EQ(dialog.WelcomeText(), u"Welcome, Ann") << "the user was kept through the offline start";
  }
  SaveLocalUser(u"wrong");
  {
    CDlgStatusBar dialog;
    dialog.CheckUserLoginStatus();
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Email or password is wrong..."});
  }
  utList_C<CSportUser*> users;
  EXPECT_EQ(CSportProjMgr::GetInstance()->FindUsers(u"", users), 0) << "a rejected login removes the user";
  EXPECT_NE(DebugLog().find("Password is wrong..."), std::string::npos);
}

// The whole road in one process: the dialog's own start (login, drive poll, timer, the real SDK
// library bound by name), the simulated watch on a pseudo-terminal holding the sessions, the fake
// service. The timer finds the drive, the question is answered Yes, and the road runs to its end.
class ReadLogEndToEnd : public ReadLogRoad {
 protected:
  // One session per start, each with three points one second apart from a minute after its start.
  // The record's bytes 9, 10 and 11 (second, minute and hour of the file name) count up from the seed.
  void InstallSessions(const std::vector<Start>& starts, const std::vector<std::uint8_t>& seeds) {
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const Start& s = starts[i];
      vzsim::SessionSpec spec;
      spec.valueSeed = seeds[i];
      spec.start = {std::uint8_t(s.year - 2000), std::uint8_t(s.month), std::uint8_t(s.day), std::uint8_t(s.hour),
                    std::uint8_t(s.minute), 0};
      vzsim::FixturePoint first;
      first.time = spec.start;
      first.time.minute = std::uint8_t(s.minute + 1);
      first.longitude = 85000000;
      first.latitude = 471000000;
      first.altitude = 500;
      first.heartRate = 130;
      spec.stream = vzsim::FullPoints(first, 3).Data();
      spec.pointCount = 3;
      sessions_.push_back(fixture_.AddSession(spec));
    }
    fixture_.Install(sim_);
    sim_.RegisterPort();
  }

  bool Asked(const std::u16string& text) const {
    for (const auto& q : prompts_.asked)
      if (q.text == text) return true;
    return false;
  }

  // Starts the dialog and runs the event loop until the question was answered and the road it
  // started has ended.
  void RunRoad() {
    // The dialog asks again once a road has ended while the watch stays attached; on a loaded machine
    // that can come before this loop looks. Only the first asking starts a road.
    prompts_.yesBoxesLeft = 1;
    CDlgStatusBar dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    const std::size_t windows = LiveWindowCount();
    const std::u16string question = u"Do you want to read log from GPS device?";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(4);  // only against a hang
    while (!(Asked(question) && !dialog.IsRoadRunning()) && std::chrono::steady_clock::now() < giveUp)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ASSERT_TRUE(Asked(question));
    ASSERT_FALSE(dialog.IsRoadRunning()) << "the road never ended";
    // The SDK's operation window may still post its last progress after the road has ended: the
    // dialog takes (and frees) it before it goes. The drive timer keeps the loop waking up.
    while (LiveWindowCount() > windows && std::chrono::steady_clock::now() < giveUp)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
  }

  // The sectors whose first piece the watch was asked for.
  std::vector<int> SectorsRead() const {
    std::vector<int> out;
    for (const vzsim::Bytes& c : sim_.Commands())
      if (c.size() == 5 && c[0] == 0x12 && c[1] == 0 && (c[2] & 0x0F) == 0) out.push_back((c[3] << 4) | (c[2] >> 4));
    return out;
  }
  bool WasRead(int sector) const {
    const std::vector<int> read = SectorsRead();
    return std::find(read.begin(), read.end(), sector) != read.end();
  }

  // Every file of the test's home with this name, its bytes joined.
  std::string FilesNamed(const char* name) const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(vztest::TestHome()))
      if (e.path().filename() == name) all += vztest::ReadFileBytes(e.path());
    return all;
  }

  vzsim::WatchSimulator sim_;
  vzsim::WatchFixture fixture_;
  std::vector<std::vector<std::uint8_t>> sessions_;
};

TEST_F(ReadLogEndToEnd, ReadsUploadsAndShowsOnlyTheNewWorkouts) {
  InstallSessions({older_, newer1_, newer2_}, {7, 10, 20});
  RunRoad();

  // The older session's points were never read; the two newer ones' were.
  ASSERT_EQ(sessions_.size(), 3u);
  ASSERT_GE(sessions_[0].size(), 2u);
  EXPECT_FALSE(WasRead(sessions_[0][1]));
  EXPECT_TRUE(WasRead(sessions_[1][1]));
  EXPECT_TRUE(WasRead(sessions_[2][1]));

  const fs::path gpx = workspace_ / "GPX";
  // Named by the session's date and the time in its record's bytes 11, 10, 9.
  const fs::path first = gpx / "2024_5" / "20240501121110.gpx", second = gpx / "2024_5" / "20240502222120.gpx";
  std::vector<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(gpx))
    if (e.is_regular_file()) written.push_back(e.path());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<fs::path>{first, second}));
  for (const fs::path& f : {first, second}) {
    const std::string text = vztest::ReadFileBytes(f);
    std::size_t points = 0;
    for (std::size_t at = text.find("<trkpt "); at != std::string::npos; at = text.find("<trkpt ", at + 1)) ++points;
    EXPECT_EQ(points, 3u) << f;
    EXPECT_NE(text.find("lat=\"47.1"), std::string::npos) << f;
    EXPECT_NE(text.find("lon=\"8.5"), std::string::npos) << f;
  }

  EXPECT_EQ(fake_.RequestsTo("/api/v1/login.php").size() > 0, true);
  const auto uploads = fake_.RequestsTo("/api/v1/createTrainingRecordByGPX.php");
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].Part("device_id")->value, "22");
  EXPECT_EQ(uploads[0].Part("file")->value, vztest::ReadFileBytes(first));
  EXPECT_EQ(uploads[1].Part("file")->value, vztest::ReadFileBytes(second));
  ASSERT_EQ(Urls().size(), 1u);
  EXPECT_TRUE(N(Urls()[0]).ends_with("&rec_ids=1001,1002")) << N(Urls()[0]);

  // The watch keeps its records: the older session was not uploaded on this road.
  EXPECT_TRUE(fs::exists(watch_ / "RECORDS" / "a.BIN"));
  const std::string log = DebugLog();
  EXPECT_NE(log.find("Vantor detected! "), std::string::npos);
  EXPECT_NE(log.find("Auto clear log skipped"), std::string::npos);
  const std::string url = N(Urls()[0]);
  const std::size_t at = url.find("&token=") + 7;
  const std::string token = url.substr(at, url.find('&', at) - at);
  ASSERT_FALSE(token.empty());
  for (const char* name : {"cmdLog.cmd", "dump.log"}) {
    const std::string other = FilesNamed(name);
    for (const std::string& secret : {std::string("secret1"), std::string("sig-ann"), token})
      EXPECT_EQ(other.find(secret), std::string::npos) << name << " holds " << secret;
  }
  for (const std::string& secret : {std::string("secret1"), std::string("sig-ann"), token})
    EXPECT_EQ(log.find(secret), std::string::npos) << "debug.log holds " << secret;
}

TEST_F(ReadLogEndToEnd, AUserOutsideTheWatchPortsGroupIsToldWhichPortAndGroup) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores the port's mode; this runs as an ordinary user";
  InstallSessions({newer1_}, {7});
  ASSERT_EQ(::chmod(sim_.DevicePath().c_str(), 0060), 0);  // its group alone may open it, as dialout a real one
  RunRoad();

  const std::string why = "COM" + std::to_string(sim_.PortNumber()) + " (" + sim_.DevicePath() +
                          "): permission denied; members of the group '";
  std::vector<std::string> errors, all;
  for (const std::u16string& box : Boxes()) {
    all.push_back(N(box));
    if (box != u"Do you want to read log from GPS device?") errors.push_back(N(box));
  }
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(all) << DebugLog();
  EXPECT_EQ(errors[0].rfind("Open COM error !\n" + why, 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("' may open it"), std::string::npos) << errors[0];
  EXPECT_NE(DebugLog().find(why), std::string::npos);
  EXPECT_FALSE(fs::exists(workspace_ / "GPX"));
  EXPECT_TRUE(fake_.RequestsTo("/api/v1/createTrainingRecordByGPX.php").empty());
}

}  // namespace
