/*
 * Builds the workbench window, with a status row above the page view, and turns menu commands into
 * imports, dialogs and device operations. Menu actions carry their command id to OnCmdMsg, which
 * offers it to the view first and then to the frame's own handlers. Imports create tracks for the
 * chosen user, mark them as not uploaded and pass the upload on to the view's browser. A device
 * read is followed by a timer that waits for the reading flag to clear before the upload starts.
 * OnCreate has to succeed before the window is used, because it creates the view and the bars.
 */
#include "app/prod/win32/running/workbench/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFocusEvent>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QStandardPaths>
#include <QTimeZone>

#include <filesystem>
#include <set>

#include "app/prod/win32/running/device/OldWatchDevice.h"
#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/service/FeedbackReport.h"
#include "app/prod/win32/running/shell/AGPSDlg.h"
#include "app/prod/win32/running/shell/DialogFeedback.h"
#include "app/prod/win32/running/shell/DlgChangeUser.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/DlgUserInfo.h"
#include "app/prod/win32/running/shell/GPSCmdObj.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/OptionsDlg.h"
#include "app/prod/win32/running/shell/TabPageWnds.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/ChildView.h"
#include "app/prod/win32/running/workbench/MainPageBrowser.h"
#include "base/DebugLog.h"
#include "base/EventHub.h"
#include "base/FileInfo.h"
#include "base/WaitCursor.h"
#include "base/utFormat.h"
#include "platform/prompts.h"
#include "platform/qt_text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kTitle = u"Orbena 0.1";
// The label and the pattern are separated by a bar, and a double bar ends the list.
constexpr const char16_t* kTcxFilter = u"TCX File(*.TCX)|*.TCX||";
// Serves both as the status row's minimum height and as its starting size.
constexpr int kStatusRowHeight = 32;

int ShowBox(const std::u16string& text, UINT type = MB_OK) {
  return CurrentPrompts().MessageBox(nullptr, text, kTitle, type);
}

// The local time of a file time (100-ns units since 1601).
QDateTime FromFileTime(const FILETIME& time) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  const unsigned long long ticks = (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // Ten thousand ticks make a millisecond, and the constant is the distance from 1601 to 1970. So
  // 116444736000000000 ticks give 0, the start of 1970.
  const long long ms = static_cast<long long>(ticks / 10000ULL) - 11644473600000LL;
  // The value is tagged as UTC, so its date and time fields come out without any zone conversion.
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The format must take exactly six integers, from year to second. "%d-%02d-%02d %02d:%02d:%02d"
// gives, for instance, "2024-03-05 07:08:09".
QString StartText(CSportTrack* track, const char* format) {
  const QDateTime t = FromFileTime(track->GetTimeRange(true).start);
  return QString::asprintf(format, t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                           t.time().minute(), t.time().second());
}

}  // namespace

// ---- splitter ----

namespace {

// The bar between the panes, drawn by the splitter's own drawing operation.
class SplitterBar : public QSplitterHandle {
 public:
  // Taking a CMySplitterWnd here is what makes the cast in paintEvent valid.
  SplitterBar(Qt::Orientation orientation, CMySplitterWnd* splitter) : QSplitterHandle(orientation, splitter) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    static_cast<CMySplitterWnd*>(splitter())->OnDrawSplitter(&painter, CMySplitterWnd::splitBar, rect());
  }
};

}  // namespace

// Qt calls this when the splitter needs a handle, so each bar is drawn through OnDrawSplitter.
QSplitterHandle* CMySplitterWnd::createHandle() { return new SplitterBar(orientation(), this); }

CMySplitterWnd::CMySplitterWnd(QWidget* parent) : CExtSplitterWnd(Qt::Vertical, parent) {
  setHandleWidth(m_cySplitterGap);
  // Without this a pane, such as the thin status row, could be dragged down to nothing.
  setChildrenCollapsible(false);
}

