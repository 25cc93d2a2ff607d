#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>
#include <string>

#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/ProgramStatics.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/DbSyncWait.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/utUnicode.h"
#include "platform/ui/dialog.h"
#include "platform/messages.h"
#include "platform/prompts.h"
#include "platform/protected_field.h"
#include "sdk/Vellix.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"
#include "tests/support/wait_for.h"

namespace fs = std::filesystem;

namespace {

fs::path Workspace() { return fs::path(std::getenv("XDG_DOCUMENTS_DIR")) / "Orbena_Workspace"; }

// Starts `body` as a process of its own, which ends normally (its static objects are destroyed as at
// the program's end) with 1 when a check inside it failed.
pid_t StartChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("VZ_KEEP_TEST_HOME", "1", 1);
    body();
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  return child;
}
void ExpectEndsWell(pid_t child) {
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
void RunChild(const std::function<void()>& body) { ExpectEndsWell(StartChild(body)); }

// One start of the program whose main dialog is closed by its Exit command as soon as it runs, after
// `whileRunning` has had its turn. Every prompt is answered, so a box on the start-up road fails the
// checks instead of waiting for a click.
void RunProgramOnce(const std::function<void()>& whileRunning = {}) {
  auto app = vztest::MakeTestApplication();
  RecordedPrompts prompts;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    // The login check opens the login or the change-user dialog when no user is logged in: it is
    // left without a login.
    auto* modal = dynamic_cast<CDialog*>(QApplication::activeModalWidget());
    if (modal != nullptr && static_cast<QWidget*>(modal) != static_cast<QWidget*>(SdkCallerWindow())) {
      modal->EndDialog(IDCANCEL);
      return;
    }
    if (!SdkCallerWindow()) return;
    if (whileRunning) whileRunning();
    SdkCallerWindow()->OnCommand(VEvozaraVod::kCmdAppExit);
  });
  closer.start(10);
  EXPECT_EQ(theApp.InitInstance(), FALSE);
  EXPECT_FALSE(theApp.GaveUpWaiting());
  EXPECT_EQ(SdkCallerWindow(), nullptr) << "cleared when the dialog has ended";
  for (const RecordedPrompts::Question& question : prompts.asked)
    ADD_FAILURE() << "asked: " << Utf16ToUtf8(question.text);
  EXPECT_EQ(theApp.ExitInstance(), 0);
}

std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files[fs::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? vztest::ReadFileBytes(entry.path()) : std::string("(folder)");
  return files;
}

// A pipe by which a child tells that it is ready and the test tells it to end.
struct Signal {
  int fds[2];
  Signal() { EXPECT_EQ(::pipe(fds), 0); }
  ~Signal() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Send() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
  void Wait() {
    char c;
    EXPECT_EQ(::read(fds[0], &c, 1), 1);
  }
};

