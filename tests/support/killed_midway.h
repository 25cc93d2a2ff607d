#pragma once
// A process killed in the middle of its work: what it made stays as a crash would leave it, with
// every lock it held gone.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace vztest {

// Runs `start` in a child process that then waits, and kills the child once `start` has returned.
// False when the child could not be run or `start` said it failed.
inline bool KillMidway(const std::function<bool()>& start) {
  int ready[2];
  if (::pipe(ready) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::write(ready[1], start() ? "y" : "n", 1) != 1) std::_Exit(2);
    for (;;) ::pause();
  }
  char made = 0;
  const bool told = child > 0 && ::read(ready[0], &made, 1) == 1;
  ::close(ready[0]);
  ::close(ready[1]);
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return told && made == 'y';
}

}  // namespace vztest
