/*
 * Constructing an FtpServer starts a Python child whose standard output is a pipe, then blocks
 * until the child prints its first line, which is taken as the port. ServerScript finds the script
 * from the source path or, failing that, from the running executable's location. Destroying the
 * object ends the child and reaps it, so it must outlive every use of the port.
 */
#pragma once
// The fake FTP server (tests/fakes/ftp_server.py) run as a child process on a free port.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vztest {

inline std::filesystem::path ServerScript() {
  const std::filesystem::path source(__FILE__);
  const std::filesystem::path relative = source.parent_path().parent_path() / "fakes" / "ftp_server.py";
  if (relative.is_absolute()) return relative;
  // A relative __FILE__ depends on the build directory, so the search climbs from the executable
  // and does not rely on the current directory.
  for (std::filesystem::path dir = std::filesystem::canonical("/proc/self/exe").parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / relative)) return dir / relative;
    // The parent of the root is the root itself, so without this stop the loop would not end.
    if (dir == dir.root_path()) break;
  }
  return relative;
}

struct FtpServer {
  pid_t pid = -1;
  int port = 0;
  explicit FtpServer(const std::filesystem::path& root, std::vector<std::string> extra = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      std::vector<std::string> args{"/usr/bin/python3", ServerScript().string(), "--root", root.string()};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      // These pointers refer into args, which must stay unchanged until execv.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv fails; _exit skips the exit handlers inherited from the test
      // process.
      _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file and port 0,
    // not a read that hangs.
    close(out[1]);
    char line[32] = {};
    ssize_t got = 0;
    // At most 31 bytes are read, which keeps the last byte zero for atoi.
    for (ssize_t n; got < 31 && (n = read(out[0], line + got, 1)) > 0 && line[got] != '\n';) got += n;
    close(out[0]);
    port = std::atoi(line);
  }
  ~FtpServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

}  // namespace vztest
