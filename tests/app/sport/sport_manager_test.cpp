// The sport manager, its users and the profile commands, each start of the program as a process of
// its own (the manager, the project and the command manager are process-wide).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/prod/win32/running/shell/UsersFile.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/DbSyncWait.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/EventHub.h"
#include "base/cmdMgr.h"
#include "base/project/qzvObj.h"
#include "platform/messages.h"
#include "platform/protected_field.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

// Checks users, weight goals, folder migration, the database lock and the logged profile commands,
// mostly from forked children. StartChild forks and hands back the pid, ExpectEndsWell turns the
// child's exit status into a check of the parent, and RunChild does one after the other. What one
// start leaves for the next can only pass through a folder that the parent made before forking,
// since a child's memory ends with it. Tests that need two processes at once start both before
// waiting, and the lock test adds pipes to fix the order. The schedule test calls a plain function
// and needs no child.
extern char** environ;

namespace {

// A start of the program: a process of its own that exits 1 when a check inside it failed.
pid_t StartChild(const std::function<void()>& body) {
  // The child leaves through std::exit below, so it never returns into the test runner and runs
  // the remaining tests a second time. A failed ASSERT inside body only returns from body; the
  // exit status still carries it to the parent.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("VZ_KEEP_TEST_HOME", "1", 1);
    {
      // std::exit does not unwind the stack, so the inner block is what destroys the application
      // before the process ends.
      auto app = vztest::MakeTestApplication();
      body();
    }
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  return child;
}

// Blocks until the child ends. A child killed by a signal has no exit status, so WIFEXITED turns a
// crash into a failure too. The ASSERT leaves only this function, not the calling test.
void ExpectEndsWell(pid_t child) {
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

void RunChild(const std::function<void()>& body) { ExpectEndsWell(StartChild(body)); }

std::u16string U16(const fs::path& path) { return path.u16string(); }

// Each call sets a new, empty program folder, so only the given workspace can carry data from one
// child to the next. The result is Open's code: the tests here expect 0 for success, 3 for a
// failed copy, 10 for a lock not obtained and 12 for an unusable workspace.
int OpenAt(const fs::path& workspace) {
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->SetWorkspace(U16(vztest::MakeTempDir("program")));
  return manager->Open(U16(workspace).c_str());
}

// Reads the field text straight from the record, past the user's getters, so a check sees what was
// written and not what the object holds in memory.
std::u16string Stored(CSportUser* user, const char16_t* key) { return ReadSportField(user->GetRecord(), GetUserField(key)); }

// Packs three bytes into 24 bits and emits four characters of 6 bits each. A last group of one
// byte ends in "==", one of two bytes in "=": the 11 bytes of "s3cret pass" give 16 characters
// with one "=" at the end.
std::string Base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Without the cast to unsigned char, a byte above 0x7F could be sign-extended and overwrite
    // the upper bits of n.
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += table[n >> 18 & 63];
    out += table[n >> 12 & 63];
    out += i + 1 < bytes.size() ? table[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? table[n & 63] : '=';
  }
  return out;
}

// Makes the parent folders first, so a nested path such as db.v4/sub/b.txt can be written into an
// empty workspace.
void WriteFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  vztest::WriteFileBytes(file, bytes);
}

}  // namespace

