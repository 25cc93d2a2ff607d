// The watch clock: SetDateTime sends a date the caller chose, the last stage of a firmware update the
// PC's local time and then restores the settings the update saved. The watch has 250 ms to answer.
#include <ctime>

#include "base/utCalendar.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtilities.h"
#include "sdk/SdkUtils.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

constexpr UINT kClockAckWaitMs = 250;
constexpr DWORD kClockPauseMs = 1000;

// The stretches of sector 0 the restore takes back from the copy saved before the update: the settings
// bytes, the path counts, the path names and the view names.
struct Stretch {
  std::size_t from, to;  // inclusive
};
constexpr Stretch kRestored[] = {{0, 95}, {1280, 1289}, {1536, 1855}, {2304, 2353}};

// The long version the watch shows is that of the firmware it now runs, never the copy's.
constexpr Stretch kLongVersion = {96, 111};

void CopyStretch(const SectorBytes& saved, SectorBytes& sector, const Stretch& s) {
  std::copy(saved.begin() + long(s.from), saved.begin() + long(s.to) + 1, sector.begin() + long(s.from));
}

// What the restore makes of a sector 0 as read: the saved stretches back, the settings block sealed.
// A copy taken from disk belongs to an update that was cut, which may have left any part of the
// sector erased or half written: then all of the copy goes back but the long version.
void ApplyRestore(const SectorBytes& saved, SectorBytes& sector, float watchVersion, bool resumed) {
  if (resumed) {
    CopyStretch(saved, sector, {0, kLongVersion.from - 1});
    CopyStretch(saved, sector, {kLongVersion.to + 1, saved.size() - 1});
  } else {
    for (const Stretch& s : kRestored) CopyStretch(saved, sector, s);
  }
  SealSettingsBlock(sector.data(), watchVersion);
}

// The calendar, not the watch's record check: that one lets minute and second 60 through.
bool IsCalendarDateTime(const DateTimeToSet& t) {
  if (t.month < 1 || t.month > 12 || t.day < 1) return false;
  return t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
         t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

void SendClock(CWatchOpDlg& dialog) {
  const DateTimeToSet& t = dialog.dateTimeToSet;
  const BYTE bytes[6] = {BYTE(t.year - 2000), BYTE(t.month), BYTE(t.day), BYTE(t.hour), BYTE(t.minute), BYTE(t.second)};
  dialog.SetTimer(kTimerClockAck, ClockAckWaitMs());
  if (CWatchLink* link = dialog.WatchLink()) link->SetWatchDateTime(bytes);
}

}  // namespace

void CWatchOpDlg::StartSetDateTime() {
  state = kStateSetDateTime;
  AddLog(u"Set date time");
  progress_->SetRange(0, 1);
  progress_->SetPos(0);
  if (!IsCalendarDateTime(dateTimeToSet)) {
    PostError(VELLIX_ERR_BAD_DATE);
    return Finish();
  }
  SendClock(*this);
}

UINT& ClockAckWaitMs() {
  static UINT wait = kClockAckWaitMs;
  return wait;
}

void CWatchOpDlg::OnClockAck() {
  KillTimer(kTimerClockAck);
  if (state == kStateFirmwareReconnect) {
    if (clockRestoreGoingOn) return;  // the time-out already went on
    AddLog(u"Set date time PASS");
    return ContinueClockRestore();
  }
  if (state != kStateSetDateTime) return;
  FillProgressBar(progress_);
  WaitMilliseconds(kClockPauseMs);
  PostMsg(VELLIX_MSG_CLOCK_SET);
  Finish();
}

void CWatchOpDlg::OnClockTimeout() {
  KillTimer(kTimerClockAck);
  if (state == kStateFirmwareReconnect) {
    if (clockRestoreGoingOn) return;
    AddLog(u"Set date time timeout");
    return ContinueClockRestore();
  }
  // Progress first: nothing may reach the caller after the final message.
  EndWithError(VELLIX_ERR_CLOCK_ACK);
}

void CWatchOpDlg::StartClockRestore() {
  AddLog(u"Set date time");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  dateTimeToSet = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
  state = kStateFirmwareReconnect;
  clockRestoreGoingOn = FALSE;
  restoreWritten = FALSE;
  SendClock(*this);
}

void CWatchOpDlg::ContinueClockRestore() {
  clockRestoreGoingOn = TRUE;
  state = kStateFirmwareReconnect;
  flash_.ReadSectorZero();
  progress_->StepIt();
  PostFirmwareProgress();
}

void CWatchOpDlg::RestoreSettingsSector() {
  ApplyRestore(savedSectorCopy, sectorImage, watchVersion, sectorCopyTaken);
  subState = kKindWriteFirst;
  flash_.WriteBlock(0, sectorImage.data(), WORD(kFlashSectorSize));
  AddLog(u"Restore setting");
}

void CWatchOpDlg::ReadBackRestoredSector() {
  restoreWritten = TRUE;
  state = kStateFirmwareReconnect;
  flash_.ReadSectorZero();
}

void CWatchOpDlg::CheckRestoredSector() {
  // Restoring what was read back must change nothing; otherwise the copy is still the only place of
  // the settings and stays for the next run.
  SectorBytes again = sectorImage;
  ApplyRestore(savedSectorCopy, again, watchVersion, sectorCopyTaken);
  if (again != sectorImage) {
    AddLog(u"Restore setting FAIL");
    return EndWithError(VELLIX_ERR_TIMEOUT);
  }
  if (!sectorCopyPath.empty() && !RemoveSectorCopy(sectorCopyPath)) AddLog(u"Saved settings not removed");
  sectorCopyPath.clear();
  sectorCopySaved = FALSE;
  SetAsideOtherCopies(sectorImage);
  FinishClockRestore();
}

void CWatchOpDlg::FinishClockRestore() {
  AddLog(u"Restore setting PASS");
  progress_->StepIt();
  PostFirmwareProgress();
  FillProgressBar(progress_);
  PostFirmwareProgress();
  WaitMilliseconds(kClockPauseMs);
  PostMsg(VELLIX_MSG_FIRMWARE_DONE);
  Finish();
}

}  // namespace vellix
