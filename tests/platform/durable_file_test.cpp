// Durable replace: the target is wholly old or wholly new, a failed write (full disk stood in for by a
// file-size limit) reports failure, and no temporary file is left behind, not even by a killed writer.
#include "platform/durable_file.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "tests/support/killed_midway.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Stands in for a file system without locks (some network and FUSE mounts) while set.
std::atomic<bool> gLocksRefused{false};

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
  if (gLocksRefused.load()) {
    errno = ENOLCK;
    return -1;
  }
  using Flock = int (*)(int, int);
  static const Flock real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  return real(fd, operation);
}

namespace {

// While set (in a forked child), stands in for the kernel's copy_file_range: a file system that refuses
// it, copies only part of the file, or a source that changes under the copy.
std::function<ssize_t(int, off64_t*, int, std::size_t)> gKernelCopy;

}  // namespace

extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, std::size_t n,
                                   unsigned flags) {
  if (gKernelCopy) return gKernelCopy(in, inOffset, out, n);
  using Copy = ssize_t (*)(int, off64_t*, int, off64_t*, std::size_t, unsigned);
  static const Copy real = reinterpret_cast<Copy>(::dlsym(RTLD_NEXT, "copy_file_range"));
  return real(in, inOffset, out, outOffset, n, flags);
}

namespace {

ssize_t RealKernelCopy(int in, off64_t* inOffset, int out, std::size_t n) {
  using Copy = ssize_t (*)(int, off64_t*, int, off64_t*, std::size_t, unsigned);
  static const Copy real = reinterpret_cast<Copy>(::dlsym(RTLD_NEXT, "copy_file_range"));
  return real(in, inOffset, out, nullptr, n, 0);
}

struct LocksRefused {
  LocksRefused() { gLocksRefused = true; }
  ~LocksRefused() { gLocksRefused = false; }
};

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// A writer that has made its temporary (and a temporary folder) and is killed before it renames either.
void KillAWriterMidway(const fs::path& target) {
  ASSERT_TRUE(vztest::KillMidway([&] {
    auto* file = new vz::DurableFile(target);  // never to be destroyed: the process is killed holding it
    auto* folder = new vz::TemporaryFolder(target);
    return file->Write("half", 4) && folder->ok();
  }));
}

// Regular files by their bytes, folders by the bytes of one file inside, the rest by its kind.
std::string Describe(const fs::path& path) {
  const fs::file_status st = fs::symlink_status(path);
  if (fs::is_symlink(st)) return "link to " + fs::read_symlink(path).string();
  if (fs::is_fifo(st)) return "fifo";
  if (fs::is_directory(st)) return "folder with " + vztest::ReadFileBytes(path / "2024" / "a.jpg");
  return fs::exists(st) ? vztest::ReadFileBytes(path) : "gone";
}

}  // namespace

