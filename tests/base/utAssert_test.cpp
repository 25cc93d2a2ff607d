#include "base/utAssert.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

// The report goes to the standard output; the child sends it to the standard error, which the death
// test matches, and must end by abort without returning.
TEST(ReportAssertionDeathTest, PrintsTheReportWithAnExtraLineFeedAndAborts) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportAssertion("..\\..\\utDM\\uniFile", 193);
      },
      testing::KilledBySignal(SIGABRT), "^Assertion failed in file \\.\\.\\\\\\.\\.\\\\utDM\\\\uniFile, line 193\\.\n\n$");
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ReportAssertion(nullptr, 7);
      },
      testing::KilledBySignal(SIGABRT), "^Assertion failed\\.\n\n$");
}
