// A test program that reads the debug log gives it a workspace folder of its own. The log takes its
// folder once, when the program writes its first line, so the folder is installed by an environment
// before any test runs (after every static object is made: the application object, linked in with the
// code under test, installs its own source while the statics are made) and made on first use.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "base/DebugLog.h"
#include "base/utStr.h"
#include "tests/support/test_env.h"

namespace vztest {

inline const std::filesystem::path& LogWorkspace() {
  static const std::filesystem::path folder = MakeTempDir("ws");
  return folder;
}

class LogWorkspaceSource : public ::testing::Environment {
 public:
  void SetUp() override {
    CDebugLog::SetWorkspaceSource([] { return utStr_C(LogWorkspace().string().c_str()); });
  }
};

inline ::testing::Environment* const gLogWorkspaceSource =
    ::testing::AddGlobalTestEnvironment(new LogWorkspaceSource);

}  // namespace vztest