// The first child sets and saves, the second opens the same workspace and reads, so a value that
// lived only in memory would be missing in the second.
TEST(SportUsers, EverySetterSurvivesAReload) {
  const fs::path workspace = vztest::MakeTempDir("ws");
  RunChild([&] {
    ASSERT_EQ(OpenAt(workspace), 0);
    CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"ann@example.org", true);
    ASSERT_NE(user, nullptr);
    // Defaults of a user without stored goals.
    const GoalStru& g = user->GetGoals();
    EXPECT_EQ((std::vector<int>{g.totalTime[0], g.totalTime[1], g.totalTime[2]}), (std::vector<int>{280, 20, 5}));
    EXPECT_EQ(g.yearDistance[0], 3000.0);
    EXPECT_EQ(g.yearCalories[2], 2800);
    EXPECT_EQ(g.yearTimes[2], 3);
    // Index 3 is the one sport that is off by default. It is switched on further down, so the
    // reload can tell a stored flag from a default.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g.sportTypes[i], i != 3) << i;
    EXPECT_FALSE(user->IsFemale());

    user->SetDeviceName(u"uid-17");
    user->SetNickName(u"Ann");
    user->SetPassword(u"s3cret pass");
    user->SetFemale(true);
    user->SetWeight(72.5);
    user->SetHeight(168.25);
    user->SetBirthDate(DateStru(1990, 7, 14));
    user->SetEmail(u"ann@example.com");
    user->SetNickName(nullptr);  // a null text changes nothing
    EXPECT_EQ(Stored(user, u"FieldWeight"), u"72.500000");

    // GetGoals returns a reference into the user, so these assignments change the object alone;
    // the fields are checked after SaveAll. The weekly loss and goal date are left unset on
    // purpose, as the schedule derives them.
    GoalStru& goals = user->GetGoals();
    goals.totalTime[0] = -5;
    goals.yearDistance[1] = 42.5;
    goals.sportTypes[3] = true;
    goals.hasWeightGoal = true;
    goals.scheduleType = 1;
    goals.startDate = DateStru(2024, 1, 7);
    goals.startWeight = 80;
    goals.goalWeight = 76;
    goals.numOfWeeks = 8;
    CSportProjMgr::GetInstance()->SaveAll();
    // A negative goal is stored as 0. For the weight goal, 80 - 76 = 4 over 8 weeks gives 0.5 a
    // week, and 7 January plus 56 days is 3 March in the leap year 2024.
    EXPECT_EQ(Stored(user, u"FieldGoalTotalTime0"), u"0");
    EXPECT_EQ(Stored(user, u"FieldGoalLossEveryWeek"), u"0.500000");
    EXPECT_EQ(Stored(user, u"FieldGoalGoalDate"), u"2024 3 3");

    const std::u16string stored = Stored(user, u"FieldPassword");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(u"s3cret"), std::u16string::npos);
    // The stored password must show neither the plain text nor its plain Base64 form. The search
    // leaves off the final "=", so it would also match an unpadded encoding.
    const std::string b64 = Base64("s3cret pass");
    EXPECT_EQ(stored.find(std::u16string(b64.begin(), b64.end() - 1)), std::u16string::npos);
  });
  RunChild([&] {
    ASSERT_EQ(OpenAt(workspace), 0);
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    ASSERT_EQ(manager->GetUsers().GetCount(), 1);
    // The user was created with true as the second argument, and that active state has to come
    // back from the database.
    CSportUser* user = manager->GetActiveUser();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetEmail(), u"ann@example.com");
    EXPECT_EQ(user->GetDeviceName(), u"uid-17");
    EXPECT_EQ(user->GetNickName(), u"Ann");
    EXPECT_EQ(user->GetPassword(), u"s3cret pass");
    EXPECT_TRUE(user->IsFemale());
    EXPECT_EQ(user->GetWeight(), 72.5);
    EXPECT_EQ(user->GetHeight(), 168.25);
    EXPECT_EQ(user->GetBirthDate(), DateStru(1990, 7, 14));
    const GoalStru& g = user->GetGoals();
    EXPECT_EQ(g.totalTime[0], 0);
    EXPECT_EQ(g.yearDistance[1], 42.5);
    EXPECT_TRUE(g.sportTypes[3]);
    EXPECT_TRUE(g.hasWeightGoal);
    EXPECT_EQ(g.scheduleType, 1);
    EXPECT_EQ(g.numOfWeeks, 8);
    EXPECT_EQ(g.startDate, DateStru(2024, 1, 7));
    EXPECT_EQ(g.goalWeight, 76.0);

    // Gender texts other than "ValueMale" load as female; an unreadable password loads as "".
    WriteSportField(user->GetRecord(), GetUserField(u"FieldGender"), u"something");
    WriteSportField(user->GetRecord(), GetUserField(u"FieldPassword"), u"plain text");
    // The known schedule types are 0, 1 and 2. A user loaded with 3 has no weight goal, although
    // one was stored.
    WriteSportField(user->GetRecord(), GetUserField(u"FieldGoalSetScheduleType"), u"3");
    // A second object on the same record loads the changed texts without another start of the
    // program.
    CSportUser again(user->GetRecord());
    EXPECT_TRUE(again.IsFemale());
    EXPECT_EQ(again.GetPassword(), u"");
    EXPECT_FALSE(again.GetGoals().hasWeightGoal);
  });
}