TEST(DurableFile, AWriteRemovesWhatKilledWritersLeftAndNothingOfAnyoneElse) {
  const fs::path dir = vztest::MakeTempDir("durable");
  const fs::path target = dir / "ride.gpx";
  ASSERT_TRUE(vz::DurableWriteFile(target, "old", 3));
  vztest::WriteFileBytes(dir / "notes.txt", "the user's notes");
  vz::DurableFile live(target);  // a writer that is still at work when the next ones start
  ASSERT_TRUE(live.Write("live", 4));
  KillAWriterMidway(target);
  KillAWriterMidway(dir / "other.gpx");

  // What stands beside them and is nobody's writer's: each kept as it is.
  const std::string prefix = vz::DurableFile::TempPrefix(target);
  const auto folderWithPicture = [](const fs::path& folder) {
    fs::create_directories(folder / "2024");
    vztest::WriteFileBytes(folder / "2024" / "a.jpg", "picture");
  };
  const std::string otherOwner = prefix + "Theirs";
  const struct {
    std::string name;
    std::function<void(const fs::path&)> make;
  } others[] = {
      // Names of the temporaries before this program marked its own, which a user may have written.
      {".ride.gpx.tmp-Ab3x9Z", [](const fs::path& p) { vztest::WriteFileBytes(p, "user's file"); }},
      {".ride.gpx.tmp-Photos", folderWithPicture},
      // The mark itself on what no writer makes: a folder without an owner file (even an empty one,
      // which a writer killed before its owner file also leaves), a link, a FIFO, and a file of another
      // owner.
      {prefix + "Albums", folderWithPicture},
      {prefix + "Empty1", [](const fs::path& p) { fs::create_directory(p); }},
      {prefix + "Link01", [](const fs::path& p) { fs::create_symlink("notes.txt", p); }},
      {prefix + "Fifo01", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {otherOwner, [](const fs::path& p) { vztest::WriteFileBytes(p, "another's file"); }},
      {prefix + "short", [](const fs::path& p) { vztest::WriteFileBytes(p, "off the pattern"); }},
  };
  // A file of another owner needs root to make: as a user that row is left out, since the user's own
  // file under a writer's name is that writer's leftover.
  const bool asRoot = ::geteuid() == 0;
  std::map<std::string, std::string> kept;
  for (const auto& other : others) {
    if (other.name == otherOwner && !asRoot) continue;
    other.make(dir / other.name);
    kept[other.name] = Describe(dir / other.name);
  }
  const size_t made = kept.size();
  if (asRoot) {
    ASSERT_EQ(::lchown((dir / otherOwner).c_str(), 65534, 65534), 0);
  }
  kept["notes.txt"] = "the user's notes";
  const auto checkKept = [&] {
    for (const auto& [name, what] : kept) EXPECT_EQ(Describe(dir / name), what) << name;
  };
  const std::set<std::string> before = Names(dir);
  ASSERT_EQ(before.size(), 1u + 1 + 1 + 4 + made)
      << "the target, the notes, the live temporary, two leftovers of each killed writer and the others";

  ASSERT_TRUE(vz::DurableWriteFile(target, "new", 3));
  EXPECT_EQ(vztest::ReadFileBytes(target), "new");
  std::set<std::string> removed;
  for (const std::string& name : before)
    if (!Names(dir).count(name)) removed.insert(name);
  EXPECT_EQ(removed.size(), 2u) << "the killed writer's temporary file and folder";
  for (const std::string& name : removed) EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  checkKept();
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(vztest::ReadFileBytes(target), "live");

  // The folder-wide sweep takes the other target's leftovers, and still only those.
  vz::RemoveStaleTemporariesIn(dir);
  std::set<std::string> left{"ride.gpx"};
  for (const auto& entry : kept) left.insert(entry.first);
  EXPECT_EQ(Names(dir), left);
  checkKept();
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

// Copies flushed together land together: all of them, or none when one source cannot be copied.
TEST(DurableFile, CopiesOfSeveralFilesLandAllOrNone) {
  const fs::path dir = vztest::MakeTempDir("durable");
  const fs::path from = dir / "from", to = dir / "to";
  fs::create_directories(from);
  fs::create_directories(to);
  for (const char* name : {"a", "b"}) {
    ASSERT_TRUE(vz::DurableWriteFile(from / name, name, 1));
    ASSERT_TRUE(vz::DurableWriteFile(to / name, "old", 3));
  }
  EXPECT_FALSE(vz::DurableCopyFiles({{from / "a", to / "a"}, {from / "missing", to / "b"}}));
  EXPECT_EQ(vztest::ReadFileBytes(to / "a"), "old");
  EXPECT_EQ(Names(to), (std::set<std::string>{"a", "b"}));
  ASSERT_TRUE(vz::DurableCopyFiles({{from / "a", to / "a"}, {from / "b", to / "b"}}));
  EXPECT_EQ(vztest::ReadFileBytes(to / "a"), "a");
  EXPECT_EQ(vztest::ReadFileBytes(to / "b"), "b");
  EXPECT_EQ(Names(to), (std::set<std::string>{"a", "b"}));
}

// A target that is a folder fails the save before any file is renamed, not after the first ones.
TEST(DurableFile, CopiesOfSeveralFilesOntoAFolderChangeNothing) {
  const fs::path dir = vztest::MakeTempDir("durable");
  const fs::path from = dir / "from", to = dir / "to";
  fs::create_directories(from);
  fs::create_directories(to / "b");
  for (const char* name : {"a", "b"}) vztest::WriteFileBytes(from / name, name);
  vztest::WriteFileBytes(to / "a", "old");
  EXPECT_FALSE(vz::DurableCopyFiles({{from / "a", to / "a"}, {from / "b", to / "b"}}));
  EXPECT_EQ(vztest::ReadFileBytes(to / "a"), "old");
  EXPECT_TRUE(fs::is_directory(to / "b"));
  EXPECT_EQ(Names(to), (std::set<std::string>{"a", "b"}));
}

// A target that is a link, symbolic or hard, to a file elsewhere: the copy replaces the link and never
// writes the file it leads to.
TEST(DurableFile, CopyOntoALinkReplacesTheLinkNotWhatItLeadsTo) {
  const fs::path dir = vztest::MakeTempDir("durable");
  fs::create_directories(dir / "project");
  vztest::WriteFileBytes(dir / "elsewhere", "theirs");
  vztest::WriteFileBytes(dir / "source", "mine");
  fs::create_symlink(dir / "elsewhere", dir / "project" / "symbolic");
  fs::create_hard_link(dir / "elsewhere", dir / "project" / "hard");
  ASSERT_TRUE(vz::DurableCopyFiles({{dir / "source", dir / "project" / "symbolic"},
                                    {dir / "source", dir / "project" / "hard"}}));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "elsewhere"), "theirs");
  EXPECT_FALSE(fs::is_symlink(dir / "project" / "symbolic"));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "project" / "symbolic"), "mine");
  EXPECT_EQ(vztest::ReadFileBytes(dir / "project" / "hard"), "mine");
  EXPECT_EQ(Names(dir / "project"), (std::set<std::string>{"hard", "symbolic"}));
}

