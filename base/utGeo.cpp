/*
 * Builds, grows and tests boxes, with integer coordinates in utRect_S and longitude and latitude
 * in utGeoBox_S. Both share the templates below, which handle one axis at a time and store results
 * through the setters they are given. Extend depends on how complete a box is: with no max it
 * starts at the point, with only a max it derives the min, and otherwise it widens the sides the
 * point lies beyond. utGeoBox_S also keeps four corners, so Contains can test the real
 * quadrilateral and not just its bounds.
 */
#include "base/utGeo.h"

#include <algorithm>

bool IsValidLonLat(double longitude, double latitude) {
  // The limits themselves are valid. NaN fails the comparisons and is therefore refused.
  return longitude >= -180.0 && longitude <= 180.0 && latitude >= -90.0 && latitude <= 90.0;
}

namespace {

// Two spans overlap when the one that starts first (this one on equal starts) reaches the other's start.
template <class T>
bool SpansOverlap(T aMin, T aMax, T bMin, T bMax) {
  // Touching counts as overlap: for 0 to 5 and 5 to 9, the first span's end reaches the second's
  // start.
  return bMin < aMin ? bMax >= aMin : aMax >= bMin;
}

// One axis of growing a box whose max is set but whose min is not: a value beyond the max pushes the
// old max into the min, any other value becomes the min.
template <class T, class SetMin, class SetMax>
void GrowFromMaxOnly(T value, T max, SetMin setMin, SetMax setMax) {
  // With a max of 10, the value 15 gives 10 to 15, and the value 4 gives 4 to 10.
  if (value > max) {
    setMin(max);
    setMax(value);
  } else {
    setMin(value);
  }
}

// One axis of growing a complete box; true when it changed.
template <class T, class SetMin, class SetMax>
bool GrowAxis(T value, T min, T max, SetMin setMin, SetMax setMax) {
  if (value < min) {
    setMin(value);
    return true;
  }
  if (value > max) {
    setMax(value);
    return true;
  }
  return false;
}

// Whether a horizontal ray from the point towards larger longitudes crosses the edge p-q.
bool RayCrossesEdge(double lon, double lat, const utGeoPoint_S& p, const utGeoPoint_S& q) {
  // The lower end is excluded and the upper end included, so a ray through a corner where one edge
  // ends and the next continues upwards counts once. Horizontal edges never count.
  if (!(lat > std::min(p.latitude, q.latitude) && lat <= std::max(p.latitude, q.latitude))) return false;
  if (!(lon <= std::max(p.longitude, q.longitude)) || p.latitude == q.latitude) return false;
  // Finds the longitude where the edge meets the ray's latitude: from (0, 0) to (10, 10) at
  // latitude 4 it is 4, so longitudes up to 4 cross. A vertical edge needs no such step, as the
  // longitude was already compared with it.
  return p.longitude == q.longitude ||
         lon <= p.longitude + (lat - p.latitude) * (q.longitude - p.longitude) / (q.latitude - p.latitude);
}

}  // namespace

utRect_S& utRect_S::Set(int x1, int y1, int x2, int y2) {
  // Any two opposite corners will do: (5, 1) and (2, 8) give min (2, 1) and max (5, 8).
  min = utPoint_S(std::min(x1, x2), std::min(y1, y2));
  max = utPoint_S(std::max(x1, x2), std::max(y1, y2));
  return *this;
}

bool utRect_S::IsPoint() const {
  return min.IsSet() && max.IsSet() && min.x == max.x && min.y == max.y;
}

bool utRect_S::Intersects(const utRect_S& other) const {
  if (!HasArea() || !other.HasArea()) return false;
  return SpansOverlap(min.x, max.x, other.min.x, other.max.x) &&
         SpansOverlap(min.y, max.y, other.min.y, other.max.y);
}

bool utRect_S::Extend(int x, int y) {
  // The first point makes a box whose min and max are the same.
  if (!max.IsSet()) {
    min = max = utPoint_S(x, y);
    return true;
  }
  if (!min.IsSet()) {
    GrowFromMaxOnly(x, max.x, [&](int v) { min.x = v; }, [&](int v) { max.x = v; });
    GrowFromMaxOnly(y, max.y, [&](int v) { min.y = v; }, [&](int v) { max.y = v; });
    return true;
  }
  bool changedX = GrowAxis(x, min.x, max.x, [&](int v) { min.x = v; }, [&](int v) { max.x = v; });
  // Both axes are grown before the results are combined; joining the calls with || would skip y
  // whenever x changed.
  bool changedY = GrowAxis(y, min.y, max.y, [&](int v) { min.y = v; }, [&](int v) { max.y = v; });
  return changedX || changedY;
}

