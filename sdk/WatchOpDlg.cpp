/*
 * Runs one watch operation behind a progress dialog and reports to the caller's window by posted
 * messages. Run lays out the window and picks the operation by number: some have a start method of
 * their own, others hand a command letter to the connector. From there events drive the operation,
 * with WindowProc passing on watch replies and download news and OnTimer handling silence and
 * pauses. RegisterMessages must come before the first post, since it sets the message identifiers.
 * Finish is the common end; it takes effect once and drops downloads, link, timers and window.
 */
#include "sdk/WatchOpDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstring>

#include "platform/global_memory.h"
#include "platform/qt_text.h"
#include "sdk/DebugTrace.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

constexpr char kSdkVersionText[] = "SDK10044,2.0.11.260";
constexpr int kPathRecords = 10;
// A 64-byte name (32 UTF-16 units), one count byte and 99 points of 34 bytes: 64 + 1 + 3366 =
// 3431.
constexpr int kPathRecordSize = 3431;
constexpr int kPathNameUnits = 32;
constexpr int kMaxPathPoints = 99;

// The command letter each operation hands to the operation start; 0 = the version request alone.
constexpr int kCommandLetters[] = {0, 0, 'p', 'd', 'i', 'd', 'q', 'e', 'f', 'l', 'm', 'n', 'o', 'r', 's', 124, 0, 127};

// The timers an operation may leave running; Finish stops them all.
constexpr UINT_PTR kOperationTimers[] = {kTimerCommandStep, kTimerVersion,      kTimerReplyWait,
                                         kTimerTransferTexts, kTimerDownloadPoll, kTimerReconnectWait,
                                         kTimerReconnectPause, kTimerReconnectPoll, kTimerClockAck,
                                         kTimerDownloadTimeout, kTimerIdentify};

}  // namespace

// The dialog made here deletes itself after its window is destroyed (see PostNcDestroy), so the
// caller must not delete it. One built through the constructor keeps selfDeleting_ unset here and
// stays with its owner.
CWatchOpDlg* CWatchOpDlg::Create() {
  auto* dialog = new CWatchOpDlg(nullptr);
  dialog->selfDeleting_ = true;
  return dialog;
}

CWatchOpDlg::CWatchOpDlg(QWidget* parent) : CDialog(parent) {
  setWindowFlag(Qt::Tool);
  setWindowTitle(QStringLiteral("Watch"));
  lowLevelId_ = RegisterWindowMessage(VELLIX_LOWLEVEL_NAME);
  BuildControls();
}

CWatchOpDlg::~CWatchOpDlg() = default;

void CWatchOpDlg::BuildControls() {
  status_ = new QLabel(QStringLiteral("Progress   "));
  progress_ = new CLabelProgressCtrl;
  progress_->SetWindowText(QStringLiteral("Progress1"));
  timeLeftLabel_ = new QLabel(QStringLiteral("Estimated time left"));
  timeLeft_ = new QLabel(QStringLiteral("00:00"));
  rateLabel_ = new QLabel(QStringLiteral("Transfer rate"));
  rate_ = new QLabel(QStringLiteral("0000.00 kB/second"));
  timeLeft_->setAlignment(Qt::AlignRight);
  rate_->setAlignment(Qt::AlignRight);
  cancel_ = new QPushButton(QStringLiteral("Cancel"));
  // In a Qt dialog the Enter key can press an auto-default button; without this, Enter could
  // cancel a running operation.
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });

  auto* panel = new QGridLayout;
  panel->addWidget(timeLeftLabel_, 0, 0);
  panel->addWidget(timeLeft_, 0, 1);
  panel->addWidget(rateLabel_, 1, 0);
  panel->addWidget(rate_, 1, 1);

  // The log, sector and switch controls share one container so that CompactWindow can hide them
  // together; the log box still receives its text while hidden.
  lowerPart_ = new QWidget;
  logBox_ = new QPlainTextEdit;
  logBox_->setReadOnly(true);
  sectorBox_ = new QLineEdit;
  logSwitch_ = new QCheckBox(QStringLiteral("Log (log.txt)"));
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setVisible(false);
  auto* sectorRow = new QHBoxLayout;
  sectorRow->addWidget(new QLabel(QStringLiteral("Sector")));
  sectorRow->addWidget(sectorBox_);
  auto* lower = new QVBoxLayout(lowerPart_);
  lower->setContentsMargins(0, 0, 0, 0);
  lower->addWidget(logBox_);
  lower->addLayout(sectorRow);
  lower->addWidget(logSwitch_);
  lower->addWidget(ok);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(progress_);
  layout->addLayout(panel);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  layout->addWidget(lowerPart_);
}

