#pragma once
// The comma-decimal locale the tests switch to, to show that numbers crossing a file keep the C form.
// A test that cannot switch fails and says why: passing without the locale would show nothing.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace vztest {

inline constexpr char kTestLocale[] = "de_DE.UTF-8";

// Switches one category of the process locale to the test locale for its lifetime, then back.
class TestLocale {
 public:
  explicit TestLocale(int category = LC_ALL) : category_(category) {
    const char* current = std::setlocale(category, nullptr);
    saved_ = current ? current : "C";
    switched_ = std::setlocale(category, kTestLocale) != nullptr;
  }
  ~TestLocale() { std::setlocale(category_, saved_.c_str()); }
  TestLocale(const TestLocale&) = delete;
  TestLocale& operator=(const TestLocale&) = delete;

  // For ASSERT_TRUE: the failure names the locale and how to get it.
  ::testing::AssertionResult Switched() const {
    if (switched_) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the test locale " << kTestLocale
                                         << " cannot be set; tools/install-deps makes it (localedef -i de_DE -f "
                                            "UTF-8 de_DE.UTF-8)";
  }

 private:
  int category_;
  std::string saved_;
  bool switched_;
};

}  // namespace vztest
