// The offscreen application of the benchmarks whose code under test makes windows or widgets.
#pragma once

#include <stdlib.h>

#include <QApplication>

namespace vzbench {

// Made on first use and never destroyed: torn down among the exit handlers, after the statics of Qt
// it still uses, the application crashes the process on its way out.
inline QApplication& OffscreenApp() {
  static int argc = 1;
  static char name[] = "vz_bench";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace vzbench
