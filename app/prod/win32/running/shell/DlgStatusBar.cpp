/*
 * Runs the main window: it settles the login at start, looks out for the watch's drive, and on
 * Read Log brings new workouts from the watch to the service. That road asks the service for the
 * last upload time, requests a summary from the SDK, selects workouts from it, requests those,
 * writes a GPX file per block and uploads when the last block is in. The SDK answers by window
 * messages, so the road's state lives in members between the steps. fRoadRunning keeps a second
 * road out, and therefore an end of the road has to go through EndRoad. Worker threads share
 * atomic flags with the dialog, and the destructor stops and joins them before it takes the
 * progress handles away.
 */
#include "app/prod/win32/running/shell/DlgStatusBar.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include "app/prod/win32/running/device/WatchDriveFinder.h"
#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "app/prod/win32/running/service/ApiResponse.h"
#include "app/prod/win32/running/service/MaskSecrets.h"
#include "app/prod/win32/running/service/ServiceRequests.h"
#include "app/prod/win32/running/service/WebService.h"
#include "app/prod/win32/running/shell/DlgChangeUser.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/shell/DlgUserInfo.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/ProgramStatics.h"
#include "app/prod/win32/running/shell/SocialPageBitmap.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/DebugLog.h"
#include "base/EventHub.h"
#include "base/WaitCursor.h"
#include "base/utFormat.h"
#include "base/utUnicode.h"
#include "platform/global_memory.h"
#include "platform/prompts.h"
#include "platform/serial_ports_line.h"

// The drive timer raises this request and the poll thread lowers it after a check. It starts
// raised, so the first check does not wait for a tick.
std::atomic<bool> g_checkWatchDriveRequest{true};

namespace {

constexpr UINT_PTR kUploadTimer = 1;
constexpr UINT_PTR kDriveTimer = 2;
// Values of m_nFinishReadModel: CheckWatchDrive stores 18 for a reported drive and 0 once it is
// gone, and OnReadLog stores 22.
constexpr int kDriveStatePresent = 18;
constexpr int kDriveStateReadLog = 22;
// Asks the dialog, from a worker, to run the upload of the device records on its own thread.
constexpr UINT kMsgRunUpload = WM_USER + 0x321;

std::u16string Title() { return u"Orbena 0.1"; }

int ShowBox(HWND owner, const std::u16string& text, UINT type = MB_OK) {
  return CurrentPrompts().MessageBox(owner, text, Title(), type);
}

// Turns the user id, kept as text in the device name, into a number. Reading stops at the first
// character that is not a digit, so "17x" gives 17 and an empty text 0.
int StatusDecimalOf(const std::u16string& text) {
  int value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// The URL with the value of its "token" query key left out, for the log.
std::u16string WithoutToken(const std::u16string& url) {
  std::u16string out = url;
  // The search goes on behind the six characters of "token=", so the key that stays in the text is
  // not found a second time.
  for (std::size_t at = out.find(u"token="); at != std::u16string::npos; at = out.find(u"token=", at + 6)) {
    // A longer key that merely ends in the word, such as "mytoken=", is left alone.
    if (at > 0 && out[at - 1] != u'?' && out[at - 1] != u'&') continue;
    const std::size_t end = out.find(u'&', at);
    // In "?token=abc&x=1" at is 1 and end is 10, so 10 - 7 = 3 characters go from position 7,
    // leaving "?token=&x=1". Without a following "&" the rest of the text goes.
    out.erase(at + 6, end == std::u16string::npos ? std::u16string::npos : end - (at + 6));
  }
  return out;
}

const char16_t* SdkErrorText(WPARAM code) {
  switch (code) {
    case 0x1000: return u"USB Clip cable not found !";
    case 0x1001: return u"Open COM error !";
    case 0x1002: return u"GetVersion timeout!";
    case 0x1003: return u"Upload path error!";
    case 0x1004: return u"Timeout error!";
    case 0x1005: return u"The watch firmware is too old !!!";
    case 0x1006: return u"no. of session mismatch error !!!";
    case 0x1007: return u"Your watch does not support A-GPS function !!!";
    case 0x1008: return u"FTP error !!!";
    case 0x1009: return u"Error in openning file !!!";
    case 0x1010: return u"Error in creation file !!!";
    case 0x1011: return u"EPO file size is incorrect !!!";
    case 0x1012: return u"Error in downloading watch firmware !!!";
    case 0x1013: return u"Watch firmware file is corrupted !!!";
    case 0x1014: return u"FTP timeout error !!!";
    case 0x1015: return u"Command not support !!!";
    case 0x1016: return u"Parameter error !!!";
    // Null tells OnVellixError to show no box; it ends the road all the same.
    default: return nullptr;
  }
}

// A block's bytes, copied out, and the block freed.
std::vector<std::uint8_t> TakeBlock(HGLOBAL block) {
  std::vector<std::uint8_t> bytes;
  if (!block) return bytes;
  const SIZE_T size = GlobalSize(block);
  if (const void* data = GlobalLock(block)) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.assign(p, p + size);
    GlobalUnlock(block);
  }
  // The block is freed even when it could not be locked, so a caller must neither use nor free the
  // handle after this call.
  GlobalFree(block);
  return bytes;
}

// A small window handle over a widget, so the sport manager can drive the progress windows by message
// from any thread.
class ProgressHandle {
 public:
  // One of the two widgets is null: the label form takes texts, the bar form takes positions, and
  // both can be shown and hidden.
  ProgressHandle(QLabel* label, QProgressBar* bar)
      : fWindow([this](UINT m, WPARAM w, LPARAM l) { return Handle(m, w, l); }, label ? (QObject*)label : bar),
        fLabel(label),
        fBar(bar) {}
  HWND Hwnd() const { return fWindow.Handle(); }

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* widget = fLabel ? static_cast<QWidget*>(fLabel) : fBar;
    if (message == WM_SHOWWINDOW) widget->setVisible(wParam != SW_HIDE);
    // lParam points to zero-terminated UTF-16 text that has to stay valid until the message has
    // been handled.
    if (message == WM_SETTEXT && fLabel && lParam)
      fLabel->setText(QString::fromUtf16(reinterpret_cast<const char16_t*>(lParam)));
    if (message == PBM_SETPOS && fBar) fBar->setValue(int(wParam));
    return 0;
  }
  Window fWindow;
  QLabel* fLabel;
  QProgressBar* fBar;
};