void CWatchOpDlg::RegisterMessages() {
  // Registering a name yields the same identifier to whoever registers it, which is how the
  // caller's window recognises these messages.
  errorId = RegisterWindowMessage(VELLIX_ERROR_NAME);
  msgId = RegisterWindowMessage(VELLIX_MSG_NAME);
}

BOOL CWatchOpDlg::CheckPort() {
  if (Connector().FindWatchPort()) return TRUE;
  PostError(VELLIX_ERR_NO_PORT);
  return FALSE;
}

void CWatchOpDlg::Run() {
  progress_->SetWindowText(QString());
  progress_->SetTextColor(QColor(255, 0, 0));
  // The window takes its final size before it is centred, because the move is computed from its
  // current rectangle.
  CompactWindow();
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  RunOperation();
}

void CWatchOpDlg::RunOperation() {
  switch (operation) {
    case 0:
      return RunSdkVersion();
    case 3:
      return StartGetAllWorkout();
    case 4:
      return StartClear();
    case 5:
      return StartGetWorkoutSummary();
    case 6:
      return StartGetSelectedWorkout();
    case 7:
      return StartGetPaths();
    case 8:
      return StartSetPaths();
    case 13:
      return StartAgpsUpdate();
    case 14:
      return StartFirmwareUpdate();
    case 15:
      setWindowTitle(QStringLiteral("Reading"));
      break;
    case 16:
      return Finish();  // no sector is ever written
    default:
      break;
  }
  // Numbers outside the table end the operation before they can index it. Number 9 passes and
  // hands over 'l'; number 1 hands over 0, the version request alone.
  if (operation < 0 || operation >= int(std::size(kCommandLetters))) return Finish();
  if (operation != 13 && operation != 14) ShowTransferPanel(FALSE);
  StartWatchOperation(kCommandLetters[operation]);
}

// The posted block holds the 19 characters without a terminating NUL, so its receiver has to go by
// the size.
void CWatchOpDlg::RunSdkVersion() { PostMsgBlock(VELLIX_MSG_SDK_VERSION, kSdkVersionText, sizeof kSdkVersionText - 1); }

void CWatchOpDlg::StartWatchOperation(int letter) {
  commandLetter = letter;
  Connector().StartOperation(*this, letter);
}

// Null when no link is open or when an installed connector supplied a link of another type;
// callers have to check.
CWatchLink* CWatchOpDlg::WatchLink() { return dynamic_cast<CWatchLink*>(link.get()); }

void CWatchOpDlg::BeginOperation() {
  busy = TRUE;
  ShowWindow(visibleFlag != FALSE);
  if (showFlag) EnableWindow(callerWnd, FALSE);
}

// Must run on the dialog's thread, never on the link's receive thread: deleting a CWatchLink joins
// that thread. The finished_ flag is set before the teardown, so a second call, such as a cancel
// after an error, returns at once.
void CWatchOpDlg::Finish() {
  if (finished_) return;
  finished_ = true;
  ForgetUnusedSectorCopy();
  AddLog(u"dll exit()");
  ftp.reset();  // stops its worker before anything it reports to is gone
  link.reset();
  state = 0;
  subState = 0;
  busy = FALSE;
  visibleFlag = TRUE;
  for (UINT_PTR id : kOperationTimers) KillTimer(id);
  workouts_.Release();
  paths.clear();
  pathNames.clear();
  EnableWindow(callerWnd, TRUE);
  DestroyWindow();
}

void CWatchOpDlg::OnCancel() { Finish(); }

void CWatchOpDlg::PostNcDestroy() {
  // Finish is reached from this object's own message and timer handlers, so the object has to
  // outlive the call that destroys its window.
  if (selfDeleting_) DeleteWhenIdle();
}

void CWatchOpDlg::AddLog(const std::u16string& text) {
  logText += text + u"\r\n";
  RefreshLog();
  TraceText(text);
}

void CWatchOpDlg::ClearLog() {
  logText.clear();
  logBox_->clear();
}

