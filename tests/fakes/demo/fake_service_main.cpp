// Runs the fake web service on its own, for trying the program by hand: prints the base address to
// point the service settings at (WebBase, GraphBase, ShareBase; ClientName and Salt as printed) and
// serves until interrupted. One account: demo@example.org with the password "demo".
#include <signal.h>

#include <cstdio>

#include "tests/fakes/FakeService.h"

int main() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server's threads start

  vzfake::FakeService service;
  vzfake::Account demo;
  demo.email = "demo@example.org";
  demo.passwordAnsi = "demo";
  demo.uid = 1;
  demo.name = "Demo";
  service.AddAccount(demo);
  std::printf("%s\nClientName %s\nSalt %s\n", service.BaseUrl().c_str(), vzfake::FakeService::kClientName,
              vzfake::FakeService::kSalt);
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
