#pragma once
// CDlgStatusBar: the program's main window, run modally by the start-up. It checks the local user's
// login, watches for the watch's drive, offers to read it, and runs the Read Log road: the last upload
// time from the service, the new workouts through the watch SDK's messages, their GPX files, the upload
// and the page of the new records. One road runs at a time, and the watch is cleared automatically
// only when every workout on it is known to be on the service.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/prod/win32/running/device/WorkoutDownload.h"
#include "app/prod/win32/running/shell/UiKit.h"
#include "app/prod/win32/running/shell/UsersFile.h"
#include "platform/prompts.h"

class CSportUser;

class QMenuBar;

// What the upload of chosen files works with: its own copies, so the dialog may change its own
// lists and users meanwhile.
struct GpxUploadJob_S {
  UsersFileRecord user;
  std::u16string gpxPaths;  // each path joined for the upload and followed by ","
  std::u16string signature;
};

// Shows the workspace's GPX folder (made when missing) in the desktop's file browser; the status
// dialog's and the workbench frame's menu command.
void OpenGPXFolder();

class CDlgStatusBar : public CExtResizableDialog {
 public:
  // Command ids of the dialog's buttons and menu 128.
  enum : UINT {
    kBtnReadLog = 1042, kBtnUploadGpx = 1066, kBtnOpenWebSite = 1094, kBtnSocialPage = 1079,
    kCmdReadLog = 32771, kCmdClearLog = 32779, kCmdUploadGpx = 32798, kCmdChangeUser = 32775,
    kCmdUserInfo = 32776, kCmdLogOut = 32810, kCmdOpenGpxFolder = 32806, kCmdUpgradeFirmware = 32822,
    kCmdOptions = 32772, kCmdFeedback = 32812,
  };
  // The device id by which the service knows the watch on this road.
  static constexpr int kWatchDeviceId = 22;

  explicit CDlgStatusBar(QWidget* parent = nullptr);
  ~CDlgStatusBar() override;

  // Runs the set-up, then the dialog; 0 when the set-up ended it (the SDK could not be bound).
  int DoModal();
  BOOL OnInitDialog();

  // Runs a command of a button or the menu; commands the dialog does not handle go to the application.
  void OnCommand(UINT command);
  QMenuBar* MenuBar() const { return fMenuBar; }
  void ReloadMenuBar();
  void UpdateLanguage();
  void SetAutoClearLog() { fClearWithoutAsking.store(true, std::memory_order_release); }
  void SetSessionSignature(const std::u16string& signature) { fSessionSignature = signature; }
  const std::u16string& GetSessionSignature() const { return fSessionSignature; }
  void OpenBrowserWithUrl(const std::u16string& url);

  void CheckUserLoginStatus();
  void CheckWatchDrive(std::atomic<bool>& found, std::atomic<bool>& removed);
  static int OnHubEvent(int senderId, int eventId, void* data, void* dialog);

  // The Read Log road.
  void OnReadLog();
  bool QueryLastRecordsDate();
  void UploadDeviceRecords();
  bool IsRoadRunning() const { return fRoadRunning.load(std::memory_order_acquire); }
  // The older read path and timer 1's upload thread; nothing starts them.
  void ReadLog();
  void StartUploadThread();

  // The watch SDK.
  void LoadVellixSdk();
  void RequestWorkoutSummary();
  void RequestSelectedWorkouts();
  LRESULT OnSdkError(WPARAM code, LPARAM block);
  LRESULT OnSdkMessage(WPARAM code, LPARAM block);
  LRESULT OnVellixError(WPARAM code, LPARAM block);
  LRESULT OnVellixMessage(WPARAM code, LPARAM block);
  void SelectNewWorkouts(HGLOBAL summary, std::vector<WorkoutRecord_S>& scratch);
  void OnWorkoutBlock(HGLOBAL block, bool withoutPoints);

  // Clearing the watch's record files.
  void OnClearLog();
  void ClearWatchRecords();

  // The other commands of the menu and the buttons.
  void OnUploadGpx();
  void OnOpenWebSite();
  void OnOpenSocialPage();
  void OnChangeUser();
  void OnUserInfo();
  void OnOptions();
  void OnOpenGPXFolder();
  void OnUpgradeFirmware();
  void OnLogOut();
  void OnFeedback();
  void OnPrepareMenuLevel();
  // The upload of chosen files, on its worker; it reports to this dialog's thread by a queued call.
  void UploadChosenFiles(const GpxUploadJob_S& job);
  // The firmware update from the service's package onto the watch's drive, on its worker.
  void UpdateWatchFirmware();
  bool IsFirmwareBusy() const { return fFirmwareBusy.load(std::memory_order_acquire); }
  // Waits (delivering events) until the command workers have ended; for tests and shutdown.
  void WaitForCommandWorkers();