TEST(SportGoals, SchedulesCompleteTheWeightGoal) {
  // The type selects which input counts: weeklyLoss for 0, weeks for 1, goalDate for 2. The want
  // fields hold the completed schedule, including the value that was given.
  struct Case {
    int type;
    double start, goal, weeklyLoss;
    int weeks;
    DateStru goalDate;
    double wantLoss;
    int wantWeeks;
    DateStru wantDate;
  };
  const DateStru start(2024, 1, 7);
  // Part weeks round up: 0.5 to lose at 1.0 a week takes 1 week, and 57 days to 4 March count as 9
  // weeks, so the loss is 4/9. A goal above the start, zero weeks or a goal date equal to the
  // start date gives 0 weeks. Losing 800 at 0.1 would need 8000 weeks, but the count stops at
  // 1001, which is 7007 days and ends on 15 March 2043.
  const Case cases[] = {
      {0, 80, 76, 0.5, 0, {}, 0.5, 8, {2024, 3, 3}},
      {0, 80, 79.5, 1.0, 0, {}, 1.0, 1, {2024, 1, 14}},
      {0, 76, 80, 0.5, 0, {}, 0.5, 0, start},
      {0, 800, 0, 0.1, 0, {}, 0.1, 1001, {2043, 3, 15}},
      {1, 80, 76, 0, 8, {}, 0.5, 8, {2024, 3, 3}},
      {1, 80, 76, 0, 0, {}, 0.0, 0, start},
      {2, 80, 76, 0, 0, {2024, 3, 3}, 0.5, 8, {2024, 3, 3}},
      {2, 80, 76, 0, 0, {2024, 3, 4}, 4.0 / 9, 9, {2024, 3, 4}},
      {2, 80, 76, 0, 0, {2024, 1, 7}, 0.0, 0, {2024, 1, 7}},
  };
  for (const Case& c : cases) {
    GoalStru g;
    g.hasWeightGoal = true;
    g.scheduleType = c.type;
    g.startDate = start;
    g.startWeight = c.start;
    g.goalWeight = c.goal;
    g.weeklyLoss = c.weeklyLoss;
    g.numOfWeeks = c.weeks;
    g.goalDate = c.goalDate;
    // The outputs start at -1, which no case expects, so a result that was not written shows up.
    int type = -1, weeks = -1;
    double loss = -1;
    DateStru date;
    ASSERT_TRUE(ComputeGoalSchedule(g, type, loss, weeks, date));
    EXPECT_EQ(type, c.type);
    EXPECT_DOUBLE_EQ(loss, c.wantLoss) << c.type << " " << c.goal;
    EXPECT_EQ(weeks, c.wantWeeks) << c.type << " " << c.goal;
    EXPECT_EQ(date, c.wantDate) << c.type << " " << c.goal;
  }
  // Goals left at their defaults have no weight goal, and the function reports that there is no
  // schedule.
  GoalStru off;
  int type = 0, weeks = 0;
  double loss = 0;
  DateStru date;
  EXPECT_FALSE(ComputeGoalSchedule(off, type, loss, weeks, date));
}

