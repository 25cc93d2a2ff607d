/*
 * Keeps control points that pair map pixels with longitude and latitude, and converts between the
 * two by linear coefficients fitted to them. Changing the points sets fDirty; the next conversion
 * then refits through Prepare and fails if no fit is possible. Two points are fitted as scale and
 * rotation, three or more as the mean of exact solutions for triples. A conversion applies the
 * coefficients to the offset from a reference point and may average the results from two such
 * points.
 */
#include "base/utMapCalib.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "base/utGeoMath.h"
#include "base/utTruncate.h"

namespace {

constexpr int kInitialCapacity = 256;

// A determinant that vanishes against the size of its terms: the three points lie on one line.
bool Degenerate(double a, double b) {
  double det = a - b;
  // The limit is relative, so it suits pixels and degrees alike. With <= two zero products also
  // count as degenerate.
  return !std::isfinite(det) || std::fabs(det) <= 1e-12 * (std::fabs(a) + std::fabs(b));
}

}  // namespace

utMapCalib_C::utMapCalib_C() : utMapCalib_C(false) {}

utMapCalib_C::utMapCalib_C(bool dirty) : fDirty(dirty) { fPoints.reserve(kInitialCapacity); }

bool utMapCalib_C::AddPoint(int x, int y, double longitude, double latitude) {
  utCtrlPoint_S point{x, y, longitude, latitude};
  fDirty = true;
  for (utCtrlPoint_S& p : fPoints) {
    // A match in either the pixel or the position is enough, compared exactly; the new point then
    // takes the old one's place and index.
    if ((p.longitude == longitude && p.latitude == latitude) || (p.x == x && p.y == y)) {
      p = point;
      return true;
    }
  }
  fPoints.push_back(point);
  return true;
}

bool utMapCalib_C::GetPoint(int index, int& x, int& y, double& longitude, double& latitude) const {
  // The outputs are left untouched when the index is out of range.
  if (index < 0 || index >= GetCount()) return false;
  const utCtrlPoint_S& p = fPoints[static_cast<size_t>(index)];
  x = p.x;
  y = p.y;
  longitude = p.longitude;
  latitude = p.latitude;
  return true;
}

bool utMapCalib_C::RemovePoint(int x, int y) {
  for (auto it = fPoints.begin(); it != fPoints.end(); ++it) {
    if (it->x == x && it->y == y) {
      // The points behind it move up, so indexes given to GetPoint earlier may now mean other
      // points.
      fPoints.erase(it);
      fDirty = true;
      return true;
    }
  }
  return false;
}

bool utMapCalib_C::Fit() {
  if (!fDirty) return fFitted;
  // Cleared before fitting, so a failed fit is remembered in fFitted and not tried again until the
  // points change.
  fDirty = false;
  if (GetCount() < 2) return fFitted = false;
  return fFitted = GetCount() == 2 ? FitTwoPoints() : FitTriples();
}

bool utMapCalib_C::FitTwoPoints() {
  double meanLat = 0.0;
  for (const utCtrlPoint_S& p : fPoints) meanLat += p.latitude;
  // The cosine of the mean latitude shrinks degrees of longitude to the length of degrees of
  // latitude: at 60 degrees k is 0.5, so 2 degrees of longitude count as 1.
  double k = std::cos(DegToRad(meanLat / GetCount()));
  double scaleSum = 0.0, angleSum = 0.0;
  int pairs = 0;
  for (size_t i = 0; i < fPoints.size(); ++i) {
    for (size_t j = i + 1; j < fPoints.size(); ++j) {
      double dx = fPoints[j].x - fPoints[i].x, dy = fPoints[j].y - fPoints[i].y;
      double dlon = fPoints[j].longitude - fPoints[i].longitude, dlat = fPoints[j].latitude - fPoints[i].latitude;
      // Two points that coincide in pixels or on the globe give neither a scale nor a direction.
      if ((dx == 0 && dy == 0) || (dlon == 0 && dlat == 0)) continue;
      // With k = 0.5, 100 pixels to the right for 2 degrees of longitude give 1 / 10000, a scale
      // of 0.01 per pixel once the root is taken.
      scaleSum += ((k * dlon) * (k * dlon) + dlat * dlat) / (dx * dx + dy * dy);
      // Pixel rows count downward while latitude grows upward, so dy is negated before the angles
      // are compared.
      angleSum += std::atan2(dlat, k * dlon) - std::atan2(-dy, dx);
      ++pairs;
    }
  }
  if (pairs == 0 || k == 0.0) return false;
  fLonFactor = k;
  fSquaredScale = scaleSum / pairs;
  fRotation = angleSum / pairs;
  // A rotation under 3 degrees is taken as none.
  if (fRotation > -std::numbers::pi / 60 && fRotation < std::numbers::pi / 60) fRotation = 0.0;
  double s = std::sqrt(fSquaredScale), r = fRotation;
  // Dividing by k turns the common scale back into degrees of longitude: 0.01 / 0.5 = 0.02 per
  // pixel, and 100 pixels give the 2 degrees again.
  fC.lonPerX = s * std::cos(r) / k;
  fC.latPerX = s * std::sin(r);
  // The y axis points a quarter turn below the x axis; without rotation latPerY is -s, so going
  // down lowers the latitude.
  fC.lonPerY = s * std::cos(r - std::numbers::pi / 2) / k;
  fC.latPerY = s * std::sin(r - std::numbers::pi / 2);
  // These four invert the ones above: in the same example xPerLon is 0.5 / 0.01 = 50 pixels per
  // degree.
  fC.xPerLon = k * std::cos(-r) / s;
  fC.yPerLon = -k * std::sin(-r) / s;
  fC.xPerLat = std::cos(std::numbers::pi / 2 - r) / s;
  fC.yPerLat = -std::sin(std::numbers::pi / 2 - r) / s;
  return true;
}

