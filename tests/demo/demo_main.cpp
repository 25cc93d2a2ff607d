// vz_demo: the program's start-up and main dialog in a private home, with a simulated watch on a
// pseudo-terminal and the fake web service on loopback in this same process. The home is seeded with
// one user bound to the fake's account, the service settings pointing at the fake, and a folder that
// stands for the watch's drive, so the Read Log road runs as with a real watch. The watch holds a
// runner's workouts: a loop at an easy pace, with the record's time, distance and calories its own.
//
// --offscreen (or a display that cannot be used) runs without a window, answers every question Yes,
// and prints the log lines, the GPX files and the page address (its token left out) before it ends.
// The private home is removed however the demo ends (its end, Ctrl-C, SIGTERM, SIGHUP, a failed
// start), so tries leave nothing behind; --keep keeps it for a look at the files the program wrote.
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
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
#include "tests/sim/RunnerWorkout.h"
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

constexpr int kMaxWorkouts = 50;  // their sectors fill most of the watch's flash

constexpr char kUsage[] =
    "usage: vz_demo [--offscreen] [--workouts N] [--pace] [--keep] [--help]\n"
    "  --offscreen   run without a window: answer every question Yes, print the log, the GPX files\n"
    "                and the pages opened, then end\n"
    "  --workouts N  the number of workouts on the simulated watch, 1 to 50 (3 when not given)\n"
    "  --pace        run the watch's line at its baud rate\n"
    "  --keep        keep the private home at the end, for a look at the files written\n"
    "  --help        print this text\n";

// The options, or nothing after a one-line error and the usage on standard error.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options o;
  auto refuse = [](const std::string& why) {
    std::fprintf(stderr, "vz_demo: %s\n%s", why.c_str(), kUsage);
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--offscreen") o.offscreen = true;
    else if (arg == "--pace") o.pace = true;
    else if (arg == "--keep") o.keep = true;
    else if (arg == "--workouts") {
      if (i + 1 >= argc) return refuse("--workouts needs a number from 1 to 50");
      const std::string value = argv[++i];
      int n = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (error != std::errc() || end != value.data() + value.size() || n < 1 || n > kMaxWorkouts)
        return refuse("--workouts needs a number from 1 to 50, not '" + value + "'");
      o.workouts = n;
    } else {
      return refuse("unknown option '" + arg + "'");
    }
  }
  return o;
}

