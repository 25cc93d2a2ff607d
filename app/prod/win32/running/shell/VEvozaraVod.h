#pragma once
// VEvozaraVod: the application object and the life of the process. InitInstance runs the start-up in
// its fixed order and the main dialog modally, and always answers FALSE; ExitInstance runs the ordered
// shutdown and gives the exit code. Every step writes its fixed line to the debug log.
//
// Two processes never work in one workspace at once: before anything in it is touched, the start-up
// takes an exclusive lock on <workspace>/db.v5.lock (never deleted) and keeps it until the process
// ends; an instance that cannot get it in time ends without touching the workspace.
#include <string>

#include "base/utStr.h"
#include "platform/win_types.h"

class VEvozaraVod {
 public:
  static constexpr UINT kCmdAppAbout = 57664;
  static constexpr UINT kCmdUserManual = 32803;
  static constexpr UINT kCmdAppExit = 57665;

  VEvozaraVod();
  VEvozaraVod(const VEvozaraVod&) = delete;
  VEvozaraVod& operator=(const VEvozaraVod&) = delete;

  // The start-up; always FALSE (the program has no message loop after its main dialog).
  BOOL InitInstance();
  // The shutdown; its result is the process exit code.
  int ExitInstance();
  int Shutdown();

  // The user's documents folder (else the data folder, the desktop, the home folder) followed by
  // "Orbena_Workspace", without a trailing separator; also written to the options key as
  // "Stridel_Workspace_Location". The folder itself is not created.
  utStr_C GetWorkspaceFolder();

  // The application's command map: the commands that the main dialog does not handle. True when
  // the command was handled.
  BOOL OnCmdMsg(UINT command);
  void OnAppAbout();
  void OnUserManual();

  // What the start-up found, for the shutdown and for tests.
  bool DatabaseOpened() const { return fDatabaseResult == 0; }
  bool GaveUpWaiting() const { return fGaveUpWaiting; }

 private:
  int fDatabaseResult = -1;  // the result of opening the sport database in this run; -1 not tried
  bool fGaveUpWaiting = false;
  int fWorkspaceLock = -1;  // held until the process ends
};

// The one application object of the program.
extern VEvozaraVod theApp;

// The program's own data folder ($XDG_DATA_HOME/Vevoziz, else ~/.local/share/Vevoziz), which stands
// for the program's folder wherever the program keeps files of its own (its own folder is not writable).
std::u16string GetProgramDataFolder();

// Start-up steps, in the order InitInstance runs them.
void OpenCommandJournal();
// The UI kit's set-up and the UI language: the stored display language, else the system's, which is
// then stored. Returns the language.
WORD SetupUiKit();
// The UI language as SetupUiKit and the Options dialog choose it.
WORD ChooseUiLanguage();
// Answers the result of opening the sport database (0 when it opened).
int InitPrjMgr();
void CopyPageAssets(const std::u16string& workspaceFolder);
// No embedded browser framework is started: nothing on the live roads uses one.
bool InitializeCef();

// The restart hand-over. An instance that must start again takes the restart lock and starts a new
// instance with "--Restart"; the new one waits until the lock is free, that is until the old process
// has ended (the lock goes with its holder, however it ends).
bool IsRestartLaunch();
void WaitForRestartingInstance();
bool LaunchRestartInstance();
void ReleaseRestartMutex();
// Tests start another program than this one (its arguments stay {path, "--Restart"}); empty restores.
void SetRestartProgramForTesting(const std::string& program);
// The restart lock file: $XDG_RUNTIME_DIR/Vevoziz/JPFQ_OWBBWHY-CXBGT_PBSA.lock, else in the data folder.
std::string RestartLockPath();

// The user manual: the path of the display language's manual, else the English one, else the PDF in
// the program's folder.
std::u16string GetUserManualPath();

// Steps that belong to the sport database and its users. Their callers write the log lines around
// them; they do nothing until the sport manager is part of the program. OpenSportDatabase answers the
// manager's Open result (-1: not opened, so the users file is neither read nor written).
int OpenSportDatabase(const std::u16string& programFolder, const std::u16string& workspaceFolder);
void RestoreUsersFromFile(const std::u16string& path);
void SaveUsersToFile(const std::u16string& path);
void SaveSportDatabase();
void SetDefaultTrackTimeZone(int bias, bool daylight, const std::u16string& zoneName);
