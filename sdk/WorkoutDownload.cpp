/*
 * Drives a workout download from the directory sector to the closing message. The directory read
 * fills directory_ and settles the selection; the loop then walks position_ from 1 to
 * selectionSize_, reading a session's first sector and, unless just summaries are wanted or it has
 * no points, its point sectors into decoder_. session_ holds the session in work until its data
 * has been posted or added to summary_. whole_ gathers failures along the way and decides at the
 * end whether a requested clear goes ahead.
 */
#include "sdk/WorkoutDownload.h"

#include <mutex>
#include <numeric>

#include "base/utFormat.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtilities.h"
#include "sdk/SdkUtils.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

constexpr int kDirectoryRangeTop = 256;
constexpr unsigned kPathSector = 6;

}  // namespace

void WorkoutDownload::ReadDirectoryForAll() {
  ReadDirectory(kStateWorkoutsAll);
  dlg_.ProgressBar().SetStep(1);
  dlg_.Flash().ReadSectorZero();
}

void WorkoutDownload::ReadDirectoryForSelection() {
  ReadDirectory(kStateWorkoutsSelection);
  dlg_.Flash().ReadSectorZero();
}

void WorkoutDownload::ReadDirectory(int state) {
  dlg_.state = state;
  dlg_.ProgressBar().SetRange(0, kDirectoryRangeTop);
  dlg_.ProgressBar().SetPos(1);
}

void WorkoutDownload::OnDirectoryRead() {
  const bool all = dlg_.state == kStateWorkoutsAll;
  DecodeSectorBitmap(dlg_.sectorImage.data(), sectorUse_);
  ClearSessionDirectory();
  ParseSessionDirectory(dlg_.sectorImage.data(), directory_);
  // The selection becomes 0 to n-1 of the directory just parsed, so this has to come before the
  // check, which also yields the sector total.
  if (all) SelectAllSessions();
  std::uint32_t sectorTotal = 0;
  if (!CheckSelection(dlg_.selection, directory_, sectorTotal)) {
    dlg_.PostError(VELLIX_ERR_WORKOUT_INDEX);
    return dlg_.Finish();
  }
  dlg_.AddLog(utFormat(u"No. of sessions : %u", unsigned(directory_.size())));
  dlg_.AddLog(utFormat(u"No. of sectors  : %u", unsigned(sectorTotal)));
  dlg_.AddLog(utFormat(u"Sector for path : %u", kPathSector));
  dlg_.AddLog(u"DL session : Y");
  dlg_.AddLog(utFormat(u"DL path    : %C", 'N'));
  dlg_.AddLog(utFormat(u"Clear FAT       : %s", u"N"));
  dlg_.AddLog(utFormat(u"Clear PATH      : %s", u"N"));
  // A summary download counts one step per session in the directory, a full one the sectors of the
  // selection. With a total of 10 the range is 0 to 11 and the bar starts at 1, which leaves ten
  // steps.
  const std::uint32_t total = dlg_.summaryOnly ? std::uint32_t(directory_.size()) : sectorTotal;
  dlg_.ProgressBar().SetRange(0, int(total + 1));
  dlg_.ProgressBar().SetStep(1);
  dlg_.ProgressBar().SetPos(1);
  if (EndIfNoSession(all) == 1) StartSessionLoop();
}

void WorkoutDownload::ClearSessionDirectory() { directory_.clear(); }

void WorkoutDownload::SelectAllSessions() {
  dlg_.selection.resize(directory_.size());
  std::iota(dlg_.selection.begin(), dlg_.selection.end(), 0u);
}

int WorkoutDownload::EndIfNoSession(bool all) {
  if (!all || !directory_.empty()) return 1;
  dlg_.state = 0;
  dlg_.subState = 0;
  dlg_.PostMsg(VELLIX_MSG_NO_WORKOUT);
  dlg_.Finish();
  return 0;
}

void WorkoutDownload::NotWhole(const std::u16string& reason) {
  whole_ = false;
  dlg_.AddLog(reason);
}