// Without a painter this only asks for a repaint of the area. With one, a border draws just the
// frame, a bar just the fill, and a box both.
void CMySplitterWnd::OnDrawSplitter(QPainter* dc, ESplitType type, const QRect& rect) {
  if (dc == nullptr) {
    update(rect);
    return;
  }
  // Cutting this inner part out of the clip leaves a frame two pixels wide. In a 100 x 50 splitter
  // the inner part is 96 x 46.
  const QRect inner = this->rect().adjusted(2, 2, -2, -2);
  if (type == splitBox || type == splitBorder) {
    QRegion outer(rect);
    dc->save();
    dc->setClipRegion(outer.subtracted(QRegion(inner)));
    dc->setPen(palette().color(QPalette::Mid));
    // A one-pixel outline covers one pixel more than the rectangle's width and height, hence the
    // -1.
    dc->drawRect(rect.adjusted(0, 0, -1, -1));
    dc->restore();
    if (type == splitBorder) return;
  }
  QRect bar = rect;
  // In a vertical splitter the panes are stacked, so the bar between them is horizontal and the
  // gap is its height.
  if (orientation() == Qt::Vertical) bar.setHeight(m_cySplitterGap);
  else bar.setWidth(m_cxSplitterGap);
  dc->fillRect(bar, palette().color(QPalette::Window));
}

// ---- frame ----

CMainFrame::CMainFrame() {
  // The id is kept so that the destructor can take the frame off the hub again. The timers are
  // only set up here, not started.
  m_hubId = CEventHub::GetInstance().Register(&IgnoreHubEvent, this);
  m_uploadTimer.setInterval(500);
  connect(&m_uploadTimer, &QTimer::timeout, this, [this] { OnTimer(kUploadTimer); });
  m_fiveMinuteTimer.setInterval(300000);
  connect(&m_fiveMinuteTimer, &QTimer::timeout, this, [this] { OnTimer(kFiveMinuteTimer); });
}

CMainFrame::~CMainFrame() {
  // The worker is waited for first, while the frame and its hub registration still exist.
  if (m_worker.joinable()) m_worker.join();
  CEventHub::GetInstance().Unregister(m_hubId);
}

// This and the profile name form the registry path of the saved bar state. Changing either one
// means that a state saved earlier is no longer found.
const char16_t* CMainFrame::AppRegistryKey() { return u"Quillon - Vantor: 1.0"; }
const char16_t* CMainFrame::CommandProfileName() { return u"VantorApp-command-manager-profile: 1.0"; }

// Null for an id that is neither of the two timers.
QTimer* CMainFrame::Timer(UINT_PTR id) const {
  if (id == kUploadTimer) return const_cast<QTimer*>(&m_uploadTimer);
  if (id == kFiveMinuteTimer) return const_cast<QTimer*>(&m_fiveMinuteTimer);
  return nullptr;
}

// A stored language wins over the system's, and 0 means that none is stored. In both cases
// anything but Traditional Chinese becomes English, so the result is one of two values.
LANGID CMainFrame::ChooseDisplayLanguage() {
  LANGID language;
  if (const LANGID stored = GetDisplayLanguage(); stored != 0) {
    Log(u"CMainFrame_OnCreate (3-2)\n");
    language = stored == kLangChineseTraditional ? kLangChineseTraditional : kLangEnglish;
  } else {
    Log(u"CMainFrame_OnCreate (3-1)\n");
    language = SystemUiLanguage() == kLangChineseTraditional ? kLangChineseTraditional : kLangEnglish;
  }
  SetDisplayLanguage(language);
  return language;
}

bool CMainFrame::PreCreateWindow() {
  setWindowState(windowState() | Qt::WindowMaximized);
  return true;
}