// One text handle and one bar handle exist per process. OnInitDialog makes them and the destructor
// drops them, so a second status dialog at the same time would replace those of the first.
std::unique_ptr<ProgressHandle>& TextHandle() {
  static std::unique_ptr<ProgressHandle> handle;
  return handle;
}
std::unique_ptr<ProgressHandle>& BarHandle() {
  static std::unique_ptr<ProgressHandle> handle;
  return handle;
}

}  // namespace

CDlgStatusBar::CDlgStatusBar(QWidget* parent)
    : CExtResizableDialog(parent),
      fMenuBar(new QMenuBar(this)),
      fWelcome(new CExtLabel(this)),
      fStatusText(new CExtLabel(this)),
      fProgress(new CExtProgressWnd(this)),
      fReadLogButton(new CExtButton(this)),
      fUploadButton(new CExtButton(this)),
      fWebSiteButton(new CExtButton(this)),
      fSocialButton(new CExtButton(this)) {
  setWindowTitle(QString::fromUtf16(Title().c_str()));
  auto* layout = new QGridLayout(this);
  layout->setMenuBar(fMenuBar);
  layout->addWidget(fWelcome, 0, 0, 1, 4);
  layout->addWidget(fReadLogButton, 1, 0);
  layout->addWidget(fUploadButton, 1, 1);
  layout->addWidget(fWebSiteButton, 1, 2);
  layout->addWidget(fSocialButton, 1, 3);
  layout->addWidget(fStatusText, 2, 0, 1, 4);
  layout->addWidget(fProgress, 3, 0, 1, 4);
  fStatusText->setAlignment(Qt::AlignCenter);
  fProgress->setRange(0, 100);
  fSocialButton->setFixedSize(36, 36);
  for (auto [button, command] : {std::pair{fReadLogButton, kBtnReadLog}, std::pair{fUploadButton, kBtnUploadGpx},
                                 std::pair{fWebSiteButton, kBtnOpenWebSite}, std::pair{fSocialButton, kBtnSocialPage}}) {
    // A plain copy for the lambda, because structured bindings cannot be captured before C++20.
    const UINT id = command;
    button->setObjectName(QString::number(id));
    connect(button, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
  }
  BuildMenu();
  resize(440, 170);
  fHubId = CEventHub::GetInstance().Register(&CDlgStatusBar::OnHubEvent, this);
}

CDlgStatusBar::~CDlgStatusBar() {
  {
    // The poll thread holds this lock from its test of fStopping until it waits. Without the lock
    // here the signal could fall between the two and be missed until the wait times out.
    std::lock_guard<std::mutex> hold(fStopLock);
    fStopping.store(true, std::memory_order_release);
  }
  fStopSignal.notify_all();
  // Joined before the progress handles go, because the clearing worker still shows and hides the
  // progress windows.
  for (std::thread* worker : {&fPollThread, &fClearThread, &fUploadThread, &fReadThread}) JoinWorker(*worker);
  WaitForCommandWorkers();
  CEventHub::GetInstance().Unregister(fHubId);
  // The manager has to forget the window handles before the objects behind them are destroyed.
  CSportProjMgr::GetInstance()->SetProgressWindows(nullptr, nullptr);
  TextHandle().reset();
  BarHandle().reset();
}

// A worker may be waiting for this thread to apply a progress window's message, so the wait keeps
// delivering events until the worker has ended.
void CDlgStatusBar::JoinWorker(std::thread& worker) {
  if (!worker.joinable()) return;
  // The flag is chosen by the address of the thread member, so callers must pass the member
  // itself; a thread not named here falls to fOtherDone.
  std::atomic<bool>& done = &worker == &fClearThread       ? fClearDone
                            : &worker == &fUploadThread    ? fUploadDone
                            : &worker == &fGpxUploadThread ? fGpxUploadDone
                            : &worker == &fFirmwareThread  ? fFirmwareDone
                                                           : fOtherDone;
  // Handlers can run inside this loop, so a caller must expect the dialog's state to change during
  // the join. Without an application object there are no events to deliver and join waits
  // directly.
  while (!done.load(std::memory_order_acquire) && QCoreApplication::instance() != nullptr)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
}

void CDlgStatusBar::BuildMenu() {
  fMenuBar->clear();
  // 1028 is the Windows language id of Traditional Chinese (Taiwan); other languages get the
  // English texts.
  const bool chinese = GetUiLanguage() == 1028;
  auto text = [chinese](const char16_t* english, const char16_t* traditional) {
    return QString::fromUtf16(chinese ? traditional : english);
  };
  auto add = [this](QMenu* menu, const QString& label, UINT command) {
    QAction* action = menu->addAction(label);
    // OnPrepareMenuLevel finds its entry by this id, since the visible text depends on the
    // language.
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  };
  QMenu* file = fMenuBar->addMenu(text(u"&File", u"檔案(&F)"));
  add(file, text(u"&Read Log", u"讀取記錄(&R)"), kCmdReadLog);
  add(file, text(u"Clear &Log", u"清除記錄(&L)"), kCmdClearLog);
  file->addSeparator();
  add(file, text(u"Upload GPX File(s)", u"上傳 GPX 檔案"), kCmdUploadGpx);
  file->addSeparator();
  add(file, text(u"E&xit", u"結束(&X)"), VEvozaraVod::kCmdAppExit);
  QMenu* user = fMenuBar->addMenu(text(u"&User", u"使用者(&U)"));
  add(user, text(u"Change User...", u"變更使用者..."), kCmdChangeUser);
  add(user, text(u"Logout / Login", u"登出 / 登入"), kCmdLogOut);
  QMenu* tools = fMenuBar->addMenu(text(u"&Tools", u"工具(&T)"));
  add(tools, text(u"Open GPX Folder...", u"開啟 GPX 資料夾..."), kCmdOpenGpxFolder);
  tools->addSeparator();
  add(tools, text(u"Upgrade Vantor Firmware...", u"更新 Vantor 韌體..."), kCmdUpgradeFirmware);
  tools->addSeparator();
  add(tools, text(u"&Options...", u"選項(&O)..."), kCmdOptions);
  QMenu* help = fMenuBar->addMenu(text(u"&Help", u"說明(&H)"));
  add(help, text(u"Bug Report...", u"問題回報..."), kCmdFeedback);
  add(help, text(u"&About program...", u"關於程式(&A)..."), VEvozaraVod::kCmdAppAbout);
  OnPrepareMenuLevel();
}

// Overwrites the text of the About entry, whatever the language. BuildMenu calls it last, when the
// entries exist.
void CDlgStatusBar::OnPrepareMenuLevel() {
  for (QAction* popup : fMenuBar->actions()) {
    if (!popup->menu()) continue;
    for (QAction* item : popup->menu()->actions())
      if (item->data().toUInt() == VEvozaraVod::kCmdAppAbout) item->setText(QStringLiteral("About Orbena"));
  }
}

void CDlgStatusBar::ReloadMenuBar() {
  BuildMenu();
  update();
}

int CDlgStatusBar::DoModal() {
  OnInitDialog();
  // OnInitDialog may already have ended the dialog because the SDK did not load. EndDialog then
  // came before the modal loop, so the loop must not be started any more.
  if (fInitEnded) return 0;
  return CExtResizableDialog::DoModal();
}

BOOL CDlgStatusBar::OnInitDialog() {
  Log(u"DlgStatusBar OnInitDialog() +++\n");
  // The creator of the GPX files written names the service's domain setting, as the reader expects.
  SetGpxWebDomain(GetWebDomain().c_str());
  setWindowTitle(QString::fromUtf16(Title().c_str()));
  fWelcome->setText(QString::fromUtf16(LoadUiString(250).c_str()));
  fReadLogButton->setText(QString::fromUtf16(LoadUiString(217).c_str()));
  fUploadButton->setText(QString::fromUtf16(LoadUiString(218).c_str()));
  fWebSiteButton->setText(QString::fromUtf16(LoadUiString(249).c_str()));
  fSocialButton->setIcon(QIcon(LoadShellBitmap(IDB_SOCIAL_PAGE)));
  fSocialButton->setIconSize(QSize(30, 30));
  fStatusText->hide();
  fProgress->hide();
  TextHandle() = std::make_unique<ProgressHandle>(fStatusText, nullptr);
  BarHandle() = std::make_unique<ProgressHandle>(nullptr, fProgress);
  CSportProjMgr::GetInstance()->SetProgressWindows(BarHandle()->Hwnd(), TextHandle()->Hwnd());
  Log(u"DlgStatusBar IDC init .... [OK]\n");
  // Has to be settled before the poll thread starts, because that thread reads the active user
  // once, at its beginning.
  CheckUserLoginStatus();
  fPollThread = std::thread(WatchDrivePollThread, this);
  if (SetTimer(kDriveTimer, 1000) == 0) {
    ShowBox(GetSafeHwnd(), u"Error: SetTimer failed...");
    return -1;
  }
  LoadVellixSdk();
  // LoadVellixSdk reports a failure through fInitEnded and not by a return value.
  if (fInitEnded) return FALSE;
  Log(u"Create CheckProt thread .... [OK]\n");
  Log(u"DlgStatusBar OnInitDialog() ---\n");
  return TRUE;
}

// Buttons and menu entries have ids of their own but meet here, so both ways to a command run the
// same handler.
void CDlgStatusBar::OnCommand(UINT command) {
  switch (command) {
    case kBtnReadLog:
    case kCmdReadLog: OnReadLog(); return;
    case kBtnUploadGpx:
    case kCmdUploadGpx: OnUploadGpx(); return;
    case kBtnOpenWebSite: OnOpenWebSite(); return;
    case kBtnSocialPage: OnOpenSocialPage(); return;
    case kCmdClearLog: OnClearLog(); return;
    case kCmdChangeUser: OnChangeUser(); return;
    case kCmdUserInfo: OnUserInfo(); return;
    case kCmdOptions: OnOptions(); return;
    case kCmdOpenGpxFolder: OnOpenGPXFolder(); return;
    case kCmdUpgradeFirmware: OnUpgradeFirmware(); return;
    case kCmdLogOut: OnLogOut(); return;
    case kCmdFeedback: OnFeedback(); return;
    case VEvozaraVod::kCmdAppExit: EndDialog(IDCANCEL); return;
    // Commands that are not the dialog's own go to the application object.
    default: theApp.OnCmdMsg(command);
  }
}

LRESULT CDlgStatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The SDK's message numbers are variables, so they cannot be case labels and are compared one by
  // one.
  if (message == g_sdkErrorMessage) return OnSdkError(wParam, lParam);
  if (message == g_sdkMessage) return OnSdkMessage(wParam, lParam);
  if (message == kMsgRunUpload) {
    UploadDeviceRecords();
    return 0;
  }
  return CExtResizableDialog::WindowProc(message, wParam, lParam);
}

