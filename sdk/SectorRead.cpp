// ReadFlashSector: one 4096-byte sector of the watch's flash to the caller.
#include "base/utFormat.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/WatchOpDlg.h"

namespace vellix {

void CWatchOpDlg::ReadSectorStep() {
  SetStatusText(u"Reading data ... ");
  subState = 0;
  progress_->SetRange(0, 1);
  progress_->SetPos(0);
  progress_->SetStep(1);
  AddLog(utFormat(u"Read sector %u", unsigned(sectorNumber)));
  // Only the low byte numbers a sector.
  flash_.ReadBlock(BYTE(sectorNumber & 0xFF), kKindReadSector, kFlashSectorSize);
}

void CWatchOpDlg::PostSector() {
  PostMsgBlock(VELLIX_MSG_SECTOR, flash_.DataArea(), kFlashSectorSize);
  Finish();
}

}  // namespace vellix