void CWatchOpDlg::RefreshLog() {
  // Replacing the whole text loses the scroll position, so the bar is moved to its end to keep the
  // newest line in view.
  logBox_->setPlainText(Q(logText));
  logBox_->verticalScrollBar()->setValue(logBox_->verticalScrollBar()->maximum());
}

void CWatchOpDlg::SetSectorText(const std::u16string& text) { sectorBox_->setText(Q(text)); }

void CWatchOpDlg::SetStatusText(const std::u16string& text) { status_->setText(Q(text)); }

void CWatchOpDlg::CompactWindow() {
  // Hidden widgets do not count towards the layout's size hint, so hiding comes first; otherwise
  // the fixed size would include the lower part.
  lowerPart_->hide();
  adjustSize();
  setFixedSize(sizeHint());
}

void CWatchOpDlg::SetSelection(const std::uint32_t* indices, int count) {
  if (!indices) return;
  // A negative count gives an empty selection instead of a reversed range. A null pointer, by
  // contrast, leaves the previous selection as it was.
  selection.assign(indices, indices + std::max(count, 0));
}

void CWatchOpDlg::SetSelectionBytes(const std::uint8_t* indices, int count) {
  if (!indices) return;
  selection.assign(indices, indices + std::max(count, 0));
}

// Copies points and names, so the caller's arrays may go after the call. A path without points
// becomes an empty entry and a null name an empty string, which keeps the later positions
// unchanged. If either list is null, nothing changes.
void CWatchOpDlg::SetPathLists(const VellixPath* list, int pathCount, const char16_t* const* names, int nameCount) {
  if (!list || !names) return;
  paths.clear();
  pathNames.clear();
  for (int p = 0; p < pathCount; ++p) {
    const VellixPath& path = list[p];
    if (path.points && path.count > 0) paths.emplace_back(path.points, path.points + path.count);
    else paths.emplace_back();
  }
  for (int n = 0; n < nameCount; ++n) pathNames.emplace_back(names[n] ? names[n] : u"");
  pathListsGiven = true;
}

// Splits a packed block into the two lists. No length is passed: the block must hold all ten
// records, 34310 bytes. Unused records stay as empty entries, so a list position equals its record
// number.
void CWatchOpDlg::ParsePathBlock(const std::uint8_t* block) {
  paths.clear();
  pathNames.clear();
  for (int r = 0; r < kPathRecords; ++r) {
    const std::uint8_t* record = block + r * kPathRecordSize;
    std::u16string name;
    for (int u = 0; u < kPathNameUnits; ++u) {
      // Units are stored low byte first: 0x41, 0x00 gives 'A'. A name filling all 32 units has no
      // terminator, and the loop bound ends it.
      const char16_t unit = char16_t(record[2 * u] | record[2 * u + 1] << 8);
      if (unit == 0) break;
      name += unit;
    }
    // The count byte may say up to 255; the cap keeps the copy inside this record, so 120 is read
    // as 99.
    const int count = std::min<int>(record[2 * kPathNameUnits], kMaxPathPoints);
    std::vector<VellixPathPoint> points(count);
    // The points begin at the odd offset 65, after name and count, so they are copied bytewise
    // rather than read through a cast pointer.
    if (count > 0) std::memcpy(points.data(), record + 2 * kPathNameUnits + 1, count * sizeof(VellixPathPoint));
    pathNames.push_back(name);
    paths.push_back(std::move(points));
    TraceFormat(u"%d , %s (%d wp)", r + 1, name.c_str(), count);
  }
  pathListsGiven = true;
}

// The member's own size sets the length of the copy, so the record must supply at least that many
// bytes.
void CWatchOpDlg::StoreViews(const std::uint8_t* record) { std::memcpy(viewsBlock.data(), record, viewsBlock.size()); }

void CWatchOpDlg::StoreSettings(const std::uint8_t* record) {
  std::memcpy(settingsBlock.data(), record, settingsBlock.size());
}

void CWatchOpDlg::ShowTransferPanel(BOOL show) {
  for (QLabel* label : {timeLeftLabel_, timeLeft_, rateLabel_, rate_}) label->setVisible(show != FALSE);
  if (!show) return;
  timeLeftLabel_->setText(QStringLiteral("Estimated time left"));
  timeLeft_->setText(QStringLiteral("--:--"));
  rateLabel_->setText(QStringLiteral("Transfer rate"));
  rate_->setText(QStringLiteral("0.0 kB/s"));
}

