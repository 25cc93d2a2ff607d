/*
 * Cuts a session's first sector into record, stamps and laps, corrects its times and packs the
 * result into byte blocks for the caller. ReadWorkoutSession comes first; CorrectSessionStart then
 * settles the start that RebasePointTimes relies on. The block builders copy bytes as they stand,
 * so corrections have to come before them.
 */
#include "sdk/WorkoutSession.h"

#include <cstring>

namespace vellix {
namespace {

template <typename T>
void Append(std::vector<std::uint8_t>& block, const T* items, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(items);
  block.insert(block.end(), bytes, bytes + count * sizeof(T));
}

std::optional<WorkoutDateTime> PointTime(const WatchTrackPoint& point) { return WorkoutDateTime::FromPoint(&point.year); }

}  // namespace

WorkoutSession ReadWorkoutSession(const std::uint8_t* sector) {
  WorkoutSession session;
  std::memcpy(&session.record, sector, sizeof session.record);
  for (int s = 0; s < 2; ++s) std::memcpy(session.stamps[s], sector + kStampsOffset + s * kStampSize, kStampSize);
  session.firstStamp = WorkoutDateTime::FromStamp(session.stamps[0]);
  session.secondStamp = WorkoutDateTime::FromStamp(session.stamps[1]);
  return session;
}

bool CopyLapRecords(const std::uint8_t* sector, WorkoutSession& session) {
  // Zeroed at full length first, so an early return leaves the remaining laps as zeros. With laps
  // of 16 bytes from offset 64, 252 fit into 4096 bytes.
  session.laps.assign(session.record.lapCount, WatchLapRecord{});
  for (std::size_t j = 0; j < session.laps.size(); ++j) {
    const std::size_t offset = kFirstLapOffset + j * sizeof(WatchLapRecord);
    if (offset + sizeof(WatchLapRecord) > kSessionSectorSize) return false;
    std::memcpy(&session.laps[j], sector + offset, sizeof(WatchLapRecord));
  }
  return true;
}

void FreeSessionBlock(WorkoutSession& session) {
  session.laps.clear();
  session.laps.shrink_to_fit();
}

void CorrectSessionStart(WorkoutSession& session) {
  if (!session.firstStamp || !session.secondStamp) return;
  const auto start = WorkoutDateTime::FromStamp(session.record.start, true);
  if (!start) return;
  // A start of 10:00:00 with stamps 12:00:00 and 12:00:30 becomes 10:00:30. A second call would
  // add the distance again, so it must run once per session.
  start->Plus(session.secondStamp->Seconds() - session.firstStamp->Seconds()).ToStamp(session.record.start);
}

void RebasePointTimes(std::vector<WatchTrackPoint>& points, const WatchSessionRecord& record) {
  if (points.empty()) return;
  const auto start = WorkoutDateTime::FromStamp(record.start, true);
  // Taken before the loop overwrites that point. With a start of 10:00:00, leading points at
  // 09:00:05 and 09:00:08 become 10:00:00 and 10:00:03.
  const auto first = PointTime(points.front());
  if (!start || !first) return;
  for (std::size_t i = 0; i < points.size(); ++i) {
    WatchTrackPoint& point = points[i];
    if (i > 0 && point.longitude != kNoPosition) break;
    const auto time = PointTime(point);
    if (time) start->Plus(time->Seconds() - first->Seconds()).ToPoint(&point.year);
    if (point.longitude != kNoPosition) break;
  }
}

std::vector<std::uint8_t> BuildSessionBlock(const WorkoutSession& session) {
  std::vector<std::uint8_t> block;
  block.reserve(2 * kStampSize + sizeof session.record + session.laps.size() * sizeof(WatchLapRecord));
  Append(block, &session.stamps[0][0], 2 * kStampSize);
  Append(block, &session.record, 1);
  Append(block, session.laps.data(), session.laps.size());
  return block;
}

std::vector<std::uint8_t> BuildSessionPointsBlock(const WorkoutSession& session,
                                                  const std::vector<WatchTrackPoint>& points) {
  std::vector<std::uint8_t> block = BuildSessionBlock(session);
  // Written even for an empty list, so the caller finds a count of 0 instead of a block that ends
  // early.
  const std::uint32_t count = std::uint32_t(points.size());
  block.reserve(block.size() + sizeof count + points.size() * sizeof(WatchTrackPoint));
  Append(block, &count, 1);
  Append(block, points.data(), points.size());
  return block;
}

}  // namespace vellix