void CMainFrame::BuildMenu() {
  if (m_wndMenuBar == nullptr) return;
  // Clearing first allows the menu to be built again, as RefreshCustomization does.
  m_wndMenuBar->clear();
  const bool chinese = GetUiLanguage() == kLangChineseTraditional;
  auto text = [chinese](const char16_t* english, const char16_t* traditional) {
    return Q(chinese ? traditional : english);
  };
  auto add = [this](QMenu* menu, const QString& label, UINT command) {
    QAction* action = menu->addAction(label);
    // FindCommand looks an action up by this name, so it must stay the plain decimal id.
    action->setObjectName(QString::number(command));
    // The command is captured by value, since the connection outlives this call.
    connect(action, &QAction::triggered, this, [this, command] { OnCmdMsg(command); });
  };
  QMenu* file = m_wndMenuBar->addMenu(text(u"&File", u"檔案(&F)"));
  add(file, text(u"&Read Log", u"讀取記錄(&R)"), kCmdReadLog);
  add(file, text(u"Clear &Log", u"清除記錄(&L)"), kCmdClearLog);
  file->addSeparator();
  add(file, text(u"Upload GPX File(s)", u"上傳 GPX 檔案"), kCmdUploadGpx);
  QMenu* view = m_wndMenuBar->addMenu(text(u"&View", u"檢視(&V)"));
  add(view, text(u"Back", u"上一頁"), kCmdGoBack);
  add(view, text(u"Forward", u"下一頁"), kCmdGoForward);
  add(view, text(u"Refresh", u"重新整理"), kCmdRefresh);
  QMenu* user = m_wndMenuBar->addMenu(text(u"&User", u"使用者(&U)"));
  add(user, text(u"Change User...", u"變更使用者..."), kCmdChangeUser);
  add(user, text(u"User Info...", u"使用者資訊..."), kCmdUserInfo);
  add(user, text(u"Logout / Login", u"登出 / 登入"), kCmdLogOut);
  QMenu* tools = m_wndMenuBar->addMenu(text(u"&Tools", u"工具(&T)"));
  add(tools, text(u"Open GPX Folder...", u"開啟 GPX 資料夾..."), kCmdOpenGpxFolder);
  tools->addSeparator();
  add(tools, text(u"&Options...", u"選項(&O)..."), kCmdOptions);
  QMenu* help = m_wndMenuBar->addMenu(text(u"&Help", u"說明(&H)"));
  add(help, text(u"Bug Report...", u"問題回報..."), kCmdBugReport);
}

// Answers 0 on success and -1 when the profile, the view or the customization cannot be set up.
// The order matters: later steps use what earlier ones create.
int CMainFrame::OnCreate() {
  Log(u"CMainFrame_OnCreate (1)\n");
  PreCreateWindow();

  Log(u"CMainFrame_OnCreate (2)\n");
  // The language must be settled before BuildMenu, which picks its texts by it.
  SetUiLanguage(ChooseDisplayLanguage());

  Log(u"CMainFrame_OnCreate (4)\n");
  // The program has one icon, the application's own.
  setWindowIcon(QApplication::windowIcon());

  Log(u"CMainFrame_OnCreate (5)\n");
  m_wndMenuBar = new CExtMenuControlBar(this);
  m_wndMenuBar->setObjectName(QString::number(kMenuBarId));
  BuildMenu();
  // Registers this window and the profile name. CustomizeStateInstall and ProfileBarStateLoad
  // below answer false without them.
  if (!ProfileWndAdd(CommandProfileName(), this)) return -1;
  MenuInfoLoad(m_wndMenuBar);

  Log(u"CMainFrame_OnCreate (6)\n");
  m_wndSplitter = new CMySplitterWnd(this);
  m_wndStatusPages = new CTabPageWnds(m_wndSplitter);
  m_wndStatusPages->setMinimumHeight(kStatusRowHeight);
  // The status pages are added before the view, which puts them in the upper pane.
  m_wndSplitter->addWidget(m_wndStatusPages);

  Log(u"CMainFrame_OnCreate (7)\n");
  m_wndView = new CChildView(m_wndSplitter);
  m_wndSplitter->addWidget(m_wndView);
  if (m_wndView->OnCreate() != 0) return -1;
  setCentralWidget(m_wndSplitter);

  Log(u"CMainFrame_OnCreate (8)\n");
  m_dlgStatusBar = new CDlgStatusBar(m_wndStatusPages);
  // As a plain widget the dialog sits inside its tab page instead of opening as a window of its
  // own.
  m_dlgStatusBar->setWindowFlags(Qt::Widget);
  m_wndStatusPages->addTab(m_dlgStatusBar, QStringLiteral("StatusBarControl"));
  // Qt treats these sizes as weights when they do not add up to the real height. The huge second
  // value gives nearly all the room to the view, while the minimum height set above keeps the
  // status row at 32 pixels.
  m_wndSplitter->setSizes({kStatusRowHeight, 1 << 20});

  Log(u"CMainFrame_OnCreate (9)\n");
  setMenuBar(m_wndMenuBar);

  Log(u"CMainFrame_OnCreate (10)\n");
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

  Log(u"CMainFrame_OnCreate (11)\n");
  if (!CustomizeStateInstall(u"Default")) return -1;

  Log(u"CMainFrame_OnCreate (12)\n");
  MenuInfoLoad(m_wndMenuBar);

  Log(u"CMainFrame_OnCreate (13)\n");
  // The result is not checked, because a first start has nothing stored. It comes after the menu
  // bar and central widget are in place, so the state is applied to a complete window.
  ProfileBarStateLoad(AppRegistryKey());

  Log(u"CMainFrame_OnCreate (14)\n");
  m_wndSplitter->updateGeometry();

  Log(u"CMainFrame_OnCreate (15)\n");
  setWindowTitle(Q(kTitle));

  Log(u"CMainFrame_OnCreate (16)\n");
  Log(u"CMainFrame_OnCreate (17)\n");
  return 0;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Saved before the base class handles the close, while the bars are still as the user left them.
  ProfileBarStateSave(AppRegistryKey());
  CExtNCW<CFrameWnd>::closeEvent(event);
}