void CWatchOpDlg::ShowTransferTexts() {
  // Download messages merely store these texts; the labels change when kTimerTransferTexts fires,
  // however often new values arrive.
  rate_->setText(Q(transferRateText) + QStringLiteral(" kB/s"));
  timeLeft_->setText(Q(timeLeftText));
}

void CWatchOpDlg::PostError(UINT code) { PostMessage(callerWnd, errorId, code, 0); }

void CWatchOpDlg::PostMsg(UINT code, LPARAM lParam) { PostMessage(callerWnd, msgId, code, lParam); }

// Sends a copy of the bytes, so callers may pass locals. Once the post succeeds the block belongs
// to the receiver, which has to free it; FALSE means that no memory was available or the post
// failed, and nothing is left allocated.
BOOL CWatchOpDlg::PostMsgBlock(UINT code, const void* bytes, std::size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_FIXED, size);
  if (!block) return FALSE;
  std::memcpy(GlobalLock(block), bytes, size);
  // A caller window that is gone cannot take the block, so it is freed here instead of being lost.
  if (PostMessage(callerWnd, msgId, code, reinterpret_cast<LPARAM>(block))) return TRUE;
  GlobalFree(block);
  return FALSE;
}

void CWatchOpDlg::PostProgress(float percent) { PostMsgBlock(VELLIX_MSG_PROGRESS, &percent, sizeof percent); }

void CWatchOpDlg::PostTransferProgress(float percent) {
  const VellixTransferProgress record{state == kStateAgpsUpdate ? 1u : state == kStateFirmwareUpdate ? 3u : 0u, percent};
  PostMsgBlock(VELLIX_MSG_TRANSFER_PROGRESS, &record, sizeof record);
}

void CWatchOpDlg::PostFirmwareProgress() {
  const auto [lower, upper] = progress_->GetRange();
  // The position is scaled by the width of the range: 50 in a range of 0 to 200 gives 25. Equal
  // bounds give 0 instead of a division by zero.
  const float percent = upper != lower ? float(progress_->GetPos()) * 100.0f / float(upper - lower) : 0.0f;
  const VellixTransferProgress record{4u, percent < 0.0f ? 0.0f : percent};
  PostMsgBlock(VELLIX_MSG_TRANSFER_PROGRESS, &record, sizeof record);
}

// A failed or malformed reply is reported with the same code as a missing one, but without the
// closing 100 percent that EndWithError posts.
void CWatchOpDlg::OnBadReply() {
  KillTimer(kTimerCommandStep);
  PostError(VELLIX_ERR_TIMEOUT);
  Finish();
}

void CWatchOpDlg::EndWithError(UINT code) {
  PostProgress(100.0f);
  PostError(code);
  Finish();
}

void CWatchOpDlg::EndWithMsg(UINT code) {
  PostProgress(100.0f);
  PostMsg(code);
  Finish();
}

// Takes over the heap string carried in the message and frees it, so it may be called once per
// message. A zero parameter gives an empty text.
std::u16string CWatchOpDlg::TakeText(WPARAM wParam) {
  std::unique_ptr<std::u16string> text(reinterpret_cast<std::u16string*>(wParam));
  return text ? std::move(*text) : std::u16string();
}

void CWatchOpDlg::OnDownloadDone() {
  // The time-out belongs to the finished download; left running, it could end the operation during
  // the step that follows.
  KillTimer(kTimerDownloadTimeout);
  if (state == kStateAgpsUpdate) return BuildEpoPackets();
  if (state != kStateFirmwareUpdate) return;
  switch (downloadPhase) {
    case 0:
      return OnFirmwareIndexReady();
    case 3:
      return OnFirmwareHistoryReady();
    case 1:
      return DownloadFirmwarePackage();
    case 2:
      return OnFirmwarePackageReady();
    default:
      return;
  }
}

void CWatchOpDlg::OnDownloadPosition(WPARAM position) {
  progress_->SetPos(int(position));
  if (!reportDownloadProgress) return;
  const int span = downloadUpper - downloadLower;
  // Uses the bounds last stored by kMsgDownloadRange: position 100 in a range of 0 to 400 reports
  // 25, and an empty range reports 0.
  float percent = span != 0 ? float(int(position)) * 100.0f / float(span) : 0.0f;
  PostTransferProgress(percent < 0.0f ? 0.0f : percent);
}