// ---- welcome line, language, hub ----

std::u16string CDlgStatusBar::WelcomeText() const { return fWelcome->text().toStdU16String(); }

void CDlgStatusBar::SetWelcome(const std::u16string& nickName) {
  fWelcome->setText(QString::fromUtf16(utFormat(u"%s, %s", LoadUiString(251).c_str(), nickName.c_str()).c_str()));
}

void CDlgStatusBar::UpdateLanguage() {
  Log(u"UpdateLanguage +++\n");
  fReadLogButton->setText(QString::fromUtf16(LoadUiString(217).c_str()));
  fUploadButton->setText(QString::fromUtf16(LoadUiString(218).c_str()));
  fWebSiteButton->setText(QString::fromUtf16(LoadUiString(249).c_str()));
  const CSportUser* user = ActiveUser();
  SetWelcome(user ? user->GetNickName() : u"");
  Log(u"UpdateLanguage ---\n");
}

int CDlgStatusBar::OnHubEvent(int senderId, int eventId, void*, void* dialog) {
  // The function is static, and the dialog comes back as the pointer that was given to Register.
  auto* self = static_cast<CDlgStatusBar*>(dialog);
  if (senderId == self->fHubId) return 0;
  // 345 and 348 come from the login and change-user dialogs. They lead to the language update
  // because it also rewrites the welcome line with the active user's nick name.
  if (eventId == 307 || eventId == 345 || eventId == 348) self->UpdateLanguage();
  return 0;
}

