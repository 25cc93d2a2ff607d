#pragma once
// One workout session as its first sector holds it: the session record, the lap records and the two
// reference stamps, and the blocks that carry a session to the caller.
#include <cstdint>
#include <optional>
#include <vector>

#include "sdk/WorkoutDateTime.h"
#include "sdk/WorkoutRecords.h"

namespace vellix {

constexpr int kSessionSectorSize = 4096;
constexpr int kFirstLapOffset = 64;
constexpr int kStampsOffset = 1648;
constexpr int kStampSize = 6;

struct WorkoutSession {
  WatchSessionRecord record{};
  std::vector<WatchLapRecord> laps;
  std::uint8_t stamps[2][kStampSize]{};  // as stored: second, minute, hour, day, month, year - 2000
  std::optional<WorkoutDateTime> firstStamp, secondStamp;
};

// The record and the stamps of a session's first sector (4096 bytes), the start not yet corrected.
WorkoutSession ReadWorkoutSession(const std::uint8_t* sector);
// The record's L lap records. A lap that would lie past the end of the sector (damaged data) is
// zero-filled, so the block still holds the L laps its record announces. False when one was.
bool CopyLapRecords(const std::uint8_t* sector, WorkoutSession& session);
// Frees the session's lap records and empties its lap list; the session itself belongs to its owner.
void FreeSessionBlock(WorkoutSession& session);
// Moves the record's start by the distance between the stamps when both stamps and the start are
// valid date-times; otherwise the start stays as the watch wrote it.
void CorrectSessionStart(WorkoutSession& session);

// Gives the leading points that have no position the record's start plus their distance from the
// first point; the first point takes the start itself.
void RebasePointTimes(std::vector<WatchTrackPoint>& points, const WatchSessionRecord& record);

// The session block: the stamps as stored, the record, the laps.
std::vector<std::uint8_t> BuildSessionBlock(const WorkoutSession& session);
// The session block followed by the number of points (u32) and the points.
std::vector<std::uint8_t> BuildSessionPointsBlock(const WorkoutSession& session,
                                                  const std::vector<WatchTrackPoint>& points);

}  // namespace vellix
