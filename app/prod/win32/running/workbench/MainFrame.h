#pragma once
// CMainFrame: the workbench's main window. A thin strip at the top holds the status dialog, the view
// with the main page fills the rest, and menu 128 offers the main dialog's commands again with page
// navigation, GPX and TCX imports, race photos and a few device operations. The start-up never opens
// it. Commands go to the view first, then to the frame.
#include <QTimer>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/prod/win32/running/workbench/ExtControlBars.h"
#include "app/prod/win32/running/workbench/RacePhoto.h"
#include "platform/window.h"
#include "platform/win_types.h"

class CChildView;
class CDlgStatusBar;
class CSportUser;
class CTabPageWnds;
class QPainter;

// The static splitter of the frame: two rows, 1-pixel gaps.
class CMySplitterWnd : public CExtSplitterWnd {
 public:
  enum ESplitType { splitBox, splitBar, splitIntersection, splitBorder };
  explicit CMySplitterWnd(QWidget* parent = nullptr);

  // Draws one part of the splitter; without a painter the rectangle is only invalidated.
  void OnDrawSplitter(QPainter* dc, ESplitType type, const QRect& rect);

  int m_cxSplitterGap = 1;
  int m_cySplitterGap = 1;

 protected:
  QSplitterHandle* createHandle() override;
};

class CMainFrame : public CExtNCW<CFrameWnd>, public CExtCustomizeSite, public CExtPmBridge {
 public:
  // Command ids of menu 128.
  enum : UINT {
    kCmdReadLog = 32771, kCmdClearLog = 32779, kCmdGoBack = 32777, kCmdGoForward = 32778, kCmdRefresh = 32774,
    kCmdChangeUser = 32775, kCmdUserInfo = 32776, kCmdOptions = 32772, kCmdUploadGpx = 32798,
    kCmdOpenGpxFolder = 32806, kCmdLogOut = 32810, kCmdBugReport = 32812,
  };
  static constexpr int kMenuBarId = 101;
  static constexpr UINT_PTR kUploadTimer = 1;
  static constexpr UINT_PTR kFiveMinuteTimer = 5000;

  CMainFrame();
  ~CMainFrame() override;

  // The window's style before it is made: maximized, with the document title.
  bool PreCreateWindow();
  // The UI language of creation: the stored one or else the user's, each only when it is traditional
  // Chinese (1028), else English (1033); stored as the display language.
  static WORD ChooseDisplayLanguage();
  // The creation sequence: 0 made, -1 failed; 0 also when it stops after the menu bar or docking.
  int OnCreate();

  // Commands: the view first, then the frame; true when one of them handled it.
  bool OnCmdMsg(UINT command);
  void OnTimer(UINT_PTR id);
  void OnSetFocus();

  void OnReadLog();
  void OnClearLog();
  void OnGoBack();
  void OnGoForward();
  void OnRefresh();
  void OnChangeUser();
  void OnUserInfo();
  void OnOptions();
  void OnUploadGpx();
  void OnOpenGPXFolder();
  void OnLogOut();
  void OnBugReport();
  void SetAutoClearLog() { m_bAutoClear = true; }

  // Timer 1's work and its date step.
  void StartUploadTrackProcess();
  bool QueryLastRecordsDate();
  void OnReadLogFromGarmin();

  // Operations that no command reaches.
  void StartReadLog();
  void RestartFiveMinuteTimer();
  void OnAGPS();
  void OnResetDevice();
  void OnUploadRacePhoto();
  void UploadPhotos();
  bool QueryRaceDate();
  void ReadLogFromOldWatch();
  void RefreshCustomization();
  void UpdateBarButtons();

  CExtMenuControlBar* MenuBar() const { return m_wndMenuBar; }
  CChildView* View() const { return m_wndView; }
  CDlgStatusBar* StatusDialog() const { return m_dlgStatusBar; }
  CMySplitterWnd* Splitter() const { return m_wndSplitter; }
  QTimer* Timer(UINT_PTR id) const;
  CSportUser* CurrentUser() const { return m_pCurUser; }
  bool IsSkippingRacePhotoDialog() const { return m_bSkipRacePhotoDialog; }
  void SetPhotoUploadWorking(bool working) { m_bPhotoUploadWorking = working; }
  bool IsReading() const { return m_bReading; }
  const std::vector<PendingRacePhoto_S>& PendingPhotos() const { return m_pendingPhotos; }

  // The registry key of the application's own profile.
  static const char16_t* AppRegistryKey();
  static const char16_t* CommandProfileName();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  // Probes the COM ports for an older watch and notes whether one answered.
  void ProbeOldWatch();
  // Reads one file into a fresh buffer and makes tracks of it for the current user; false when the
  // reader failed.
  // The change-user dialog before an import; true with the chosen user active (m_pCurUser).
  bool ChooseImportUser();
  bool ImportTrackFile(const std::u16string& path, bool tcx, bool* utc);
  void UploadAnalysisData(bool afterRead, bool gpxImport, bool utc, bool garmin);
  void ExportGPX(bool skip);

  CMySplitterWnd* m_wndSplitter = nullptr;
  CTabPageWnds* m_wndStatusPages = nullptr;
  CDlgStatusBar* m_dlgStatusBar = nullptr;
  CExtMenuControlBar* m_wndMenuBar = nullptr;
  CChildView* m_wndView = nullptr;
  CSportUser* m_pCurUser = nullptr;
  bool m_bReading = false;
  bool m_bBusy = false;
  bool m_bOldWatchFound = false;
  bool m_bPhotoUploadWorking = false;
  bool m_bSkipRacePhotoDialog = true;
  bool m_bAutoClear = false;
  int m_hubId = 0;
  std::thread m_worker;
  QTimer m_uploadTimer;
  QTimer m_fiveMinuteTimer;
  std::vector<PendingRacePhoto_S> m_pendingPhotos;
};
