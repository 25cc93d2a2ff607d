// Where an operation's steps meet: its first step after the identify exchange, chosen by its
// command letter, and the continuations of the flash engine, chosen by the transfer kind and the
// dialog's state. Each operation adds its entries here.
#include "sdk/WatchOpDlg.h"

namespace vellix {

void CWatchOpDlg::RunCommandStep() {
  switch (commandLetter) {
    case 'p':
      return ReadLongVersion();
    case 'd':
      return workouts_.ReadDirectoryForAll();
    case 'q':
      return workouts_.ReadDirectoryForSelection();
    case 124:
      return ReadSectorStep();
    default:
      // An operation whose steps this library does not carry yet must still end, so that the caller
      // gets its one final message and its window back.
      return EndWithError(VELLIX_ERR_TIMEOUT);
  }
}

void CWatchOpDlg::OnBlockRead(int kind) {
  switch (kind) {
    case kKindSectorZero:
      if (state == 'p') PostLongVersion();
      if (state == kStateWorkoutsAll || state == kStateWorkoutsSelection) workouts_.OnDirectoryRead();
      return;
    case kKindSessionFirst:
      if (state == kStateWorkoutsAll) workouts_.OnSessionFirstSector();
      return;
    case kKindTrackPoints:
      if (state == kStateWorkoutsAll) workouts_.OnSessionPointSector();
      return;
    case kKindReadSector:
      return PostSector();
    default:
      return;
  }
}

// No operation built so far writes blocks; the path, views, settings, AGPS, firmware and clock
// steps continue here by state.
void CWatchOpDlg::OnBlockWritten(int) {}

}  // namespace vellix
