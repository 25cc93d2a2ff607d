// The steps of the views and settings operations: sector 0 is read, then either a block is built and
// posted, or the caller's block is merged into the sector, which is resealed and written back whole.
#include <cstring>

#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtilities.h"
#include "sdk/SdkUtils.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"
#include "sdk/WatchSettings.h"

namespace vellix {
namespace {

// These letters serve both as the operation's command letter and as its `state`, which the later
// steps compare with them.
constexpr int kGetViews = 'l';
constexpr int kSetViews = 'm';
constexpr int kGetSetting = 'n';
constexpr int kSetSetting = 'o';
constexpr DWORD kResultPauseMs = 500;

int RangeTop(int letter) {
  switch (letter) {
    case kGetViews: return 256;
    case kGetSetting: return 1;
    default: return 2;
  }
}

}  // namespace

// Storing the letter in `state` is what lets OnSettingsSectorRead pick its branch once the sector
// has arrived.
void CWatchOpDlg::ReadSettingsSector() {
  state = commandLetter;
  progress_->SetRange(0, RangeTop(commandLetter));
  progress_->SetPos(0);
  flash_.ReadSectorZero();
}

void CWatchOpDlg::OnSettingsSectorRead() {
  switch (state) {
    case kGetViews: {
      FillProgressBar(progress_);
      PostProgress(100.0f);
      WaitMilliseconds(kResultPauseMs);
      const ViewsBlock views = BuildViewsBlock(sectorImage.data());
      PostMsgBlock(VELLIX_MSG_VIEWS, views.data(), views.size());
      return Finish();
    }
    case kGetSetting:
      // The settings block also needs text from outside this sector, so the operation continues in
      // OnSettingsTextRead; sectorImage must stay as read until then.
      flash_.Read128(kSettingsTextAddress);
      return;
    case kSetViews:
    case kSetSetting:
      progress_->SetPos(1);
      PostProgress(50.0f);
      if (state == kSetViews) ApplyViewsBlock(viewsBlock, sectorImage.data(), watchVersion);
      else ApplySettingsBlock(settingsBlock, sectorImage.data(), IsNewerSettingsLayout(watchVersion, sectorImage.data()),
                              watchVersion);
      // The whole sector is written, so bytes the merge did not touch go back as they were read.
      subState = kKindWriteFirst;
      flash_.WriteBlock(0, sectorImage.data(), WORD(kFlashSectorSize));
      return;
    default:
      return;
  }
}

// Joins two reads: sectorImage still holds sector 0, while the data area now holds the text block.
// The layout is worked out from the sector again rather than remembered.
void CWatchOpDlg::OnSettingsTextRead() {
  const SettingsBlock settings =
      BuildSettingsBlock(sectorImage.data(), flash_.DataArea(), IsNewerSettingsLayout(watchVersion, sectorImage.data()),
                         ComputeMemoryUsed(sectorImage.data(), featureByte));
  FillProgressBar(progress_);
  WaitMilliseconds(kResultPauseMs);
  PostMsgBlock(VELLIX_MSG_SETTINGS, settings.data(), settings.size());
  Finish();
}

// `state` still holds the command letter here and decides which of the two messages is posted.
void CWatchOpDlg::OnSettingsSectorWritten() {
  FillProgressBar(progress_);
  PostProgress(100.0f);
  WaitMilliseconds(kResultPauseMs);
  PostMsg(state == kSetViews ? VELLIX_MSG_VIEWS_WRITTEN : VELLIX_MSG_SETTINGS_WRITTEN);
  Finish();
}

}  // namespace vellix