TEST(StartUp, FirstStartMakesTheWorkspaceAndLogsEveryStepInOrder) {
  fs::create_directories(Workspace() / "db.v5" / "old");
  vztest::WriteFileBytes(Workspace() / "db.v5" / "old" / "SportProjIndex.db", "leftover");
  SetWorkspaceLocation(u"/somewhere/else");

  RunChild([] { RunProgramOnce(); });

  const std::u16string database = (Workspace() / "db.v5").u16string();
  const std::u16string expected = u"Orbena 0.1\n>> Start debug dumping \n"
                                  u"InitInstance (000)\nInitInstance (001)\nInitInstance (002)\n"
                                  u"InitInstance (003)\nInitInstance (004)\nInitInstance (005)\n"
                                  u"DelTree (1st) ... Success\nDelTree (2nd) ... Success\nCreateDirectory (db.v5)\n"
                                  u"strWorkspace = " + database + u"\n"
                                  u"InitPrjMgr (1)\nInitPrjMgr (2)\nInitPrjMgr (3)\nInitPrjMgr (4)\nInitPrjMgr (5)\n"
                                  u"Restore user info (into usrlog.dat)\nInitInstance (1)\nInitInstance (2)\n"
                                  // The main dialog's own set-up, with no local user yet.
                                  u"DlgStatusBar OnInitDialog() +++\nDlgStatusBar IDC init .... [OK]\n"
                                  u"CheckUserLoginStatus +++\nCreate new user dialog +++\nCreate new user dialog ---\n"
                                  u"CheckUserLoginStatus ---\nCreate CheckProt thread .... [OK]\n"
                                  u"DlgStatusBar OnInitDialog() ---\n"
                                  u"InitInstance (3)\n"
                                  // The database opened, so its (empty) users list is written.
                                  u"Save user info. to userlog.dat ............ [Begin]\n"
                                  u"Save user info. to userlog.dat ............ [OK]\n"
                                  u">> End of debug dumping\n";
  EXPECT_EQ(vztest::ReadFileBytes(Workspace() / "log" / "debug.log"), vztest::Utf16LeBytes(expected));
  EXPECT_FALSE(fs::exists(Workspace() / "db.v5" / "old")) << "a leftover database is deleted";
  EXPECT_TRUE(fs::is_directory(Workspace() / "db.v5" / "SportProjIndex")) << "and a new one made in its place";
  EXPECT_TRUE(fs::exists(Workspace() / "cmdLog.cmd"));
  EXPECT_TRUE(fs::exists(Workspace() / "dump.log"));
  EXPECT_EQ(vztest::ReadFileBytes(Workspace() / "usrlog.dat"), "\xFF\xFE") << "no user yet";
  EXPECT_EQ(GetWorkspaceLocation(), Workspace().u16string()) << "the computed folder replaces a stored one";
  EXPECT_NE(GetDisplayLanguage(), 0) << "the system's language is stored at the first start";
}

TEST(StartUp, LeavesAValidFieldKeyWhetherItWasMissingOrDamaged) {
  const fs::path key = ProtectedFieldKeyPath();
  for (const char* before : {static_cast<const char*>(nullptr), "damaged"}) {
    fs::remove(key);
    if (before) vztest::WriteFileBytes(key, before);
    RunChild([] { RunProgramOnce(); });
    ASSERT_TRUE(fs::is_regular_file(key)) << (before ? before : "missing");
    EXPECT_EQ(fs::file_size(key), 32u) << (before ? before : "missing");
  }
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(key.parent_path()))
    if (entry.path().filename().string().rfind("field.key.damaged-", 0) == 0) {
      ++aside;
      EXPECT_EQ(vztest::ReadFileBytes(entry.path()), "damaged");
    }
  EXPECT_EQ(aside, 1);
}

TEST(StartUp, TheUsersHeldAtExitComeBackAtTheNextStart) {
  // Two users, so that the main dialog asks which one (and logs in nobody) instead of logging in.
  RunChild([] {
    RunProgramOnce([] {
      CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();
      profiles->profileAddNewUser(u"17", u"ann@example.com");
      CSportUser* ann = profiles->GetLastAddedUser();
      ASSERT_NE(ann, nullptr);
      ann->SetNickName(u"Ann; the first");
      ann->SetPassword(u"pw-of-ann");
      profiles->profileAddNewUser(u"42", u"bo@example.com");
      CSportUser* bo = profiles->GetLastAddedUser();
      ASSERT_NE(bo, nullptr);
      bo->SetNickName(u"Bo");
      bo->SetPassword(u"pw-of-bo");
      bo->SetFacebookUser();
      bo->SetFBUid(u"fb-7");
      bo->SetFBAccessToken(u"token-of-bo");
      bo->SetFBATExpiry(u"2030-01-01");
    });
  });
  const std::string file = vztest::ReadFileBytes(Workspace() / "usrlog.dat");
  for (const char16_t* secret : {u"pw-of-ann", u"pw-of-bo", u"token-of-bo"})
    EXPECT_EQ(file.find(vztest::Utf16LeBytes(secret, false)), std::string::npos) << "in clear in the file";

  RunChild([] {
    RunProgramOnce([] {
      CSportProjMgr* manager = CSportProjMgr::GetInstance();
      const utList_C<CSportUser*>& users = manager->GetUsers();
      ASSERT_EQ(users.GetCount(), 2);
      utListNode_S* pos = users.GetHeadPosition();
      const CSportUser* ann = users.GetNext(pos);
      const CSportUser* bo = users.GetNext(pos);
      EXPECT_EQ(ann->GetEmail(), u"ann@example.com");
      EXPECT_EQ(ann->GetDeviceName(), u"17");
      EXPECT_EQ(ann->GetNickName(), u"Ann; the first");
      EXPECT_EQ(ann->GetPassword(), u"pw-of-ann");
      EXPECT_FALSE(ann->IsFacebookUser());
      EXPECT_EQ(bo->GetEmail(), u"bo@example.com");
      EXPECT_EQ(bo->GetDeviceName(), u"42");
      EXPECT_EQ(bo->GetPassword(), u"pw-of-bo");
      EXPECT_TRUE(bo->IsFacebookUser());
      EXPECT_EQ(bo->GetFBUid(), u"fb-7");
      EXPECT_EQ(bo->GetFBAccToken(), u"token-of-bo");
      EXPECT_EQ(bo->GetFBATExpiry(), u"2030-01-01");
    });
  });
}