void CDlgStatusBar::OpenBrowserWithUrl(const std::u16string& url) {
  // Just the log's copy loses the token value and is masked; the browser gets the URL unchanged.
  Log(u"Open browser with url: " + MaskSecrets(WithoutToken(url)) + u"\n");
  OpenUrl(url);
}

// ---- login check ----

CSportUser* CDlgStatusBar::ActiveUser() const { return CSportProjMgr::GetInstance()->GetActiveUser(); }

void CDlgStatusBar::RunCreateNewUser() {
  Log(u"Create new user dialog +++\n");
  CDlgCreateNewUser login;
  if (login.DoModal() == IDOK) {
    // The active user is read afresh because the dialog hands back nothing but OK or Cancel.
    const CSportUser* user = ActiveUser();
    SetWelcome(user ? user->GetNickName() : u"");
  }
  Log(u"Create new user dialog ---\n");
}

void CDlgStatusBar::CheckUserLoginStatus() {
  Log(u"CheckUserLoginStatus +++\n");
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->SetActiveUser(nullptr);
  utList_C<CSportUser*> users;
  manager->FindUsers(u"", users);
  // Without a local user the login and sign-up dialog opens, a single one is logged in without
  // asking, and among several the user chooses.
  if (users.GetCount() == 0) {
    RunCreateNewUser();
  } else if (users.GetCount() == 1) {
    Log(u"Auto-Login +++\n");
    CSportUser* user = users.GetHead();
    manager->SetActiveUser(user);
    user->SetTimeDiff(0);
    std::u16string errorType, name, answer;
    const int uid = CWebService().AutoLogin(user->IsFacebookUser() ? 1 : 0, user->GetEmail(), user->GetPassword(),
                                            fSessionSignature, errorType, name, answer, user->GetFBUid(),
                                            user->GetFBAccToken(), user->GetFBATExpiry());
    Log(MaskSecrets(answer));
    Log(u"\n\n");
    // An accepted login must also bring a positive id, because the id is stored in the user and
    // sent with later requests. Without one the last branch runs.
    if (errorType == u"0" && uid > 0) {
      user->SetDeviceName(utFormat(u"%d", uid).c_str());
      user->SetNickName(name.c_str());
      SetWelcome(name);
    } else if (errorType == u"6" || errorType == u"8") {
      // The service rejected the e-mail or the password: the local user goes.
      ShowBox(GetSafeHwnd(), LoadUiString(256));
      Log(errorType == u"6" ? u"Email is wrong...\n" : u"Password is wrong...\n");
      // This branch runs with exactly one local user, so removal by e-mail can only meet that one.
      CProfileCmdObj::GetInstance()->profileRemoveUser(user->GetEmail());
      // The removed user was made active above. The login dialog notes the active user as the one
      // to go back to, so the pointer has to be gone before it opens.
      manager->SetActiveUser(nullptr);
      RunCreateNewUser();
    } else {
      // Offline, a time-out or a server error says nothing about the account: the user stays, inactive,
      // and a later login with the same e-mail takes it again.
      Log(u"\nFb expire!! Do Fb re-login!!\n");
      manager->SetActiveUser(nullptr);
      RunCreateNewUser();
    }
    Log(u"Auto-Login ---\n");
  } else {
    Log(u"Change user dialog +++\n");
    CDlgChangeUser change;
    change.DoModal();
    Log(u"Change user dialog ---\n");
  }
  Log(u"CheckUserLoginStatus ---\n");
}

// ---- the watch's drive ----

void WatchDrivePollThread(CDlgStatusBar* dialog) {
  const bool userActive = dialog->ActiveUser() != nullptr;
  std::unique_lock<std::mutex> hold(dialog->fStopLock);
  while (!dialog->fStopping.load(std::memory_order_acquire)) {
    if (userActive && g_checkWatchDriveRequest.load(std::memory_order_acquire)) {
      // Released during the check so that the destructor can set fStopping meanwhile. It is taken
      // again afterwards because wait_for needs a held lock.
      hold.unlock();
      dialog->CheckWatchDrive(dialog->fDriveFound, dialog->fDriveRemoved);
      // A tick that falls into a running check is absorbed here; the next one, a second later,
      // asks again.
      g_checkWatchDriveRequest.store(false, std::memory_order_release);
      hold.lock();
    }
    // A new request sends no signal, so the thread looks for one every 500 milliseconds. The
    // signal is for stopping and ends the wait at once.
    dialog->fStopSignal.wait_for(hold, std::chrono::milliseconds(500),
                                 [dialog] { return dialog->fStopping.load(std::memory_order_acquire); });
  }
}