void CMainFrame::focusInEvent(QFocusEvent* event) {
  CExtNCW<CFrameWnd>::focusInEvent(event);
  OnSetFocus();
}

void CMainFrame::OnSetFocus() {
  // The frame can get the focus before OnCreate has made the view.
  if (m_wndView != nullptr) m_wndView->setFocus();
}

bool CMainFrame::OnCmdMsg(UINT command) {
  // The view has the first say. A command it handles never reaches the frame's switch, and false
  // at the end means that neither knew the command.
  if (m_wndView != nullptr && m_wndView->OnCmdMsg(command)) return true;
  switch (command) {
    case kCmdReadLog: OnReadLog(); return true;
    case kCmdClearLog: OnClearLog(); return true;
    case kCmdGoBack: OnGoBack(); return true;
    case kCmdGoForward: OnGoForward(); return true;
    case kCmdRefresh: OnRefresh(); return true;
    case kCmdChangeUser: OnChangeUser(); return true;
    case kCmdUserInfo: OnUserInfo(); return true;
    case kCmdOptions: OnOptions(); return true;
    case kCmdUploadGpx: OnUploadGpx(); return true;
    case kCmdOpenGpxFolder: OnOpenGPXFolder(); return true;
    case kCmdLogOut: OnLogOut(); return true;
    case kCmdBugReport: OnBugReport(); return true;
    default: return false;
  }
}

void CMainFrame::OnTimer(UINT_PTR id) {
  // While a read is going on, the upload timer keeps ticking every 500 ms and each tick ends here.
  // The first tick after the flag clears stops the timer, so the upload starts once. The
  // five-minute timer has no action here.
  if (id != kUploadTimer || m_bReading) return;
  m_uploadTimer.stop();
  StartUploadTrackProcess();
}

void CMainFrame::OnReadLog() {}

void CMainFrame::OnClearLog() {
  // The answer is not used: this frame clears nothing.
  if (!m_bAutoClear) CurrentPrompts().AskYesNo(nullptr, kTitle, LoadUiString(132), nullptr);
}

void CMainFrame::OnGoBack() {
  if (m_wndView != nullptr) m_wndView->GoBack();
}

void CMainFrame::OnGoForward() {
  if (m_wndView != nullptr) m_wndView->GoForward();
}

void CMainFrame::OnRefresh() {
  if (m_wndView != nullptr) m_wndView->Refresh();
}

void CMainFrame::OnChangeUser() {
  CDlgChangeUser dialog(this);
  dialog.DoModal();
}

