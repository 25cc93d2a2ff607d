#pragma once
// The QApplication of one test, on the offscreen platform that the test harness selects.
#include <QApplication>

#include <memory>

namespace vztest {

inline std::unique_ptr<QApplication> MakeTestApplication() {
  static int argc = 1;
  static char name[] = "vztest";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

}  // namespace vztest
