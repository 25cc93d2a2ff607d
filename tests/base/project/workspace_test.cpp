// The workspace: projects created, opened into working copies, saved back durably, and working copies
// of a running instance kept under their lock. Each test runs its workspace in a process of its own,
// so the instance is fresh.
#include "base/project/qzvWorkspace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"
#include "base/project/qzvTypeOps.h"
#include "base/utFormat.h"
#include "base/utShellOps.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Runs the body in a child; a failed expectation in it fails the test.
void InChild(const std::function<void()>& body) {
  // The child gets a copy of the parent's state at the fork, so changes to the workspace instance
  // stay in the child. Results come back only through the exit status and through files on disk.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("VZ_KEEP_TEST_HOME", "1", 1);
    // A failed ASSERT leaves just the body. HasFailure still sees it afterwards, so the exit code
    // is 1 all the same.
    body();
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so WIFEXITED is checked before WEXITSTATUS is
  // read.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// The folders are made in the parent before any fork, so several children of one test work on the
// same files one after another. base must stay declared before root, which is built from it.
struct Dirs {
  fs::path base = vztest::MakeTempDir("ws");
  fs::path root = base / "db.v5";
  std::u16string Base() const { return FromFsPath(base); }
  std::u16string Root() const { return FromFsPath(root); }
};

// Sets up the instance of the current process, first the base folder and then the root folder for
// stored projects. Calling it in the parent would pass the initialised instance on to later
// children.
qzvWorkspace_C& Ws(const Dirs& d) {
  qzvWorkspace_C& ws = qzvWorkspace_C::GetInstance();
  ws.Init(d.Base());
  EXPECT_EQ(ws.SetRootFolder(d.Root()), 0);
  return ws;
}

using TypeRow = std::tuple<std::string, std::string, int, int>;

// Reads the stored file through a connection of its own, so the result is what reached the disk
// and not what the workspace holds in memory. A file that cannot be opened gives no rows, just
// like an empty table.
std::vector<TypeRow> StoredTypes(const fs::path& db) {
  std::vector<TypeRow> rows;
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return rows;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(h, "SELECT fName, fIcon, fOrder, fUserFlag FROM TypeD WHERE fZero=0 ORDER BY fOrder", -1, &st,
                     nullptr);
  // st is null if the query could not be prepared, for example when the table is missing. The loop
  // is then skipped, and finalizing null does nothing.
  while (st && sqlite3_step(st) == SQLITE_ROW)
    rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_int(st, 2),
                      sqlite3_column_int(st, 3));
  sqlite3_finalize(st);
  sqlite3_close(h);
  return rows;
}

std::string IntegrityCheck(const fs::path& db) {
  sqlite3* h = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr);
    // SQLite answers with the single row "ok" for an intact database. The text is copied at once
    // because its memory goes with the statement.
    if (st && sqlite3_step(st) == SQLITE_ROW) result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
  }
  // The handle is closed even when opening failed, since SQLite usually hands one out in that case
  // as well.
  sqlite3_close(h);
  return result;
}

// A global, because the hook receives just the name of the step and has no argument for a counter.
int gSteps = 0;
void CountIsProjectExist(const char16_t* step) {
  if (std::u16string(step) == u"IsProjectExist") ++gSteps;
}

}  // namespace

TEST(Workspace, CreateAndSaveStoresTheDefaultTypes) {
  Dirs d;
  InChild([&] {
    qzvWorkspace_C& ws = Ws(d);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int code = -1;
    qzvProjFile_C* file = ws.CreateProject(u"SportProjIndex", &code);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(code, 0);
    const fs::path stored = d.root / "SportProjIndex";
    for (const char* sub : {"imagegrid", "icon", "attachfile"}) EXPECT_TRUE(fs::is_empty(stored / sub)) << sub;
    EXPECT_TRUE(fs::exists(stored / "vquser.vqx"));
    EXPECT_TRUE(StoredTypes(stored / "vquser.poi").empty()) << "the types reach the stored project at the save";
    EXPECT_EQ(ws.SaveProject(), 0);
    // Both flags have 0x80 set. The low bits of the first are 9, the class code of POIs, so the
    // place mark type describes POIs.
    const std::vector<TypeRow> expected = {{"Place Mark", "Place Mark", 1, 0x89}, {"Route", "DefaultRouteIcon", 2, 0x8B}};
    EXPECT_EQ(StoredTypes(stored / "vquser.poi"), expected);
    EXPECT_EQ(ws.GetPlaceMarkType()->fID, 1);
    EXPECT_EQ(qzvWorkspace_C::GetDefaultLineType(ws.GetActiveDocument())->fID, 2);

    // Another letter case names the same project.
    EXPECT_EQ(ws.CreateProject(u"sportprojindex", &code), nullptr);
    EXPECT_EQ(code, 16);
    // Retries: six attempts when every one fails, one when the first succeeds.
    gqzvCreateProjectStepHook = CountIsProjectExist;
    gSteps = 0;
    EXPECT_EQ(ws.CreateProjectRetry(u"SportProjIndex", &code), nullptr);
    EXPECT_EQ(code, 16);
    // The hook counts one IsProjectExist step per attempt. A name that is already taken fails at
    // all six, and the last code is still 16.
    EXPECT_EQ(gSteps, 6);
    gSteps = 0;
    EXPECT_NE(ws.CreateProjectRetry(u"Second", &code), nullptr);
    EXPECT_EQ(gSteps, 1);
    // The hook is global, so it is taken out again before the remaining calls.
    gqzvCreateProjectStepHook = nullptr;
    EXPECT_EQ(ws.CloseActiveProject(true), 0);
    EXPECT_EQ(ws.GetPlaceMarkType(), nullptr);
    // With no project open a save has nothing to do and counts as a success.
    EXPECT_EQ(ws.SaveProject(), 0);
    EXPECT_TRUE(fs::is_empty(d.base / "ActiveProject"));
  });
}

