/*
 * Binds the SDK wrapper to three shared libraries in turn and checks the result code together with
 * three of its function pointers, which must be set after a full bind and null after either kind
 * of refusal.
 */
#include <gtest/gtest.h>

#include "app/prod/win32/running/device/VellixSdkBinding.h"

namespace {

TEST(VellixSdkBinding, BindsTheLibraryAndRefusesOneWithoutTheExports) {
  struct Case {
    const char* name;
    const char* library;
    CVellixSdkBinding::Result expected;
  } cases[] = {
      {"the SDK beside the program", "libVellix.so", CVellixSdkBinding::kBound},
      {"no such library", "libNoSuchVellix.so", CVellixSdkBinding::kLibraryMissing},
      {"a library without the exports", "libz.so.1", CVellixSdkBinding::kEntryPointMissing},
  };
  for (const Case& c : cases) {
    // A fresh object per case, so pointers set by the successful row cannot show up in the refused
    // ones.
    CVellixSdkBinding binding;
    EXPECT_EQ(binding.Bind(c.library), c.expected) << c.name;
    const bool bound = c.expected == CVellixSdkBinding::kBound;
    EXPECT_EQ(binding.GetWorkoutSummary != nullptr, bound) << c.name;
    EXPECT_EQ(binding.GetSelectedWorkout != nullptr, bound) << c.name;
    EXPECT_EQ(binding.GetClip_COM_Port_List != nullptr, bound) << c.name;
  }
}

}  // namespace
