#include "app/prod/win32/running/shell/VEvozaraVod.h"

#include <atomic>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/prod/win32/running/shell/AboutDlg.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/PDlg.h"
#include "app/prod/win32/running/shell/ProgramStatics.h"
#include "app/prod/win32/running/shell/UiKit.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/DbSyncWait.h"
#include "base/DebugLog.h"
#include "base/Registry.h"
#include "base/cmdMgr.h"
#include "base/utShellOps.h"
#include "base/utUnicode.h"
#include "base/yqSys/yqSys.h"
#include "platform/prompts.h"
#include "platform/protected_field.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kBundleKey = u"Software\\Quillon Applications\\Vantor\\Bundle";

std::u16string WithSeparator(std::u16string folder) {
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

std::u16string StandardFolder(QStandardPaths::StandardLocation location) {
  return QStandardPaths::writableLocation(location).toStdU16String();
}

utStr_C AppWorkspaceFolder() { return theApp.GetWorkspaceFolder(); }

std::u16string ProgramFolder() {
  const char16_t* folder = cmdMgr_C::GetInstance().GetSystem() ? cmdMgr_C::GetInstance().GetSystem()->GetProgramDir()
                                                                 : nullptr;
  return folder ? std::u16string(folder) : std::u16string(GetProgramFolder());
}

bool PathExists(const std::u16string& path) {
  std::error_code ec;
  return fs::exists(ToFsPath(path), ec) || fs::is_symlink(ToFsPath(path), ec);
}

// ---- the restart lock -----------------------------------------------------------------------

int g_restartLockFd = -1;  // the restart lock this instance holds; -1 none
std::string g_restartProgram = "/proc/self/exe";

UniqueFd OpenRestartLock() {
  const std::string path = RestartLockPath();
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // Close-on-exec: a descriptor inherited by the new instance would make it wait on itself.
  return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
}

int LockFd(int fd, int operation) {
  int rc;
  do rc = ::flock(fd, operation);
  while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

VEvozaraVod theApp;

VEvozaraVod::VEvozaraVod() { CDebugLog::SetWorkspaceSource(AppWorkspaceFolder); }

utStr_C VEvozaraVod::GetWorkspaceFolder() {
  std::u16string folder;
  if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg && xdg[0] == '/') folder = Utf8ToUtf16(xdg);
  for (auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::AppDataLocation,
                        QStandardPaths::DesktopLocation}) {
    if (!folder.empty()) break;
    folder = StandardFolder(location);
  }
  if (folder.empty()) folder = QDir::homePath().toStdU16String();
  folder = WithSeparator(folder) + u"Orbena_Workspace";
  SetWorkspaceLocation(folder);
  return utStr_C(folder.c_str());
}

std::u16string GetProgramDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return Utf8ToUtf16(xdg) + u"/Vevoziz";
  return QDir::homePath().toStdU16String() + u"/.local/share/Vevoziz";
}

// ---- start-up -------------------------------------------------------------------------------