TEST(Workspace, NamesThatLeaveTheFolderAreRefused) {
  Dirs d;
  InChild([&] {
    qzvWorkspace_C& ws = Ws(d);
    for (const char16_t* name : {u"", u".", u"..", u"/", u"../x"}) {
      // Reset for each name, so that a code from the round before cannot pass for this one. The
      // same bad name gives 2 when creating and 15 when opening.
      int code = 0;
      EXPECT_EQ(ws.CreateProject(name, &code), nullptr);
      EXPECT_EQ(code, 2);
      EXPECT_EQ(ws.OpenProject(name, &code), nullptr);
      EXPECT_EQ(code, 15);
      EXPECT_FALSE(ws.IsProjectExist(name));
    }
    EXPECT_EQ(ws.SetRootFolder(FromFsPath(d.base / "file")), 0);
    vztest::WriteFileBytes(d.base / "plain", "x");
    // A path that is a plain file is refused with 11, and the root set before stays in force. It
    // reads back with a slash at the end.
    EXPECT_EQ(ws.SetRootFolder(FromFsPath(d.base / "plain")), 11);
    EXPECT_EQ(ws.GetRootFolder(), FromFsPath(d.base / "file") + u"/");
  });
}

TEST(Workspace, InitSparesTheWorkingCopyAnotherProcessHolds) {
  Dirs d;
  // Alpha is stored and closed by a process that then ends, so nothing holds it when the next one
  // opens it.
  InChild([&] {
    qzvWorkspace_C& ws = Ws(d);
    int code = 0;
    ASSERT_NE(ws.CreateProject(u"Alpha", &code), nullptr);
    ASSERT_EQ(ws.SaveProject(), 0);
    ASSERT_EQ(ws.CloseActiveProject(false), 0);
  });
  // A running instance holds Alpha open; a stale copy of an earlier run is left too.
  int ready[2], release[2];
  // The holder writes to `ready` once Alpha is open, then waits on `release`. The lock is thus
  // held during the whole check, with no need for timed waits.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::setenv("VZ_KEEP_TEST_HOME", "1", 1);
    qzvWorkspace_C& ws = Ws(d);
    int code = 0;
    const bool opened = ws.OpenProject(u"Alpha", &code) != nullptr;
    char c = opened ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    std::_Exit(0);
  }
  char c = 0;
  // Init in the second process must not run before the holder has its lock, so the parent waits
  // for this byte.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  fs::create_directories(d.base / "ActiveProject" / "Stale" / "icon");
  InChild([&] {
    qzvWorkspace_C& ws = Ws(d);
    // Alpha is held by a live process and must survive Init, while Stale has no holder and is
    // cleared away.
    EXPECT_TRUE(fs::exists(d.base / "ActiveProject" / "Alpha" / "vquser.poi"));
    EXPECT_FALSE(fs::exists(d.base / "ActiveProject" / "Stale"));
    int code = 0;
    ASSERT_NE(ws.OpenProject(u"Alpha", &code), nullptr);
    // The folder name Alpha is in use, so the second working copy gets a number added to its name.
    EXPECT_EQ(ws.GetWorkingFolder(), FromFsPath(d.base / "ActiveProject" / "Alpha2") + u"/");
  });
  (void)!::write(release[1], &c, 1);
  ::waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST(Workspace, FailedSaveReportsTwentyAndKeepsTheStoredBytes) {
  Dirs d;
  InChild([&] {
    qzvWorkspace_C& ws = Ws(d);
    int code = 0;
    ASSERT_NE(ws.CreateProject(u"P", &code), nullptr);
    qzvType_C* type = ws.GetPlaceMarkType();
    qzvValD_C* def = ws.FindOrCreateValD(type, u"Note", 1, 0);
    // 16 texts of 65,536 characters give 1,048,576 characters. The stored file therefore passes
    // the limit of 512 KiB set later.
    const std::u16string text(64 * 1024, u'n');
    for (int i = 0; i < 16; ++i) qzvCreateVal(ws.GetActiveDocument(), text.c_str(), type, def);
    ASSERT_EQ(ws.SaveProject(), 0);
  });
  const fs::path stored = d.root / "P" / "vquser.poi";
  const std::string before = vztest::ReadFileBytes(stored);
  ASSERT_GT(before.size(), 1024u * 1024u);
  InChild([&] {
    qzvWorkspace_C& ws = Ws(d);
    int code = 0;
    ASSERT_NE(ws.OpenProject(u"P", &code), nullptr);
    // Gives the save a change to write.
    qzvCreateType(ws.GetActiveDocument(), u"More", u"More", nullptr, nullptr, 9, false);
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit comes after OpenProject, which has to make a full working copy first. With SIGXFSZ
    // ignored, a write past 512 KiB fails with an error and does not kill the process. The limit
    // ends with this child, so the parent can still read the large file.
    rlimit limit{512 * 1024, 512 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_EQ(ws.SaveProject(), 20);
  });
  EXPECT_EQ(vztest::ReadFileBytes(stored), before);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(d.root / "P")) ++entries;
  // The five are the folders imagegrid, icon and attachfile and the files vquser.vqx and
  // vquser.poi.
  EXPECT_EQ(entries, 5) << "a temporary file was left in the stored folder";
}

