#pragma once
// The operation dialog: one per call of an entry point. It runs exactly one numbered operation on
// the caller's thread, reports only by posting the two registered messages to the caller's window,
// and ends every run with Finish, after which a heap instance deletes itself.
#include <QString>
#include <array>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "sdk/FirmwareVersion.h"
#include "sdk/FlashEngine.h"
#include "sdk/FtpDownload.h"
#include "sdk/SavedSectorCopy.h"
#include "sdk/SdkIniSettings.h"
#include "sdk/Vellix.h"
#include "sdk/WatchConnector.h"
#include "sdk/WorkoutDownload.h"

class CWatchLink;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vellix {

class CLabelProgressCtrl;

// How long the watch has to acknowledge a new clock: 250 ms unless a test of a loaded machine sets it.
UINT& ClockAckWaitMs();

// The date and time SetDateTime was given, checked when the clock step runs.
struct DateTimeToSet {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class CWatchOpDlg : public CDialog {
 public:
  // A heap instance that deletes itself when its window is gone.
  static CWatchOpDlg* Create();
  // A stack instance (the SDK version, the flash sector calls).
  explicit CWatchOpDlg(QWidget* parent = nullptr);
  ~CWatchOpDlg() override;

  void SetCallerWnd(HWND window) { callerWnd = window; }
  void RegisterMessages();
  // FALSE, after posting ERROR 0x1000, when no watch port exists.
  BOOL CheckPort();
  void Run();
  // Ends the operation: closes the link, stops the timers, frees the operation's data, enables the
  // caller window and destroys the window. Nothing may touch a heap instance afterwards.
  void Finish();
  // Shows or hides the dialog by the visible flag and disables the caller window while it is shown
  // by request; the operation start calls it once the link is open.
  void BeginOperation();

  void AddLog(const std::u16string& text);
  void ClearLog();
  void RefreshLog();
  void SetSectorText(const std::u16string& text);
  void CompactWindow();
  void SetSelection(const std::uint32_t* indices, int count);
  void SetSelectionBytes(const std::uint8_t* indices, int count);
  void SetPathLists(const VellixPath* paths, int pathCount, const char16_t* const* names, int nameCount);
  void ParsePathBlock(const std::uint8_t* block);
  void StoreViews(const std::uint8_t* record);
  void StoreSettings(const std::uint8_t* record);
  void ShowTransferPanel(BOOL show);
  void ShowTransferTexts();
  void SetStatusText(const std::u16string& text);
  CLabelProgressCtrl& ProgressBar() { return *progress_; }

  // Posting to the caller. A block is posted only when it could be allocated.
  void PostError(UINT code);
  void PostMsg(UINT code, LPARAM lParam = 0);
  // FALSE when the block could not be allocated or the caller window could not take it.
  BOOL PostMsgBlock(UINT code, const void* bytes, std::size_t size);
  void PostProgress(float percent);
  void PostTransferProgress(float percent);
  // MSG 0x2023 of kind 4 (firmware write) with the progress bar's percent.
  void PostFirmwareProgress();
  // Endings driven by timers and failed steps: progress 100 first, so the final message is the last.
  void EndWithError(UINT code);
  void EndWithMsg(UINT code);

  // The open link to the watch, or null.
  CWatchLink* WatchLink();
  // The flash transfer engine of this operation (FlashEngine.h).
  CFlashEngine& Flash() { return flash_; }

  // --- the version and identify exchanges that open every operation (WatchVersion.cpp) ---------
  // wParam: the version text (std::string*) that the link hands over.
  void OnVersionReply(WPARAM wParam);
  // Asks the watch to identify itself; `runAfter`: the reply runs the operation's first step.
  void SendIdentifyRequest(BOOL runAfter);
  // wParam: the reply's bytes after its identifier (BYTE[], handed over), lParam: their count.
  void OnIdentifyReply(WPARAM wParam, LPARAM lParam);
  void ReadLongVersion();
  void PostLongVersion();