// A fresh home and XDG folders, so the demo never touches the user's own settings and documents. The
// program's temporary folder is one of the home's too: what the program leaves there when it is cut
// short (an upload's copies at Ctrl-C) goes with the home.
fs::path MakePrivateHome() {
  std::string pattern = (fs::temp_directory_path() / "vz_demo-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return {};
  const fs::path home(pattern);
  const char* vars[][2] = {{"XDG_CONFIG_HOME", ".config"}, {"XDG_DATA_HOME", ".local/share"},
                           {"XDG_CACHE_HOME", ".cache"},   {"XDG_RUNTIME_DIR", "run"},
                           {"XDG_DOCUMENTS_DIR", "Documents"}, {"TMPDIR", "tmp"}};
  setenv("HOME", home.c_str(), 1);
  for (auto& v : vars) {
    fs::create_directories(home / v[1]);
    setenv(v[0], (home / v[1]).c_str(), 1);
  }
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(home / "tmp", fs::perms::owner_all, fs::perm_options::replace);
  return home;
}

// The demo runs in a child process and this one waits for it, so the private home goes however the
// child ends: by itself, by Ctrl-C, Ctrl-\, SIGTERM or SIGHUP (passed on to it; a second one kills
// it), or by a crash or a start that failed. This process then ends as the child did. Killed itself
// (kill -9), it cannot remove the home, but the child does not outlive it to print into the shell.
int RunGuarded(const fs::path& home, const std::function<int()>& run) {
  sigset_t watched, previous;
  sigemptyset(&watched);
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&watched, sig);
  sigprocmask(SIG_BLOCK, &watched, &previous);
  const pid_t guard = getpid();
  const pid_t child = fork();
  const int forkError = errno;
  if (child == 0) {
    // The guard may have died before the request took hold: then the child is already an orphan.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != guard) _exit(1);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    std::exit(run());
  }
  int status = 0, passedOn = 0;
  while (child > 0) {
    const int sig = sigwaitinfo(&watched, nullptr);
    if (sig == SIGCHLD && waitpid(child, &status, WNOHANG) == child) break;
    if (sig <= 0 || sig == SIGCHLD) continue;
    kill(child, passedOn ? SIGKILL : sig);
    if (!passedOn) passedOn = sig;
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  if (child < 0) {
    std::fprintf(stderr, "vz_demo: cannot start: %s\n", std::strerror(forkError));
    return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  const int ended = passedOn ? passedOn : WTERMSIG(status);
  if (ended == SIGINT || ended == SIGQUIT || ended == SIGTERM || ended == SIGHUP) {
    signal(ended, SIG_DFL);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    raise(ended);
  }
  std::fprintf(stderr, "vz_demo: the demo ended by signal %d (%s); its home was removed\n", WTERMSIG(status),
               strsignal(WTERMSIG(status)));
  return 1;
}

// Without a usable display Qt's start ends the process: given a list, Qt falls back to offscreen, and
// the demo then runs as with --offscreen. A platform the user chose stands. True when the demo gave Qt
// the list, so that offscreen is its own choice.
bool ChoosePlatform(bool offscreen) {
  if (offscreen) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return false;
  }
  if (const char* chosen = std::getenv("QT_QPA_PLATFORM"); chosen && *chosen) return false;
  auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
  std::string list = set("WAYLAND_DISPLAY") ? "wayland;" : "";
  if (set("DISPLAY")) list += "xcb;";
  setenv("QT_QPA_PLATFORM", (list + "offscreen").c_str(), 1);
  return true;
}

// Qt's messages that say nothing to a reader of an offscreen run. While Qt tries the platforms of the
// demo's list, its messages are held: when it falls back to offscreen they only say why no display could
// be used, which the demo's own line says. Offscreen there is no window manager to hand a window's size
// limits to, and Qt says so for every dialog that sets them.
struct QtChatter {
  QtMessageHandler passOn = nullptr;
  bool holding = false;
  bool offscreen = false;
  std::vector<QString> held;
};
QtChatter chatter;

void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (chatter.holding && type != QtFatalMsg) {
    chatter.held.push_back(qFormatLogMessage(type, context, message));
    return;
  }
  if (chatter.offscreen && message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
  for (const QString& line : chatter.held) std::fprintf(stderr, "%s\n", qPrintable(line));  // before a fatal one
  chatter.held.clear();
  chatter.passOn(type, context, message);
}

// Ends the hold once Qt has its platform: the held messages are shown unless the demo fell back.
void PlatformChosen(bool fellBack) {
  chatter.holding = false;
  if (fellBack) chatter.held.clear();
  for (const QString& line : chatter.held) std::fprintf(stderr, "%s\n", qPrintable(line));
  chatter.held.clear();
}

// A runner's workouts, at 12:30 on the days from 2024-05-02 on, each starting a little further east.
// Even in the zone furthest east (UTC+14) the first is after the fake's last upload, 2024-05-01 10:20:30
// UTC, so every one is new and --workouts N writes N files wherever the demo runs.
void InstallWorkouts(vzsim::WatchSimulator& watch, int count) {
  vzsim::WatchFixture fixture;
  for (int i = 0; i < count; ++i) {
    vzsim::RunnerPlan plan;
    const int day = 2 + i;  // days of May, then of June
    plan.start = {24, std::uint8_t(day <= 31 ? 5 : 6), std::uint8_t(day <= 31 ? day : day - 31), 12, 30, 0};
    plan.longitude = 85000000 + i * 10000;
    fixture.AddSession(vzsim::RunnerSession(plan));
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

int RunDemo(Options options, const fs::path& home, int argc, char** argv) {
  const bool fallsBack = ChoosePlatform(options.offscreen);
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  chatter.holding = fallsBack;
  chatter.passOn = qInstallMessageHandler(FilterQtMessages);
  QApplication app(argc, argv);
  chatter.offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
  PlatformChosen(fallsBack && chatter.offscreen);
  if (chatter.offscreen) {
    if (fallsBack) std::fprintf(stderr, "vz_demo: no usable display, running offscreen\n");
    options.offscreen = true;
  }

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

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) return std::fputs(kUsage, stdout) < 0;
  const std::optional<Options> options = ParseOptions(argc, argv);
  if (!options) return 2;
  const fs::path home = MakePrivateHome();
  if (home.empty()) {
    std::fprintf(stderr, "vz_demo: cannot make a private home\n");
    return 1;
  }
  const auto run = [&] { return RunDemo(*options, home, argc, argv); };
  return options->keep ? run() : RunGuarded(home, run);
}