// A save of a 20 MB project killed in rounds `first` to `last`, each round later into the save.
static void SaveKilledInRounds(int first, int last) {
  Dirs d;
  const std::u16string text(100 * 1024, u'k');
  InChild([&] {
    qzvWorkspace_C& ws = Ws(d);
    int code = 0;
    ASSERT_NE(ws.CreateProject(u"Big", &code), nullptr);
    qzvType_C* type = ws.GetPlaceMarkType();
    qzvValD_C* def = ws.FindOrCreateValD(type, u"Blob", 1, 0);
    // 105 texts of 102,400 characters are 10,752,000 characters, or 21,504,000 bytes at two bytes
    // each. That is just above the 20,971,520 bytes required below.
    for (int i = 0; i < 105; ++i) qzvCreateVal(ws.GetActiveDocument(), text.c_str(), type, def);
    ASSERT_EQ(ws.SaveProject(), 0);
  });
  const fs::path stored = d.root / "Big" / "vquser.poi";
  ASSERT_GE(fs::file_size(stored), 20u * 1024 * 1024);
  for (int round = first; round <= last; ++round) {
    // Read anew in each round, because the round before may have replaced the stored file.
    const std::string old = vztest::ReadFileBytes(stored);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("VZ_KEEP_TEST_HOME", "1", 1);
      // The child killed in the round before left its working copy behind. Nobody holds it any
      // more, so Init can clear it.
      qzvWorkspace_C& ws = Ws(d);
      int code = 0;
      if (!ws.OpenProject(u"Big", &code)) std::_Exit(3);
      qzvType_C* type = ws.GetPlaceMarkType();
      // The icon carries the round number, so a new file can be told from that of any earlier
      // round.
      type->SetIcon(utFormat(u"icon%d", round).c_str());
      (void)!::write(ready[1], "s", 1);
      ws.SaveProject();
      (void)!::write(ready[1], "d", 1);
      ::pause();
      std::_Exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    // The byte arrives just before the save starts, so the delay is measured from there and grows
    // by 15 ms a round. If the child exits early, the read returns 0, since the parent has closed
    // its own write end, and the test fails without hanging.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::usleep(static_cast<useconds_t>(round * 15000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    // The child has been waited for, so nothing is writing to the file while it is read.
    const std::string now = vztest::ReadFileBytes(stored);
    EXPECT_EQ(IntegrityCheck(stored), "ok") << "round " << round;
    const std::vector<TypeRow> types = StoredTypes(stored);
    ASSERT_FALSE(types.empty());
    const std::string icon = std::get<1>(types.front());
    // Unchanged bytes mean the old project is intact. Any change at all must be the complete new
    // one, which the icon of this round proves.
    if (now != old) {
      EXPECT_EQ(icon, "icon" + std::to_string(round)) << "round " << round;
    }
  }
}

// In two halves, so that neither runs for minutes.
TEST(Workspace, SaveKilledAtAnyMomentLeavesTheOldOrTheNewProject) { SaveKilledInRounds(0, 5); }
// These rounds kill after 90 to 165 ms, where the first half covers 0 to 75 ms. It builds its own
// project, so it does not depend on the other test.
TEST(Workspace, SaveKilledLaterLeavesTheOldOrTheNewProject) { SaveKilledInRounds(6, 11); }
