#pragma once
// Waiting in tests for something another thread or process does. A loaded machine can pause a test or
// its simulated device for a second and more, so a test never sleeps a fixed time and then looks: it
// polls until the thing happened, and the limit only ends a test whose thing never comes.
#include <chrono>
#include <thread>

namespace vztest {

// How long a test waits for what must happen.
inline constexpr std::chrono::milliseconds kPatience{10000};

// Polls `done` until it holds or `limit` has passed; returns its last answer.
template <class Done>
bool WaitFor(Done done, std::chrono::milliseconds limit = kPatience) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vztest
