#include "base/utGeoMath.h"

#include <algorithm>
#include <cmath>

namespace {
const double kPi = 3.141592653589793;
}

double DegToRad(double degrees) { return degrees * kPi / 180; }
double RadToDeg(double radians) { return radians * 180 / kPi; }

// The haversine form of the central angle. The arccos form loses the short steps a track is made of:
// their cosine differs from 1 only in the last digits of a double (7.6 cm came out as 0, 1 m steps
// 0.4% off); above a kilometre the two forms agree.
double GreatCircleDistanceKm(double lon1, double lat1, double lon2, double lat2) {
  if (lon2 == lon1 && lat2 == lat1) return 0.0;
  const double sinHalfLat = std::sin(DegToRad(lat2 - lat1) / 2);
  const double sinHalfLon = std::sin(DegToRad(lon1 - lon2) / 2);
  double h = sinHalfLat * sinHalfLat + std::cos(DegToRad(lat1)) * std::cos(DegToRad(lat2)) * sinHalfLon * sinHalfLon;
  h = std::clamp(h, 0.0, 1.0);  // rounding can carry it just past 1 between antipodes
  const double angle = 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
  // 60 nautical miles a degree, 1.1515 statute miles a nautical mile, 1.609344 km a statute mile.
  return RadToDeg(angle) * 60 * 1.1515 * 1.609344;
}

double GeoPointDistanceKm(const utGeoPoint_S& a, const utGeoPoint_S& b) {
  if (!a.IsValid() || !b.IsValid()) return 0.0;
  return GreatCircleDistanceKm(a.longitude, a.latitude, b.longitude, b.latitude);
}

double GreatCircleDistanceChecked(double lon1, double lat1, double lon2, double lat2) {
  if (!IsValidLonLat(lon1, lat1) || !IsValidLonLat(lon2, lat2)) return 0.0;
  return GreatCircleDistanceKm(lon1, lat1, lon2, lat2);
}

double GeoDistance3D(double lon1, double lat1, double alt1, double lon2, double lat2, double alt2) {
  double surface = GreatCircleDistanceChecked(lon1, lat1, lon2, lat2);
  double rise = alt2 - alt1;
  return std::sqrt(surface * surface + rise * rise);
}

double GeoPointDistance3D(const utGeoPoint_S& a, const utGeoPoint_S& b) {
  return GeoDistance3D(a.longitude, a.latitude, a.altitude, b.longitude, b.latitude, b.altitude);
}

double BearingDeg(double lon1, double lat1, double lon2, double lat2) {
  if (lon1 == lon2 && lat1 == lat2) return 0.0;
  double phi1 = DegToRad(lat1), phi2 = DegToRad(lat2), dLambda = DegToRad(lon2 - lon1);
  double b = std::atan2(std::sin(dLambda) * std::cos(phi2),
                        std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda));
  if (b == 0) return b;
  return std::fmod(RadToDeg(b) + 360, 360);
}