// Solves each usable triple exactly and averages the coefficients. The work grows with the cube of
// the count: 10 points make 120 triples.
bool utMapCalib_C::FitTriples() {
  Coefficients sum;
  int triples = 0;
  double rotation = 0.0;
  size_t n = fPoints.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      for (size_t k = j + 1; k < n; ++k) {
        const utCtrlPoint_S &p = fPoints[i], &a = fPoints[j], &b = fPoints[k];
        double dx1 = a.x - p.x, dy1 = a.y - p.y, dlon1 = a.longitude - p.longitude, dlat1 = a.latitude - p.latitude;
        double dx2 = b.x - p.x, dy2 = b.y - p.y, dlon2 = b.longitude - p.longitude, dlat2 = b.latitude - p.latitude;
        // Both determinants are divisors below, so triples on one line, in pixels or in degrees,
        // are left out.
        if (Degenerate(dx1 * dy2, dx2 * dy1) || Degenerate(dlon1 * dlat2, dlon2 * dlat1)) continue;
        double m = dx1 * dy2 - dx2 * dy1;
        double u = dlon1 * dlat2 - dlon2 * dlat1;
        Coefficients c;
        // Cramer's rule on the offsets from p: with offsets (100, 0) for 1 degree of longitude and
        // (0, 100) for none, m is 10000 and lonPerX is 1 * 100 / 10000 = 0.01.
        c.lonPerX = (dlon1 * dy2 - dlon2 * dy1) / m;
        c.lonPerY = (dx1 * dlon2 - dx2 * dlon1) / m;
        c.latPerX = (dlat1 * dy2 - dlat2 * dy1) / m;
        c.latPerY = (dx1 * dlat2 - dx2 * dlat1) / m;
        // The reverse direction is solved and averaged on its own, so with points that disagree
        // slightly a pixel converted there and back may shift a little.
        c.xPerLon = (dx1 * dlat2 - dx2 * dlat1) / u;
        c.xPerLat = (dlon1 * dx2 - dlon2 * dx1) / u;
        c.yPerLon = (dy1 * dlat2 - dy2 * dlat1) / u;
        c.yPerLat = (dlon1 * dy2 - dlon2 * dy1) / u;
        sum.lonPerX += c.lonPerX, sum.lonPerY += c.lonPerY, sum.latPerX += c.latPerX, sum.latPerY += c.latPerY;
        sum.xPerLon += c.xPerLon, sum.xPerLat += c.xPerLat, sum.yPerLon += c.yPerLon, sum.yPerLat += c.yPerLat;
        // On an upright map north points to smaller y, an angle of -pi/2, which the added quarter
        // turn makes zero.
        rotation = std::atan2(c.yPerLat, c.xPerLat) + std::numbers::pi / 2;
        ++triples;
      }
    }
  }
  if (triples == 0) return false;
  double t = triples;
  // The values must stand in the order in which Coefficients declares its fields.
  fC = {sum.xPerLon / t, sum.yPerLon / t, sum.xPerLat / t, sum.yPerLat / t,
        sum.lonPerX / t, sum.latPerX / t, sum.lonPerY / t, sum.latPerY / t};
  fRotation = rotation;
  return true;
}

bool utMapCalib_C::FitAxisAligned() {
  double lonPerX = 0, latPerY = 0, xPerLon = 0, yPerLat = 0;
  int pairs = 0;
  for (size_t i = 0; i < fPoints.size(); ++i) {
    for (size_t j = i + 1; j < fPoints.size(); ++j) {
      double dx = fPoints[j].x - fPoints[i].x, dy = fPoints[j].y - fPoints[i].y;
      double dlon = fPoints[j].longitude - fPoints[i].longitude, dlat = fPoints[j].latitude - fPoints[i].latitude;
      // All four differences serve as divisors, so a pair sharing a row, column, longitude or
      // latitude cannot contribute.
      if (dx == 0 || dy == 0 || dlon == 0 || dlat == 0) continue;
      lonPerX += dlon / dx, latPerY += dlat / dy, xPerLon += dx / dlon, yPerLat += dy / dlat;
      ++pairs;
    }
  }
  if (pairs == 0) return false;
  fC = {xPerLon / pairs, 0, 0, yPerLat / pairs, lonPerX / pairs, 0, 0, latPerY / pairs};
  fRotation = 0.0;
  fFitted = true;
  return true;
}

