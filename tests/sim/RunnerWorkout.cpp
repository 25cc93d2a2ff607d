/*
 * Lays out a run on a circle at constant pace and builds the matching session for the simulated
 * watch. RunnerSession ties the steps together: it makes the points, measures the track through
 * their rounded coordinates, and derives the record's distance and energy from that measured
 * length. Because record and stream come from the same points, a change to pace or loop carries
 * through to both. The functions keep no state, so the same plan gives the same session.
 */
#include "tests/sim/RunnerWorkout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vzsim {
namespace {

constexpr double kEarthRadius = 6371000.0;  // metres
constexpr double kPace = 3.2;               // metres a second, a little over 5 minutes a kilometre
constexpr double kLoop = 2000.0;            // metres once round
constexpr double kRunnerKg = 70.0;

// Takes degrees × 10^7: 471000000 is 47.1 degrees, about 0.822 rad.
double Radians(int32_t scaled) { return scaled * 1e-7 * std::numbers::pi / 180.0; }

void PutLe32(Bytes& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

}  // namespace

std::vector<FixturePoint> RunnerPoints(const RunnerPlan& plan) {
  std::vector<FixturePoint> points;
  const int start = plan.start.hour * 3600 + plan.start.minute * 60 + plan.start.second;
  const double radius = kLoop / (2 * std::numbers::pi);
  const double metresPerDegree = kEarthRadius * std::numbers::pi / 180.0;
  // A degree of longitude shrinks with the cosine of the latitude; at 47.1 degrees it is about
  // 0.68 of a degree of latitude. The start's value serves for the whole loop, which is small
  // enough for that.
  const double latitudeScale = std::cos(Radians(plan.latitude));
  for (int i = 0; i < plan.points; ++i) {
    const int elapsed = i * plan.secondsApart;
    const int t = start + elapsed;
    // Round a circle that passes through the start, heading north first.
    const double angle = elapsed * kPace / radius;
    // After 5 s the runner has covered 16 m, an angle of about 0.050 rad on the 318 m radius: 16.0
    // m north and 0.4 m east.
    const double east = radius * (1 - std::cos(angle)), north = radius * std::sin(angle);
    FixturePoint p;
    // The date is copied and not carried forward, so the plan has to end before midnight.
    p.time = plan.start;
    p.time.hour = uint8_t(t / 3600);
    p.time.minute = uint8_t(t / 60 % 60);
    p.time.second = uint8_t(t % 60);
    p.longitude = plan.longitude + int32_t(std::lround(east / (metresPerDegree * latitudeScale) * 1e7));
    p.latitude = plan.latitude + int32_t(std::lround(north / metresPerDegree * 1e7));
    p.altitude = int16_t(430 + std::lround(6 * std::sin(angle)));  // a gentle rise on one side of the loop
    // The rate gains one beat every 20 s and reaches its ceiling of 165 after 1100 s.
    p.heartRate = uint8_t(std::min(165, 110 + elapsed / 20));      // warming up, then steady
    points.push_back(p);
  }
  return points;
}

double TrackMetres(const std::vector<FixturePoint>& points) {
  double metres = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    const double la1 = Radians(points[i - 1].latitude), la2 = Radians(points[i].latitude);
    const double dLa = la2 - la1, dLo = Radians(points[i].longitude) - Radians(points[i - 1].longitude);
    // Haversine form, which stays accurate for points only metres apart; two equal points add 0.
    const double h = std::sin(dLa / 2) * std::sin(dLa / 2) + std::cos(la1) * std::cos(la2) * std::sin(dLo / 2) * std::sin(dLo / 2);
    metres += 2 * kEarthRadius * std::asin(std::sqrt(h));
  }
  return metres;
}

Bytes RunValues(const WatchTime& start, uint32_t decimetres, uint32_t centiKcal) {
  // Index 0 here is byte 9 of the record, hence the "- 9" in the offsets below.
  Bytes values(39, 0);
  values[0] = start.second;
  values[1] = start.minute;
  values[2] = start.hour;
  PutLe32(values, 16 - 9, decimetres);
  PutLe32(values, 32 - 9, centiKcal);
  return values;
}

SessionSpec RunnerSession(const RunnerPlan& plan) {
  const std::vector<FixturePoint> points = RunnerPoints(plan);
  const double metres = TrackMetres(points);
  SessionSpec spec;
  spec.start = plan.start;
  TrackStream stream;
  for (const FixturePoint& p : points) stream.Full(p);
  spec.stream = stream.Data();
  spec.pointCount = uint16_t(points.size());
  // For 1000 m this stores 10000 tenths of a metre and 7000 hundredths of a kcal, that is 70 kcal.
  spec.values = RunValues(plan.start, uint32_t(std::lround(metres * 10)),
                          uint32_t(std::lround(kRunnerKg * metres / 1000 * 100)));
  return spec;
}

}  // namespace vzsim
