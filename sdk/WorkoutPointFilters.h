#pragma once
// Work on a session's decoded points that no operation runs in this version (a session's points are
// posted as the watch keeps them): moving local times to UTC, and the filter that smooths values,
// heart rates and positions that jump.
#include <vector>

#include "sdk/WorkoutRecords.h"

namespace vellix {

// Moves the time of every point whose time passes the watch's date test by the system zone's standard
// bias (local time + bias = UTC). With no zone information the bias is 0.
void ShiftPointTimesToUtc(std::vector<WatchTrackPoint>& points);
// The same, for firmware before 1.08 only, which kept local times.
void ShiftPointTimesForOldFirmware(std::vector<WatchTrackPoint>& points, float watchVersion);
// Replaces the list by its filtered form: no pure time records and no bad times; with more than 32
// points altitude and value B averaged; heart rates outside 30-250 replaced and (above 8 points)
// averaged; a jump faster than 1000 km/h keeps the previous position.
void FilterTrackPoints(std::vector<WatchTrackPoint>& points, float watchVersion);

}  // namespace vellix