// The lines of the users file, each as its bytes.
std::vector<std::string> UserLines() {
  const std::string file = vztest::ReadFileBytes(Workspace() / "usrlog.dat");
  std::vector<std::string> lines;
  for (std::size_t at = 2; at < file.size();) {
    std::size_t end = at;
    while (end + 1 < file.size() && !(file[end] == '\n' && file[end + 1] == '\0')) end += 2;
    lines.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Two users stored with the good key: Ann with a password, Bo a Facebook user with a token.
std::vector<std::string> StoreTwoUsers() {
  fs::remove(Workspace() / "usrlog.dat");
  RunChild([] {
    RunProgramOnce([] {
      CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();
      profiles->profileAddNewUser(u"17", u"ann@example.com");
      profiles->GetLastAddedUser()->SetPassword(u"pw-of-ann");
      profiles->profileAddNewUser(u"42", u"bo@example.com");
      CSportUser* bo = profiles->GetLastAddedUser();
      bo->SetPassword(u"pw-of-bo");
      bo->SetFacebookUser();
      bo->SetFBUid(u"fb-7");
      bo->SetFBAccessToken(u"token-of-bo");
    });
  });
  return UserLines();
}

// The log line that starts with `line` is there exactly once.
void ExpectLoggedOnce(const char16_t* line) {
  const std::string log = vztest::ReadFileBytes(Workspace() / "log" / "debug.log");
  const std::string bytes = vztest::Utf16LeBytes(line, false);
  const std::size_t first = log.find(bytes);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log.find(bytes, first + 1), std::string::npos) << "logged once";
}

// A start with the key made unusable by `spoil`: the start ends, the key's path is left as `spoil` made
// it, no password opens or is sealed, the stored fields are written back as they were, a new value not
// at all, and the reason is logged once. `mend` puts the good key back.
void StartWithAnUnusableKey(const std::vector<std::string>& stored, const std::function<void()>& spoil,
                            const std::function<void()>& mend, const std::function<void()>& inChild = {}) {
  spoil();
  struct stat before {};
  ASSERT_EQ(::lstat(ProtectedFieldKeyPath().c_str(), &before), 0);
  RunChild([&] {
    if (inChild) inChild();
    RunProgramOnce([] {
      CSportProjMgr* manager = CSportProjMgr::GetInstance();
      const utList_C<CSportUser*>& users = manager->GetUsers();
      ASSERT_EQ(users.GetCount(), 2);
      utListNode_S* pos = users.GetHeadPosition();
      CSportUser* ann = users.GetNext(pos);
      EXPECT_EQ(ann->GetPassword(), u"") << "the field does not open";
      ann->SetPassword(u"new-pw-of-ann");  // cannot be sealed now: the stored one stays
      CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();
      profiles->profileAddNewUser(u"5", u"cy@example.com");
      profiles->GetLastAddedUser()->SetPassword(u"pw-of-cy");
    });
  });
  struct stat after {};
  ASSERT_EQ(::lstat(ProtectedFieldKeyPath().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the key is left as it is";
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  const std::vector<std::string> lines = UserLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], stored[0]);
  EXPECT_EQ(lines[1], stored[1]);
  EXPECT_EQ(lines[2], vztest::Utf16LeBytes(u"5;;cy@example.com;;0;", false)) << "a new user's field stays empty";
  ExpectLoggedOnce(u"The key of the sealed fields cannot be used (");
  ExpectLoggedOnce(u"A password or token cannot be sealed: its field is written as stored");
  mend();
  // The next start begins again from the two users as stored.
  vztest::WriteFileBytes(Workspace() / "usrlog.dat",
                         "\xFF\xFE" + stored[0] + std::string("\n\0", 2) + stored[1] + std::string("\n\0", 2));
}

// With the good key back every password stored before opens, and no secret stands anywhere in clear.
void ExpectEveryPasswordOpens() {
  RunChild([] {
    RunProgramOnce([] {
      const utList_C<CSportUser*>& users = CSportProjMgr::GetInstance()->GetUsers();
      ASSERT_EQ(users.GetCount(), 2);
      utListNode_S* pos = users.GetHeadPosition();
      EXPECT_EQ(users.GetNext(pos)->GetPassword(), u"pw-of-ann");
      const CSportUser* bo = users.GetNext(pos);
      EXPECT_EQ(bo->GetPassword(), u"pw-of-bo");
      EXPECT_EQ(bo->GetFBAccToken(), u"token-of-bo");
    });
  });
  for (const auto& entry : fs::recursive_directory_iterator(vztest::TestHome())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = vztest::ReadFileBytes(entry.path());
    for (const char16_t* secret : {u"pw-of-ann", u"new-pw-of-ann", u"pw-of-bo", u"token-of-bo", u"pw-of-cy"}) {
      EXPECT_EQ(bytes.find(Utf16ToUtf8(secret)), std::string::npos) << entry.path();
      EXPECT_EQ(bytes.find(vztest::Utf16LeBytes(secret, false)), std::string::npos) << entry.path();
    }
  }
}

// A key that is there but cannot be read is left alone and costs no password, and the start never
// waits on it: a FIFO or a folder at its path is not opened for reading.
TEST(StartUp, AKeyThatCannotBeReadCostsNoPassword) {
  const std::vector<std::string> stored = StoreTwoUsers();
  ASSERT_EQ(stored.size(), 2u);
  const fs::path key = ProtectedFieldKeyPath();
  const std::string keyBytes = vztest::ReadFileBytes(key);
  const fs::path real = key.string() + ".real";
  const auto putAside = [&] { fs::rename(key, real); };
  const auto putBack = [&] {
    fs::remove(key);
    fs::rename(real, key);
    EXPECT_EQ(vztest::ReadFileBytes(key), keyBytes);
  };
  const struct {
    const char* name;
    std::function<void()> spoil, mend, inChild;
  } cases[] = {
      {"a symbolic link", [&] { putAside(); fs::create_symlink(real, key); }, putBack, {}},
      {"no permission", [] {}, [] {},
       [] { SetKeyFileOpener([](const char*, int) { errno = EACCES; return -1; }); }},
      {"a FIFO", [&] { putAside(); ASSERT_EQ(::mkfifo(key.c_str(), 0600), 0); }, putBack, {}},
      {"a folder", [&] { putAside(); fs::create_directory(key); }, putBack, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartWithAnUnusableKey(stored, c.spoil, c.mend, c.inChild);
  }
  ExpectEveryPasswordOpens();
}

// A key of another owner is not the user's, whatever its content: it is left as it is and unused. Only
// root can give a file away, and root's own runs must also pass as an ordinary user, where this skips.
TEST(StartUp, AKeyOfAnotherOwnerIsNotUsed) {
  const std::vector<std::string> stored = StoreTwoUsers();
  ASSERT_EQ(stored.size(), 2u);
  const fs::path key = ProtectedFieldKeyPath();
  const uid_t stranger = ::geteuid() == 0 ? 65534 : ::geteuid() + 1;
  if (::chown(key.c_str(), stranger, static_cast<gid_t>(-1)) != 0)
    GTEST_SKIP() << "a file of another owner cannot be made here: " << std::strerror(errno);
  StartWithAnUnusableKey(stored, [] {}, [&] { ASSERT_EQ(::chown(key.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0); });
  ExpectEveryPasswordOpens();
}

// The user's own key that others may read is made private and used: every password opens, the log
// says so once.
TEST(StartUp, AKeyReadableByOthersIsMadePrivateAndUsed) {
  const std::vector<std::string> stored = StoreTwoUsers();
  ASSERT_EQ(stored.size(), 2u);
  const fs::path key = ProtectedFieldKeyPath();
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  ExpectEveryPasswordOpens();
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ExpectLoggedOnce(u"Sealed fields: the key ");
  EXPECT_EQ(UserLines(), stored);
}

TEST(StartUp, ASecondInstanceGivesUpWithoutTouchingTheFirstOnesWorkspace) {
  // The first instance holds the workspace with its files in place.
  Signal ready, finish;
  const pid_t first = StartChild([&] {
    const int lock = TakeWorkspaceLock(Workspace().u16string());
    EXPECT_GE(lock, 0);
    fs::create_directories(Workspace() / "db.v5");
    fs::create_directories(Workspace() / "log");
    vztest::WriteFileBytes(Workspace() / "db.v5" / "single", "");
    vztest::WriteFileBytes(Workspace() / "db.v5" / "SportProjIndex.db", "database");
    vztest::WriteFileBytes(Workspace() / "db.v5" / "SportProjIndex.db-journal", "journal");
    vztest::WriteFileBytes(Workspace() / "cmdLog.cmd", "journal of the first");
    vztest::WriteFileBytes(Workspace() / "log" / "debug.log", "log of the first");
    vztest::WriteFileBytes(Workspace() / "usrlog.dat", "users of the first");
    ready.Send();
    finish.Wait();
  });
  ready.Wait();
  const auto before = Snapshot(Workspace());

  RunChild([] {
    auto app = vztest::MakeTestApplication();
    SetDbSynchronizationPauseForTesting(2);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_TRUE(theApp.GaveUpWaiting());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240)) << "120 pauses of 2 ms";
    EXPECT_EQ(theApp.ExitInstance(), 0);
  });
  EXPECT_EQ(Snapshot(Workspace()), before);

  finish.Send();
  ExpectEndsWell(first);
  // Once the first has ended, the next start goes through.
  RunChild([] { RunProgramOnce(); });
  EXPECT_FALSE(fs::exists(Workspace() / "db.v5" / "SportProjIndex.db"));
}

TEST(Restart, TheNewInstanceWaitsUntilTheOldProcessHasEnded) {
  const fs::path folder = vztest::MakeTempDir("restart");
  const fs::path script = folder / "program.sh";
  const fs::path seen = folder / "seen.txt";
  std::ofstream(script) << "#!/bin/sh\n"
                        << "echo \"$0 $*\" > '" << seen.string() << "'\n"
                        << "ls -l /proc/$$/fd >> '" << seen.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  const fs::path ended = folder / "old-ended";

  Signal ready;
  const pid_t old = StartChild([&] {
    SetRestartProgramForTesting(script.string());
    EXPECT_TRUE(LaunchRestartInstance());
    ReleaseRestartMutex();  // the last shutdown step: the lock still lasts until the process ends
    ready.Send();
    ::usleep(200 * 1000);
    vztest::WriteFileBytes(ended, "");
  });
  ready.Wait();
  RunChild([&] {
    WaitForRestartingInstance();
    EXPECT_TRUE(fs::exists(ended)) << "passed the wait before the old process ended";
  });
  ExpectEndsWell(old);

  // A second launch while nothing holds the lock starts again; the started program got its switch
  // and no descriptor of the lock.
  vztest::WaitFor([&] { return fs::exists(seen); });
  const std::string started = vztest::ReadFileBytes(seen);
  EXPECT_EQ(started.substr(0, started.find('\n')), script.string() + " --Restart");
  EXPECT_EQ(started.find("JPFQ_OWBBWHY-CXBGT_PBSA.lock"), std::string::npos) << started;
  EXPECT_EQ(fs::path(RestartLockPath()).parent_path(), fs::path(std::getenv("XDG_RUNTIME_DIR")) / "Vevoziz");
}

TEST(Restart, WithoutAnOldInstanceTheWaitEndsAtOnce) {
  WaitForRestartingInstance();
  WaitForRestartingInstance();
  SUCCEED();
}

TEST(Restart, TheSwitchIsFoundAnywhereInTheCommandLineInItsExactCase) {
  const struct {
    std::vector<std::string> arguments;
    bool restart;
  } cases[] = {
      {{"Vevoziz"}, false},
      {{"Vevoziz", "--Restart"}, true},
      {{"Vevoziz", "-x", "a--Restartb"}, true},
      {{"Vevoziz", "--restart"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> storage = c.arguments;
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    QCoreApplication app(argc, argv.data());
    EXPECT_EQ(IsRestartLaunch(), c.restart) << storage.back();
  }
}

TEST(MainDialog, ExitEndsItAndAboutReachesTheApplication) {
  auto app = vztest::MakeTestApplication();
  CDlgStatusBar dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Orbena 0.1"));
  QString aboutTitle;
  QTimer::singleShot(0, [&] {
    QWidget* about = QApplication::activeModalWidget();
    ASSERT_NE(about, nullptr);
    aboutTitle = about->windowTitle();
    QMetaObject::invokeMethod(about, "reject");
  });
  dialog.OnCommand(VEvozaraVod::kCmdAppAbout);
  EXPECT_EQ(aboutTitle, QStringLiteral("About Vantor PC"));

  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    // Without a user the login check opens the login dialog first: it is left without a login.
    if (auto* login = dynamic_cast<CDlgCreateNewUser*>(QApplication::activeModalWidget())) login->EndDialog(IDCANCEL);
    else if (QApplication::activeModalWidget() == &dialog) dialog.OnCommand(VEvozaraVod::kCmdAppExit);
  });
  closer.start(10);
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

// The picture button as the running dialog shows it: a picture of 30 × 30 on its 36 × 36 face, where
// the face's middle differs from its edge.
TEST(MainDialog, PictureButtonShowsItsPicture) {
  auto app = vztest::MakeTestApplication();
  CDlgStatusBar dialog;
  QImage face;
  QSize iconSize;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* login = dynamic_cast<CDlgCreateNewUser*>(QApplication::activeModalWidget())) login->EndDialog(IDCANCEL);
    if (QApplication::activeModalWidget() != &dialog) return;
    auto* button = dialog.findChild<QPushButton*>(QString::number(CDlgStatusBar::kBtnSocialPage));
    if (button != nullptr) {
      face = button->grab().toImage();
      iconSize = button->icon().actualSize(button->iconSize());
    }
    dialog.OnCommand(VEvozaraVod::kCmdAppExit);
  });
  closer.start(10);
  dialog.DoModal();
  EXPECT_EQ(std::pair(iconSize.width(), iconSize.height()), std::pair(30, 30));
  ASSERT_EQ(std::pair(face.width(), face.height()), std::pair(36, 36));
  const QPoint middle(face.width() / 2, face.height() / 2);
  EXPECT_NE(face.pixelColor(middle), face.pixelColor(middle.x(), 1)) << "a blank face";
  EXPECT_NE(face.pixelColor(middle.x() - 6, middle.y()), face.pixelColor(middle.x(), 1));
}

TEST(ProgramStatics, TheSdkMessagesAreTheSdksAndTheBindingStartsEmpty) {
  EXPECT_EQ(g_sdkMessage, RegisterWindowMessage(VELLIX_MSG_NAME));
  EXPECT_EQ(g_sdkErrorMessage, RegisterWindowMessage(VELLIX_ERROR_NAME));
  EXPECT_NE(g_sdkMessage, g_sdkErrorMessage);
  EXPECT_EQ(g_vellixSdk.library, nullptr);
  EXPECT_EQ(g_vellixSdk.GetWorkoutSummary, nullptr);
  EXPECT_EQ(SdkCallerWindow(), nullptr);
}

}  // namespace
