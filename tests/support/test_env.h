#pragma once
// Every test process runs in a private home: HOME and the XDG folders point into a fresh temporary
// folder, so no test reads or writes the user's real settings, documents or data.
#include <filesystem>
#include <string>

namespace vztest {

// The private home of this test process (created before any test runs).
const std::filesystem::path& TestHome();

// A fresh empty folder under the private home.
std::filesystem::path MakeTempDir(const std::string& hint = "t");

// The folder of sample files beside the checkout, or an empty path when it is absent.
std::filesystem::path SharedTestData();

// Reads a whole file as bytes; an empty string when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace vztest

// Skips the current test when the sample files beside the checkout are absent.
#define VZ_REQUIRE_SHARED_TESTDATA()                                              \
  do {                                                                            \
    if (vztest::SharedTestData().empty()) GTEST_SKIP() << "../shared is absent"; \
  } while (0)