TEST(SportManager, UsersAreFoundByKeyAndRecord) {
  RunChild([] {
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    // A null path and, below, a path to a plain file both give 12. Neither refusal stops the same
    // process from opening a real folder afterwards.
    EXPECT_EQ(manager->Open(nullptr), 12);
    EXPECT_EQ(manager->CreateUser(u"x", true), nullptr);  // nothing open
    const fs::path file = vztest::MakeTempDir("f") / "file";
    WriteFile(file, "x");
    EXPECT_EQ(OpenAt(file), 12);

    ASSERT_EQ(OpenAt(vztest::MakeTempDir("ws")), 0);
    CSportUser* a = manager->CreateUser(u"bob@example.org", false);
    CSportUser* b = manager->CreateUser(u"bob@example.org", false);
    CSportUser* c = manager->CreateUser(u"Carol@example.org", true);
    utList_C<CSportUser*> found;
    // Two users may share a key. Both are found, in the order of creation.
    EXPECT_EQ(manager->FindUsers(u"bob@example.org", found), 2);
    EXPECT_EQ(found.GetHead(), a);
    // An empty key matches all three users, and the result is the length of the whole list: 2
    // already held plus 3 gives 5.
    EXPECT_EQ(manager->FindUsers(u"", found), 5);  // appended to what the list held
    utList_C<CSportUser*> none;
    EXPECT_EQ(manager->FindUsers(u"CAROL", none), 0);
    // The record id tells b from a, which the shared key cannot do.
    EXPECT_EQ(manager->FindUserByRecordId(b->GetRecordId()), b);
    EXPECT_EQ(manager->GetActiveUser(), c);
    EXPECT_EQ(Stored(c, u"ActiveUser"), u"1");
    EXPECT_EQ(Stored(a, u"ActiveUser"), u"0");

    // Making a active also rewrites the stored flag of c, so at most one record is marked.
    // Removing the active user then leaves none active; no other user moves up.
    manager->SetActiveUser(a);
    EXPECT_EQ(Stored(c, u"ActiveUser"), u"0");
    EXPECT_EQ(manager->RemoveUser(a), 0);
    EXPECT_EQ(manager->GetActiveUser(), nullptr);
    EXPECT_EQ(manager->GetUsers().GetCount(), 2);
    // The pointer of the removed user serves only as a value to look up, and the manager no longer
    // knows it.
    EXPECT_FALSE(manager->LookupObjectValue(a, nullptr));
  });
}