// References names point 0 even for an empty list, so conversions must not go on without points.
bool utMapCalib_C::Prepare() { return (fDirty ? Fit() : fFitted) && !fPoints.empty(); }

void utMapCalib_C::References(bool inPixels, double a, double b, int& nearest, int& second) const {
  auto distance = [&](const utCtrlPoint_S& p) {
    double da = inPixels ? p.x - a : p.longitude - a;
    double db = inPixels ? p.y - b : p.latitude - b;
    return da * da + db * db;
  };
  nearest = second = 0;
  // With fewer than five points the first one serves as the reference for every conversion.
  if (fPoints.size() < 5) {
    second = -1;
    return;
  }
  double dNearest = distance(fPoints[0]), dSecond = dNearest;
  for (size_t i = 0; i < fPoints.size(); ++i) {
    double d = distance(fPoints[i]);
    if (d > dSecond) continue;
    if (d <= dNearest) {
      second = nearest, dSecond = dNearest;
      nearest = static_cast<int>(i), dNearest = d;
    } else {
      second = static_cast<int>(i), dSecond = d;
    }
  }
  // The distances are squared, so the second point counts only within about 1.73 times the nearest
  // distance: 100 and 250 pass, 100 and 300 do not. Exactly on a control point, 0 < 0 fails and
  // that point is used alone.
  if (!(dSecond < 3 * dNearest)) second = -1;
}

void utMapCalib_C::ToGeo(const utCtrlPoint_S& ref, double x, double y, double& longitude, double& latitude) const {
  double dx = x - ref.x, dy = y - ref.y;
  longitude = ref.longitude + fC.lonPerX * dx + fC.lonPerY * dy;
  latitude = ref.latitude + fC.latPerX * dx + fC.latPerY * dy;
}

void utMapCalib_C::ToPixel(const utCtrlPoint_S& ref, double longitude, double latitude, double& x, double& y) const {
  double dlon = longitude - ref.longitude, dlat = latitude - ref.latitude;
  x = ref.x + fC.xPerLon * dlon + fC.xPerLat * dlat;
  y = ref.y + fC.yPerLon * dlon + fC.yPerLat * dlat;
}

bool utMapCalib_C::PixelToGeo(double x, double y, double& longitude, double& latitude) {
  if (!Prepare()) return false;
  int nearest, second;
  // The fraction is dropped only for choosing the references; the conversion itself uses the full
  // x and y.
  References(true, TruncToInt(x), TruncToInt(y), nearest, second);
  ToGeo(fPoints[static_cast<size_t>(nearest)], x, y, longitude, latitude);
  if (second >= 0) {
    double lon2, lat2;
    ToGeo(fPoints[static_cast<size_t>(second)], x, y, lon2, lat2);
    longitude = (longitude + lon2) / 2;
    latitude = (latitude + lat2) / 2;
  }
  return true;
}

bool utMapCalib_C::PixelToGeo(int x, int y, double& longitude, double& latitude) {
  return PixelToGeo(static_cast<double>(x), static_cast<double>(y), longitude, latitude);
}

bool utMapCalib_C::GeoToPixel(double longitude, double latitude, double& x, double& y) {
  if (!Prepare()) return false;
  int nearest, second;
  References(false, longitude, latitude, nearest, second);
  ToPixel(fPoints[static_cast<size_t>(nearest)], longitude, latitude, x, y);
  if (second >= 0) {
    double x2, y2;
    ToPixel(fPoints[static_cast<size_t>(second)], longitude, latitude, x2, y2);
    x = (x + x2) / 2;
    y = (y + y2) / 2;
  }
  return true;
}

bool utMapCalib_C::GeoToPixel(double longitude, double latitude, int& x, int& y) {
  if (!Prepare()) return false;
  int nearest, second;
  References(false, longitude, latitude, nearest, second);
  double fx, fy;
  ToPixel(fPoints[static_cast<size_t>(nearest)], longitude, latitude, fx, fy);
  // Each result is truncated before averaging, so this can differ from truncating the double form:
  // 10.9 and 11.9 give (10 + 11) / 2 = 10, not 11.
  x = TruncToInt(fx);
  y = TruncToInt(fy);
  if (second >= 0) {
    ToPixel(fPoints[static_cast<size_t>(second)], longitude, latitude, fx, fy);
    // The sum is formed in 64 bits, because two large int values could overflow.
    x = static_cast<int>((int64_t{x} + TruncToInt(fx)) / 2);
    y = static_cast<int>((int64_t{y} + TruncToInt(fy)) / 2);
  }
  return true;
}