BOOL VEvozaraVod::InitInstance() {
  InstallProgressDialogs();  // the workspace lock below may already wait with a window
  if (IsRestartLaunch()) WaitForRestartingInstance();
  // Before anything of the workspace is touched: a second instance must not reset or reopen it.
  const std::u16string workspace = GetWorkspaceFolder().GetBuffer();
  fWorkspaceLock = TakeWorkspaceLock(workspace);
  if (fWorkspaceLock < 0) {
    fGaveUpWaiting = true;
    return FALSE;
  }
  OpenCommandJournal();
  Log(u"InitInstance (000)\n");
  // The graphics start-up of the original platform has no counterpart: Qt paints.
  Log(u"InitInstance (001)\n");
  InitializeCef();
  Log(u"InitInstance (002)\n");
  Log(u"InitInstance (003)\n");
  Log(u"InitInstance (004)\n");
  SetupUiKit();
  Log(u"InitInstance (005)\n");

  const std::u16string database = workspace + u"/db.v5";
  DeleteTree(database, true);
  Log(PathExists(database) ? u"DelTree (1st) ... Failed\n" : u"DelTree (1st) ... Success\n");
  DeleteTree(database + u"/", true);
  Log(PathExists(database) ? u"DelTree (2nd) ... Failed\n" : u"DelTree (2nd) ... Success\n");
  CreateFolder(database.c_str());
  Log(u"CreateDirectory (db.v5)\n");
  CDebugLog::GetInstance().WriteLine((u"strWorkspace = " + database + u"\n").c_str());

  fDatabaseResult = InitPrjMgr();
  // The users' secrets are sealed with this key: a lost or damaged one is replaced now, before any
  // secret is read or saved in this run. One that is there but cannot be read is left alone.
  if (std::string problem, remark; !EnsureProtectedFieldKey(&problem, &remark))
    Log((u"The key of the sealed fields cannot be used (" + QString::fromStdString(problem).toStdU16String() +
         u"): it is left as it is and nothing is sealed in this run.\n")
            .c_str());
  else if (!remark.empty())
    Log((u"Sealed fields: " + QString::fromStdString(remark).toStdU16String() + u".\n").c_str());
  Log(u"Restore user info (into usrlog.dat)\n");
  RestoreUsersFromFile(WithSeparator(workspace) + u"usrlog.dat");
  Log(u"InitInstance (1)\n");
  Log(u"InitInstance (2)\n");

  {
    CDlgStatusBar dialog;
    SetMainWindow(dialog.GetSafeHwnd());
    SetSdkCallerWindow(&dialog);
    dialog.DoModal();
    SetSdkCallerWindow(nullptr);
    SetMainWindow(nullptr);
  }
  Log(u"InitInstance (3)\n");
  return FALSE;
}

void OpenCommandJournal() {
  const std::u16string folder = WithSeparator(theApp.GetWorkspaceFolder().GetBuffer());
  const std::u16string journal = folder + u"cmdLog.cmd";
  const std::u16string dump = folder + u"dump.log";
  cmdMgr_C::GetInstance().OpenLogs(journal.c_str(), dump.c_str());
}

bool InitializeCef() { return false; }

WORD ChooseUiLanguage() {
  LANGID language = GetDisplayLanguage();
  if (language == 0) {
    language = SystemUiLanguage();
    SetDisplayLanguage(language);
  }
  return language;
}

WORD SetupUiKit() {
  CExtPaintManagerOffice2007_R1::Install();
  const LANGID language = ChooseUiLanguage();
  SetUiLanguage(language);
  return language;
}

int InitPrjMgr() {
  Log(u"InitPrjMgr (1)\n");
  const std::u16string programFolder = ProgramFolder();
  const std::u16string workspace = theApp.GetWorkspaceFolder().GetBuffer();
  Log(u"InitPrjMgr (2)\n");
  const int opened = OpenSportDatabase(GetProgramDataFolder(), workspace);
  Log(u"InitPrjMgr (3)\n");
  CopyPageAssets(workspace);
  Log(u"InitPrjMgr (4)\n");
  SetDefaultTrackTimeZone(GetDisplayTimeZoneBias(), false, GetPresetDispTimeZone());
  Log(u"InitPrjMgr (5)\n");
  return opened;
}

void CopyPageAssets(const std::u16string& workspaceFolder) {
  const std::u16string source = WithSeparator(ProgramFolder()) + u"web/jsprogressbarhandler/*";
  CopyTree(source, WithSeparator(workspaceFolder), true);
}

// ---- shutdown -------------------------------------------------------------------------------

int VEvozaraVod::ExitInstance() { return Shutdown(); }

int VEvozaraVod::Shutdown() {
  // Only an instance whose database opened holds the users: any other would write an empty list
  // over every user of the file.
  if (DatabaseOpened()) {
    SaveUsersToFile(WithSeparator(GetWorkspaceFolder().GetBuffer()) + u"usrlog.dat");
    SaveSportDatabase();
  }
  const int result = 0;  // the framework's own exit has nothing to report
  // The routine may run twice (a page's exit command, then the program's own end): saving may repeat,
  // releasing what the process holds happens once.
  static std::atomic<bool> released{false};
  if (!released.exchange(true)) ReleaseRestartMutex();
  return result;
}

// ---- commands -------------------------------------------------------------------------------

