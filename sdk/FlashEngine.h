#pragma once
// The flash transfer engine of an operation. Every read and write of the watch's flash (256 sectors of
// 4096 bytes, addresses 0x000000 to 0x0FFFFF) goes through the one engine of the operation dialog:
//
//  - the block reader fetches up to 8192 bytes in pieces of 128 bytes with ReadMemory, one piece in
//    flight (the path reader fetches the whole waypoint area the same way), into area A (the dialog's sector image, kind kKindSectorZero only) or area B (DataArea());
//    the link's receive thread requests each next piece as the reply before it completes and writes
//    the pieces straight into the target, so the watch never waits for the dialog's thread;
//  - the write sequencer runs step letters: unprotect, erase the sector at the cursor, then writes the
//    block in pieces of 128 bytes with WriteMemory, each answered before the next is sent.
//
// Everything else runs on the dialog's thread, driven by the internal messages of the link's replies (the
// dialog forwards them to the On* handlers) and guarded by the dialog's timers: kTimerReplyWait for a
// read piece (3000 ms for the first, 250 ms for the next) and kTimerCommandStep for a write step
// (3000 ms); their expiry ends the operation with ERROR 0x1004. When a block is complete the engine
// calls the dialog's continuation: CWatchOpDlg::OnBlockRead(kind) or CWatchOpDlg::OnBlockWritten(kind),
// which choose the next step by the kind and the dialog's state.
//
// How an operation uses it (a sketch):
//   dialog.state = myState;
//   if (!dialog.Flash().ReadBlock(sector, kKindSessionFirst, 4096)) { /* end or skip: nothing runs */ }
//   ... later, in CWatchOpDlg::OnBlockRead(kKindSessionFirst): dialog.Flash().DataArea() holds the bytes.
//
// A starter that refuses its arguments returns FALSE and starts nothing, so no timer will end the
// operation: the caller must end it (or go on with its next step) itself.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/win_types.h"

namespace vellix {

class CWatchOpDlg;

// What a block transfer fills and which continuation runs when it is complete.
enum TransferKind : int {
  kKindSectorZero = 1000,    // sector 0 into the sector image (area A); continuation by state
  kKindSessionFirst = 1001,  // the first sector of a workout session
  kKindFirmware = 1002,      // firmware flashing
  kKindPathsFirst = 1003,    // path area reads
  kKindPathsSecond = 1004,
  kKindTrackPoints = 1005,   // track-point sectors of a workout session
  kKindWriteFirst = 1006,    // 1006 to 1012: block writes, one continuation per kind where a Part needs it
  kKindWriteLast = 1012,
  kKindReadSector = 1013,    // ReadFlashSector
  kKindRead128 = 1015,       // 128-byte reads
};

constexpr DWORD kFlashSectorSize = 4096;
constexpr DWORD kFlashSectors = 256;
constexpr DWORD kFlashPieceSize = 128;
constexpr DWORD kMaxBlockRead = 8192;
constexpr std::size_t kDataAreaSize = 6 * kFlashSectorSize;

constexpr UINT kFirstPieceWaitMs = 3000;
constexpr UINT kNextPieceWaitMs = 250;
constexpr UINT kWriteStepWaitMs = 3000;
constexpr UINT kPathFirstPieceWaitMs = 250;
// The short waits for a piece of a block read, which a watch on its cable always keeps. In-process
// tests may lengthen them, so that a pause of a loaded test machine is not taken for a silent watch.
struct PieceWaits {
  UINT nextPieceMs = kNextPieceWaitMs;
  UINT pathFirstPieceMs = kPathFirstPieceWaitMs;
};
PieceWaits& FlashPieceWaits();

constexpr DWORD kWaypointAreaAddress = 0xF9000;
constexpr DWORD kWaypointAreaSize = 6 * kFlashSectorSize;

class CFlashEngine {
 public:
  explicit CFlashEngine(CWatchOpDlg& dialog);
  CFlashEngine(const CFlashEngine&) = delete;
  CFlashEngine& operator=(const CFlashEngine&) = delete;