// A source that is no regular file fails the copy at once, even a FIFO that no one writes to.
TEST(DurableFile, CopyOfWhatIsNoFileFailsAtOnce) {
  const fs::path dir = vztest::MakeTempDir("durable");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  vztest::WriteFileBytes(dir / "target", "old");
  for (const char* source : {"fifo", "folder"}) {
    SCOPED_TRACE(source);
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(10);  // a copy that waits for a writer is killed, and the test fails
      std::_Exit(vz::DurableCopyFiles({{dir / source, dir / "target"}}) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(vztest::ReadFileBytes(dir / "target"), "old");
  }
  EXPECT_EQ(Names(dir), (std::set<std::string>{"fifo", "folder", "target"}));
}

// However the kernel's copy behaves, the copy is the source's bytes and mode, or a reported failure
// that leaves the target as it was and no temporary behind.
TEST(DurableFile, CopyIsExactOrFailsWhateverTheKernelCopyDoes) {
  const auto refuse = [](int error) {
    return [error](int, off64_t*, int, std::size_t) -> ssize_t {
      errno = error;
      return -1;
    };
  };
  // Copies a few bytes, then refuses the rest.
  const auto partThenRefuse = [](int in, off64_t* offset, int out, std::size_t) -> ssize_t {
    if (*offset > 0) {
      errno = EINVAL;
      return -1;
    }
    return RealKernelCopy(in, offset, out, 3);
  };
  const std::string content = "the whole of the source file";
  fs::path source;
  const auto resize = [&](std::string bytes) {
    return [&source, bytes](int in, off64_t* offset, int out, std::size_t n) -> ssize_t {
      if (*offset == 0) vztest::WriteFileBytes(source, bytes);
      return RealKernelCopy(in, offset, out, n);
    };
  };
  struct Case {
    const char* name;
    std::function<ssize_t(int, off64_t*, int, std::size_t)> copy;
    bool copies;
    rlim_t sizeLimit = RLIM_INFINITY;  // a file-size limit stands in for a full disk
  };
  const Case cases[] = {
      {"refused across file systems", refuse(EXDEV), true},
      {"not in the kernel", refuse(ENOSYS), true},
      {"not by the file system", refuse(EOPNOTSUPP), true},
      {"refused by a sandbox", refuse(EPERM), true},
      {"copies nothing", [](int, off64_t*, int, std::size_t) -> ssize_t { return 0; }, true},
      {"a part, then refused", partThenRefuse, true},
      {"the source grows", resize(content + " and more"), false},
      {"the source shrinks", resize("short"), false},
      {"refused on a full disk", refuse(EIO), false, 8},
      {"a full disk", nullptr, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = vztest::MakeTempDir("durable");
    source = dir / "source";
    const fs::path target = dir / "target";
    vztest::WriteFileBytes(source, content);
    fs::permissions(source, fs::perms(0640));
    vztest::WriteFileBytes(target, "old");
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{c.sizeLimit, c.sizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      if (c.copy) gKernelCopy = c.copy;
      std::_Exit(vz::DurableCopyFile(source, target) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const bool copied = WEXITSTATUS(status) == 0;
    EXPECT_EQ(copied, c.copies);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"source", "target"}));
    if (!c.copies) {
      EXPECT_EQ(vztest::ReadFileBytes(target), "old");
      continue;
    }
    EXPECT_EQ(vztest::ReadFileBytes(target), content);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
  }
}

TEST(DurableFile, AbandonedOrFailedWriteKeepsTheOldFileWithOrWithoutLocks) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "locks refused" : "locks");
    std::optional<LocksRefused> noLocks;
    if (refused) noLocks.emplace();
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
    EXPECT_EQ(Names(dir), std::set<std::string>{"data"});
  }
}

