// vz_demo as a newcomer starts it: its private home goes however it ends, bad options are refused
// with the usage, each workout gives a GPX file named by its track's first point, in any time zone and
// as an ordinary user.
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sim/RunnerWorkout.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string NameOf(const std::string& var) { return var.substr(0, var.find('=')); }

// The value `env` gives the variable, or empty.
std::string ValueIn(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& var : env)
    if (NameOf(var) == name) return var.substr(name.size() + 1);
  return {};
}

// One run of vz_demo with its output in pipes, in an environment of this process without a display,
// in UTC and with the temporary folder (where the demo makes its home) a fresh one of the test's; `env`
// overrides these. `via` names a program and its options that start the demo (setpriv).
class DemoRun {
 public:
  DemoRun(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
          const std::vector<std::string>& via = {})
      : tmp_(ValueIn(env, "TMPDIR").empty() ? vztest::MakeTempDir("demo") : fs::path(ValueIn(env, "TMPDIR"))) {
    std::vector<std::string> vars = env;
    if (ValueIn(env, "TMPDIR").empty()) vars.push_back("TMPDIR=" + tmp_.string());
    if (ValueIn(env, "TZ").empty()) vars.push_back("TZ=UTC");
    for (char** e = environ; *e; ++e) {
      const std::string name = NameOf(*e);
      if (name != "TMPDIR" && name != "TZ" && name != "DISPLAY" && name != "WAYLAND_DISPLAY" &&
          name != "QT_QPA_PLATFORM" && ValueIn(env, name).empty())
        vars.push_back(*e);
    }
    std::vector<std::string> argv = via;
    argv.push_back(VZ_DEMO);
    argv.insert(argv.end(), args.begin(), args.end());
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const std::vector<char*> cargv = Pointers(argv), cenv = Pointers(vars);
    EXPECT_EQ(posix_spawnp(&pid_, argv[0].c_str(), &actions, nullptr, cargv.data(), cenv.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    fds_[0] = out[0];
    fds_[1] = err[0];
  }
  ~DemoRun() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }

  // Reads until standard output holds the text or both pipes are at their end.
  bool WaitForOutput(const std::string& text) {
    while (out_.find(text) == std::string::npos)
      if (!ReadSome()) return false;
    return true;
  }
  // Reads for a while; false once both pipes are at their end: every process that held them has ended.
  bool ReadFor(std::chrono::milliseconds wait) { return ReadSome(int(wait.count())); }
  // Reads until both pipes are at their end or the time is up; true when they are.
  bool WaitForEnd(std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now())
      if (!ReadFor(std::chrono::duration_cast<std::chrono::milliseconds>(until - now))) return true;
    return false;
  }
  void Signal(int sig) { kill(pid_, sig); }
  // Reads to the end and collects the exit status.
  int Finish() {
    while (ReadSome()) {
    }
    waitpid(pid_, &status_, 0);
    done_ = true;
    return status_;
  }
  const fs::path& Tmp() const { return tmp_; }

  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }
  // What the demo left in the temporary folder.
  std::vector<std::string> HomesLeft() const {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(tmp_))
      if (e.path().filename().string().rfind("vz_demo-", 0) == 0) left.push_back(e.path().string());
    return left;
  }

 private:
  static std::vector<char*> Pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
  }
  // Waits up to `timeoutMs` (-1: without end) for output; false once both pipes are at their end.
  bool ReadSome(int timeoutMs = -1) {
    pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    const int ready = poll(p, 2, timeoutMs);
    if (ready == 0) return true;
    if (ready < 0) return false;
    std::string* sinks[2] = {&out_, &err_};
    for (int i = 0; i < 2; ++i) {
      if (fds_[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds_[i], buffer, sizeof buffer);
      if (n > 0) sinks[i]->append(buffer, std::size_t(n));
      if (n <= 0) {
        close(fds_[i]);
        fds_[i] = -1;
      }
    }
    return true;
  }

  fs::path tmp_;
  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  int status_ = 0;
  bool done_ = false;
  std::string out_, err_;
};

const char kStarted[] = "vz_demo: home ";

TEST(Demo, RemovesItsHomeHoweverItEnds) {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // Ctrl-\ would leave a core file of the demo
  for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    DemoRun demo({"--offscreen", "--pace"});
    ASSERT_TRUE(demo.WaitForOutput(kStarted)) << demo.Err();
    demo.Signal(sig);
    const int status = demo.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << " status " << status;
    EXPECT_EQ(demo.HomesLeft(), std::vector<std::string>{}) << strsignal(sig);
  }
  // A platform that cannot start ends Qt's start with a fatal error.
  DemoRun failed({}, {"QT_QPA_PLATFORM=no-such-platform"});
  EXPECT_NE(failed.Finish(), 0);
  EXPECT_EQ(failed.HomesLeft(), std::vector<std::string>{});
  EXPECT_NE(failed.Err().find("its home was removed"), std::string::npos) << failed.Err();
}

