/*
 * Turns the raw track records of a session into points, one sector at a time. The low 4 bits of a
 * record's first byte choose its decoder, which moves offset_ on by the record's length whether or
 * not a point results. Full records set the running position and time that delta and time records
 * build on; timed records carry their own time and borrow a position depending on lastKind_. Reset
 * comes before a session's first sector, Decode follows for each sector, and DecodeCarry handles
 * what is left after the last one.
 */
#include "sdk/WorkoutTrackDecoder.h"

#include <cstring>

#include "sdk/SdkUtilities.h"

namespace vellix {
namespace {

constexpr int kFullLength = 25;
constexpr int kDeltaLength = 21;
constexpr int kTimeLength = 3;
constexpr int kTimedLength = 8;
// Fewer bytes than this left in the buffer go to the carry area before the next record.
constexpr int kMinimumLeft = 26;
constexpr std::uint8_t kErasedByte = 0xFF;

// Little-endian readers of unaligned record fields.
template <typename T>
T Field(const std::uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

bool ValidMinuteSecond(std::uint8_t minute, std::uint8_t second) { return minute <= 60 && second <= 60; }

bool ValidPointTime(const std::uint8_t* t) { return IsValidDateTime(t[0], t[1], t[2], t[3], t[4], t[5]) != 0; }

}  // namespace

// time_ is kept but not read again until a full record sets base_; lastKind_ and last_ are kept as
// well and still steer a timed record that opens the next session.
void TrackPointDecoder::Reset() {
  offset_ = kPointCarrySize;
  longitude_ = latitude_ = 0;
  altitude_ = 0;
  lastMinute_ = 0;
  base_ = false;
  points_.clear();
}

bool TrackPointDecoder::DecodeRecord(const std::uint8_t* record) {
  switch (record[0] & 0x0F) {
    case 0:
      DecodeFull(record);
      return true;
    case 1:
      DecodeDelta(record);
      return true;
    case 2:
      DecodeTime(record);
      return true;
    case 3:
      DecodeTimed(record);
      return true;
    default:
      return false;
  }
}

TrackPointDecoder::Result TrackPointDecoder::Decode(std::uint8_t* buffer) {
  for (;;) {
    if (!DecodeRecord(buffer + offset_)) return Result::EndMark;
    // The longest record has 25 bytes, so with 26 or more left the next one fits and at least 1
    // byte remains behind it.
    const int left = kPointBufferEnd - offset_;
    if (left >= kMinimumLeft) continue;
    // The tail is put right in front of the place the next sector is read to, so a split record
    // becomes contiguous: 10 bytes left move to the last 10 of the carry area and offset_ points
    // at the first of them.
    std::memmove(buffer + kPointCarrySize - left, buffer + offset_, left);
    offset_ = std::uint16_t(kPointCarrySize - left);
    return Result::SectorDone;
  }
}

TrackPointDecoder::Result TrackPointDecoder::DecodeCarry(const std::uint8_t* buffer) {
  static constexpr int kLengths[] = {kFullLength, kDeltaLength, kTimeLength, kTimedLength};
  while (offset_ < kPointCarrySize) {
    const std::uint8_t type = buffer[offset_] & 0x0F;
    // Erased flash after the last record is where a cut session stops, not a mark the watch wrote.
    if (type >= 4) return buffer[offset_] == kErasedByte ? Result::SectorDone : Result::EndMark;
    // Bytes past the carry area still belong to the start of the last sector, so a record must not
    // be read across that border.
    if (offset_ + kLengths[type] > kPointCarrySize) return Result::SectorDone;  // a record cut short
    DecodeRecord(buffer + offset_);
  }
  return Result::SectorDone;
}

void TrackPointDecoder::DecodeFull(const std::uint8_t* record) {
  WatchTrackPoint point;
  std::memcpy(&point, record, sizeof point);
  offset_ += kFullLength;
  // The position is taken over even when the time is bad and no point is stored, so following
  // deltas still count from this record.
  longitude_ = point.longitude;
  latitude_ = point.latitude;
  altitude_ = point.altitude;
  if (!ValidPointTime(&point.year)) return;
  time_ = WorkoutDateTime::FromPoint(&point.year);
  points_.push_back(point);
  // A stamp of minute 60 is already the next hour's minute 0; keeping 60 would step the hour again
  // at the next record.
  std::uint8_t normalised[6];
  time_->ToPoint(normalised);
  lastMinute_ = normalised[4];
  base_ = true;
  lastKind_ = TrackRecordKind::Full;
  KeepLastPoint(point);
}

void TrackPointDecoder::DecodeDelta(const std::uint8_t* record) {
  offset_ += kDeltaLength;
  if (!base_) {
    lastKind_ = TrackRecordKind::Delta;
    return;
  }
  const std::uint8_t minute = record[2], second = record[3];
  if (!ValidMinuteSecond(minute, second)) return;
  HourStep(minute);
  WatchTrackPoint point = PointAtRunningHour(record[0], minute, second);
  point.flags = record[1];
  point.longitude = std::int32_t(std::uint32_t(longitude_) + std::uint32_t(Field<std::int32_t>(record + 4)));
  point.latitude = std::int32_t(std::uint32_t(latitude_) + std::uint32_t(Field<std::int32_t>(record + 8)));
  point.altitude = std::int16_t(std::uint16_t(altitude_) + std::uint16_t(Field<std::int16_t>(record + 12)));
  point.valueA = Field<std::uint16_t>(record + 14);
  point.valueB = Field<std::uint16_t>(record + 16);
  point.valueC = Field<std::uint16_t>(record + 18);
  point.heartRate = record[20];
  points_.push_back(point);
  longitude_ = point.longitude;
  latitude_ = point.latitude;
  altitude_ = point.altitude;
  // A minute of 60 is kept here as it is: time_ has not moved on, so the next minute 0 is what
  // steps the hour.
  lastMinute_ = minute;
  lastKind_ = TrackRecordKind::Delta;
  KeepLastPoint(point);
}

void TrackPointDecoder::DecodeTime(const std::uint8_t* record) {
  offset_ += kTimeLength;
  if (!base_) {
    lastKind_ = TrackRecordKind::Time;
    return;
  }
  const std::uint8_t minute = record[1], second = record[2];
  if (!ValidMinuteSecond(minute, second)) return;
  HourStep(minute);
  WatchTrackPoint point = PointAtRunningHour(record[0], minute, second);
  point.longitude = longitude_;
  point.latitude = latitude_;
  point.altitude = altitude_;
  points_.push_back(point);
  lastMinute_ = minute;
  lastKind_ = TrackRecordKind::Time;
}

void TrackPointDecoder::DecodeTimed(const std::uint8_t* record) {
  offset_ += kTimedLength;
  if (!ValidPointTime(record + 1)) return;
  WatchTrackPoint point{};
  point.kind = record[0];
  std::memcpy(&point.year, record + 1, 6);
  point.heartRate = record[7];
  switch (lastKind_) {
    case TrackRecordKind::Full:
      point.longitude = kNoPosition;
      break;
    case TrackRecordKind::Delta:
    case TrackRecordKind::Timed:
      point.longitude = last_.longitude;
      point.latitude = last_.latitude;
      point.altitude = last_.altitude;
      point.valueA = last_.valueA;
      point.valueB = last_.valueB;
      break;
    default:
      break;
  }
  points_.push_back(point);
  // Just the longitude is passed on, so after a full record kNoPosition runs through a whole
  // series of timed records.
  last_.longitude = point.longitude;
  lastKind_ = TrackRecordKind::Timed;
}

void TrackPointDecoder::HourStep(std::uint8_t minute) {
  // After minute 59 a minute of 2 means the next hour: 10:59 moves time_ to 11:00:00, and past
  // midnight the date moves too. This has to run before PointAtRunningHour, which takes date and
  // hour from time_.
  if (minute < lastMinute_ && time_) time_ = time_->HourStart().Plus(3600);
}

WatchTrackPoint TrackPointDecoder::PointAtRunningHour(std::uint8_t kind, std::uint8_t minute,
                                                      std::uint8_t second) const {
  WatchTrackPoint point{};
  point.kind = kind;
  if (time_) time_->ToPoint(&point.year);
  point.minute = minute;
  point.second = second;
  return point;
}

void TrackPointDecoder::KeepLastPoint(const WatchTrackPoint& point) {
  last_.longitude = point.longitude;
  last_.latitude = point.latitude;
  last_.altitude = point.altitude;
  last_.valueA = point.valueA;
  last_.valueB = point.valueB;
}

}  // namespace vellix
