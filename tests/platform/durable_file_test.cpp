// Durable replace: the target is wholly old or wholly new, a failed write (full disk stood in for by a
// file-size limit) reports failure, and no temporary file is left behind.
#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

int CountEntries(const fs::path& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

}  // namespace

TEST(DurableFile, ReplacesWholeAndLeavesNoTemporary) {
  const fs::path dir = vztest::MakeTempDir("durable");
  const fs::path target = dir / "vquser.poi";
  ASSERT_TRUE(vz::DurableWriteFile(target, "old", 3));
  ASSERT_TRUE(vz::DurableWriteFile(target, "new content", 11));
  EXPECT_EQ(vztest::ReadFileBytes(target), "new content");
  ASSERT_TRUE(vz::DurableCopyFile(target, dir / "copy.bin"));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "copy.bin"), "new content");
  EXPECT_EQ(CountEntries(dir), 2);
  // The temporary name never looks like the target's family.
  const std::string prefix = vz::DurableFile::TempPrefix(target);
  EXPECT_NE(prefix.rfind("vquser.", 0), 0u);
  EXPECT_EQ(prefix.find(".bin"), std::string::npos);
}

TEST(DurableFile, AbandonedOrFailedWriteKeepsTheOldFile) {
  const fs::path dir = vztest::MakeTempDir("durable");
  const fs::path target = dir / "data";
  ASSERT_TRUE(vz::DurableWriteFile(target, "old", 3));
  {
    vz::DurableFile file(target);
    ASSERT_TRUE(file.Write("partial", 7));
  }  // never committed
  EXPECT_EQ(vztest::ReadFileBytes(target), "old");
  EXPECT_FALSE(vz::DurableCopyFile(dir / "missing", target));
  EXPECT_EQ(vztest::ReadFileBytes(target), "old");

  // A file-size limit makes the write fail part way, as a full disk would.
  const std::string big(256 * 1024, 'x');
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool ok = vz::DurableWriteFile(target, big.data(), big.size());
    std::_Exit(ok ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed write was reported as done";
  EXPECT_EQ(vztest::ReadFileBytes(target), "old");
  EXPECT_EQ(CountEntries(dir), 1);
}
