#include "base/utGeoMath.h"

#include <cmath>

namespace {
const double kPi = 3.141592653589793;
}

double DegToRad(double degrees) { return degrees * kPi / 180; }
double RadToDeg(double radians) { return radians * 180 / kPi; }

double GreatCircleDistanceKm(double lon1, double lat1, double lon2, double lat2) {
  if (lon2 == lon1 && lat2 == lat1) return 0.0;
  double phi1 = DegToRad(lat1), phi2 = DegToRad(lat2);
  double c = std::sin(phi1) * std::sin(phi2) + std::cos(phi1) * std::cos(phi2) * std::cos(DegToRad(lon1 - lon2));
  // Rounding can carry the cosine just past +-1, where acos has no value.
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  // 60 nautical miles a degree, 1.1515 statute miles a nautical mile, 1.609344 km a statute mile.
  return RadToDeg(std::acos(c)) * 60 * 1.1515 * 1.609344;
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