  // --- the dispatch of the steps (WatchOpSteps.cpp) ---------------------------------------------
  // The first step of the running operation, chosen by its command letter.
  void RunCommandStep();
  // The continuations of the flash engine: a block read is complete, a block write is complete.
  void OnBlockRead(int kind);
  void OnBlockWritten(int kind);

  // A reply of the wrong length ends the operation with ERROR 0x1004.
  void OnBadReply();

  // --- the workout operations' handlers and the clear (WorkoutClear.cpp) -------------------------
  void StartGetAllWorkout();
  void StartGetWorkoutSummary();
  void StartGetSelectedWorkout();
  void StartClear();
  // Reads sector 0 for the clear; also the clear after a download, on the download's open link.
  void RequestClear();
  void BuildClearedDirectory();
  void FinishClear();

  // --- paths (WatchPaths.cpp) -------------------------------------------------------------------
  void StartGetPaths();
  void StartSetPaths();
  void ReadPathDirectory();
  void ReadDirectoryForWrite();
  void OnPathCounts();
  void PostPathBlocks();
  void WritePathDirectory();
  void WritePathSectors();
  // The continuation of the waypoint sector written with `kind` (1007 to 1012).
  void WriteNextPathSector(int kind);

  // --- views and settings (WatchSettingsSteps.cpp) ------------------------------------------------
  void ReadSettingsSector();
  void OnSettingsSectorRead();
  void OnSettingsTextRead();
  void OnSettingsSectorWritten();

  // --- the watch clock and the settings restore after a firmware update (WatchClock.cpp) ---------
  void StartSetDateTime();
  void OnClockAck();
  void OnClockTimeout();
  void StartClockRestore();
  void ContinueClockRestore();
  void RestoreSettingsSector();
  // The restored sector 0 has been written: it is read back, and only when its settings areas hold
  // what the copy holds is the saved copy removed and the restore finished.
  void ReadBackRestoredSector();
  void CheckRestoredSector();
  void FinishClockRestore();

  // --- the AGPS data update (AgpsUpdate.cpp) ------------------------------------------------------
  void StartAgpsUpdate();
  void BeginAgps();
  void ContinueAgps();
  void CheckAgpsStatus(int a, int b);
  BOOL IsEpoFileFresh();
  void StartEpoDownload();
  void BuildEpoPackets();
  BOOL LoadEpoPackets();
  void StartEpoSectorWrite();
  void WriteNextEpoSector();
  void StoreEpoExpiry();
  void FinishSettingsWrite();
  int ComputeEpoExpiry();
  void SendEpoExpiry();
  void OnEpoExpiryWritten();
  void OnAgpsStatusAfterWrite(int a, int b);
  void PostAgpsWriteProgress();

  // --- the firmware check and download (FirmwareCheck.cpp) ----------------------------------------
  void StartFirmwareUpdate();
  void BeginFirmwareCheck();
  void CheckFirmwareUpdate();
  // Takes the saved sector copy that a cut update of this watch left on disk, if there is one it may
  // use; damaged copies are set aside. False when the run has ended (a copy was needed and none holds).
  bool TakeSavedSectorCopy();
  // Of the copies that show the watch's cut, the one to apply: one whose bytes the watch holds before
  // any other, then the newest. Drops the others from the list.
  const SectorCopy& ChooseSectorCopy(std::vector<SectorCopy>& candidates);
  // Sets a whole copy aside as stale when the watch shows it no longer needs it (SectorZeroState.h);
  // otherwise logs that it stays, unwritten. `why` says what the run knows of the watch.
  void SetAsideIfOutlived(const SectorCopy& copy, const SectorBytes& watch, const std::u16string& why);
  // After a read-back that matched: sets aside the other copies of the watch's identity that it no
  // longer needs.
  void SetAsideOtherCopies(const SectorBytes& watch);
  // At the end of a run: the copy it saved goes when nothing of the watch was erased after it.
  void ForgetUnusedSectorCopy();
  void DownloadFirmwareIndex();
  void OnFirmwareIndexReady();
  void OnFirmwareHistoryReady();
  void ConfirmFirmwareUpdate();
  void DownloadFirmwareSettingsFile();
  void DownloadFirmwarePackage();
  void OnFirmwarePackageReady();
  // Checks the package file's size, header and signature on one read and keeps the bytes it checked
  // (packageBytes), so that what is written is what passed. Sets the header version, the layout
  // flag and the stored signature.
  BOOL CheckFirmwarePackageHeader();