// Without a display, or with one that cannot be reached (a stale DISPLAY), the demo runs as with
// --offscreen and says why; offscreen asked for says nothing. Qt's own chatter stays out of the output.
TEST(Demo, RunsOffscreenWithOnlyItsOwnLinesOnStandardError) {
  struct Case {
    std::vector<std::string> args, env;
    bool fallsBack;
  };
  const std::vector<Case> cases = {{{"--workouts", "1"}, {}, true},
                                   {{"--workouts", "1"}, {"DISPLAY=:4711"}, true},
                                   {{"--workouts", "1"}, {"QT_QPA_PLATFORM=offscreen"}, false},
                                   {{"--offscreen", "--workouts", "1"}, {}, false}};
  for (const Case& c : cases) {
    const std::string label = c.args[0] + (c.env.empty() ? "" : " " + c.env[0]);
    DemoRun demo(c.args, c.env);
    EXPECT_EQ(demo.Finish(), 0) << label << "\n" << demo.Err();
    EXPECT_NE(demo.Out().find("---- GPX files\n"), std::string::npos) << label << "\n" << demo.Out();
    std::istringstream lines(demo.Err());
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("vz_demo: ", 0), 0u) << label << ": " << line;
    EXPECT_EQ(demo.Err().find("vz_demo: no usable display, running offscreen\n") != std::string::npos, c.fallsBack)
        << label << "\n" << demo.Err();
    EXPECT_EQ(demo.HomesLeft(), std::vector<std::string>{});
  }
}

// True when a folder whose name starts with `prefix` is anywhere under `root` (which changes meanwhile).
bool FolderUnder(const fs::path& root, const std::string& prefix) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    if (it->path().filename().string().rfind(prefix, 0) == 0 && it->is_directory(ec)) return true;
  return false;
}

// The program keeps an upload's copies in a folder of its temporary folder (TXT...), which a Ctrl-C
// leaves behind: that folder is inside the demo's home, so nothing stays in the system's.
TEST(Demo, CtrlCDuringTheUploadLeavesNothingInTheTemporaryFolder) {
  DemoRun demo({"--offscreen", "--workouts", "50"});
  bool uploading = false;
  while (!(uploading = FolderUnder(demo.Tmp(), "TXT")) && demo.ReadFor(std::chrono::milliseconds(2))) {
  }
  ASSERT_TRUE(uploading) << "the demo ended before its upload was seen\n" << demo.Out() << demo.Err();
  demo.Signal(SIGINT);
  const int status = demo.Finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(demo.Tmp())) left.push_back(e.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// kill -9 of the guard leaves the home (nothing is left to remove it) but never the demo running on.
TEST(Demo, EndsWhenItsGuardIsKilled) {
  DemoRun demo({"--offscreen", "--pace", "--workouts", "50"});
  ASSERT_TRUE(demo.WaitForOutput(kStarted)) << demo.Err();
  demo.Signal(SIGKILL);
  // The demo ends at once; the bound only keeps one that runs on from holding the test for its whole run.
  EXPECT_TRUE(demo.WaitForEnd(std::chrono::seconds(20))) << "the demo runs on without its guard";
  EXPECT_EQ(demo.Out().find("---- log"), std::string::npos) << "the demo ran to its end:\n" << demo.Out();
  const std::vector<std::string> left = demo.HomesLeft();
  EXPECT_EQ(left.size(), 1u);
  for (const std::string& home : left) fs::remove_all(home);
}

TEST(Demo, RefusesBadOptionsWithTheUsage) {
  const std::vector<std::vector<std::string>> bad = {
      {"--workouts", "0"}, {"--workouts", "51"}, {"--workouts", "abc"}, {"--workouts", "3x"},
      {"--workouts"},      {"--frobnicate"},     {"extra"}};
  for (const auto& args : bad) {
    DemoRun demo(args);
    const int status = demo.Finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0] << " status " << status;
    EXPECT_TRUE(demo.Out().empty()) << demo.Out();
    const std::string firstLine = demo.Err().substr(0, demo.Err().find('\n'));
    EXPECT_EQ(firstLine.rfind("vz_demo: ", 0), 0u) << demo.Err();
    EXPECT_NE(demo.Err().find("\nusage: vz_demo "), std::string::npos) << demo.Err();
    EXPECT_EQ(demo.HomesLeft(), std::vector<std::string>{});
  }
  DemoRun help({"--help"});
  EXPECT_EQ(help.Finish(), 0);
  EXPECT_EQ(help.Out().rfind("usage: vz_demo ", 0), 0u) << help.Out();
  EXPECT_TRUE(help.Err().empty()) << help.Err();
}

// The GPX files as the offscreen run lists them: path, then the first point's time and position and
// the header's distance of each.
struct GpxSeen {
  std::string name, firstTime;
  double headerKm = 0, pointsKm = 0;
};

