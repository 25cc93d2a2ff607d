// The handlers of the workout operations and the clear of the workout memory: sector 0 is read,
// its session list emptied and its sector map reset, and written back. The session sectors are not
// erased. After a download the clear runs only when every selected session reached the caller whole.
#include <cstring>

#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtilities.h"
#include "sdk/SdkUtils.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

constexpr std::size_t kMapAt = 224;
constexpr std::size_t kMapTopAt = 252;
constexpr std::size_t kListAt = 256;
constexpr std::size_t kListEnd = 1280;
constexpr DWORD kClearPauseMs = 500;

// The reserved top sectors stay marked in use; which they are depends on the watch.
void MarkReservedTop(std::uint8_t* sector, float watchVersion, int featureByte) {
  static constexpr std::uint8_t kNoVersion[] = {0xFF, 0xFF, 0xFF, 0x1F};
  static constexpr std::uint8_t kFeature[] = {0x3F, 0x00, 0x00, 0x00};
  static constexpr std::uint8_t kOther[] = {0xFF, 0xFF, 0x0F, 0x00};
  const std::uint8_t* top = watchVersion == 0.0f ? kNoVersion : featureByte != 0 ? kFeature : kOther;
  std::memcpy(sector + kMapTopAt, top, 4);
}

}  // namespace

void CWatchOpDlg::StartGetAllWorkout() {
  summaryOnly = FALSE;
  workouts_.ResetLastKind();
  ShowTransferPanel(FALSE);
  StartWatchOperation('d');
}

void CWatchOpDlg::StartGetWorkoutSummary() {
  summaryOnly = TRUE;
  workouts_.ResetLastKind();
  ShowTransferPanel(FALSE);
  StartWatchOperation('d');
}

void CWatchOpDlg::StartGetSelectedWorkout() {
  summaryOnly = FALSE;
  workouts_.ResetLastKind();
  ShowTransferPanel(FALSE);
  StartWatchOperation('q');
}

void CWatchOpDlg::StartClear() {
  clearingAfterDownload = FALSE;
  summaryOnly = FALSE;
  ShowTransferPanel(FALSE);
  ClearLog();
  StartWatchOperation('i');
}

void CWatchOpDlg::RequestClear() {
  progress_->SetRange(0, 2);
  progress_->SetPos(0);
  state = kStateClear;
  flash_.ReadSectorZero();
}

void CWatchOpDlg::BuildClearedDirectory() {
  progress_->StepIt();
  PostProgress(50.0f);
  logText += u"Clear flash\r\n";
  RefreshLog();
  std::uint8_t* sector = sectorImage.data();
  std::memset(sector + kMapAt, 0xFF, kListAt - kMapAt);
  sector[kMapAt] = 0xFE;  // sector 0 in use
  MarkReservedTop(sector, watchVersion, featureByte);
  std::memset(sector + kListAt, 0xFF, kListEnd - kListAt);
  state = kStateClear;
  subState = kKindWriteFirst;
  flash_.WriteBlock(0, sector, WORD(kFlashSectorSize));
}

void CWatchOpDlg::FinishClear() {
  FillProgressBar(progress_);
  WaitMilliseconds(kClearPauseMs);
  PostProgress(100.0f);
  PostMsg(clearingAfterDownload ? VELLIX_MSG_WORKOUTS_DONE : VELLIX_MSG_CLEARED);
  Finish();
}

}  // namespace vellix
