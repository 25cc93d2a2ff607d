#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);  // tests never need a display
  vztest::TestHome();  // the private home exists before any code under test looks for its folders
  std::setlocale(LC_ALL, "C");
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
  return RUN_ALL_TESTS();
}