void CDlgStatusBar::CheckWatchDrive(std::atomic<bool>& found, std::atomic<bool>& removed) {
  found.store(false, std::memory_order_release);
  removed.store(false, std::memory_order_release);
  CWatchDriveFinder finder;
  utStr_C root;
  const bool present = finder.FindWatchDrives(root);
  fWatchDriveCount.store(finder.WatchDriveCount(), std::memory_order_release);
  if (present) {
    // The drive has been reported already, so one that stays attached is not announced at every
    // check.
    if (m_nFinishReadModel.load(std::memory_order_acquire) == kDriveStatePresent) return;
    m_nFinishReadModel.store(kDriveStatePresent, std::memory_order_release);
    found.store(true, std::memory_order_release);
    Log(u"DlgStatusBar USB found -- VT\n");
  } else if (m_nFinishReadModel.load(std::memory_order_acquire) == kDriveStatePresent) {
    removed.store(true, std::memory_order_release);
    // Back at 0, the drive counts as new when it is attached again.
    m_nFinishReadModel.store(0, std::memory_order_release);
  }
}

void CDlgStatusBar::OnTimer(UINT_PTR id) {
  if (id == kUploadTimer) {
    // Stopped at its first tick, so one start of this timer leads to one upload.
    KillTimer(kUploadTimer);
    StartUploadThread();
    return;
  }
  if (id != kDriveTimer) return;
  // While a road runs the question waits: the flag stays set until the road has ended.
  if (!IsRoadRunning() && fDriveFound.exchange(false, std::memory_order_acq_rel)) {
    Log(u"Vantor detected! \n");
    CSportProjMgr::GetInstance()->HideStatusWindow();
    if (ShowBox(GetSafeHwnd(), LoadUiString(210), MB_YESNO | MB_ICONQUESTION) == IDYES) OnReadLog();
    CSportProjMgr::GetInstance()->ShowStatusWindow();
  }
  fDriveRemoved.store(false, std::memory_order_release);
  // The next check is requested after the last report has been dealt with, including the question
  // to the user.
  g_checkWatchDriveRequest.store(true, std::memory_order_release);
}

// ---- the Read Log road ----

void CDlgStatusBar::EndRoad() { fRoadRunning.store(false, std::memory_order_release); }

void CDlgStatusBar::OnReadLog() {
  if (fFirmwareBusy.load(std::memory_order_acquire)) return;
  // A second Read Log while one runs would reset the selection and counters mid-download.
  if (fRoadRunning.exchange(true, std::memory_order_acq_rel)) return;
  CSportProjMgr::GetInstance()->HideStatusWindow();
  CSportProjMgr::GetInstance()->ShowProgressWindows();
  m_nFinishReadModel.store(kDriveStateReadLog, std::memory_order_release);
  if (!QueryLastRecordsDate() || !fLastUploadAccepted) {
    // Without the service's last upload time every workout would look new; the road stops before the
    // watch is read.
    CSportProjMgr::GetInstance()->HideProgressWindows();
    // Without an active user the road ends without a box.
    if (ActiveUser()) ShowBox(GetSafeHwnd(), LoadUiString(259));
    EndRoad();
    return;
  }
  // From here SDK messages carry the road on, so it is still running when this method returns.
  // OnVellixMessage, OnVellixError or UploadDeviceRecords ends it.
  RequestWorkoutSummary();
}

// The return value tells just whether there was a user to ask for. Whether the service gave a
// usable answer is in fLastUploadAccepted, so a caller has to test both.
bool CDlgStatusBar::QueryLastRecordsDate() {
  Log(u"QueryLastRecordsDate() +++\n");
  // Lowered first, so that an early return does not leave the acceptance of an earlier query
  // standing.
  fLastUploadAccepted = false;
  const CSportUser* user = ActiveUser();
  if (!user) {
    Log(u"GetActiveUser() Fail...\n");
    return false;
  }
  Log(utFormat(u"Query record's date model: %s\n", u"22"));
  std::u16string dateTime, answer;
  CWebService().QueryLastUploadTime(user->IsFacebookUser() ? 1 : 0, StatusDecimalOf(user->GetDeviceName()), user->GetEmail(), user->GetPassword(),
                                    kWatchDeviceId, fSessionSignature, dateTime, answer, user->GetFBUid(),
                                    user->GetFBAccToken(), user->GetFBATExpiry());
  Log(MaskSecrets(answer));
  Log(u"\n");
  CApiResponse reply;
  // When the query itself fails the answer left is the login's (it carries the signature): not an
  // answer to the question.
  fLastUploadAccepted =
      !dateTime.empty() || (reply.Parse(answer) && reply.error_type == u"0" && reply.signature.empty());
  // The service's time is UTC; an accepted answer without a readable date counts as "never".
  fLastUploadTime = 0;
  const std::string text = Utf16ToUtf8(dateTime);
  const std::size_t blank = text.find(' ');
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Both halves must give all three numbers. In "2014-05-06 07:08:09" the blank is at 10, and the
  // time is read from position 11.
  if (blank != std::string::npos && std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day) == 3 &&
      std::sscanf(text.c_str() + blank + 1, "%d:%d:%d", &hour, &minute, &second) == 3) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2014-05 becomes 114 and 4.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, where mktime would shift the result by the local time zone.
    fLastUploadTime = static_cast<std::int64_t>(timegm(&tm));
  }
  Log(u"QueryLastRecordsDate() ---\n");
  return true;
}