// Every file holds its own relative path as content, so the check after the copy also proves that
// no source file was changed or swapped.
TEST(SportManager, MigrationCopiesWholeOrNothing) {
  const std::string big(64 * 1024, 'x');
  struct Layout {
    const char* name;
    std::vector<std::string> files;  // relative to the workspace
    std::vector<std::string> wanted;  // relative to db.v5
  };
  // With db.v4 present only its content is copied and other.txt stays out. A flat workspace is
  // copied whole, db.v5.lock included. An existing db.v5 is left as it is and nothing from db.v4
  // joins it.
  const Layout layouts[] = {
      {"db.v4", {"db.v4/a.txt", "db.v4/sub/b.txt", "other.txt"}, {"a.txt", "sub/b.txt"}},
      {"flat", {"x.txt", "dir/y.txt", "db.v5.lock"}, {"x.txt", "dir/y.txt", "db.v5.lock"}},
      {"db.v5 present", {"db.v5/keep.txt", "db.v4/a.txt"}, {"keep.txt"}},
  };
  for (const Layout& layout : layouts) {
    const fs::path ws = vztest::MakeTempDir("mig");
    for (const std::string& f : layout.files) WriteFile(ws / f, f);
    RunChild([&] { EXPECT_EQ(CSportProjMgr::GetInstance()->MigrateDBFolder(U16(ws)), U16(ws / "db.v5")); });
    std::vector<std::string> got;
    for (const auto& e : fs::recursive_directory_iterator(ws / "db.v5"))
      if (e.is_regular_file()) got.push_back(fs::relative(e.path(), ws / "db.v5").string());
    // Directory iteration has no defined order, so both lists are sorted before they are compared.
    std::sort(got.begin(), got.end());
    std::vector<std::string> wanted = layout.wanted;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(got, wanted) << layout.name;
    for (const std::string& f : layout.files) EXPECT_EQ(vztest::ReadFileBytes(ws / f), f) << "source kept: " << f;
    // No entry starting with ".db.v5" may remain. rfind with position 0 can match only at the
    // start of the name, so db.v5.lock is not caught.
    for (const auto& e : fs::directory_iterator(ws))
      EXPECT_EQ(e.path().filename().string().rfind(".db.v5", 0), std::string::npos) << "left: " << e.path();
  }

  // A workspace that does not exist is made; db.v5 is left to the workspace.
  const fs::path fresh = vztest::MakeTempDir("mig") / "a" / "b";
  RunChild([&] { EXPECT_EQ(CSportProjMgr::GetInstance()->MigrateDBFolder(U16(fresh)), U16(fresh / "db.v5")); });
  EXPECT_TRUE(fs::is_directory(fresh));
  EXPECT_FALSE(fs::exists(fresh / "db.v5"));

  // A copy that fails half way (the file size limit) leaves no db.v5 and opens nothing.
  const fs::path limited = vztest::MakeTempDir("mig");
  WriteFile(limited / "db.v4" / "small.txt", "s");
  WriteFile(limited / "db.v4" / "large.bin", big);
  RunChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past 16 KiB returns an error instead of killing the process.
    // small.txt fits and the 64 KiB large.bin does not, so the copy breaks off in large.bin. The
    // limit belongs to this child; the parent is unaffected.
    const rlimit limit{16 * 1024, 16 * 1024};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    EXPECT_EQ(OpenAt(limited), 3);
    EXPECT_EQ(SportActiveDoc(), nullptr);
  });
  EXPECT_FALSE(fs::exists(limited / "db.v5"));
  EXPECT_EQ(vztest::ReadFileBytes(limited / "db.v4" / "large.bin"), big);
  // Only the source folder is left, so the failed copy removed its partial work as well.
  for (const auto& e : fs::directory_iterator(limited)) EXPECT_EQ(e.path().filename(), "db.v4");

  // Two migrations at once end with one whole db.v5.
  const fs::path shared = vztest::MakeTempDir("mig");
  // Forty files of 64 KiB make the copy long enough for the two processes to overlap.
  for (int i = 0; i < 40; ++i) WriteFile(shared / ("f" + std::to_string(i)), big);
  const auto migrate = [&] {
    EXPECT_EQ(CSportProjMgr::GetInstance()->MigrateDBFolder(U16(shared)), U16(shared / "db.v5"));
  };
  // Both are started before either is waited for; RunChild would run them one after the other.
  // Each must report the same db.v5, whichever of them made it.
  const pid_t one = StartChild(migrate);
  const pid_t two = StartChild(migrate);
  ExpectEndsWell(one);
  ExpectEndsWell(two);
  int copied = 0;
  for (const auto& e : fs::directory_iterator(shared / "db.v5")) copied += e.file_size() == big.size();
  EXPECT_EQ(copied, 40);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(shared)) ++entries;
  // 40 source files plus db.v5: no temporary or lock entry stays behind.
  EXPECT_EQ(entries, 41);
}

