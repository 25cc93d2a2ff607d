/*
 * Works out when and where a track crossed a gate, reached a speed or covered a distance, although
 * the track is known only at its waypoints. Each function finds the two neighbouring waypoints
 * around the event and interpolates between them, and most fall back to the waypoint's own time or
 * place when that fails. Times are 64-bit values inside and become FILETIME only in the returned
 * ranges. Coordinates go in as longitude for x and latitude for y.
 */
#include "app/prod/win32/running/sport/SportLapPoint.h"

#include <algorithm>

#include "base/project/qzvObj.h"
#include "base/utGeoMath.h"

CSportLapPoint::CSportLapPoint(qzvPOI_C* record) : CSportValueObj(record, u"LapPointTypeName") {
  fLapType = SportReadInt(GetValueText(u"LapPointFieldLapType"));
  GetValuePair(u"POSITION1", fLatitude1, fLongitude1);
  GetValuePair(u"POSITION2", fLatitude2, fLongitude2);
  fHalfWidth = GreatCircleDistanceKm(fLongitude1, fLatitude1, fLongitude2, fLatitude2) * 0.5;
}

CSportLapPoint* CSportLapPoint::FromObject(qzvObj_C* record) {
  CSportValueObj* object = nullptr;
  if (record == nullptr || !CSportValueObj::FindById(record->GetID(), object) || object == nullptr) return nullptr;
  // The lookup by id can give another kind of value object, so the type id is tested before the
  // cast.
  return object->GetTypeId() == kSportLapPointTypeId ? static_cast<CSportLapPoint*>(object) : nullptr;
}

bool GateSegmentsCross(GateSegment gate, GateSegment track, double& x, double& y) {
  for (GateSegment* s : {&gate, &track}) {
    // A segment with no extent on an axis gets a tiny one, so that rounding in the crossing point
    // does not push it out of a zero-width box below. At 180 degrees doubles are about 3e-14
    // apart, so adding 1e-13 still has an effect. The segments are copies; the caller's stay as
    // they are.
    if (s->x1 == s->x2) s->x1 = s->x2 + 1e-13;
    if (s->y1 == s->y2) s->y1 = s->y2 + 1e-13;
  }
  const double gxMin = std::min(gate.x1, gate.x2), gxMax = std::max(gate.x1, gate.x2);
  const double gyMin = std::min(gate.y1, gate.y2), gyMax = std::max(gate.y1, gate.y2);
  const double txMin = std::min(track.x1, track.x2), txMax = std::max(track.x1, track.x2);
  const double tyMin = std::min(track.y1, track.y2), tyMax = std::max(track.y1, track.y2);
  if (txMax < gxMin || txMin > gxMax || tyMax < gyMin || tyMin > gyMax) return false;
  // Each line is written as a*x + b*y = c and the pair is solved by determinants. For (0,0)-(2,2)
  // and (0,2)-(2,0), det is -8 and the point is (1,1). Parallel lines have det 0 and count as not
  // crossing, even when they overlap.
  const double a1 = gate.y2 - gate.y1, b1 = gate.x1 - gate.x2, c1 = a1 * gate.x1 + b1 * gate.y1;
  const double a2 = track.y2 - track.y1, b2 = track.x1 - track.x2, c2 = a2 * track.x1 + b2 * track.y1;
  const double det = a1 * b2 - a2 * b1;
  if (det == 0.0) return false;
  const double cx = (b2 * c1 - b1 * c2) / det;
  const double cy = (a1 * c2 - a2 * c1) / det;
  // The solution is for endless lines, so it must also lie within both segments; their ends count.
  // x and y are written only on success.
  if (cx < gxMin || cx > gxMax || cy < gyMin || cy > gyMax) return false;
  if (cx < txMin || cx > txMax || cy < tyMin || cy > tyMax) return false;
  x = cx;
  y = cy;
  return true;
}

// A missing waypoint or missing GPS time gives 0 for both time and speed.
std::uint64_t WaypointTime(const qzvWayPoint_C* wp, double* speed) {
  std::uint32_t high = 0, low = 0;
  double s = 0.0;
  if (wp == nullptr || !wp->GetGPSTime(high, low, s)) {
    if (speed) *speed = 0.0;
    return 0;
  }
  if (speed) *speed = s;
  return (std::uint64_t(high) << 32) | low;
}

