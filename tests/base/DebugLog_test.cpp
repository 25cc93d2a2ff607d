/*
 * Checks a log file that opens in the workspace folder, starts with a head, moves the log of the
 * previous run aside and can be copied while it is being written. The log is a singleton that
 * takes its folder from a callback, so the fixture sets the callback before a test first asks for
 * the instance. Tests that need several starts, or the closing mark, run each start in a child
 * process; the others read the file while the log is still open. Files are compared byte for byte,
 * encoding included.
 */
#include "base/DebugLog.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/Registry.h"
#include "tests/base/RunInChild.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using vztest::Utf16LeBytes;

namespace {

// Global because the workspace source is a plain function and cannot carry the fixture with it.
fs::path g_workspace;

utStr_C Workspace() { return utStr_C(g_workspace.u16string().c_str()); }

const std::u16string kHead = u"Orbena 0.1\n>> Start debug dumping \n";
// Written when the process ends normally, so only logs of finished child processes have it; a log
// read while open ends with its last line.
const std::u16string kTail = u">> End of debug dumping\n";

class DebugLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the parent folder is created here; the workspace itself is left to the log, which the
    // test without a workspace relies on.
    g_workspace = vztest::MakeTempDir("home") / "Orbena_Workspace";
    CDebugLog::SetWorkspaceSource(Workspace);
  }
  static fs::path Log(const std::string& name) { return g_workspace / "log" / name; }
  static std::string Bytes(const std::string& name) { return vztest::ReadFileBytes(Log(name)); }
};

// Gives debug.log a fixed modification time and answers its 14-digit local form.
std::string SetModificationTime(const fs::path& file, std::time_t when) {
  // The array holds access time, then modification time, both with zero nanoseconds.
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  std::tm local;
  ::localtime_r(&when, &local);
  // Fourteen digits and the closing null take 15 of the 16 bytes.
  char stamp[16];
  // Local time depends on the zone of the machine, so the expected file name is computed rather
  // than written out.
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  return stamp;
}

TEST_F(DebugLog, EachStartMovesThePreviousLogAsideUnderAFreeName) {
  vztest::RunInChild([] { CDebugLog::GetInstance().WriteLine(u"first run\n"); });
  EXPECT_EQ(Bytes("debug.log"), Utf16LeBytes(kHead + u"first run\n" + kTail));

  const std::string stamp = SetModificationTime(Log("debug.log"), 1738364399);
  vztest::RunInChild([] { CDebugLog::GetInstance().WriteLine(u"second run\n"); });
  EXPECT_EQ(Bytes("debuglog_" + stamp + ".log"), Utf16LeBytes(kHead + u"first run\n" + kTail));
  EXPECT_EQ(Bytes("debug.log"), Utf16LeBytes(kHead + u"second run\n" + kTail));

  // The third start finds a log of the same second already moved aside: both older logs stay.
  SetModificationTime(Log("debug.log"), 1738364399);
  vztest::RunInChild([] { CDebugLog::GetInstance().WriteLine(u"third run\n"); });
  EXPECT_EQ(Bytes("debuglog_" + stamp + ".log"), Utf16LeBytes(kHead + u"first run\n" + kTail));
  EXPECT_EQ(Bytes("debuglog_" + stamp + "_1.log"), Utf16LeBytes(kHead + u"second run\n" + kTail));
  EXPECT_EQ(Bytes("debug.log"), Utf16LeBytes(kHead + u"third run\n" + kTail));
  // The current log and the two moved aside, with nothing left over from the renaming.
  EXPECT_EQ(std::distance(fs::directory_iterator(g_workspace / "log"), fs::directory_iterator()), 3);
}

TEST_F(DebugLog, AFreshLogHoldsItsHeadAndEveryLineIsOnDiskAtOnce) {
  CDebugLog& log = CDebugLog::GetInstance();
  EXPECT_EQ(Bytes("debug.log"), Utf16LeBytes(kHead));
  // An empty line adds nothing, not even a line end.
  log.WriteLine(u"");
  log.WriteLine(utStr_C(u"InitInstance (000)\n"));
  EXPECT_EQ(Bytes("debug.log"), Utf16LeBytes(kHead + u"InitInstance (000)\n"));
}

TEST_F(DebugLog, ASnapshotCopiesTheLogAndWritingGoesOnWithoutASecondMark) {
  CDebugLog& log = CDebugLog::GetInstance();
  log.WriteLine(u"before\n");
  const utStr_C copy = log.SnapshotToCurrent();
  EXPECT_EQ(fs::path(copy.GetBuffer()), Log("debuglog_current.log"));
  log.WriteLine(u"after\n");
  // The copy was taken before the second line and has no closing mark, since the log went on.
  EXPECT_EQ(Bytes("debuglog_current.log"), Utf16LeBytes(kHead + u"before\n"));
  EXPECT_EQ(Bytes("debug.log"), Utf16LeBytes(kHead + u"before\nafter\n"));
  log.SnapshotToCurrent();
  EXPECT_EQ(Bytes("debuglog_current.log"), Utf16LeBytes(kHead + u"before\nafter\n")) << "replaced";
}

TEST_F(DebugLog, WithoutAWorkspaceTheLogStaysClosedAndSilent) {
  // Replaces the source from SetUp, and has to come before the first GetInstance.
  CDebugLog::SetWorkspaceSource(nullptr);
  CDebugLog& log = CDebugLog::GetInstance();
  log.WriteLine(u"lost\n");
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ(log.SnapshotToCurrent().GetLength(), 0);
  EXPECT_FALSE(fs::exists(g_workspace));
}

TEST_F(DebugLog, ADamagedRegistryFileIsReportedInTheLog) {
  // Opens the log first, so that it is ready when the registry reports the damage.
  CDebugLog::GetInstance();
  const fs::path store = fs::path(std::getenv("XDG_CONFIG_HOME")) / "Vevoziz" / "registry";
  fs::create_directories(store);
  vztest::WriteFileBytes(store / "HKEY_CURRENT_USER.vzreg", "not a registry");
  // The query makes the registry read its damaged file; the key then counts as missing.
  EXPECT_FALSE(RegistryKeyExists(u"Software\\Anything", HKEY_CURRENT_USER));
  const std::string log = Bytes("debug.log");
  EXPECT_NE(log.find(Utf16LeBytes(u"damaged", false)), std::string::npos);
  // The report ends with a line break, two bytes in UTF-16; the length is given because the
  // literal contains a null.
  EXPECT_EQ(log.substr(log.size() - 2), std::string("\n\0", 2));
}

}  // namespace