void CMainFrame::OnUserInfo() {
  CDlgUserInfo dialog(this);
  dialog.DoModal();
}

void CMainFrame::OnOptions() {
  COptionsDlg dialog(this);
  dialog.DoModal();
}

// ---- imports ----

bool CMainFrame::ImportTrackFile(const std::u16string& path, bool tcx, bool* utc) {
  // m_pCurUser must be set before this is called; both importers see to that through
  // ChooseImportUser. The utc pointer is used for GPX only, so a TCX import may pass null.
  GPSLogBuffer_C buffer(false);
  int result;
  if (tcx) {
    CTcxReader reader;
    result = reader.parseFile(utStr_C(path.c_str()), buffer);
  } else {
    CGpxReader reader;
    *utc = false;
    // The bias is in minutes with the opposite sign: -480 becomes 8 hours, and 300 becomes -5.
    result = reader.parseFile(utStr_C(path.c_str()), buffer, -GetDisplayTimeZoneBias() / 60, utc);
  }
  if (result != 0) return false;
  utList_C<qzvLine_C*> lines;
  std::vector<std::u16string> names;
  m_pCurUser->ImportLogTracks(lines, names, buffer);
  std::size_t index = 0;
  // The index advances in the loop header, so names and lines stay in step even when a track
  // cannot be created and the body is left early.
  for (utListNode_S* pos = lines.GetHeadPosition(); pos; ++index) {
    qzvLine_C* line = lines.GetNext(pos);
    // There may be fewer names than lines; a line without one gets an empty name.
    CSportTrack* track = m_pCurUser->CreateTrack(line, index < names.size() ? names[index] : std::u16string(), 0);
    if (track == nullptr) continue;
    track->UpdateSummary();
    // Marks the track as still to be uploaded.
    track->SetAnalysisUploaded(false);
  }
  return true;
}

// False when the dialog is cancelled or no user is active afterwards. On true, m_pCurUser is set.
bool CMainFrame::ChooseImportUser() {
  CDlgChangeUser change(this);
  if (change.DoModal() != IDOK) return false;
  m_pCurUser = CSportProjMgr::GetInstance()->GetActiveUser();
  if (m_pCurUser == nullptr) {
    Log(u"GetActiveUser() Fail...\n");
    return false;
  }
  return true;
}

void CMainFrame::OnUploadGpx() {
  Log(u"OnUploadGpx() +++\n");
  const std::vector<std::u16string> files = CurrentPrompts().PickFiles(nullptr, kGpxFilter);
  if (files.empty()) return;
  if (!ChooseImportUser()) return;
  bool utc = false;
  {
    CWaitCursor wait;
    for (const std::u16string& file : files) {
      // The first file that cannot be read ends the run before the upload. Tracks from the files
      // before it stay with the user.
      if (!ImportTrackFile(file, false, &utc)) {
        Log(u"objGPX.parseFile() Fail...\n");
        return;
      }
    }
  }
  // The wait cursor's block has ended by now, so it covers only the reading of the files.
  UploadAnalysisData(false, true, utc, false);
  Log(u"OnUploadGpx() ---\n");
}

void CMainFrame::OnReadLogFromGarmin() {
  Log(u"OnReadLogFromGarmin() +++\n");
  std::u16string folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdU16String();
  folder += u"/GARMIN/Devices/";
  CFileInfoArray devices;
  devices.AddDir(folder, u"*", false, CFileInfoArray::kAppend, true, nullptr, nullptr);
  // The entries found decide how often the user is asked for a file. Cancelling the file choice
  // moves on to the next entry, while cancelling the user choice or a failed import ends the whole
  // operation.
  for (int k = 0; k < devices.GetSize(); ++k) {
    const std::vector<std::u16string> files = CurrentPrompts().PickFiles(nullptr, kTcxFilter);
    if (files.empty()) continue;
    if (!ChooseImportUser()) return;
    CWaitCursor wait;
    if (!ImportTrackFile(files.front(), true, nullptr)) return;
  }
  UploadAnalysisData(false, false, false, true);
  ExportGPX(false);
  Log(u"OnReadLogFromGarmin() ---\n");
}

