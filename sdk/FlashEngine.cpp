#include "sdk/FlashEngine.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "sdk/LabelProgressCtrl.h"
#include "sdk/WatchCommands.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

// Bytes stored since the last progress step, shared by every dialog of the process: a step of the
// bar is one 4096-byte stretch, wherever the stretches of earlier operations ended.
std::atomic<DWORD> g_progressBytes{0};

}  // namespace

CFlashEngine::CFlashEngine(CWatchOpDlg& dialog) : dialog_(dialog) {}

// ---- block reader ----

BOOL CFlashEngine::ReadSectorZero() { return StartRead(kKindSectorZero, 0, 0, kFlashSectorSize); }

BOOL CFlashEngine::Read128(DWORD address) { return StartRead(kKindRead128, address, 0, kFlashPieceSize); }

BOOL CFlashEngine::ReadBlock(BYTE sector, int kind, DWORD total) {
  return StartRead(kind, DWORD(sector) * kFlashSectorSize, 0, total);
}

BOOL CFlashEngine::ReadBlockAt(BYTE sector, int kind, DWORD targetOffset, DWORD total) {
  if (sector == 0 || sector == kFlashSectors - 1 || targetOffset > kFlashSectorSize) return FALSE;
  return StartRead(kind, DWORD(sector) * kFlashSectorSize, targetOffset, total);
}

BOOL CFlashEngine::ReadWaypointArea(int kind) {
  return StartRead(kind, kWaypointAreaAddress, 0, kWaypointAreaSize, kWaypointAreaSize,
                   FlashPieceWaits().pathFirstPieceMs);
}

PieceWaits& FlashPieceWaits() {
  static PieceWaits waits;
  return waits;
}

BYTE* CFlashEngine::TargetOf(int kind) {
  return kind == kKindSectorZero ? dialog_.sectorImage.data() : dataArea_.data();
}

// A block must fill whole pieces of its target area: a total that is not a multiple of the piece
// size, or that runs past the area, would have the last pieces written outside it.
BOOL CFlashEngine::StartRead(int kind, DWORD address, DWORD targetOffset, DWORD total, DWORD limit,
                             UINT firstWaitMs) {
  const DWORD room = kind == kKindSectorZero ? DWORD(dialog_.sectorImage.size()) : DWORD(kDataAreaSize);
  if (total == 0 || total > limit || total % kFlashPieceSize != 0 || targetOffset > room ||
      total > room - targetOffset)
    return FALSE;
  {
    std::lock_guard guard(dialog_.transferLock);
    dialog_.subState = kind;
    total_ = total;
    received_ = 0;
    stored_ = 0;
  }
  // The link fetches the pieces one after the other straight into the target, each requested as
  // soon as the one before it is in; this thread only counts them and keeps their time-outs.
  if (CWatchLink* link = dialog_.WatchLink())
    link->ReadBlock(address, total, BYTE(kFlashPieceSize), TargetOf(kind) + targetOffset);
  dialog_.SetTimer(kTimerReplyWait, firstWaitMs);
  return TRUE;
}

void CFlashEngine::OnReadData(DWORD count) {
  {
    std::lock_guard guard(dialog_.transferLock);
    // A piece of another length, or one more than the block holds, is left to the reply timer.
    if (count != kFlashPieceSize || received_ >= total_) return;
    received_ += count;
  }
  PostMessage(dialog_.GetSafeHwnd(), kMsgNextSectorPiece, 0, 0);
}

void CFlashEngine::OnPieceStored() {
  dialog_.KillTimer(kTimerReplyWait);
  CountProgress();
  bool complete;
  int kind;
  {
    std::lock_guard guard(dialog_.transferLock);
    // The link runs ahead of this thread, so the pieces of a block may all be received before the
    // first of them is stored here: the block is complete with its last stored piece only.
    stored_ += kFlashPieceSize;
    complete = stored_ == total_;
    kind = dialog_.subState;
  }
  // The next piece is already asked for: its wait runs from here.
  if (!complete) {
    dialog_.SetTimer(kTimerReplyWait, FlashPieceWaits().nextPieceMs);
    return;
  }
  dialog_.OnBlockRead(kind);
}

void CFlashEngine::CountProgress() {
  if (g_progressBytes.fetch_add(kFlashPieceSize) + kFlashPieceSize < kFlashSectorSize) return;
  g_progressBytes.store(0);
  CLabelProgressCtrl& bar = dialog_.ProgressBar();
  bar.StepIt();
  const auto [lower, upper] = bar.GetRange();
  const float percent = upper != lower ? float(bar.GetPos()) * 100.0f / float(upper - lower) : 0.0f;
  dialog_.PostProgress(percent < 0.0f ? 0.0f : percent);
}