  // State readable by tests and by the threads of the dialog.
  const std::u16string& RecordsPath() const { return m_str_records_path; }
  std::int64_t LastUploadTime() const { return fLastUploadTime; }
  const std::vector<std::uint32_t>& Selection() const { return fSelection; }
  int DriveState() const { return m_nFinishReadModel.load(std::memory_order_acquire); }
  std::u16string WelcomeText() const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;

 private:
  friend void WatchDrivePollThread(CDlgStatusBar* dialog);
  friend void ClearLogThread(CDlgStatusBar* dialog);
  friend void ReadLogThread(CDlgStatusBar* dialog);
  friend void UploadDeviceRecordsThread(CDlgStatusBar* dialog);
  friend void UploadGpxThread(CDlgStatusBar* dialog, GpxUploadJob_S job);
  friend void FirmwareUpdateThread(CDlgStatusBar* dialog);

  // Runs on this dialog's thread: at once when called there, else queued to it.
  void OnUiThread(std::function<void()> work);
  void ShowBoxOnUi(const std::u16string& text, UINT type = MB_OK);

  void BuildMenu();
  void EndRoad();
  void SetWelcome(const std::u16string& nickName);
  void RunCreateNewUser();
  CSportUser* ActiveUser() const;
  void JoinWorker(std::thread& worker);

  QMenuBar* fMenuBar;
  CExtLabel* fWelcome;
  CExtLabel* fStatusText;
  CExtProgressWnd* fProgress;
  CExtButton* fReadLogButton;
  CExtButton* fUploadButton;
  CExtButton* fWebSiteButton;
  CExtButton* fSocialButton;

  int fHubId = 0;
  bool fInitEnded = false;
  std::u16string fSessionSignature;
  std::u16string m_str_records_path;
  std::vector<std::u16string> fWrittenFiles;
  std::u16string fRecordIds;
  std::int64_t fLastUploadTime = 0;
  bool fLastUploadAccepted = false;
  std::atomic<int> m_nFinishReadModel{0};
  std::atomic<bool> fDriveFound{false};
  std::atomic<bool> fDriveRemoved{false};
  std::atomic<bool> fFirmwareBusy{false};
  std::atomic<bool> fClearWithoutAsking{false};
  std::atomic<bool> fReadFailed{false};
  std::atomic<bool> fNoRecord{false};
  std::atomic<bool> fRoadRunning{false};
  std::atomic<int> fWatchDriveCount{0};

  // Device link state of one road.
  std::uint8_t fReadPhase = 0;
  std::vector<std::uint32_t> fSelection;
  int fBlocksReceived = 0;
  std::size_t fSummarySessions = 0;
  int fBlocksFailed = 0;
  std::u16string fOlderReadText;

  // Workers: the drive poll thread waits on the condition, so the destructor ends it at once.
  std::mutex fStopLock;
  std::condition_variable fStopSignal;
  std::atomic<bool> fStopping{false};
  std::thread fPollThread;
  std::thread fClearThread;
  std::thread fUploadThread;
  std::thread fReadThread;
  std::atomic<bool> fClearDone{true};
  std::atomic<bool> fUploadDone{true};
  std::atomic<bool> fOtherDone{true};  // the poll and read threads need nothing of this thread
  std::thread fGpxUploadThread;
  std::thread fFirmwareThread;
  std::atomic<bool> fGpxUploadDone{true};
  std::atomic<bool> fFirmwareDone{true};
};

void WatchDrivePollThread(CDlgStatusBar* dialog);
void ClearLogThread(CDlgStatusBar* dialog);
void ReadLogThread(CDlgStatusBar* dialog);
bool ReadLogProgress(void* dialog, int position, const char16_t* text);
void UploadDeviceRecordsThread(CDlgStatusBar* dialog);
void UploadGpxThread(CDlgStatusBar* dialog, GpxUploadJob_S job);
void FirmwareUpdateThread(CDlgStatusBar* dialog);

// The free bytes of the watch's drive that the firmware update sees; negative: the drive's own.
void SetWatchFreeSpaceForTesting(long long bytes);
// The wait after the copies before the watch may be unplugged (5 s); tests shorten it.
void SetFirmwareSettleForTesting(int milliseconds);

// The program-wide request for one more look at the watch's drive: set when the program is loaded and
// by every tick of the main dialog's timer, cleared by the poll thread after each look.
extern std::atomic<bool> g_checkWatchDriveRequest;
