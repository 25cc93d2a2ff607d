#pragma once
// A process killed in the middle of its work: what it made stays as a crash would leave it, with
// every lock it held gone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>

namespace vztest {

// Runs `start` in a child process that then waits, and kills the child once `start` has returned.
// False when the child could not be run, `start` said it failed, or the child died before it told:
// the parent holds no writing end of the pipe, so a dead child reads as its end, not as a wait.
inline bool KillMidway(const std::function<bool()>& start) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    if (::write(ready[1], start() ? "y" : "n", 1) != 1) std::_Exit(2);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char made = 0;
  ssize_t got = -1;
  if (child > 0) do got = ::read(ready[0], &made, 1); while (got < 0 && errno == EINTR);
  ::close(ready[0]);
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return got == 1 && made == 'y';
}

}  // namespace vztest
