// vz_demo: the program's start-up and main dialog in a private home, with a simulated watch on a
// pseudo-terminal and the fake web service on loopback in this same process. The home is seeded with
// one user bound to the fake's account, the service settings pointing at the fake, and a folder that
// stands for the watch's drive, so the Read Log road runs as with a real watch.
//
//   vz_demo [--offscreen] [--workouts N] [--pace] [--keep]
//
// --offscreen runs without a display, answers every question Yes, and prints the log lines, the GPX
// files and the page address (its token left out) before it ends; --pace runs the line at its baud rate.
// The private home is removed when the demo ends, so tries leave nothing behind; --keep keeps it for a
// look at the files the program wrote.
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/prod/win32/running/device/WatchDriveFinder.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/service/MaskSecrets.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UsersFile.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "base/utUnicode.h"
#include "platform/prompts.h"
#include "tests/fakes/FakeService.h"
#include "tests/sim/WatchFixtures.h"
#include "tests/sim/WatchSimulator.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  bool offscreen = false;
  bool pace = false;
  bool keep = false;
  int workouts = 3;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--offscreen") == 0) o.offscreen = true;
    else if (std::strcmp(argv[i], "--pace") == 0) o.pace = true;
    else if (std::strcmp(argv[i], "--keep") == 0) o.keep = true;
    else if (std::strcmp(argv[i], "--workouts") == 0 && i + 1 < argc) o.workouts = std::max(1, std::min(50, std::atoi(argv[++i])));
  }
  return o;
}