  // --- the firmware flashing and the reconnect (FirmwareFlash.cpp) --------------------------------
  void StartFirmwareWrite();
  void ClearFlashFlags();
  // The sector image prepared for the update and saved as the sector copy, on disk first; false when
  // the copy could not be written.
  bool PrepareSectorCopy();
  void WriteBootCopy();
  void WriteBootCopySecondHalf();
  void WriteBootCopySum();
  void AfterBootCopy();
  void WriteLanguageSectors();
  void WriteNextLanguageSector();
  void ReadSettingsSource();
  void ReadSector255();
  void WriteCustomerSettings();
  void RequestProgramUpdateAfterSettings();
  void OnProgramUpdateAck();
  void UnprotectAndEraseSector1();
  void WriteFirstMainSector();
  void WriteNextMainSector();
  void WriteMainChecksum();
  void StartReconnectWait();
  void StartReconnectPoll();
  void PollWatchAfterUpdate();
  void OnWatchReconnected();
  // The firmware is current but an earlier update's settings are not back: the clock-and-restore runs.
  void ResumeSettingsRestore();

  // --- ReadFlashSector (SectorRead.cpp) ----------------------------------------------------------
  void ReadSectorStep();
  void PostSector();

  // --- the state of the operation -----------------------------------------------------------
  int passiveFtp = 0;
  DateTimeToSet dateTimeToSet;
  std::array<std::u16string, 5> firmwareStrings;  // host, user, password, folder, customer code
  std::array<std::u16string, 4> agpsStrings;      // host, user, password, folder
  std::u16string transferRateText;
  std::u16string timeLeftText;
  int identifyByte0 = 0;
  int identifyByte1 = 0;
  int featureByte = 0;
  BOOL visibleFlag = TRUE;
  std::vector<std::u16string> portNames;
  int portIndex = 0;
  BOOL busy = FALSE;
  int baudSelector = 0;  // 0 = 115200 baud, 1 = 38400 baud
  std::uint8_t versionRetries = 0;
  std::string watchVersionText;  // the version text of the last version reply
  std::atomic<bool> replySeen{false};  // set by the reply side
  std::mutex operationLock;           // guards the version flags below
  BOOL versionPending = FALSE;
  BOOL runAfterIdentify = FALSE;
  BOOL summaryOnly = FALSE;
  std::vector<std::uint32_t> selection;
  std::unique_ptr<OperationLink> link;
  UINT msgId = 0;
  UINT errorId = 0;
  HWND callerWnd = nullptr;
  BOOL versionOnly = FALSE;
  int operation = 0;
  std::array<std::uint8_t, VELLIX_SECTOR_SIZE> sectorImage{};
  // Sector 0 as the firmware flashing prepared it; the restore after the update copies from it. It is
  // the copy on disk of the watch's identity: written there before the sector is erased, or taken from
  // there when an earlier update of the watch did not end (sectorCopyTaken).
  std::array<std::uint8_t, VELLIX_SECTOR_SIZE> savedSectorCopy{};
  std::u16string watchIdentity;  // empty: the watch's device has no serial number
  BOOL sectorCopyTaken = FALSE;
  std::filesystem::path sectorCopyPath;  // the copy on disk this run took or saved
  std::vector<std::filesystem::path> otherCutCopies;  // copies that also showed the cut this run mends
  BOOL sectorCopySaved = FALSE;          // saved by this run, ...
  DWORD erasesBeforeCopySaved = 0;       // ... when the writer had sent this many erases
  BOOL restoreWritten = FALSE;  // the restored sector 0 was written; what is read next is its check
  BOOL clockRestoreGoingOn = FALSE;  // the restore went on after the clock step (once only)
  std::array<std::uint8_t, 10> pathCounts{};  // as read, each at most 99
  float watchVersion = 0.0f;
  std::uint8_t pathNameLength = 10;
  int state = 0;
  int subState = 0;
  bool pathListsGiven = false;                     // SetPaths or SetPaths_Ex filled the lists below
  std::vector<std::vector<VellixPathPoint>> paths; // the paths to write
  std::vector<std::u16string> pathNames;
  int commandLetter = 0;
  std::u16string logText;
  std::array<std::uint8_t, VELLIX_VIEWS_SIZE> viewsBlock{};
  std::array<std::uint8_t, VELLIX_SETTINGS_SIZE> settingsBlock{};
  int mode = 0;
  BOOL clearingAfterDownload = FALSE;
  BOOL showFlag = FALSE;
  BOOL reportDownloadProgress = FALSE;
  int downloadTimeoutMs = 0;
  int downloadLower = 0;
  int downloadUpper = 0;
  std::uint16_t sectorNumber = 0;
  std::mutex transferLock;  // guards the sector-transfer fields