void WorkoutDownload::StartSessionLoop() {
  dlg_.state = kStateWorkoutsAll;
  if (dlg_.selection.empty()) return dlg_.Finish();
  summary_.clear();
  whole_ = true;
  {
    // Both counters change under one lock, so InSessionLoop cannot see the new size with an old
    // position.
    std::lock_guard lock(dlg_.transferLock);
    selectionSize_ = std::uint32_t(dlg_.selection.size());
    position_ = 1;
  }
  ReadFirstSector();
}

void WorkoutDownload::ReadFirstSector() {
  dlg_.Flash().ReadBlock(CurrentSectors().front(), kKindSessionFirst, kFlashSectorSize);
}

std::uint32_t WorkoutDownload::Position() {
  std::lock_guard lock(dlg_.transferLock);
  return position_;
}

bool WorkoutDownload::InSessionLoop() {
  std::lock_guard lock(dlg_.transferLock);
  return position_ >= 1 && position_ <= selectionSize_;
}

// Valid only while position_ lies between 1 and selectionSize_: position_ 1 means selection entry
// 0, and a position_ of 0 would wrap to a huge index.
const SessionSectors& WorkoutDownload::CurrentSectors() const { return directory_[dlg_.selection[position_ - 1]]; }

void WorkoutDownload::OnSessionFirstSector() {
  // A read that completes outside the loop, for instance after Release has set the counters to 0,
  // is ignored before directory_ is touched.
  if (!InSessionLoop()) return;
  const std::uint8_t* sector = dlg_.Flash().DataArea();
  session_ = ReadWorkoutSession(sector);
  // Done before the branches, so that the summary, the session block and the rebasing of point
  // times all use the corrected start.
  CorrectSessionStart(*session_);
  const std::uint32_t position = Position();
  const unsigned laps = session_->record.lapCount;
  if (dlg_.summaryOnly) {
    summary_.push_back(session_->record);
    FreeSessionBlock(*session_);
    session_.reset();
    return NextSession();
  }
  if (!CopyLapRecords(sector, *session_))
    NotWhole(utFormat(u"Session %u : laps past the sector end", unsigned(position)));
  const unsigned points = session_->record.pointCount;
  if (points == 0) {
    dlg_.AddLog(utFormat(u"Session %u , Lap (%u) TrkPt(0)", unsigned(position), laps));
    // A session without points needs no further reads; with 4 sectors the bar moves on by the 3
    // that are skipped.
    if (position < directory_.size()) dlg_.ProgressBar().OffsetPos(int(CurrentSectors().size()) - 1);
    PostBlock(VELLIX_MSG_WORKOUT, BuildSessionBlock(*session_));
    FreeSessionBlock(*session_);
    session_.reset();
    return NextSession();
  }
  dlg_.AddLog(utFormat(u"Session %u , Lap (%u) TrkPt(%u)", unsigned(position), laps, points));
  sectorIndex_ = 1;
  decoder_.Reset();
  ReadPointSector();
}

void WorkoutDownload::ReadPointSector() {
  const SessionSectors& sectors = CurrentSectors();
  // Only the end mark closes a session's points; a list that runs out first (also one without any
  // point sector) has left the rest of the session unread.
  if (sectorIndex_ >= sectors.size()) {
    // A mark in the last bytes of the last sector waits in the carry area, behind the records there.
    if (sectorIndex_ > 1 && decoder_.DecodeCarry(dlg_.Flash().DataArea()) == TrackPointDecoder::Result::EndMark) {
      // The carried bytes are the tail of the last sector: a mark 10 bytes before the end of the
      // carry area lies 10 bytes before the end of that sector.
      LogEndMark(sectors.back(), kFlashSectorSize + decoder_.ParseOffset() - kPointCarrySize);
      return EndSessionPoints();
    }
    NotWhole(utFormat(u"Session %u : sectors ended before the end mark", unsigned(Position())));
    return EndSessionPoints();
  }
  const std::uint8_t sector = sectors[sectorIndex_];
  // A damaged list may name sector 0 or 255, which the engine does not read behind the carry area:
  // the session's points end there.
  if (!dlg_.Flash().ReadBlockAt(sector, kKindTrackPoints, kPointCarrySize, kFlashSectorSize)) {
    NotWhole(utFormat(u"Sector %u of the session not readable: points end", unsigned(sector)));
    EndSessionPoints();
  }
}

