/*
 * Loads the SDK as a shared library and calls it as an outside program would, by symbol name. The
 * first test looks up the symbols, the second runs the two calls that succeed without a watch, and
 * the third runs the other nineteen and expects the same error from each. Results arrive as
 * messages to the caller's window, so each check makes the call, runs the message loop until the
 * final message and then inspects what was collected.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <functional>

#include "platform/serial_ports.h"
#include "platform/window.h"
#include "sdk/Vellix.h"
#include "tests/sdk/sdk_caller.h"
#include "tests/support/test_env.h"

namespace {

const char* const kExports[] = {
    "GetClip_COM_Port_List", "GetSDKVersion",  "GetWatch_Version", "GetWatch_LongVer", "GetAllWorkout",
    "ClearWorkout",          "GetWorkoutSummary", "GetSelectedWorkout", "GetPaths",     "SetPaths",
    "AGPSDataUpdate",        "FirmwareUpdate", "GetViews",         "SetViews",         "GetSetting",
    "SetSetting",            "ReadFlashSector", "WriteFlashSector", "SetDateTime",     "GetSelectedWorkout_Ex",
    "SetPaths_Ex"};

template <typename Fn>
Fn* Bind(void* library, const char* name) {
  // The cast is unchecked: Fn must repeat the exported function's parameters exactly, since
  // neither compiler nor linker compares them. A missing name makes dlsym return null, and calling
  // that would crash the test.
  return reinterpret_cast<Fn*>(dlsym(library, name));
}

TEST(SdkExports, TheLibraryShowsItsEntryPointsAndNothingOfItsCore) {
  vztest::SdkCaller caller;
  void* library = caller.Library();
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(library, name), nullptr) << name;
  // Mangled C++ names of two internal functions. Both lookups must fail, which shows that the
  // library's inner symbols stay hidden while the plain C names above resolve.
  EXPECT_EQ(dlsym(library, "_ZN6vellix11CWatchOpDlg6FinishEv"), nullptr);
  EXPECT_EQ(dlsym(library, "_ZN6vellix15ReadIniSettingsERKNSt7__cxx1112basic_stringIDsSt11char_traitsIDsESaIDsEEEPNS_14SdkIniSettingsE"), nullptr);
}

TEST(SdkExports, SdkVersionAndPortListArriveAsBlocksWithoutAnyWindowLeft) {
  SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());  // no watch, whatever this machine has
  vztest::SdkCaller caller;
  void* library = caller.Library();
  ASSERT_NE(library, nullptr) << dlerror();

  Bind<void(HWND)>(library, "GetSDKVersion")(caller.Window());
  ASSERT_TRUE(caller.RunUntilFinal());
  ASSERT_EQ(caller.Messages().size(), 1u);
  EXPECT_FALSE(caller.Messages()[0].error);
  EXPECT_EQ(caller.Messages()[0].code, 0x2000u);
  EXPECT_EQ(caller.Messages()[0].bytes, "SDK10044,2.0.11.260");  // exactly 19 bytes, no terminator

  // Drops the version message, so that the count of 1 below covers the port list alone.
  caller.Clear();
  Bind<void(HWND)>(library, "GetClip_COM_Port_List")(caller.Window());
  ASSERT_TRUE(caller.RunUntilFinal());
  ASSERT_EQ(caller.Messages().size(), 1u);
  EXPECT_EQ(caller.Messages()[0].code, 0x2015u);
  // The list opens with a four-byte count, and with no ports nothing follows it.
  EXPECT_EQ(caller.Messages()[0].bytes, std::string(4, '\0'));  // no port: the count 0 alone
  EXPECT_EQ(LiveWindowCount(), 1u);  // the caller's own window
}

TEST(SdkExports, EveryOperationWithoutAWatchEndsWithOneNoPortErrorAndLeavesNothingBehind) {
  // With an empty sysfs root no port is found, so the calls below stop at the port search and
  // never reach a device.
  SetSerialSysfsRoot(vztest::MakeTempDir("nosys").string());
  vztest::SdkCaller caller;
  void* lib = caller.Library();
  ASSERT_NE(lib, nullptr) << dlerror();
  HWND w = caller.Window();
  // One zeroed block serves as the input for each call that takes raw bytes; the contents don't
  // matter, as each run ends before a watch is opened.
  const std::uint8_t bytes[VELLIX_PATH_BLOCK_SIZE] = {};
  const std::uint32_t indices[] = {0, 1};
  // The lambdas capture lib, w and the buffers by reference, so they must run while these locals
  // live. Each Bind spells out the full signature, and the name beside it labels a failure.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"GetWatch_Version", [&] { Bind<void(HWND, BOOL)>(lib, "GetWatch_Version")(w, TRUE); }},
      {"GetWatch_LongVer", [&] { Bind<void(HWND, BOOL)>(lib, "GetWatch_LongVer")(w, FALSE); }},
      {"GetAllWorkout", [&] { Bind<void(HWND, int, BOOL)>(lib, "GetAllWorkout")(w, 1, FALSE); }},
      {"ClearWorkout", [&] { Bind<void(HWND, BOOL)>(lib, "ClearWorkout")(w, TRUE); }},
      {"GetWorkoutSummary", [&] { Bind<void(HWND, BOOL)>(lib, "GetWorkoutSummary")(w, FALSE); }},
      {"GetSelectedWorkout",
       [&] { Bind<void(HWND, const std::uint32_t*, int, int, BOOL)>(lib, "GetSelectedWorkout")(w, indices, 2, 0, FALSE); }},
      {"GetPaths", [&] { Bind<void(HWND, BOOL)>(lib, "GetPaths")(w, FALSE); }},
      {"SetPaths", [&] {
         // Both arrays are null with a count of 0, so the call has no paths to send, yet it must
         // still report the missing port.
         Bind<void(HWND, const VellixPath*, int, const char16_t* const*, int, BOOL)>(lib, "SetPaths")(w, nullptr, 0,
                                                                                                   nullptr, 0, FALSE);
       }},
      {"AGPSDataUpdate", [&] {
         // The server name is a placeholder. The expected result is the no-port error alone, so a
         // missing watch must be what ends the call, not a failed download.
         Bind<void(HWND, const char16_t*, const char16_t*, const char16_t*, const char16_t*, BOOL, int, int)>(
             lib, "AGPSDataUpdate")(w, u"ftp.example", u"u", u"p", u"/", TRUE, 1000, 1);
       }},
      {"FirmwareUpdate", [&] {
         Bind<void(HWND, const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*, BOOL, int,
                   int)>(lib, "FirmwareUpdate")(w, u"ftp.example", u"u", u"p", u"/", u"c", FALSE, 1000, 0);
       }},
      {"GetViews", [&] { Bind<void(HWND, BOOL)>(lib, "GetViews")(w, FALSE); }},
      {"SetViews", [&] { Bind<void(HWND, const std::uint8_t*, BOOL)>(lib, "SetViews")(w, bytes, FALSE); }},
      {"GetSetting", [&] { Bind<void(HWND, BOOL)>(lib, "GetSetting")(w, FALSE); }},
      {"SetSetting", [&] { Bind<void(HWND, const std::uint8_t*, BOOL)>(lib, "SetSetting")(w, bytes, FALSE); }},
      {"ReadFlashSector", [&] { Bind<void(HWND, std::uint16_t)>(lib, "ReadFlashSector")(w, 3); }},
      {"WriteFlashSector",
       [&] { Bind<void(HWND, const std::uint8_t*, std::uint16_t)>(lib, "WriteFlashSector")(w, bytes, 3); }},
      {"SetDateTime", [&] { Bind<void(HWND, int, int, int, int, int, int, BOOL)>(lib, "SetDateTime")(w, 24, 5, 6, 7, 8, 9, FALSE); }},
      {"GetSelectedWorkout_Ex", [&] {
         Bind<void(HWND, const std::uint8_t*, int, int, BOOL)>(lib, "GetSelectedWorkout_Ex")(w, bytes, 3, 0, FALSE);
       }},
      {"SetPaths_Ex",
       [&] { Bind<void(HWND, const std::uint8_t*, int, BOOL)>(lib, "SetPaths_Ex")(w, bytes, VELLIX_PATH_BLOCK_SIZE, FALSE); }},
  };
  for (const auto& [name, call] : calls) {
    // The caller is shared by all rows, so messages of the previous call must go before the next
    // one is counted.
    caller.Clear();
    call();
    // An assertion, not an expectation: an operation that never finishes would leave later rows
    // running against its leftovers.
    ASSERT_TRUE(caller.RunUntilFinal()) << name;
    caller.Pump(30);  // nothing else may follow the final message
    ASSERT_EQ(caller.Messages().size(), 1u) << name;
    EXPECT_TRUE(caller.Messages()[0].error) << name;
    EXPECT_EQ(caller.Messages()[0].code, 0x1000u) << name;
    // The error comes as a bare code, with no data block attached for the caller to read.
    EXPECT_FALSE(caller.Messages()[0].hadBlock) << name;
    // The one window left is the caller's own, so any window the operation opened must be gone by
    // now, and its timers with it.
    EXPECT_EQ(LiveWindowCount(), 1u) << name;
    EXPECT_EQ(LiveTimerCount(), 0u) << name;
    // The caller's window must accept input again after the operation, whether the BOOL passed was
    // TRUE or FALSE.
    EXPECT_TRUE(IsWindowEnabled(w)) << name;
  }
}

}  // namespace