// A fresh home and XDG folders, so the demo never touches the user's own settings and documents.
fs::path MakePrivateHome() {
  std::string pattern = (fs::temp_directory_path() / "vz_demo-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  const fs::path home(pattern);
  const char* vars[][2] = {{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"},
                           {"XDG_CACHE_HOME", ".cache"},   {"XDG_RUNTIME_DIR", "run"},
                           {"XDG_DOCUMENTS_DIR", "Documents"}};
  setenv("HOME", home.c_str(), 1);
  for (auto& v : vars) {
    fs::create_directories(home / v[1]);
    setenv(v[0], (home / v[1]).c_str(), 1);
  }
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  return home;
}

// The home to remove at exit; an atexit handler also runs when the program ends through exit().
fs::path homeToRemove;

void RemovePrivateHome() {
  std::error_code ec;
  if (!homeToRemove.empty()) fs::remove_all(homeToRemove, ec);
}

// Workouts of three minutes of points: the first on 2024-05-01 at 09:00 (before the fake's last
// upload, 2024-05-01 10:20:30 UTC, in any zone east of UTC-1), the others on the days after it.
void InstallWorkouts(vzsim::WatchSimulator& watch, int count) {
  vzsim::WatchFixture fixture;
  for (int i = 0; i < count; ++i) {
    vzsim::SessionSpec spec;
    const int day = 1 + i;  // days of May, then of June
    spec.start = {24, std::uint8_t(day <= 31 ? 5 : 6), std::uint8_t(day <= 31 ? day : day - 31),
                  std::uint8_t(i == 0 ? 9 : 12), 30, 0};
    vzsim::FixturePoint first;
    first.time = spec.start;
    first.time.minute = 31;
    first.longitude = 85000000 + i * 10000;
    first.latitude = 471000000;
    first.altitude = 500;
    first.heartRate = 130;
    spec.stream = vzsim::FullPoints(first, 180).Data();
    spec.pointCount = 180;
    fixture.AddSession(spec);
  }
  fixture.Install(watch);
}

class OneUser : public UsersFileStore {
 public:
  bool HasUser(const std::u16string&) override { return false; }
  bool AddUser(const UsersFileRecord&) override { return false; }
  std::vector<UsersFileRecord> AllUsers() override {
    UsersFileRecord demo;
    demo.deviceName = u"1";
    demo.nickName = u"Demo";
    demo.email = u"demo@example.org";
    demo.password = u"demo";
    return {demo};
  }
};

// The debug log is UTF-16 with a byte-order mark.
std::string ReadDebugLog(const fs::path& home) {
  std::string out;
  for (const auto& e : fs::recursive_directory_iterator(home)) {
    if (e.path().filename() != "debug.log") continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += Utf16ToUtf8(text);
  }
  return out;
}

std::string WithoutToken(std::string url) {
  const std::size_t at = url.find("token=");
  if (at == std::string::npos) return url;
  const std::size_t end = url.find('&', at);
  return url.erase(at + 6, end == std::string::npos ? std::string::npos : end - (at + 6));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const fs::path home = MakePrivateHome();
  if (home.empty()) {
    std::fprintf(stderr, "vz_demo: cannot make a private home\n");
    return 1;
  }
  if (!options.keep) {
    homeToRemove = home;
    std::atexit(RemovePrivateHome);
  }
  if (options.offscreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  QApplication app(argc, argv);

  vzfake::FakeService fake;
  vzfake::Account demo;
  demo.email = "demo@example.org";
  demo.passwordAnsi = "demo";
  demo.uid = 1;
  demo.name = "Demo";
  demo.signature = "sig-demo";
  fake.AddAccount(demo);
  const std::u16string base = Utf8ToUtf16(fake.BaseUrl());
  SetWebBase(base);
  SetGraphBase(base);
  SetShareBase(base);
  SetClientName(Utf8ToUtf16(vzfake::FakeService::kClientName));
  SetSalt(Utf8ToUtf16(vzfake::FakeService::kSalt));
  SetAutoClearLog(true);

  const fs::path workspace = Utf16ToUtf8(std::u16string(theApp.GetWorkspaceFolder().GetBuffer()));
  fs::create_directories(workspace);
  OneUser user;
  SaveUsers(Utf8ToUtf16((workspace / "usrlog.dat").string()), user);

  // The watch's drive: its system folder and a records folder with one record file.
  const fs::path drive = home / "watch-drive";
  fs::create_directories(drive / "SYSTEM" / "vtOS");
  fs::create_directories(drive / "RECORDS");
  std::ofstream(drive / "RECORDS" / "W0001.BIN") << "record";
  std::ofstream(home / "no-mounts");
  CWatchDriveFinder::SetMountTable((home / "no-mounts").string());
  CWatchDriveFinder::SetExtraRoots({drive.string()});

  vzsim::WatchSimulator watch;
  InstallWorkouts(watch, options.workouts);
  if (options.pace) {
    vzsim::WatchFaults pacing;
    pacing.pace = true;
    watch.SetFaults(pacing);
  }
  watch.RegisterPort();
  std::printf("vz_demo: home %s (%s), fake service %s, %d workouts on the simulated watch\n", home.c_str(),
              options.keep ? "kept" : "removed at the end; --keep keeps it", fake.BaseUrl().c_str(),
              options.workouts);
  std::fflush(stdout);

  std::unique_ptr<RecordedPrompts> answers;
  QTimer watchRoad;
  bool asked = false;
  int idleTicks = 0;
  if (options.offscreen) {
    answers = std::make_unique<RecordedPrompts>();  // every question answered Yes, addresses recorded
    // Ends the main dialog once its road has run: the question was put and no road is running.
    QObject::connect(&watchRoad, &QTimer::timeout, [&] {
      for (const auto& q : answers->asked)
        if (q.text == u"Do you want to read log from GPS device?") asked = true;
      auto* dialog = dynamic_cast<CDlgStatusBar*>(QApplication::activeModalWidget());
      if (!dialog) return;
      // Without an active user the drive is never offered: give up after a minute of the dialog.
      if (!asked && ++idleTicks > 600) dialog->EndDialog(IDCANCEL);
      if (asked && !dialog->IsRoadRunning()) dialog->EndDialog(IDCANCEL);
    });
    watchRoad.start(100);
  }
  theApp.InitInstance();
  const int code = theApp.ExitInstance();
  watchRoad.stop();

  if (options.offscreen) {
    std::printf("---- log\n%s", MaskSecrets(ReadDebugLog(home)).c_str());
    std::printf("---- GPX files\n");
    const fs::path gpx = workspace / "GPX";
    if (fs::exists(gpx))
      for (const auto& e : fs::recursive_directory_iterator(gpx))
        if (e.is_regular_file()) std::printf("%s (%ju bytes)\n", e.path().c_str(), std::uintmax_t(e.file_size()));
    std::printf("---- pages opened\n");
    for (const auto& q : answers->asked)
      if (q.kind == RecordedPrompts::Question::kUrl) std::printf("%s\n", MaskSecrets(WithoutToken(Utf16ToUtf8(q.text))).c_str());
    if (!asked) std::printf("vz_demo: the road did not run (no active user or no watch drive found)\n");
  }
  return code;
}