FILETIME FileTimeOf(std::uint64_t time) {
  return FILETIME{static_cast<DWORD>(time & 0xFFFFFFFFu), static_cast<DWORD>(time >> 32)};
}

namespace {

// from + (to - from) x fraction, the difference taken as signed.
std::uint64_t Interpolate(std::uint64_t from, std::uint64_t to, double fraction) {
  // The unsigned difference wraps and is read as signed, so going backwards works: from 1000 to
  // 600 at 0.5 gives 800. A negative fraction reaches back before from.
  const auto diff = std::int64_t(to - from);
  return from + std::uint64_t(std::int64_t(double(diff) * fraction));
}

GateSegment SegmentOf(const CSportLapPoint* gate) {
  return {gate->fLongitude1, gate->fLatitude1, gate->fLongitude2, gate->fLatitude2};
}

}  // namespace

std::uint64_t GateCrossingTime(qzvWayPoint_C* wp, const CSportLapPoint* gate) {
  const std::uint64_t t = WaypointTime(wp);
  qzvWayPoint_C* next = wp ? wp->GetNext(-1) : nullptr;
  if (next == nullptr || gate == nullptr) return t;
  const utGeoPoint_S a = wp->GetGeoPoint(), b = next->GetGeoPoint();
  double x = 0, y = 0;
  if (!GateSegmentsCross(SegmentOf(gate), {a.longitude, a.latitude, b.longitude, b.latitude}, x, y)) return t;
  const double d1 = GreatCircleDistanceKm(x, y, a.longitude, a.latitude);
  const double d2 = GreatCircleDistanceKm(x, y, b.longitude, b.latitude);
  // A next waypoint without a time, or with an earlier one, makes this zero or negative, and the
  // waypoint's own time is used. Otherwise the time is shared by distance: 2 m before the gate and
  // 6 m after it, over 10 s, give 2.5 s.
  const auto dt = std::int64_t(WaypointTime(next) - t);
  if (dt <= 0) return t;
  if (d1 + d2 > 0.0) return Interpolate(t, t + std::uint64_t(dt), d1 / (d1 + d2));
  return t;
}

TimeRangeStru GateCrossingTimes(qzvWayPoint_C* start, const CSportLapPoint* startGate, qzvWayPoint_C* end,
                                const CSportLapPoint* endGate) {
  TimeRangeStru r;
  if (!start || !startGate || !end || !endGate) return r;
  r.start = FileTimeOf(GateCrossingTime(start, startGate));
  r.end = FileTimeOf(GateCrossingTime(end, endGate));
  return r;
}

TimeRangeStru WaypointTimes(qzvWayPoint_C* start, qzvWayPoint_C* end) {
  TimeRangeStru r;
  r.start = FileTimeOf(WaypointTime(start));
  r.end = FileTimeOf(WaypointTime(end));
  return r;
}

namespace {

// The neighbour and the fraction of the way to it at which the speed was v; false for the waypoint
// itself. Shared by the time and the position at a speed.
bool SpeedNeighbour(qzvWayPoint_C* wp, double v, qzvWayPoint_C*& from, qzvWayPoint_C*& to, double& fraction) {
  if (wp == nullptr) return false;
  double s = 0.0;
  const std::uint64_t t = WaypointTime(wp, &s);
  if (v != 0.0) {
    qzvWayPoint_C* n = v < s ? wp->GetPrev(-1) : wp->GetNext(-1);
    if (n == nullptr) return false;
    double sn = 0.0;
    const std::uint64_t tn = WaypointTime(n, &sn);
    if (s == sn) return false;
    // Only a rising speed is accepted, either from the previous waypoint to this one or from this
    // one to the next. With 104 here, 96 before and v = 100, the fraction is 0.5, halfway back.
    if ((sn <= v && v <= s && tn <= t) || (s <= v && v <= sn && t <= tn)) {
      from = wp;
      to = n;
      fraction = (v - s) / (sn - s);
      return true;
    }
    return false;
  }
  qzvWayPoint_C* a = wp->GetNext(-1);
  qzvWayPoint_C* b = a ? a->GetNext(-1) : nullptr;
  // For speed 0 the waypoint must be nearly standing and the next two must get steadily faster, or
  // there is no slope to follow back.
  if (!(s < 0.5) || b == nullptr) return false;
  double sa = 0.0, sb = 0.0;
  WaypointTime(a, &sa);
  WaypointTime(b, &sb);
  if (!(sb > sa && sa > s)) return false;
  // Back along a-b to where the speed was 0.
  from = a;
  to = b;
  // Negative, since the standstill lies before a: speeds 10 and 30 give -0.5, half an a-b step
  // earlier.
  fraction = -sa / (sb - sa);
  return true;
}

}  // namespace

