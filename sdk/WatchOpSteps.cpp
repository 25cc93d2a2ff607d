// Where an operation's steps meet: its first step after the identify exchange, chosen by its
// command letter, and the continuations of the flash engine, chosen by the transfer kind and the
// dialog's state. Each operation adds its entries here.
#include "sdk/WatchOpDlg.h"

#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

// Every step here starts one transfer or exchange and returns; its completion comes back with a
// transfer kind, and the pair of that kind and the dialog's state picks the next step. The command
// letter matters only for the first step. States and kinds must therefore be set before a transfer
// starts, because a pair with no entry does nothing and the operation advances no further from
// here.
constexpr int kStateFirmwareLanguage = 116;

// Letters and numeric states share one range of values: 'l' to 'o' are 108 to 111, so 'p' (112)
// and kStateAgpsUpdate (114) stay outside.
bool IsSettingsState(int state) { return state >= 'l' && state <= 'o'; }

}  // namespace

void CWatchOpDlg::RunCommandStep() {
  switch (commandLetter) {
    case 'p':
      return ReadLongVersion();
    case 'd':
      return workouts_.ReadDirectoryForAll();
    case 'q':
      return workouts_.ReadDirectoryForSelection();
    case 'e':
      return ReadPathDirectory();
    case 'f':
      return ReadDirectoryForWrite();
    case 'i':
      return RequestClear();
    case 'l':
    case 'm':
    case 'n':
    case 'o':
      return ReadSettingsSector();
    case 124:
      return ReadSectorStep();
    case kStateSetDateTime:
      return StartSetDateTime();
    case kStateAgpsUpdate:
      return ContinueAgps();
    case kStateFirmwareUpdate:
      return BeginFirmwareCheck();
    default:
      // An operation whose steps this library does not carry yet must still end, so that the caller
      // gets its one final message and its window back.
      return EndWithError(VELLIX_ERR_TIMEOUT);
  }
}

void CWatchOpDlg::OnBlockRead(int kind) {
  switch (kind) {
    // Sector 0 is read by many operations under this same kind, so only the state tells whose data
    // has arrived.
    case kKindSectorZero:
      if (state == 'p') PostLongVersion();
      if (state == kStateWorkoutsAll || state == kStateWorkoutsSelection) workouts_.OnDirectoryRead();
      if (state == kStateReadPaths) OnPathCounts();
      if (state == kStateWritePaths) WritePathDirectory();
      if (state == kStateClear) BuildClearedDirectory();
      if (IsSettingsState(state)) OnSettingsSectorRead();
      if (state == kStateFirmwareReconnect && clockRestoreGoingOn) {
        // Sector 0 is read twice in the restore: first to be rebuilt and written, then, with
        // restoreWritten set, to be compared.
        if (restoreWritten) CheckRestoredSector();
        else RestoreSettingsSector();
      }
      if (state == kStateAgpsUpdate) StoreEpoExpiry();
      if (state == kStateFirmwareUpdate) CheckFirmwareUpdate();
      if (state == kStateFirmwareLanguage) ReadSector255();
      return;
    case kKindFirmware:
      // Second read of state 116: sector 0 led to ReadSector255, and this one leads to the
      // customer settings.
      if (state == kStateFirmwareLanguage) WriteCustomerSettings();
      return;
    case kKindSessionFirst:
      if (state == kStateWorkoutsAll) workouts_.OnSessionFirstSector();
      return;
    case kKindTrackPoints:
      if (state == kStateWorkoutsAll) workouts_.OnSessionPointSector();
      return;
    case kKindPathsFirst:
    case kKindPathsSecond:
      if (state == kStateReadPaths) PostPathBlocks();
      return;
    case kKindRead128:
      if (state == 'n') OnSettingsTextRead();
      // Before the clock step this read means that the watch answers again; once
      // clockRestoreGoingOn is set, it must not start the reconnect handling a second time.
      if (state == kStateFirmwareReconnect && !clockRestoreGoingOn) OnWatchReconnected();
      return;
    case kKindReadSector:
      return PostSector();
    default:
      return;
  }
}

void CWatchOpDlg::OnBlockWritten(int kind) {
  if (state == kStateWritePaths && kind == kKindWriteFirst) return WritePathSectors();
  if (state == kStateWritePaths && kind > kKindWriteFirst && kind <= kKindWriteLast) return WriteNextPathSector(kind);
  if (state == kStateClear && kind == kKindWriteFirst) return FinishClear();
  if ((state == 'm' || state == 'o') && kind == kKindWriteFirst) return OnSettingsSectorWritten();
  if (state == kStateFirmwareReconnect && kind == kKindWriteFirst) return ReadBackRestoredSector();
  if (state == kStateAgpsUpdate) {
    // Tested before the increment, since the write that ends after the expiry is stored is no EPO
    // sector and must not move epoSectorNumber on.
    if (expiryStored) return FinishSettingsWrite();
    ++epoSectorNumber;
    return WriteNextEpoSector();
  }
  // The boot copy's states do not run in numeric order: 121 leads to its first write, 118 to the
  // second half, 119 to the sum and 120 to what follows.
  switch (state) {
    case 121:
      if (kind == kKindWriteFirst) WriteBootCopy();
      return;
    case 118:
      return WriteBootCopySecondHalf();
    case 119:
      return WriteBootCopySum();
    case 120:
      return AfterBootCopy();
    case kStateFirmwareLanguage:
      ++currentSector;
      return WriteNextLanguageSector();
    case 117:
      return RequestProgramUpdateAfterSettings();
    case 123:
      // Advanced before the call, so that WriteNextMainSector finds the number of the sector still
      // to be written.
      ++currentSector;
      return WriteNextMainSector();
    case 129:
      return StartReconnectWait();
    default:
      return;
  }
}

}  // namespace vellix