// ---- write sequencer ----

BOOL CFlashEngine::StartWrite(DWORD address, const BYTE* data, WORD size, DWORD pieceSize) {
  if (!data || size == 0 || pieceSize == 0 || pieceSize > watchcmd::kMaxMemoryCount) return FALSE;
  writeStart_ = cursor_ = address;
  writeData_ = data;
  writeSize_ = size;
  pieceSize_ = pieceSize;
  steps[2] = 'g';
  stepCount = 3;
  stepIndex = 0;
  RunWriteStep();
  return TRUE;
}

BOOL CFlashEngine::WriteBlock(DWORD address, const BYTE* data, WORD size) {
  steps[0] = 'e';
  steps[1] = 'f';
  return StartWrite(address, data, size, kFlashPieceSize);
}

BOOL CFlashEngine::WriteBlockKeepSteps(DWORD address, const BYTE* data, WORD size) {
  return StartWrite(address, data, size, kFlashPieceSize);
}

BOOL CFlashEngine::WriteBlockOnePiece(DWORD address, const BYTE* data, WORD size) {
  return StartWrite(address, data, size, size);
}

void CFlashEngine::StartEraseSteps(DWORD address) {
  writeData_ = nullptr;
  cursor_ = address;
  steps = {'e', 'f', 'j'};
  stepCount = 3;
  stepIndex = 0;
  RunWriteStep();
}

void CFlashEngine::RunWriteStep() {
  if (stepIndex >= stepCount || stepIndex >= steps.size()) {
    dialog_.KillTimer(kTimerCommandStep);
    return;
  }
  CWatchLink* link = dialog_.WatchLink();
  if (!link) {
    dialog_.KillTimer(kTimerCommandStep);
    PostMessage(dialog_.callerWnd, VELLIX_NO_LINK_MESSAGE, 0, 0);
    return;
  }
  // The command leaves before the step's timer is set: the reply is handled on this thread, so it
  // cannot come before the timer runs, and the line does not wait for the timer's bookkeeping.
  switch (steps[stepIndex]) {
    case 'e':
      link->Unprotect();
      break;
    case 'f':
      ++erasesSent_;
      link->EraseSector(cursor_);
      break;
    case 'g':
      if (writeData_ && cursor_ < writeStart_ + writeSize_) link->WriteMemory(cursor_, BYTE(PieceAtCursor()), writeData_);
      break;
    case 'h':
      dialog_.KillTimer(kTimerCommandStep);
      return;
    case 'j':
      // The firmware hook: the main image starts once sector 1 is erased; its own steps reset the timer.
      dialog_.SetTimer(kTimerCommandStep, kWriteStepWaitMs);
      if (dialog_.state == 123) dialog_.WriteFirstMainSector();
      return;
    default:
      break;  // any other letter sends nothing; the step's time-out still ends the operation
  }
  dialog_.SetTimer(kTimerCommandStep, kWriteStepWaitMs);
}

void CFlashEngine::OnStepDone(UINT message) {
  // An erase must not count as done on the acknowledgement of another command (a stray or late reply).
  const char step = stepIndex < stepCount && stepIndex < steps.size() ? steps[stepIndex] : 0;
  const UINT expected = step == 'e' ? UINT(kMsgUnprotected)
                        : step == 'f' ? UINT(kMsgFlashErased)
                        : step == 'j' ? UINT(kMsgCommand22Done)
                                        : 0u;
  if (expected == 0 || message != expected) return;
  dialog_.KillTimer(kTimerCommandStep);
  ++stepIndex;
  RunWriteStep();
}

// The last piece carries only what is left of the block, never bytes past its end.
DWORD CFlashEngine::PieceAtCursor() const { return std::min(pieceSize_, writeStart_ + writeSize_ - cursor_); }

void CFlashEngine::OnWriteDone() {
  // Only a piece that was sent counts: during the unprotect or erase step a write acknowledgement is foreign.
  const bool writing = stepIndex < stepCount && stepIndex < steps.size() && steps[stepIndex] == 'g';
  if (!writing || !writeData_ || cursor_ >= writeStart_ + writeSize_) return;  // no block write is running
  dialog_.KillTimer(kTimerCommandStep);
  const DWORD sent = PieceAtCursor();
  cursor_ += sent;
  if (cursor_ >= writeStart_ + writeSize_) return dialog_.OnBlockWritten(dialog_.subState);
  steps[0] = 'g';
  steps[1] = 'h';
  stepCount = 1;
  stepIndex = 0;
  writeData_ += sent;
  RunWriteStep();
}

}  // namespace vellix