  // --- downloads, AGPS and firmware work fields ---
  std::unique_ptr<CFtpDownload> ftp;  // the running or last downloader; deleted by Finish
  FtpSiteInfo agpsSite;
  std::uint32_t packetCount = 0;
  std::vector<std::uint8_t> packetArea;  // 14 sectors
  std::uint32_t sectorIndex = 0;
  std::uint32_t epoSectorNumber = 0;
  std::array<std::uint8_t, 3> expiryDate{255, 255, 255};  // year - 2000, month, day
  BOOL expiryStored = FALSE;
  int agpsRewrites = 0;  // rewrites after a "not updated" answer
  FtpSiteInfo firmwareSite;
  std::u16string firmwareLine;
  std::u16string indexName;
  FirmwareVersion watchFirmware;
  FirmwareVersion latestFirmware;
  std::u16string indexEntry;
  std::u16string historyName;
  std::vector<std::u16string> changeNotes;
  std::u16string packageName;
  std::int32_t expectedSize = 0;
  std::u16string settingsFileName;
  SdkIniSettings customerSettings{0, 0, 0, 40};
  std::uint32_t storedSignature = 0;
  float headerVersion = 0.0f;
  std::int32_t layoutFlag = -1;
  std::int32_t imageSize = 0;
  std::int32_t downloadPhase = 0;
  std::vector<std::uint8_t> packageBytes;  // the package as checked
  std::vector<std::uint8_t> image;         // 151552 bytes
  std::vector<std::uint8_t> bootCopy;      // 12288 bytes
  std::uint16_t bootSum = 0;
  std::int32_t currentSector = 0;
  std::int32_t imageOffset = 0;
  std::int32_t firstMainSector = 2;
  std::uint16_t mainSum = 0;
  BOOL awaitingProgramUpdate = FALSE;
  std::array<std::uint8_t, 2> mainSumBytes{};

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnTimer(UINT_PTR id) override;
  void OnCancel() override;
  void PostNcDestroy() override;

 private:
  void BuildControls();
  void RunOperation();
  void RunSdkVersion();
  void StartWatchOperation(int letter);
  void OnDownloadPosition(WPARAM position);
  void OnDownloadDone();
  // Takes a heap text handed over by a worker.
  static std::u16string TakeText(WPARAM wParam);

  CFlashEngine flash_{*this};
  WorkoutDownload workouts_{*this};  // the workout directory, sessions and track points
  bool selfDeleting_ = false;
  bool finished_ = false;
  UINT lowLevelId_ = 0;
  QLabel* status_ = nullptr;
  CLabelProgressCtrl* progress_ = nullptr;
  QLabel* timeLeftLabel_ = nullptr;
  QLabel* timeLeft_ = nullptr;
  QLabel* rateLabel_ = nullptr;
  QLabel* rate_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QWidget* lowerPart_ = nullptr;  // log box, sector box, log switch: outside the compacted window
  QPlainTextEdit* logBox_ = nullptr;
  QLineEdit* sectorBox_ = nullptr;
  QCheckBox* logSwitch_ = nullptr;
};

}  // namespace vellix