TEST(DurableFile, WithoutLocksWritesGoOnAndSweepNothing) {
  LocksRefused noLocks;
  const fs::path dir = vztest::MakeTempDir("durable");
  const fs::path target = dir / "ride.gpx";
  // Another writer at work, on a file system where it cannot show that it lives: its temporary stays.
  vz::DurableFile live(target);
  ASSERT_TRUE(live.Write("live", 4));
  ASSERT_TRUE(vz::DurableWriteFile(target, "new", 3));
  EXPECT_EQ(vztest::ReadFileBytes(target), "new");
  {
    vz::TemporaryFolder folder(dir / "grid");
    ASSERT_TRUE(folder.ok());
    vztest::WriteFileBytes(folder.path() / "index", "1");
    ASSERT_TRUE(folder.Place());
  }
  EXPECT_EQ(Names(dir / "grid"), std::set<std::string>{"index"});
  ASSERT_TRUE(live.Commit());
  EXPECT_EQ(vztest::ReadFileBytes(target), "live");
  EXPECT_EQ(Names(dir), (std::set<std::string>{"grid", "ride.gpx"}));
}

TEST(DurableFile, ANameAPlainWriteTakesIsTakenDurably) {
  const fs::path dir = vztest::MakeTempDir("durable");
  const fs::path target = dir / (std::string(246, 'a') + ".gpx");  // 250 bytes, the limit is 255
  vztest::WriteFileBytes(target, "plain");
  ASSERT_EQ(vztest::ReadFileBytes(target), "plain");
  KillAWriterMidway(target);
  ASSERT_TRUE(vz::DurableWriteFile(target, "durable", 7));
  EXPECT_EQ(vztest::ReadFileBytes(target), "durable");
  EXPECT_EQ(Names(dir), std::set<std::string>{target.filename().string()}) << "the killed writer's leftovers swept";
}

// The owner file is this user's alone whatever the process's mask, so a later run as the same user can
// always open and lock it (root would open it whatever its mode).
TEST(DurableFile, ATemporaryFolderOwnerFileIsTheUsersAlone) {
  const fs::path dir = vztest::MakeTempDir("durable");
  const mode_t mask = ::umask(0);
  vz::TemporaryFolder folder(dir / "grid");
  ::umask(mask);
  ASSERT_TRUE(folder.ok());
  struct stat st {};
  ASSERT_EQ(::stat((folder.path() / ".vztmp~owner").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A child that dies before it tells fails the helper; it does not leave the test waiting.
TEST(DurableFile, KillMidwayFailsWhenItsChildDiesBeforeItTells) {
  EXPECT_FALSE(vztest::KillMidway([] {
    std::_Exit(3);
    return true;
  }));
  EXPECT_FALSE(vztest::KillMidway([] { return false; }));
  EXPECT_TRUE(vztest::KillMidway([] { return true; }));
}
