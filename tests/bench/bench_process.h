// A program run as a whole process, as a user runs it, for the benchmarks that set our programs
// against the peer (gpsbabel).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace vzbench {

struct Run {
  bool ok = false;
  double seconds = 0;
  long peakKb = 0;
  std::string out;  // what the process printed, when asked for
};

// Starts the program with its output in a file, waits for it and takes its peak RSS from wait4. The
// child starts in this process's memory (posix_spawn), and the kernel counts that memory's peak toward
// the child's: so what the peer prints (every waypoint) is never read back here, or this process would
// grow and raise the floor of every later peak.
inline Run Spawn(const std::vector<std::string>& args, const std::filesystem::path& outFile, bool keepOutput) {
  Run run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!keepOutput) return run;
  std::ifstream in(outFile);
  std::stringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

// True when the peer can be started.
inline bool HavePeer() { return std::system("command -v gpsbabel >/dev/null 2>&1") == 0; }

}  // namespace vzbench
