#pragma once
// Decodes the compact track-point records that fill a session's second and later sectors into fixed
// 25-byte points. The records form one stream across the sectors: each sector is read behind a
// 32-byte carry area, into which the unread end of the previous sector is moved, so a record that
// straddles two sectors is decoded whole.
#include <cstdint>
#include <optional>
#include <vector>

#include "sdk/WorkoutDateTime.h"
#include "sdk/WorkoutRecords.h"

namespace vellix {

constexpr int kPointCarrySize = 32;
// A sector occupies positions 32 to 4127 of the decoder's buffer.
constexpr int kPointBufferEnd = kPointCarrySize + 4096;

enum class TrackRecordKind { None, Full, Delta, Time, Timed };

class TrackPointDecoder {
 public:
  enum class Result {
    SectorDone,  // the sector is used up; its unread end waits in the carry area for the next one
    EndMark,     // the session's points end here
  };

  // Ready for a session's first point sector; the kind of the last record is kept (it runs on from
  // one session to the next and only ResetLastKind clears it).
  void Reset();
  void ResetLastKind() { lastKind_ = TrackRecordKind::None; }

  // Decodes the records from the parse offset of `buffer` (kPointBufferEnd bytes) on.
  Result Decode(std::uint8_t* buffer);
  // When the session's sectors have run out: decodes the whole records still in the carry area and
  // tells whether the session's end mark follows them (the last bytes of its last sector).
  Result DecodeCarry(const std::uint8_t* buffer);

  std::uint16_t ParseOffset() const { return offset_; }
  std::vector<WatchTrackPoint>& Points() { return points_; }

 private:
  // Decodes the record at the parse offset and moves past it; false (and no move) at an end mark.
  bool DecodeRecord(const std::uint8_t* record);
  // Each decodes the record at the parse offset and moves past it.
  void DecodeFull(const std::uint8_t* record);
  void DecodeDelta(const std::uint8_t* record);
  void DecodeTime(const std::uint8_t* record);
  void DecodeTimed(const std::uint8_t* record);
  // The running time moves on to the next hour when the minutes have gone round.
  void HourStep(std::uint8_t minute);
  // A point at the running time's date and hour, with the given minute and second.
  WatchTrackPoint PointAtRunningHour(std::uint8_t kind, std::uint8_t minute, std::uint8_t second) const;
  void KeepLastPoint(const WatchTrackPoint& point);

  std::uint16_t offset_ = kPointCarrySize;
  std::int32_t longitude_ = 0, latitude_ = 0;
  std::int16_t altitude_ = 0;
  std::optional<WorkoutDateTime> time_;
  std::uint8_t lastMinute_ = 0;
  bool base_ = false;
  WatchTrackPoint last_{};  // the last-point registers: position, values A and B
  TrackRecordKind lastKind_ = TrackRecordKind::None;
  std::vector<WatchTrackPoint> points_;
};

}  // namespace vellix