void CDlgStatusBar::UploadDeviceRecords() {
  CWaitCursor wait;
  const CSportUser* user = ActiveUser();
  if (!user) {
    // The road has to end here as well, or later Read Log commands would be turned away.
    EndRoad();
    return;
  }
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->ShowProgressWindows();
  std::u16string answer;
  int acceptedFiles = 0;
  fRecordIds.clear();
  const int created = CWebService().UploadGpxFiles(
      user->IsFacebookUser() ? 1 : 0, StatusDecimalOf(user->GetDeviceName()), user->GetEmail(), user->GetPassword(), m_str_records_path,
      kWatchDeviceId, fSessionSignature, fRecordIds, answer, user->GetFBUid(), user->GetFBAccToken(), user->GetFBATExpiry(),
      &acceptedFiles);
  Log(MaskSecrets(answer));
  Log(u"\n");
  manager->HideProgressWindows();
  // exchange also lowers the flag, so a failed read is reported once and does not spoil the report
  // of the next upload.
  if (fReadFailed.exchange(false)) {
    Log(u"Read Device => FAIL...\n");
    ShowBox(GetSafeHwnd(), LoadUiString(261));
  } else if (fNoRecord.exchange(false)) {
    Log(u"Read Device => No record in Device...\n");
  } else if (created < 1) {
    manager->HideProgressWindows();
    Log(u"Device record(s) to server => rec_cnt = 0...\n");
    // Zero created records have two meanings: with an empty path list there was nothing to send,
    // otherwise the upload itself failed.
    if (m_str_records_path.empty()) {
      Log(u"There is no new record for uploading...\n");
      ShowBox(GetSafeHwnd(), LoadUiString(260));
    } else {
      Log(u"Upload record => FAIL...\n");
      ShowBox(GetSafeHwnd(), LoadUiString(259));
    }
  } else {
    Log(u"Device record(s) to server => [OK] -- Record id: " + fRecordIds);
    if (!fRecordIds.empty()) fRecordIds.pop_back();
    const std::u16string link =
        MakeUploadRecordsPageLink(StatusDecimalOf(user->GetDeviceName()), user->GetPassword(), fSessionSignature, fRecordIds);
    const int filesOfRoad = static_cast<int>(fWrittenFiles.size());
    // The watch is cleared only when every workout on it is known to be on the service: the last upload
    // time was the service's, every session of the summary was selected, arrived and became a file, every
    // file was accepted, and exactly one watch drive is attached.
    const bool wholeRoad = fLastUploadAccepted && fSummarySessions > 0 && fSelection.size() == fSummarySessions &&
                           fBlocksReceived == static_cast<int>(fSelection.size()) && fBlocksFailed == 0 &&
                           filesOfRoad == static_cast<int>(fSelection.size()) && acceptedFiles == filesOfRoad;
    // With 3 files written and 2 accepted this is true: the records page still opens, and a box
    // follows.
    const bool partial = acceptedFiles < filesOfRoad;
    // Emptied after a successful upload, so that a later one does not send the same files again.
    m_str_records_path.clear();
    fRecordIds.clear();
    OpenBrowserWithUrl(link);
    if (partial) ShowBox(GetSafeHwnd(), LoadUiString(259));
    if (GetAutoClearLog()) {
      CWatchDriveFinder finder;
      utStr_C root;
      // The drives are counted anew, because one may have been attached or removed since the last
      // poll.
      finder.FindWatchDrives(root);
      // If the summary lists 5 sessions and 3 of them were selected, wholeRoad is false and the
      // watch is left as it is, even when all 3 files were accepted.
      if (wholeRoad && finder.WatchDriveCount() == 1) {
        SetAutoClearLog();
        OnClearLog();
        Log(u"Auto clear log\n");
      } else {
        Log(u"Auto clear log skipped\n");
      }
    }
  }
  // Files and session count belong to one road; left standing, they would enter the comparisons of
  // the next upload.
  fWrittenFiles.clear();
  fSummarySessions = 0;
  EndRoad();
}

// ---- the older read path and timer 1's thread ----

void CDlgStatusBar::ReadLog() {
  if (fFirmwareBusy.load(std::memory_order_acquire)) return;
  const int state = m_nFinishReadModel.load(std::memory_order_acquire);
  Log(utFormat(u"ReadLog(): m_nFinishReadModel = %d\n", state));
  // The logger command of the GPS link reads model 18; until it exists every state is the failed one.
  fReadFailed.store(true, std::memory_order_release);
  Log(u"No device record for uploading...\n");
}

void ReadLogThread(CDlgStatusBar* dialog) {
  dialog->ReadLog();
  dialog->fOlderReadText.clear();
}

bool ReadLogProgress(void*, int position, const char16_t* text) {
  CSportProjMgr::GetInstance()->SetProgress(position, text);
  return true;
}

void CDlgStatusBar::StartUploadThread() {
  // Assigning to a std::thread that is still joinable terminates the program, so the last worker
  // is joined first.
  JoinWorker(fUploadThread);
  // Lowered before the thread starts. Afterwards the worker might already have raised it, and
  // JoinWorker would then wait for a flag that nobody raises again.
  fUploadDone.store(false, std::memory_order_release);
  fUploadThread = std::thread(UploadDeviceRecordsThread, this);
}

// The upload talks to the user, so it runs on the dialog's thread; the worker only hands it over.
// This road has no summary, so it never clears the watch.
void UploadDeviceRecordsThread(CDlgStatusBar* dialog) {
  // With no sessions counted, wholeRoad in UploadDeviceRecords is false.
  dialog->fSummarySessions = 0;
  // PostMessage returns at once, so the worker ends without waiting for the upload.
  PostMessage(dialog->GetSafeHwnd(), kMsgRunUpload, 0, 0);
  dialog->fUploadDone.store(true, std::memory_order_release);
}