std::uint64_t TimeAtSpeed(qzvWayPoint_C* wp, double speed) {
  qzvWayPoint_C* from = nullptr;
  qzvWayPoint_C* to = nullptr;
  double fraction = 0.0;
  if (!SpeedNeighbour(wp, speed, from, to, fraction)) return WaypointTime(wp);
  return Interpolate(WaypointTime(from), WaypointTime(to), fraction);
}

utGeoPoint_S PositionAtSpeed(qzvWayPoint_C* wp, double speed) {
  if (wp == nullptr) return {};
  qzvWayPoint_C* from = nullptr;
  qzvWayPoint_C* to = nullptr;
  double fraction = 0.0;
  if (!SpeedNeighbour(wp, speed, from, to, fraction)) return wp->GetGeoPoint();
  const utGeoPoint_S a = from->GetGeoPoint(), b = to->GetGeoPoint();
  // Longitude and latitude are interpolated in a straight line; the altitude is taken from the
  // first point unchanged.
  return utGeoPoint_S(a.longitude + (b.longitude - a.longitude) * fraction,
                      a.latitude + (b.latitude - a.latitude) * fraction, a.altitude);
}

TimeRangeStru TimesAtSpeeds(qzvWayPoint_C* start, qzvWayPoint_C* end, double firstSpeed, double secondSpeed) {
  TimeRangeStru r;
  r.start = FileTimeOf(TimeAtSpeed(start, firstSpeed));
  r.end = FileTimeOf(TimeAtSpeed(end, secondSpeed));
  return r;
}

TimeRangeStru TimeRangeAtDistance(double km, qzvWayPoint_C* end, qzvWayPoint_C* start) {
  TimeRangeStru r;
  qzvWayPoint_C* p = end ? end->GetPrev(-1) : nullptr;
  if (!p || !start) return r;
  const utGeoPoint_S s = start->GetGeoPoint(), pp = p->GetGeoPoint(), e = end->GetGeoPoint();
  const double m = GreatCircleDistanceKm(s.longitude, s.latitude, pp.longitude, pp.latitude);
  const double l = GreatCircleDistanceKm(s.longitude, s.latitude, e.longitude, e.latitude);
  // The distance must fall within the step that ends at end, measured straight from start;
  // otherwise the range keeps its default. At 0.4 km with m = 0.38 and l = 0.43, the end time
  // moves back by 0.03 / 0.05 = 0.6 of that step.
  if (!(m <= km && km <= l)) return r;
  const std::uint64_t te = WaypointTime(end);
  const double span = (l - km) + (km - m);
  // Back from the end toward p by the share of the last step beyond the distance.
  r.end = FileTimeOf(span > 0.0 ? Interpolate(te, WaypointTime(p), (l - km) / span) : te);
  r.start = FileTimeOf(TimeAtSpeed(start, 0.0));
  return r;
}

double DistanceBetweenWaypoints(qzvWayPoint_C* end, qzvWayPoint_C* start) {
  if (!end || !start) return 0.0;
  qzvLine_C* line = end->GetLine();
  if (line == nullptr || line != start->GetLine()) return 0.0;
  // Measured along the line and signed: swapping the arguments flips the sign. Waypoints of
  // different lines give 0, just like a distance of none.
  return line->GetDistanceTo(end) - line->GetDistanceTo(start);
}

double SpeedSplitStep(double) { return 10.0; }