TEST(SportManager, SecondInstanceWaitsForTheLock) {
  const fs::path ws = vztest::MakeTempDir("lock");
  // The holder sends the sleeper's pid through fromHolder and waits on toHolder for one byte. The
  // parent's read of the pid therefore returns only once the database is open and the lock is
  // taken.
  int toHolder[2], fromHolder[2];
  ASSERT_EQ(::pipe(toHolder), 0);
  ASSERT_EQ(::pipe(fromHolder), 0);
  // A holds the database until told to end; it also spawns a long-lived program, which must not
  // keep the lock after A is gone.
  const pid_t holder = StartChild([&] {
    ASSERT_EQ(OpenAt(ws), 0);
    EXPECT_EQ(OpenAt(ws), 0) << "a second take in the process is a no-op";
    pid_t sleeper = 0;
    // posix_spawnp takes an array of non-const char pointers, so the arguments are local arrays
    // and not string literals.
    char arg0[] = "sleep", arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    ASSERT_EQ(::posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);
    ASSERT_EQ(::write(fromHolder[1], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));
    char go;
    // Keeps the process, and with it the lock, alive until the parent writes its byte.
    ASSERT_EQ(::read(toHolder[0], &go, 1), 1);
  });
  pid_t sleeper = 0;
  ASSERT_EQ(::read(fromHolder[0], &sleeper, sizeof sleeper), static_cast<ssize_t>(sizeof sleeper));

  // B gives up after its 122 tries (the pause shortened), with 10 and a posted quit.
  RunChild([&] {
    SetDbSynchronizationPauseForTesting(1);
    EXPECT_EQ(OpenAt(ws), 10);
    // Giving up posts exactly one quit and leaves no project open, so a user cannot be created
    // either.
    EXPECT_EQ(GetPostedQuitCount(), 1);
    EXPECT_EQ(SportActiveDoc(), nullptr);
    EXPECT_EQ(CSportProjMgr::GetInstance()->CreateUser(u"x", true), nullptr);
  });

  // B waits while A holds and opens once A has ended (its spawned program still running).
  const pid_t waiter = StartChild([&] {
    SetDbSynchronizationPauseForTesting(100);  // 122 tries outlast a loaded machine's slow hand-over
    EXPECT_EQ(OpenAt(ws), 0);
    EXPECT_EQ(GetPostedQuitCount(), 0);
  });
  ::usleep(300 * 1000);
  // With WNOHANG, waitpid returns 0 for a child that is still running and its pid once it has
  // ended. An early success or an early give-up would both fail here.
  EXPECT_EQ(::waitpid(waiter, nullptr, WNOHANG), 0) << "B still waits while A holds the lock";
  ASSERT_EQ(::write(toHolder[1], "g", 1), 1);
  // The holder is awaited first; the waiter can open only after the lock is free.
  ExpectEndsWell(holder);
  ExpectEndsWell(waiter);
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
  for (int fd : {toHolder[0], toHolder[1], fromHolder[0], fromHolder[1]}) ::close(fd);
}

namespace {

// Filled in the child that registers RecordEvent; the parent's copy stays empty.
std::vector<ProfileEventStru> g_events;

// The id is tested before the cast, since only a profile event is known to carry a
// ProfileEventStru. The event is copied, so the later checks do not depend on the sender's data.
int RecordEvent(int, int eventId, void* data, void*) {
  if (eventId == kProfileEventId) g_events.push_back(*static_cast<ProfileEventStru*>(data));
  return 0;
}

}  // namespace