// ---- the watch SDK ----

void CDlgStatusBar::LoadVellixSdk() {
  m_str_records_path.clear();
  fWrittenFiles.clear();
  fReadPhase = 0;
  fSelection.clear();
  fBlocksReceived = 0;
  switch (g_vellixSdk.Bind()) {
    case CVellixSdkBinding::kBound: return;
    case CVellixSdkBinding::kLibraryMissing:
      CurrentPrompts().MessageBox(GetSafeHwnd(), u"Cannot found Vellix.dll", u"Warning", MB_OK | MB_ICONWARNING);
      break;
    case CVellixSdkBinding::kEntryPointMissing:
      CurrentPrompts().MessageBox(GetSafeHwnd(), u"Error in loading .dll", u"Warning", MB_OK | MB_ICONWARNING);
      break;
  }
  // Tells OnInitDialog and DoModal to stop, as EndDialog is called here before the modal loop
  // exists.
  fInitEnded = true;
  EndDialog(0);
}

void CDlgStatusBar::RequestWorkoutSummary() {
  m_str_records_path.clear();
  fWrittenFiles.clear();
  // Phase 1 is the summary, 0 the download of the workouts. OnVellixMessage needs it to tell the
  // VELLIX_MSG_WORKOUTS_DONE that ends the summary from the one that ends the download.
  fReadPhase = 1;
  fSelection.clear();
  fBlocksReceived = 0;
  fBlocksFailed = 0;
  fSummarySessions = 0;
  if (g_vellixSdk.GetWorkoutSummary) g_vellixSdk.GetWorkoutSummary(GetSafeHwnd(), FALSE);
}

void CDlgStatusBar::RequestSelectedWorkouts() {
  if (g_vellixSdk.GetSelectedWorkout)
    g_vellixSdk.GetSelectedWorkout(GetSafeHwnd(), fSelection.data(), static_cast<std::int32_t>(fSelection.size()), 0,
                                   FALSE);
}

LRESULT CDlgStatusBar::OnSdkError(WPARAM code, LPARAM block) { return OnVellixError(code, block); }
LRESULT CDlgStatusBar::OnSdkMessage(WPARAM code, LPARAM block) { return OnVellixMessage(code, block); }

LRESULT CDlgStatusBar::OnVellixError(WPARAM code, LPARAM block) {
  // The block's content is not used, but the receiver owns it and frees it whether or not the code
  // is known.
  if (block) GlobalFree(reinterpret_cast<HGLOBAL>(block));
  if (const char16_t* text = SdkErrorText(code)) {
    std::u16string message = text;
    // The SDK and the program share the port table: the reason its open failed (a user outside the
    // port's group, say) is named here, not only in the SDK's log.
    const std::string why = code == 0x1001 ? SerialOpenFailureText(LastSerialOpenFailure()) : std::string();
    if (!why.empty()) {
      message += u"\n" + Utf8ToUtf16(why);
      Log(Utf8ToUtf16(why) + u"\n");
    }
    ShowBox(GetSafeHwnd(), message.c_str());
  }
  CSportProjMgr::GetInstance()->HideProgressWindows();
  // Also reached for a code without a text, so an error that shows no box still lets the next Read
  // Log start.
  EndRoad();
  return 0;
}

LRESULT CDlgStatusBar::OnVellixMessage(WPARAM code, LPARAM lParam) {
  // Who frees the block depends on the case: those that read it pass it to TakeBlock and return,
  // the others break and reach the GlobalFree at the end. A case that did both would free it
  // twice.
  HGLOBAL block = reinterpret_cast<HGLOBAL>(lParam);
  switch (code) {
    case VELLIX_MSG_NO_WORKOUT:
      ShowBox(GetSafeHwnd(), LoadUiString(109));
      CSportProjMgr::GetInstance()->HideProgressWindows();
      EndRoad();
      break;
    case VELLIX_MSG_WORKOUTS_DONE:
      if (fReadPhase == 1) {
        // Lowered before the workouts are requested, so the next done message counts as the end of
        // the download and the progress text changes to "Read log...".
        fReadPhase = 0;
        // An empty selection ends the road with the same box as a watch without workouts.
        if (!fSelection.empty()) {
          RequestSelectedWorkouts();
        } else {
          ShowBox(GetSafeHwnd(), LoadUiString(109));
          CSportProjMgr::GetInstance()->HideProgressWindows();
          EndRoad();
        }
      } else if (IsRoadRunning() && fBlocksReceived < static_cast<int>(fSelection.size())) {
        // The download ended without every selected workout: nothing is uploaded or cleared.
        Log(utFormat(u"Read log ended with %d of %d workouts; nothing uploaded\n", fBlocksReceived,
                     static_cast<int>(fSelection.size())));
        CSportProjMgr::GetInstance()->HideProgressWindows();
        EndRoad();
      }
      break;
    // The flag says that the block has no track points; apart from that both kinds take the same
    // way.
    case VELLIX_MSG_WORKOUT: OnWorkoutBlock(block, true); return 0;
    case VELLIX_MSG_WORKOUT_TRACK: OnWorkoutBlock(block, false); return 0;
    case VELLIX_MSG_SUMMARY: {
      std::vector<WorkoutRecord_S> scratch;
      SelectNewWorkouts(block, scratch);
      return 0;
    }
    case VELLIX_MSG_PROGRESS: {
      const std::vector<std::uint8_t> bytes = TakeBlock(block);
      if (bytes.size() < sizeof(float)) {
        Log(u"Progress block too short\n");
        return 0;
      }
      float value = 0;
      // Copied because the byte buffer need not be aligned for a float.
      std::memcpy(&value, bytes.data(), sizeof value);
      const std::u16string text =
          utFormat(fReadPhase == 1 ? u"Read summary... %.1f %%" : u"Read log... %.1f %%", static_cast<double>(value));
      // The bar takes whole numbers: 41.7 moves it to 41 while the text shows 41.7.
      CSportProjMgr::GetInstance()->SetProgress(static_cast<int>(value), text.c_str());
      return 0;
    }
    default: break;
  }
  if (block) GlobalFree(block);
  return 0;
}