void CMainFrame::OnOpenGPXFolder() { OpenGPXFolder(); }

void CMainFrame::OnLogOut() {
  Log(u"++++ OnLogOut\n");
  m_pCurUser = CSportProjMgr::GetInstance()->GetActiveUser();
  if (m_pCurUser != nullptr) {
    Log(u"Found Cur User\n");
    // The user object itself: several users may share an e-mail.
    CProfileCmdObj::GetInstance()->profileRemoveUser(m_pCurUser);
    // The removed user must not be used through this pointer any more.
    m_pCurUser = nullptr;
    Log(u"Cur User remove\n");
  } else {
    Log(u"Cur User not found\n");
  }
  m_bSkipRacePhotoDialog = true;
  Log(u"---- OnLogOut\n");
}

void CMainFrame::OnBugReport() {
  CDialogFeedback feedback(this);
  if (feedback.DoModal() != IDOK) return;
  m_pCurUser = CSportProjMgr::GetInstance()->GetActiveUser();
  // The session signature and every user's password and token are gathered here, apart from what
  // the user typed, and passed to the report as a list of their own.
  std::vector<std::u16string> secrets;
  if (m_dlgStatusBar != nullptr) secrets.push_back(m_dlgStatusBar->GetSessionSignature());
  const utList_C<CSportUser*>& users = CSportProjMgr::GetInstance()->GetUsers();
  for (utListNode_S* pos = users.GetHeadPosition(); pos;) {
    const CSportUser* each = users.GetNext(pos);
    secrets.push_back(each->GetPassword());
    secrets.push_back(each->GetFBAccToken());
  }
  CWaitCursor wait;
  // Without an active user the report goes out with an empty device name.
  SendFeedbackReport(m_pCurUser ? m_pCurUser->GetDeviceName() : u"", feedback.phone, feedback.description,
                     feedback.otherLogPath, feedback.currentLogPath, secrets);
}

// ---- upload of new tracks ----

void CMainFrame::UploadAnalysisData(bool afterRead, bool gpxImport, bool utc, bool garmin) {
  // Until the view and its browser exist, the request is dropped without a message.
  if (m_wndView != nullptr && m_wndView->Browser() != nullptr)
    m_wndView->Browser()->UploadAnalysisData(afterRead, gpxImport, utc, garmin);
}

void CMainFrame::ExportGPX(bool skip) {
  if (m_wndView != nullptr && m_wndView->Browser() != nullptr) m_wndView->Browser()->ExportGPX(skip);
}

void CMainFrame::StartUploadTrackProcess() {
  Log(u"StartUploadTrackProcess() +++\n");
  // The upload needs an active user, but the GPX export is asked for either way.
  if (QueryLastRecordsDate()) UploadAnalysisData(true, false, false, false);
  ExportGPX(false);
  Log(u"StartUploadTrackProcess() ---\n");
}

bool CMainFrame::QueryLastRecordsDate() {
  Log(u"QueryLastRecordsDate() +++\n");
  if (CSportProjMgr::GetInstance()->GetActiveUser() == nullptr) {
    Log(u"GetActiveUser() Fail...\n");
    return false;
  }
  // The frame has no source for the date of the last records, so no track is marked on a guess.
  const std::u16string dateText;
  Log(dateText + u"\n");
  Log(u"QueryLastRecordsDate() ---\n");
  // True says only that there is an active user.
  return true;
}