LRESULT CWatchOpDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The text in this message belongs to the version reply, which frees it, so the message is
  // swallowed untouched. The zero test matters because a failed registration gives 0, which is
  // also the value of WM_NULL.
  if (lowLevelId_ != 0 && message == lowLevelId_) return 0;
  switch (message) {
    case kMsgFailedReply:
      OnBadReply();
      return 0;
    case kMsgVersionReply:
      OnVersionReply(wParam);
      return 0;
    case kMsgIdentifyReply:
      OnIdentifyReply(wParam, lParam);
      return 0;
    case kMsgSectorPiece:
      flash_.OnReadData(DWORD(lParam));
      return 0;
    case kMsgNextSectorPiece:
      flash_.OnPieceStored();
      return 0;
    case kMsgFlashWritten:
      flash_.OnWriteDone();
      return 0;
    case kMsgFlashErased:
    case kMsgCommand22Done:
    case kMsgUnprotected:
      // Three acknowledgements share one handler, so the message number goes along to tell which
      // step finished.
      flash_.OnStepDone(message);
      return 0;
    case kMsgClockAck:
      OnClockAck();
      return 0;
    case kMsgProgUpdateAck:
      OnProgramUpdateAck();
      return 0;
    case kMsgAgpsExpiryAck:
      // An acknowledgement arriving in another state, or before the expiry is marked as stored, is
      // ignored.
      if (state == kStateAgpsUpdate && expiryStored) OnEpoExpiryWritten();
      return 0;
    case kMsgDownloadDone:
      OnDownloadDone();
      return 0;
    case kMsgDownloadLog:
      AddLog(TakeText(wParam));
      return 0;
    case kMsgDownloadFailed:
      KillTimer(kTimerDownloadTimeout);
      // A zero parameter means the sender gave no specific code, so the general download error is
      // reported.
      PostError(wParam != 0 ? UINT(wParam) : VELLIX_ERR_DOWNLOAD);
      Finish();
      return 0;
    case kMsgDownloadPosition:
      OnDownloadPosition(wParam);
      return 0;
    case kMsgDownloadRange:
      downloadLower = int(wParam);
      downloadUpper = int(lParam);
      return 0;
    case kMsgDownloadTimeLeft:
      timeLeftText = TakeText(wParam);
      return 0;
    case kMsgDownloadRate:
      transferRateText = TakeText(wParam);
      return 0;
    default:
      return CDialog::WindowProc(message, wParam, lParam);
  }
}

void CWatchOpDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    // This timer is not stopped here: the connector decides whether to ask again, try the next
    // port or give up.
    case kTimerVersion:
      return Connector().OnVersionTimeout(*this);
    case kTimerIdentify:
      KillTimer(id);
      featureByte = 0;  // a watch that does not know the request still runs every operation
      return RunCommandStep();
    case kTimerReplyWait:
      // The reconnect's polls after a firmware update keep waiting; the settings restore's read of
      // sector 0 in the same state times out like any other.
      if (state == kStateFirmwareReconnect && subState == kKindRead128) return;
      return EndWithError(VELLIX_ERR_TIMEOUT);
    case kTimerNoPaths:
      KillTimer(id);
      return EndWithMsg(VELLIX_MSG_NO_PATHS);
    case kTimerPathsEnd:
      KillTimer(id);
      PostProgress(100.0f);
      return Finish();
    case kTimerCommandStep:
      KillTimer(id);
      return EndWithError(VELLIX_ERR_TIMEOUT);
    case kTimerPathsWritten:
      KillTimer(id);
      return EndWithMsg(VELLIX_MSG_PATHS_WRITTEN);
    case kTimerDownloadEnd:
      return workouts_.OnDownloadEnd();
    case kTimerTransferTexts:
      return ShowTransferTexts();
    case kTimerClockAck:
      return OnClockTimeout();
    case kTimerDownloadTimeout:
      KillTimer(id);
      return EndWithError(VELLIX_ERR_DOWNLOAD_TIMEOUT);
    case kTimerReconnectPause:
      return StartReconnectPoll();
    case kTimerReconnectPoll:
      return PollWatchAfterUpdate();
    // Running out of reconnect time does not fail the operation: it reports 100 percent and
    // continues as if the watch had come back.
    case kTimerReconnectWait:
      KillTimer(id);
      PostProgress(100.0f);
      AddLog(u"60sec timeout\r\n");
      return OnWatchReconnected();
    default:
      return;
  }
}

}  // namespace vellix
