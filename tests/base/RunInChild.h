#pragma once
// Runs a piece of a test as a process of its own that ends normally, so that its singletons are
// built fresh and their destructors run at its exit, as in one start of the program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace vztest {

inline void RunInChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("VZ_KEEP_TEST_HOME", "1", 1);  // the private home belongs to the parent
    body();
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace vztest