BOOL VEvozaraVod::OnCmdMsg(UINT command) {
  switch (command) {
    case kCmdAppAbout:
      OnAppAbout();
      return TRUE;
    case kCmdUserManual:
      OnUserManual();
      return TRUE;
    default:
      return FALSE;
  }
}

void VEvozaraVod::OnAppAbout() {
  CAboutDlg dialog;
  dialog.DoModal();
}

void VEvozaraVod::OnUserManual() { OpenUrl(GetUserManualPath()); }

std::u16string GetUserManualPath() {
  struct Name {
    LANGID language;
    const char16_t* value;
  };
  static const Name kNames[] = {
      {1028, u"SP_UsersManual_TC"},       {1029, u"SP_UsersManual_Czech"},      {1031, u"SP_UsersManual_German"},
      {1036, u"SP_UsersManual_French"},   {1040, u"SP_UsersManual_Italian"},    {1041, u"SP_UsersManual_Japanese"},
      {1042, u"SP_UsersManual_Korean"},   {1043, u"SP_UsersManual_Dutch"},      {1045, u"SP_UsersManual_Polish"},
      {1046, u"SP_UsersManual_Portuguese"}, {1049, u"SP_UsersManual_Russian"}, {1054, u"SP_UsersManual_Thailand"},
      {2052, u"SP_UsersManual_SC"},       {3082, u"SP_UsersManual_Spanish"},
  };
  std::u16string path = WithSeparator(ProgramFolder()) + u"Vurezuv_Izor_Eraduz.pdf";
  const LANGID language = GetDisplayLanguage();
  const char16_t* name = u"SP_UsersManual_EN";
  for (const Name& entry : kNames)
    if (entry.language == language) name = entry.value;
  CRegistry bundle(0);
  if (bundle.Open(kBundleKey, HKEY_LOCAL_MACHINE, KEY_QUERY_VALUE)) {
    const std::u16string english = bundle.GetEntry(u"SP_UsersManual_EN").GetString();
    const std::u16string own = bundle.GetEntry(name).GetString();
    if (!own.empty())
      path = own;
    else if (!english.empty())
      path = english;
  }
  return path;
}

// ---- restart hand-over ----------------------------------------------------------------------

std::string RestartLockPath() {
  std::string folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    folder = std::string(runtime) + "/Vevoziz";
  else
    folder = Utf16ToUtf8(GetProgramDataFolder());
  return folder + "/JPFQ_OWBBWHY-CXBGT_PBSA.lock";
}

bool IsRestartLaunch() {
  const QStringList arguments = QCoreApplication::arguments();
  return arguments.join(QLatin1Char(' ')).contains(QStringLiteral("--Restart"), Qt::CaseSensitive);
}

void WaitForRestartingInstance() {
  UniqueFd lock = OpenRestartLock();
  if (!lock.ok()) return;
  if (LockFd(lock.get(), LOCK_EX) == 0) LockFd(lock.get(), LOCK_UN);
}

bool LaunchRestartInstance() {
  UniqueFd lock = OpenRestartLock();
  if (!lock.ok()) return false;
  if (LockFd(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    // Another restart is under way: wait for it to end, and start nothing.
    if (LockFd(lock.get(), LOCK_EX) == 0) LockFd(lock.get(), LOCK_UN);
    return false;
  }
  std::string path = g_restartProgram;
  if (path == "/proc/self/exe") {
    std::error_code ec;
    const fs::path resolved = fs::read_symlink(path, ec);
    if (!ec) path = resolved.string();
  }
  char restart[] = "--Restart";
  char* argv[] = {path.data(), restart, nullptr};
  pid_t child = 0;
  if (::posix_spawn(&child, g_restartProgram.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Held until this process ends, so the new instance begins after this one's whole shutdown.
  // (A duplicate shares the lock, which belongs to the open file, not to one descriptor.)
  g_restartLockFd = ::fcntl(lock.get(), F_DUPFD_CLOEXEC, 0);
  return true;
}

// The handle is forgotten, not closed: closing would drop the lock before the static objects are
// destroyed (the debug log writes its closing line then). The kernel drops it when the process ends.
void ReleaseRestartMutex() { g_restartLockFd = -1; }

void SetRestartProgramForTesting(const std::string& program) {
  g_restartProgram = program.empty() ? "/proc/self/exe" : program;
}