// The text between `open` and the next `close` from `from` on; empty when there is none.
std::string Between(const std::string& text, const std::string& open, const std::string& close, std::size_t& from) {
  const std::size_t at = text.find(open, from);
  const std::size_t to = at == std::string::npos ? at : text.find(close, at + open.size());
  if (to == std::string::npos) {
    from = std::string::npos;
    return {};
  }
  from = to + close.size();
  return text.substr(at + open.size(), to - at - open.size());
}

std::vector<GpxSeen> ListedGpx(const std::string& out) {
  std::vector<GpxSeen> seen;
  std::size_t section = 0;
  const std::string listed = Between(out, "---- GPX files\n", "---- pages opened\n", section);
  std::istringstream lines(listed);
  for (std::string line; std::getline(lines, line);) {
    const fs::path file = line.substr(0, line.rfind(" ("));
    const std::string text = vztest::ReadFileBytes(file);
    GpxSeen gpx;
    gpx.name = file.filename().string();
    std::size_t at = 0;
    const std::string km = Between(text, "<total_dist>", "</total_dist>", at);
    gpx.headerKm = km.empty() ? 0 : std::stod(km);
    at = text.find("<trkpt ");
    gpx.firstTime = Between(text, "<time>", "</time>", at);
    std::vector<vzsim::FixturePoint> points;
    for (std::size_t p = 0; p != std::string::npos;) {
      const std::string lat = Between(text, "<trkpt lat=\"", "\"", p);
      const std::string lon = Between(text, " lon=\"", "\"", p);
      if (lat.empty() || lon.empty()) break;
      vzsim::FixturePoint fp;
      fp.latitude = int32_t(std::llround(std::stod(lat) * 1e7));
      fp.longitude = int32_t(std::llround(std::stod(lon) * 1e7));
      points.push_back(fp);
    }
    gpx.pointsKm = vzsim::TrackMetres(points) / 1000;
    seen.push_back(gpx);
  }
  return seen;
}

// Each workout's file: a run's distance, the header's the same as the points'; in UTC named by the
// first point (20240502123000.gpx holds a track that starts at 2024-05-02T12:30:00Z).
void CheckGpxFiles(const std::vector<GpxSeen>& files, bool utc) {
  for (const GpxSeen& gpx : files) {
    std::string stamp = gpx.firstTime;
    for (char c : std::string("-:TZ")) stamp.erase(std::remove(stamp.begin(), stamp.end(), c), stamp.end());
    if (utc) {
      EXPECT_EQ(gpx.name, stamp + ".gpx");
    }
    EXPECT_GT(gpx.pointsKm, 3.0) << gpx.name << ": a run, not a stroll";
    EXPECT_NEAR(gpx.headerKm, gpx.pointsKm, 0.001 * gpx.pointsKm) << gpx.name;
  }
}

// Every workout is newer than the fake service's last upload, wherever the demo runs.
TEST(Demo, WritesAGpxFileForEachWorkoutInEveryTimeZone) {
  for (const std::string zone : {"UTC", "America/Los_Angeles"}) {
    for (const int workouts : {1, 5}) {
      DemoRun demo({"--offscreen", "--keep", "--workouts", std::to_string(workouts)}, {"TZ=" + zone});
      ASSERT_EQ(demo.Finish(), 0) << zone << "\n" << demo.Err();
      const std::vector<GpxSeen> files = ListedGpx(demo.Out());
      EXPECT_EQ(files.size(), std::size_t(workouts)) << zone << "\n" << demo.Out();
      CheckGpxFiles(files, zone == "UTC");
      for (const std::string& home : demo.HomesLeft()) fs::remove_all(home);
    }
  }
}

// Root opens what it likes, so as root the rows above never meet what a desktop user meets: the demo
// runs here as an ordinary user too, with a temporary folder of its own.
TEST(Demo, RunsTheRoadAsAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "as root only: as a user every other row runs the demo as one";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  std::string tmp = (fs::temp_directory_path() / "vztest-demo-user-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmp.data()), nullptr);
  ASSERT_EQ(chown(tmp.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  {
    DemoRun demo({"--offscreen", "--keep", "--workouts", "3"}, {"TMPDIR=" + tmp},
                 {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                  "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"});
    EXPECT_EQ(demo.Finish(), 0) << demo.Err();
    const std::vector<GpxSeen> files = ListedGpx(demo.Out());
    EXPECT_EQ(files.size(), 3u) << demo.Out() << demo.Err();
    CheckGpxFiles(files, true);
    std::size_t at = 0;
    const std::string pages = Between(demo.Out(), "---- pages opened\n", "\n", at);
    EXPECT_EQ(pages.rfind("http://127.0.0.1:", 0), 0u) << demo.Out();
  }
  fs::remove_all(tmp);
}

}  // namespace