TEST(ProfileCommands, AddRemoveAndUpdateUsers) {
  const fs::path ws = vztest::MakeTempDir("cmd");
  const fs::path journal = vztest::MakeTempDir("j") / "cmdLog.cmd";
  RunChild([&] {
    cmdMgr_C::GetInstance().OpenLogs(U16(journal).c_str(), nullptr);
    CEventHub::GetInstance().Register(&RecordEvent, nullptr);
    CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();

    // Before the database is open: status 2, no event, the manager's last result untouched.
    utJsonValue_C marker(u"before");
    // Status 7 is a marker: finding it unchanged after the failed command shows that a refusal
    // does not replace the last result.
    cmdMgr_C::GetInstance().SetLastResult(7, marker);
    const cmdResult_S* failed = profiles->profileAddNewUser(u"uid", u"early@example.org");
    EXPECT_EQ(failed->status, 2);
    std::u16string text;
    failed->value.WriteText(text, u"", true);
    // The answer is the quoted text "false", not a JSON boolean.
    EXPECT_NE(text.find(u"\"false\""), std::u16string::npos);
    EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, 7);
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(profiles->GetLastAddedUser(), nullptr);

    ASSERT_EQ(OpenAt(ws), 0);
    std::vector<CSportUser*> users;
    for (const char16_t* email : {u"a@example.org", u"b@example.org", u"c@example.org"}) {
      const cmdResult_S* added = profiles->profileAddNewUser(u"uid-" + std::u16string(email), email);
      EXPECT_EQ(added->status, 1);
      text.clear();
      added->value.WriteText(text, u"", true);
      EXPECT_NE(text.find(u"\"return\""), std::u16string::npos);
      EXPECT_NE(text.find(u"\"true\""), std::u16string::npos);
      users.push_back(profiles->GetLastAddedUser());
    }
    EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, 1);
    ASSERT_EQ(g_events.size(), 3u);
    // Each added user becomes the active one and clears the flag of the one before, so only the
    // third record keeps "1". The events of kind 0 come in the order of the calls.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(g_events[i].kind, 0);
      EXPECT_EQ(g_events[i].user, users[i]);
      EXPECT_EQ(Stored(users[i], u"ActiveUser"), i == 2 ? u"1" : u"0");
    }
    EXPECT_EQ(users[1]->GetDeviceName(), u"uid-b@example.org");

    // Part of a key is not the key.
    EXPECT_EQ(profiles->profileRemoveUser(u"a@example")->status, 1);
    EXPECT_EQ(CSportProjMgr::GetInstance()->GetUsers().GetCount(), 3);
    EXPECT_EQ(g_events.size(), 3u);

    // The first argument finds the user and the second is the new address, here the same one. The
    // flag true is stored as "ValueMale".
    const cmdResult_S* updated =
        profiles->profileUpdateUserData(u"b@example.org", u"b@example.org", true, DateStru(1980, 2, 3), 181.5, 77.25);
    EXPECT_EQ(updated->status, 1);
    EXPECT_EQ(users[1]->GetEmail(), u"b@example.org");
    EXPECT_EQ(Stored(users[1], u"FieldGender"), u"ValueMale");
    EXPECT_EQ(Stored(users[1], u"FieldWeight"), u"77.250000");
    EXPECT_EQ(Stored(users[1], u"FieldBirth"), u"1980 2 3");
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[3].kind, 2);
    profiles->profileUpdateUserData(u"b@example.org", u"bee@example.org", false, DateStru(), 0, 0);
    // A changed address also renames the record.
    EXPECT_EQ(users[1]->GetRecord()->GetName(), std::u16string(u"bee@example.org"));

    EXPECT_EQ(profiles->profileRemoveUser(u"a@example.org")->status, 1);
    EXPECT_EQ(CSportProjMgr::GetInstance()->GetUsers().GetCount(), 2);
    // Three additions, two updates and this removal make six. The removal event carries no user,
    // so a listener cannot reach the removed object.
    ASSERT_EQ(g_events.size(), 6u);
    EXPECT_EQ(g_events[5].kind, 1);
    EXPECT_EQ(g_events[5].user, nullptr);

    // A registered command answers without doing anything.
    CProfileCmdObj::GetInstance()->RegisterCommands();
    EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"profileRemoveUser", nullptr));
    EXPECT_EQ(CSportProjMgr::GetInstance()->GetUsers().GetCount(), 2);
  });
  // Eight lines in call order, including the addition refused before opening and the removal that
  // matched nobody; the dispatched command adds none. A line holds the name without arguments, so
  // no address reaches the journal. The doubled carriage return is part of the expected bytes.
  std::u16string lines;
  for (const char16_t* name : {u"profileAddNewUser", u"profileAddNewUser", u"profileAddNewUser",
                               u"profileAddNewUser", u"profileRemoveUser", u"profileUpdateUserData",
                               u"profileUpdateUserData", u"profileRemoveUser"})
    lines += std::u16string(name) + u"();\r\r\n";
  EXPECT_EQ(vztest::ReadFileBytes(journal), vztest::Utf16LeBytes(lines));
}