void WorkoutDownload::OnSessionPointSector() {
  if (!InSessionLoop() || !session_) return;
  if (decoder_.Decode(dlg_.Flash().DataArea()) == TrackPointDecoder::Result::EndMark) {
    LogEndMark(CurrentSectors()[sectorIndex_], decoder_.ParseOffset() - kPointCarrySize);
    return EndSessionPoints();
  }
  ++sectorIndex_;
  ReadPointSector();
}

void WorkoutDownload::LogEndMark(unsigned sector, unsigned offset) {
  // The offset is cut to 16 bits. A mark in bytes carried over from the sector before has a
  // negative offset, so 5 bytes ahead of the sector is logged as FFFB.
  dlg_.AddLog(utFormat(u"Sector:Offset (Hex)= %02X:%04X break", sector, unsigned(std::uint16_t(offset))));
}

void WorkoutDownload::EndSessionPoints() {
  // The times have to be rebased before the block copies the points, and the block built before
  // Reset empties the decoder's list.
  RebasePointTimes(decoder_.Points(), session_->record);
  PostBlock(VELLIX_MSG_WORKOUT_TRACK, BuildSessionPointsBlock(*session_, decoder_.Points()));
  decoder_.Reset();
  FreeSessionBlock(*session_);
  session_.reset();
  NextSession();
}

void WorkoutDownload::NextSession() {
  std::unique_lock lock(dlg_.transferLock);
  // After the last of 3 sessions position_ becomes 4, which makes InSessionLoop false for reads
  // that complete later.
  ++position_;
  if (position_ <= selectionSize_) {
    lock.unlock();
    return ReadFirstSector();
  }
  lock.unlock();
  if (dlg_.summaryOnly) {
    PostBlock(VELLIX_MSG_SUMMARY, BuildSummaryBlock(summary_));
    summary_.clear();
  }
  dlg_.PostProgress(100.0f);
  dlg_.SetTimer(kTimerDownloadEnd, 100);
}

void WorkoutDownload::OnDownloadEnd() {
  dlg_.KillTimer(kTimerDownloadEnd);
  // A non-zero mode asks for the workout memory to be cleared after the download. Clearing erases the
  // only copy of what the caller did not receive whole, so then nothing is erased and the caller
  // hears of a failure instead of the download's success.
  if (dlg_.mode != 0) {
    if (!whole_) {
      dlg_.AddLog(u"Clear skipped: the download was not complete");
      return dlg_.EndWithError(VELLIX_ERR_TIMEOUT);
    }
    dlg_.clearingAfterDownload = TRUE;
    return dlg_.RequestClear();
  }
  FillProgressBar(&dlg_.ProgressBar());
  WaitMilliseconds(500);
  dlg_.PostProgress(100.0f);
  dlg_.PostMsg(VELLIX_MSG_WORKOUTS_DONE);
  dlg_.Finish();
}

void WorkoutDownload::PostBlock(unsigned code, const std::vector<std::uint8_t>& block) {
  // A block that cannot be posted does not stop the loop; it bars a later clear, since the caller
  // has not got that data.
  if (!dlg_.PostMsgBlock(code, block.data(), block.size()))
    NotWhole(utFormat(u"Block %X of %u bytes not posted", code, unsigned(block.size())));
}

void WorkoutDownload::Release() {
  {
    // Zeroing the counters first makes InSessionLoop false, so a continuation that arrives
    // afterwards returns before it uses the lists emptied below.
    std::lock_guard lock(dlg_.transferLock);
    selectionSize_ = position_ = 0;
  }
  ClearSessionDirectory();
  summary_.clear();
  session_.reset();
  decoder_.Reset();
}

}  // namespace vellix
