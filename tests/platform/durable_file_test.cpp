// Durable replace: the target is wholly old or wholly new, a failed write (full disk stood in for by a
// file-size limit) reports failure, and no temporary file is left behind, not even by a killed writer.
#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A writer in a child process that has made its temporary (and a temporary folder) and is killed
// before it renames either.
void KillAWriterMidway(const fs::path& target) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    vz::DurableFile file(target);
    std::string folder;
    const bool made = file.Write("half", 4) && vz::MakeTemporaryFolder(target, &folder) >= 0;
    if (::write(ready[1], made ? "y" : "n", 1) != 1) std::_Exit(2);
    for (;;) ::pause();
  }
  char made = 0;
  ASSERT_EQ(::read(ready[0], &made, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(made, 'y');
}

}  // namespace

TEST(DurableFile, AWriteRemovesTheTemporariesOfKilledWritersButNoLiveOnesAndNothingElse) {
  const fs::path dir = vztest::MakeTempDir("durable");
  const fs::path target = dir / "project.db";
  ASSERT_TRUE(vz::DurableWriteFile(target, "old", 3));
  vz::DurableFile live(target);  // a writer that is still at work when the next ones start
  ASSERT_TRUE(live.Write("live", 4));
  KillAWriterMidway(target);
  KillAWriterMidway(dir / "other.db");
  const std::string prefix = vz::DurableFile::TempPrefix(target);
  // Names beside the pattern, which belong to nobody's writer: never touched.
  const std::string others[] = {prefix + "short", prefix + "toolong1", "project.db.tmp-abcdef", prefix + "ab-def"};
  for (const std::string& name : others)
    vztest::WriteFileBytes(dir / name, "not ours");
  EXPECT_EQ(Names(dir).size(), 1u + 1 + 4 + 4)
      << "the target, the live temporary, two leftovers of each killed writer, four others";

  const std::set<std::string> before = Names(dir);
  ASSERT_TRUE(vz::DurableWriteFile(target, "new", 3));
  EXPECT_EQ(vztest::ReadFileBytes(target), "new");
  const std::set<std::string> after = Names(dir);
  std::set<std::string> removed;
  for (const std::string& name : before)
    if (!after.count(name)) removed.insert(name);
  EXPECT_EQ(removed.size(), 2u) << "the killed writer's temporary file and folder";
  for (const std::string& name : removed) EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  EXPECT_EQ(after.size(), before.size() - 2) << "the live writer's temporary and another target's leftovers stay";
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(vztest::ReadFileBytes(target), "live");

  // The folder-wide sweep takes the other target's leftovers, and still only those.
  vz::RemoveStaleTemporariesIn(dir);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"project.db", prefix + "short", prefix + "toolong1",
                                               "project.db.tmp-abcdef", prefix + "ab-def"}));
}

TEST(DurableFile, CommitNewNeverReplacesAFileThatIsThere) {
  const fs::path dir = vztest::MakeTempDir("durable");
  vz::DurableFile first(dir / "key");
  ASSERT_TRUE(first.Write("first", 5));
  ASSERT_TRUE(first.CommitNew());
  vz::DurableFile second(dir / "key");
  ASSERT_TRUE(second.Write("second", 6));
  EXPECT_FALSE(second.CommitNew());
  EXPECT_EQ(vztest::ReadFileBytes(dir / "key"), "first");
  EXPECT_EQ(Names(dir), std::set<std::string>{"key"});
}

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