bool CMainFrame::QueryRaceDate() {
  CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser();
  if (user == nullptr) {
    Log(u"GetActiveUser() Fail...\n");
    return false;
  }
  // Only tracks still marked as not uploaded are looked at. With none left the user is told and
  // the answer is false.
  std::vector<CSportTrack*> tracks;
  for (utListNode_S* pos = user->GetTracks().GetHeadPosition(); pos;) {
    CSportTrack* track = user->GetTracks().GetNext(pos);
    if (!track->IsAnalysisUploaded()) tracks.push_back(track);
  }
  if (tracks.empty()) {
    ShowBox(u"There is no track for query race item!");
    return false;
  }
  CSportProjMgr::GetInstance()->SetProgress(50, u"Query tracks...");
  // The service's answer has no source in the frame: an empty text marks nothing.
  const QJsonArray answer = QJsonDocument::fromJson(QByteArray()).array();
  std::set<QString> dates;
  // The last element of the answer is left out: of three, the first two are read. An empty answer
  // gives no dates.
  for (int i = 0; i + 1 < answer.size(); ++i)
    dates.insert(answer[i].toObject().value(QStringLiteral("date")).toString().replace(QStringLiteral("%20"), " "));
  CSportProjMgr::GetInstance()->SetProgress(80, u"Query tracks...");
  // A track matches only if its start time gives the same text down to the second. That is why
  // "%20" was turned back into a space above.
  for (CSportTrack* track : tracks)
    if (dates.count(StartText(track, "%d-%02d-%02d %02d:%02d:%02d"))) track->SetAnalysisUploaded(true);
  return true;
}

// ---- device operations ----

void CMainFrame::ProbeOldWatch() {
  std::vector<UINT> ports;
  CountOldWatchPorts(ports);
  // Cleared first, so a watch found by an earlier probe does not count. One answering port is
  // enough to set it again.
  m_bOldWatchFound = false;
  for (UINT port : ports)
    if (ProbeOldWatchPort(25, int(port))) m_bOldWatchFound = true;
}

void CMainFrame::StartReadLog() {
  if (m_bBusy) return;
  ProbeOldWatch();
  // Set before the timer starts, so that no tick can begin the upload while the read is still
  // under way.
  m_bReading = true;
  m_uploadTimer.start(500);
  if (!m_uploadTimer.isActive()) ShowBox(u"Error: SetTimer failed...");
}

void CMainFrame::RestartFiveMinuteTimer() {
  // Stopping and starting again gives a full five minutes from now, whatever was left of the last
  // interval.
  m_fiveMinuteTimer.stop();
  m_fiveMinuteTimer.start(300000);
}

void CMainFrame::OnAGPS() {
  if (m_bBusy) return;
  // Probes afresh each time, since a watch may have been plugged in or removed. With an old watch
  // present a message takes the place of the dialog.
  ProbeOldWatch();
  if (m_bOldWatchFound) {
    ShowBox(LoadUiString(207));
    return;
  }
  CAGPSDlg dialog(this);
  dialog.DoModal();
}

void CMainFrame::OnResetDevice() {
  if (m_bBusy) return;
  ProbeOldWatch();
  if (m_bOldWatchFound) {
    ShowBox(LoadUiString(236));
    return;
  }
  // Asked only after the busy and old-watch checks have passed. Any answer but yes leaves the
  // device alone.
  if (CurrentPrompts().AskYesNo(nullptr, kTitle, LoadUiString(144), nullptr) != IDYES) return;
  CSportProjMgr::GetInstance()->ShowProgressWindows();
  bool done = false;
  CGPSCmdObj::GetInstance()->gpsResetDevice(GetGPSAutoScan(), GetGPSComPort(), &done);
  CSportProjMgr::GetInstance()->HideProgressWindows();
}

void CMainFrame::ReadLogFromOldWatch() {
  if (m_bBusy) return;
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  // The status window gives way to the progress windows, and the two are switched back in reverse
  // order.
  manager->HideStatusWindow();
  manager->ShowProgressWindows();
  // The device step of this read is not defined: nothing is read.
  manager->HideProgressWindows();
  manager->ShowStatusWindow();
}

void CMainFrame::RefreshCustomization() {
  // The profile comes first, then the menu in the current interface language, and last the count
  // of its commands, which has to follow the rebuild.
  ProfileWndAdd(CommandProfileName(), this);
  BuildMenu();
  MenuInfoLoad(m_wndMenuBar);
}

void CMainFrame::UpdateBarButtons() {
  // The frame has no toolbar besides the menu bar; its actions follow the profile as they are.
  if (m_wndMenuBar == nullptr) return;
  // These are the top-level entries only; the items inside each menu keep their state.
  for (QAction* action : m_wndMenuBar->actions()) action->setEnabled(true);
}