bool utRect_S::ExtendRect(const utRect_S& other) {
  // A rectangle without area adds nothing, not even its position.
  if (!other.HasArea()) return false;
  // The two opposite corners are enough to cover the whole rectangle. Both calls must run, so
  // their results are joined afterwards.
  bool byMin = Extend(other.min.x, other.min.y);
  bool byMax = Extend(other.max.x, other.max.y);
  return byMin || byMax;
}

utGeoBox_S::utGeoBox_S(const utGeoPoint_S& p0, const utGeoPoint_S& p1, const utGeoPoint_S& p2,
                       const utGeoPoint_S& p3) {
  SetQuad(p0.longitude, p0.latitude, p1.longitude, p1.latitude, p2.longitude, p2.latitude, p3.longitude,
          p3.latitude);
}

utGeoBox_S& utGeoBox_S::SetRect(double lon1, double lat1, double lon2, double lat2) {
  SetMinLon(std::min(lon1, lon2));
  SetMaxLon(std::max(lon1, lon2));
  SetMinLat(std::min(lat1, lat2));
  SetMaxLat(std::max(lat1, lat2));
  return *this;
}

utGeoBox_S& utGeoBox_S::SetQuad(double lon0, double lat0, double lon1, double lat1, double lon2, double lat2,
                                double lon3, double lat3) {
  const double lons[4] = {lon0, lon1, lon2, lon3};
  const double lats[4] = {lat0, lat1, lat2, lat3};
  for (int i = 0; i < 4; ++i) {
    corner[i].longitude = lons[i];
    corner[i].latitude = lats[i];
  }
  // min and max enclose all four corners, whatever their order. The order in corner still matters,
  // because Contains takes neighbours as the ends of an edge.
  min.longitude = *std::min_element(lons, lons + 4);
  min.latitude = *std::min_element(lats, lats + 4);
  max.longitude = *std::max_element(lons, lons + 4);
  max.latitude = *std::max_element(lats, lats + 4);
  return *this;
}

bool utGeoBox_S::IsPoint() const {
  return min.IsValid() && max.IsValid() && min.longitude == max.longitude && min.latitude == max.latitude;
}

bool utGeoBox_S::HasArea() const {
  // Equality on either axis is enough to fail, so a line has no area, just as a point has none.
  return min.IsValid() && max.IsValid() && min.longitude != max.longitude && min.latitude != max.latitude;
}

// Without exact only the bounds are tested, borders included. With it, an odd number of crossed
// edges means inside. For the corners (0, 1), (1, 0), (2, 1), (1, 2), the point (0.1, 0.1) lies
// within the bounds but crosses two edges, so it is outside.
bool utGeoBox_S::Contains(double lon, double lat, bool exact) const {
  if (!exact)
    return min.longitude <= lon && lon <= max.longitude && min.latitude <= lat && lat <= max.latitude;
  int crossings = 0;
  for (int i = 0; i < 4; ++i)
    if (RayCrossesEdge(lon, lat, corner[i], corner[(i + 1) % 4])) ++crossings;
  return crossings % 2 == 1;
}

bool utGeoBox_S::Intersects(const utGeoBox_S& other) const {
  if (!HasArea() || !other.HasArea()) return false;
  return SpansOverlap(min.longitude, max.longitude, other.min.longitude, other.max.longitude) &&
         SpansOverlap(min.latitude, max.latitude, other.min.latitude, other.max.latitude);
}

bool utGeoBox_S::Extend(double lon, double lat) {
  auto setMinLon = [&](double v) { SetMinLon(v); };
  auto setMaxLon = [&](double v) { SetMaxLon(v); };
  auto setMinLat = [&](double v) { SetMinLat(v); };
  auto setMaxLat = [&](double v) { SetMaxLat(v); };
  if (!max.IsValid()) {
    // Going through SetRect puts all four sides on the point.
    SetRect(lon, lat, lon, lat);
    return true;
  }
  if (!min.IsValid()) {
    GrowFromMaxOnly(lon, max.longitude, setMinLon, setMaxLon);
    GrowFromMaxOnly(lat, max.latitude, setMinLat, setMaxLat);
    return true;
  }
  bool changedLon = GrowAxis(lon, min.longitude, max.longitude, setMinLon, setMaxLon);
  bool changedLat = GrowAxis(lat, min.latitude, max.latitude, setMinLat, setMaxLat);
  return changedLon || changedLat;
}

bool utGeoBox_S::ExtendBox(const utGeoBox_S& other) {
  // Unset boxes, points and lines are ignored and report no change.
  if (!other.HasArea()) return false;
  bool byMin = Extend(other.min.longitude, other.min.latitude);
  bool byMax = Extend(other.max.longitude, other.max.latitude);
  return byMin || byMax;
}
