#include "base/utAssert.h"

#include <cstdio>
#include <cstdlib>

void ReportAssertion(const char* sourcePath, int line) {
  // A fixed buffer: the report must not depend on the heap, which may be what failed.
  static char message[1024];
  if (sourcePath)
    std::snprintf(message, sizeof message, "Assertion failed in file %s, line %d.\n", sourcePath, line);
  else
    std::snprintf(message, sizeof message, "Assertion failed.\n");
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::abort();
}
