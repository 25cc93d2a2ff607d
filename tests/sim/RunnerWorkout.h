#pragma once
// Workouts that look like a runner's on the watch: a loop run at an easy pace with a rising heart
// rate, and a record whose time, distance and calories agree with its points, so what the program
// writes from them can be checked against the track itself.
#include <cstdint>
#include <vector>

#include "tests/sim/WatchFixtures.h"

namespace vzsim {

struct RunnerPlan {
  WatchTime start{24, 5, 1, 9, 30, 0};  // also the first point's time
  int32_t longitude = 85000000;         // where the run starts, degrees × 10^7
  int32_t latitude = 471000000;
  int points = 240;
  int secondsApart = 5;
};

// The points of the run: one every secondsApart seconds from the start, within the start's day.
std::vector<FixturePoint> RunnerPoints(const RunnerPlan& plan);

// The length of the track through the points' positions, in metres along the great circles.
double TrackMetres(const std::vector<FixturePoint>& points);

// The record's bytes 9-47 of a run: the start's second, minute and hour at 9-11, the distance in
// tenths of a metre at 16-19 and the energy in hundredths of a kcal at 32-35 (both u32 LE), 0 elsewhere.
Bytes RunValues(const WatchTime& start, uint32_t decimetres, uint32_t centiKcal);

// The whole session: points, point count and a record whose distance is the track's and whose
// energy is a 70 kg runner's (about one kcal per kg and kilometre).
SessionSpec RunnerSession(const RunnerPlan& plan);

}  // namespace vzsim
