#pragma once
// The workout operations of the operation dialog: reading the workout directory, the session loop
// over the selection, and per session its first sector and its track-point sectors, posting the
// summary block or one block per session to the caller. Every step starts one flash read and
// returns; the next runs from the read's completion.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/WorkoutDirectory.h"
#include "sdk/WorkoutSession.h"
#include "sdk/WorkoutTrackDecoder.h"

namespace vellix {

class CWatchOpDlg;

// Dialog states while the directory is read for all sessions ('d') or for a selection ('q').
constexpr int kStateWorkoutsAll = 100;
constexpr int kStateWorkoutsSelection = 113;

class WorkoutDownload {
 public:
  explicit WorkoutDownload(CWatchOpDlg& dialog) : dlg_(dialog) {}

  // First steps after the version check: the directory read of command letter 'd' or 'q'.
  void ReadDirectoryForAll();
  void ReadDirectoryForSelection();
  // Continuations of the flash reads.
  void OnDirectoryRead();
  void OnSessionFirstSector();
  void OnSessionPointSector();
  // The end of the session loop (timer 1006).
  void OnDownloadEnd();
  // Frees the directory, the summary list, the current session and its points.
  void Release();
  // The kind of the last track-point record is forgotten only when an operation starts.
  void ResetLastKind() { decoder_.ResetLastKind(); }
  // Whether every session of the selection was posted whole: nothing failed to be posted and no
  // session was cut by damaged data. Only then may the watch's memory be cleared.
  bool DownloadWhole() const { return whole_; }

 private:
  void ReadDirectory(int state);
  void ClearSessionDirectory();
  void SelectAllSessions();
  // 1 when the session loop should start; 0 when the operation has ended here.
  int EndIfNoSession(bool all);
  // Marks the download as not whole, with the reason in the log.
  void NotWhole(const std::u16string& reason);
  void StartSessionLoop();
  void NextSession();
  void ReadFirstSector();
  // Reads the session's sector at the sector index behind the carry area, or ends its points when
  // the list has no such sector.
  void ReadPointSector();
  void EndSessionPoints();
  // The log line of a session's end mark: the sector it lies in and its offset there.
  void LogEndMark(unsigned sector, unsigned offset);
  void PostBlock(unsigned code, const std::vector<std::uint8_t>& block);
  // Whether a session of the selection is being read (a read of another operation is not ours).
  bool InSessionLoop();
  const SessionSectors& CurrentSectors() const;
  std::uint32_t Position();

  CWatchOpDlg& dlg_;
  std::array<std::uint8_t, 256> sectorUse_{};
  SessionDirectory directory_;
  std::vector<WatchSessionRecord> summary_;
  std::optional<WorkoutSession> session_;
  TrackPointDecoder decoder_;
  // The session loop; wide enough for every selection a caller can pass.
  std::uint32_t selectionSize_ = 0;
  std::uint32_t position_ = 0;  // counts from 1
  std::uint32_t sectorIndex_ = 0;
  bool whole_ = true;
};

}  // namespace vellix