  // ---- block reader: each returns at once, the bytes arrive later ----
  // Sector 0 whole into the sector image (area A), kind kKindSectorZero.
  BOOL ReadSectorZero();
  // 128 bytes at `address` into area B at offset 0, kind kKindRead128.
  BOOL Read128(DWORD address);
  // `total` bytes (a multiple of 128, at most 8192) from the start of `sector` into area B at offset 0.
  BOOL ReadBlock(BYTE sector, int kind, DWORD total);
  // As ReadBlock into area B at `targetOffset` (at most 4096); sectors 0 and 255 are refused.
  BOOL ReadBlockAt(BYTE sector, int kind, DWORD targetOffset, DWORD total);
  // The whole waypoint area (sectors 249-254, 24576 bytes) into area B, with only kPathFirstPieceWaitMs
  // for the first piece.
  BOOL ReadWaypointArea(int kind);

  // ---- write sequencer ----
  // Unprotect, erase the sector at `address`, then write `size` bytes of `data` from `address` on.
  // `data` must stay valid until the writer's continuation runs (area A or B, normally).
  BOOL WriteBlock(DWORD address, const BYTE* data, WORD size);
  // Writes only: the first two step letters keep those of the previous run.
  BOOL WriteBlockKeepSteps(DWORD address, const BYTE* data, WORD size);
  // Writes the whole block in one piece (at most 195 bytes, the most one command carries).
  BOOL WriteBlockOnePiece(DWORD address, const BYTE* data, WORD size);
  // Unprotect, erase the sector at `address`, then the firmware step; no data is written.
  void StartEraseSteps(DWORD address);
  // Runs the step at the step index: 'e' unprotect, 'f' erase at the cursor, 'g' write one piece,
  // 'h' nothing more (stops the step timer); any other letter sends nothing.
  void RunWriteStep();

  // ---- the link's replies, forwarded by the dialog ----
  void OnReadData(DWORD count);  // 3031: a piece is in the piece buffer
  void OnPieceStored();          // 3124: posted by OnReadData to the dialog
  void OnWriteDone();            // 3032
  // 3033 (erased), 3041 (command 0x22 done), 3042 (unprotected): each counts only for the step that
  // asked for it; another is left to the step's time-out.
  void OnStepDone(UINT message);

  // How many erase commands the writer has sent in this operation.
  DWORD ErasesSent() const { return erasesSent_; }

  BYTE* DataArea() { return dataArea_.data(); }
  const BYTE* DataArea() const { return dataArea_.data(); }
  // The step letters of the writer (for the firmware steps that set their own).
  std::array<char, 3> steps{};
  BYTE stepIndex = 0;
  BYTE stepCount = 0;

 private:
  BOOL StartRead(int kind, DWORD address, DWORD targetOffset, DWORD total, DWORD limit = kMaxBlockRead,
                 UINT firstWaitMs = kFirstPieceWaitMs);
  BOOL StartWrite(DWORD address, const BYTE* data, WORD size, DWORD pieceSize);
  DWORD PieceAtCursor() const;
  void CountProgress();
  BYTE* TargetOf(int kind);

  CWatchOpDlg& dialog_;
  std::array<BYTE, kDataAreaSize> dataArea_{};
  // Reader, under the dialog's transfer lock.
  DWORD total_ = 0;
  DWORD received_ = 0;
  DWORD stored_ = 0;  // pieces whose progress and wait this thread has handled
  // Writer.
  DWORD writeStart_ = 0;
  DWORD cursor_ = 0;
  WORD writeSize_ = 0;
  DWORD pieceSize_ = kFlashPieceSize;
  const BYTE* writeData_ = nullptr;
  DWORD erasesSent_ = 0;
};

}  // namespace vellix