void CDlgStatusBar::SelectNewWorkouts(HGLOBAL summary, std::vector<WorkoutRecord_S>& scratch) {
  const std::vector<std::uint8_t> bytes = TakeBlock(summary);
  scratch.clear();
  std::vector<std::uint32_t> chosen;
  // On a refused summary the selection stays empty, so the done message that follows ends the road
  // instead of requesting workouts.
  if (!ParseWorkoutSummary(bytes.data(), bytes.size(), fLastUploadTime, scratch, chosen)) {
    Log(utFormat(u"Workout summary of %d bytes is too short for its count; ignored\n", static_cast<int>(bytes.size())));
    return;
  }
  // Counts all sessions read from the summary, not just the chosen ones. UploadDeviceRecords
  // compares the two numbers before it clears the watch.
  fSummarySessions = scratch.size();
  fSelection.insert(fSelection.end(), chosen.begin(), chosen.end());
  scratch.clear();
}

void CDlgStatusBar::OnWorkoutBlock(HGLOBAL block, bool withoutPoints) {
  // Counted before the block is looked at, so a refused or unsaved one also brings the count up to
  // the selection, and the files that could be written are still uploaded.
  ++fBlocksReceived;
  const std::vector<std::uint8_t> bytes = TakeBlock(block);
  const std::u16string gpxFolder =
      GpxFolderOf(std::u16string(theApp.GetWorkspaceFolder().GetBuffer()) + u"/db.v5");
  std::u16string path;
  switch (WriteWorkoutBlock(bytes.data(), bytes.size(), !withoutPoints, gpxFolder, path)) {
    case WorkoutBlockResult::kWritten:
      fWrittenFiles.push_back(path);
      // Rebuilt from the whole list, so the upload sees all files written so far.
      m_str_records_path = JoinUploadPaths(fWrittenFiles);
      break;
    case WorkoutBlockResult::kRefused:
      ++fBlocksFailed;
      Log(utFormat(u"Workout block of %d bytes is too short for its counts; no file\n", static_cast<int>(bytes.size())));
      break;
    case WorkoutBlockResult::kSaveFailed:
      ++fBlocksFailed;
      Log(u"Workout GPX file could not be written\n");
      break;
    // Not counted as a failure, yet fWrittenFiles stays shorter than the selection, which is
    // enough to prevent the automatic clearing.
    case WorkoutBlockResult::kNoFile: break;
  }
  // With 3 workouts selected, blocks 1 and 2 are just written and block 3 starts the upload. A
  // done message that comes later finds the count complete and does nothing.
  if (fBlocksReceived == static_cast<int>(fSelection.size())) UploadDeviceRecords();
}

// ---- clearing the watch's records ----

void CDlgStatusBar::OnClearLog() {
  // The automatic clearing after an upload skips the question; a clearing chosen from the menu
  // asks first.
  if (!fClearWithoutAsking.load(std::memory_order_acquire) &&
      ShowBox(GetSafeHwnd(), LoadUiString(132), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Join, lower the flag, start: the same order as in StartUploadThread, for the same reasons.
  JoinWorker(fClearThread);
  fClearDone.store(false, std::memory_order_release);
  fClearThread = std::thread(ClearLogThread, this);
}

void ClearLogThread(CDlgStatusBar* dialog) {
  CSportProjMgr::GetInstance()->ShowProgressWindows();
  dialog->ClearWatchRecords();
  CSportProjMgr::GetInstance()->HideProgressWindows();
  // Leave to clear without asking lasts for one clearing, so the next one asks again.
  dialog->fClearWithoutAsking.store(false, std::memory_order_release);
  // Raised after the last call to the progress windows. JoinWorker stops delivering events once it
  // sees this flag, and a call still waiting for the dialog's thread would then never return.
  dialog->fClearDone.store(true, std::memory_order_release);
}

void CDlgStatusBar::ClearWatchRecords() {
  // Nothing is deleted while a firmware update is busy; the worker then just ends.
  if (fFirmwareBusy.load(std::memory_order_acquire)) return;
  CWatchDriveFinder finder;
  utStr_C root;
  if (!finder.FindWatchDrives(root)) return;
  namespace fs = std::filesystem;
  const fs::path drive(Utf16ToUtf8(root.GetBuffer()));
  std::error_code error;
  fs::path records;
  // With an error code a drive that cannot be opened gives an empty loop instead of an exception,
  // and the method ends at the test of records below.
  for (const auto& entry : fs::directory_iterator(drive, error)) {
    std::string name = entry.path().filename().string();
    // toupper is undefined for negative values, which a plain char above 127 may have, hence the
    // cast. Upper case lets "Records" and "records" match as well.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "RECORDS" && entry.is_directory(error)) records = entry.path();
  }
  if (records.empty()) return;
  for (const auto& entry : fs::directory_iterator(records, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The name must be longer than its ending: "A.bin" goes, a file called just ".bin" stays. A
    // file that cannot be removed leaves its error in the code and the loop goes on.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".BIN") == 0) fs::remove(entry.path(), error);
  }
}

// ---- commands built by the other dialogs' issues ----

void CDlgStatusBar::OnChangeUser() {
  CDlgChangeUser change;
  // The result is not needed: a changed user reaches this window through hub events 345 and 348,
  // which rewrite the welcome line.
  change.DoModal();
}
void CDlgStatusBar::OnUserInfo() {
  CDlgUserInfo info;
  info.DoModal();
}
