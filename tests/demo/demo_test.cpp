// vz_demo as a newcomer starts it: its private home goes however it ends, bad options are refused
// with the usage, and the GPX files it writes are named by their tracks' first points.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// One run of vz_demo with its output in pipes, in an environment of this process without a display
// and with the temporary folder (where the demo makes its home) a fresh one of the test's.
class DemoRun {
 public:
  DemoRun(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
      : tmp_(vztest::MakeTempDir("demo")) {
    std::vector<std::string> vars = {"TMPDIR=" + tmp_.string(), "TZ=UTC"};
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      const std::string name = var.substr(0, var.find('='));
      if (name != "TMPDIR" && name != "TZ" && name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM")
        vars.push_back(var);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    std::vector<std::string> argv = {VZ_DEMO};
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
    EXPECT_EQ(posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, cargv.data(), cenv.data()), 0);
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
  void Signal(int sig) { kill(pid_, sig); }
  // Reads to the end and collects the exit status.
  int Finish() {
    while (ReadSome()) {
    }
    waitpid(pid_, &status_, 0);
    done_ = true;
    return status_;
  }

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
  bool ReadSome() {
    pollfd p[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (fds_[0] < 0 && fds_[1] < 0) return false;
    if (poll(p, 2, -1) <= 0) return false;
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

// A display that cannot be reached (a stale DISPLAY) makes the demo run as with --offscreen.
TEST(Demo, RunsOffscreenWithoutAUsableDisplay) {
  DemoRun demo({"--workouts", "1"}, {"DISPLAY=:4711"});
  EXPECT_EQ(demo.Finish(), 0) << demo.Err();
  EXPECT_NE(demo.Err().find("vz_demo: no usable display, running offscreen\n"), std::string::npos) << demo.Err();
  EXPECT_NE(demo.Out().find("---- GPX files\n"), std::string::npos) << demo.Out();
  EXPECT_EQ(demo.HomesLeft(), std::vector<std::string>{});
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

TEST(Demo, NamesEachGpxFileByItsFirstPointAndGivesTheTracksDistance) {
  DemoRun demo({"--offscreen", "--keep", "--workouts", "4"});
  ASSERT_EQ(demo.Finish(), 0) << demo.Err();
  const std::vector<GpxSeen> files = ListedGpx(demo.Out());
  ASSERT_EQ(files.size(), 3u) << demo.Out();  // the first workout is older than the last upload
  for (const GpxSeen& gpx : files) {
    // 20240502123000.gpx holds a track that starts at 2024-05-02T12:30:00Z (the run is in UTC).
    std::string stamp = gpx.firstTime;
    for (char c : std::string("-:TZ")) stamp.erase(std::remove(stamp.begin(), stamp.end(), c), stamp.end());
    EXPECT_EQ(gpx.name, stamp + ".gpx");
    EXPECT_GT(gpx.pointsKm, 3.0) << gpx.name << ": a run, not a stroll";
    EXPECT_NEAR(gpx.headerKm, gpx.pointsKm, 0.001 * gpx.pointsKm) << gpx.name;
  }
  for (const std::string& home : demo.HomesLeft()) fs::remove_all(home);
}

}  // namespace
