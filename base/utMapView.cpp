/*
 * Converts between window pixels and degrees from a per-level step and the window's top-left
 * corner. The constructor fills the longitude steps once; SetView corrects the level, derives the
 * latitude steps from the centre latitude and stores the corner both conversions measure from.
 * SetCentre reruns SetView with the stored level and size. FindZoomLevel reads only the longitude
 * steps and leaves the current view alone.
 */
#include "base/utMapView.h"

#include <algorithm>
#include <cmath>

#include "base/utGeoMath.h"
#include "base/utTruncate.h"

namespace {

constexpr double kLevelZeroStep = 1.41312;

}  // namespace

utMapViewLadder_C::utMapViewLadder_C(int levels, double divisor)
    : fLonStep(static_cast<size_t>(levels)), fLatStep(static_cast<size_t>(levels)) {
  // With divisor 2 the steps run 1.41312, 0.70656, 0.35328 and so on, level 0 being the coarsest.
  double step = kLevelZeroStep;
  for (double& s : fLonStep) {
    s = step;
    step /= divisor;
  }
}

void utMapViewLadder_C::SetView(double centreLon, double centreLat, int level, int width, int height) {
  fCentreLon = centreLon;
  fCentreLat = centreLat;
  fLevel = CorrectLevel(level);
  fWidth = width;
  fHeight = height;
  // A degree of longitude shortens with the cosine of the latitude, so this factor gives both axes
  // the same ground scale at the centre; at latitude 60 the latitude step is half the longitude
  // step.
  double factor = std::cos(DegToRad(centreLat));
  for (size_t i = 0; i < fLonStep.size(); ++i) fLatStep[i] = fLonStep[i] * factor;
  fLeftLon = centreLon - width * GetLonStep(fLevel) / 2;
  fTopLat = centreLat + height * GetLatStep(fLevel) / 2;
}

void utMapViewLadder_C::SetCentre(double centreLon, double centreLat) {
  SetView(centreLon, centreLat, fLevel, fWidth, fHeight);
}

void utMapViewLadder_C::GeoToPixel(double longitude, double latitude, int& x, int& y) const {
  x = TruncToInt((longitude - fLeftLon) / GetLonStep(fLevel));
  // Rows grow downwards while latitude grows upwards, hence the subtraction from the top edge.
  y = TruncToInt((fTopLat - latitude) / GetLatStep(fLevel));
}

void utMapViewLadder_C::PixelToGeo(int x, int y, double& longitude, double& latitude) const {
  longitude = fLeftLon + x * GetLonStep(fLevel);
  latitude = fTopLat - y * GetLatStep(fLevel);
}

int utMapViewLadder_C::FindZoomLevel(double minLon, double maxLon, double minLat, double maxLat, int width,
                                     int height) const {
  // The window a view centred on the box would show at each level, deepest first.
  double centreLon = (minLon + maxLon) / 2, centreLat = (minLat + maxLat) / 2;
  double factor = std::cos(DegToRad(centreLat));
  for (int level = DeepestLevel(); level >= 0; --level) {
    // The latitude step is worked out afresh because the stored ones belong to the current view's
    // centre, not to the box's.
    double lonStep = GetLonStep(level), latStep = lonStep * factor;
    double left = centreLon - width * lonStep / 2, top = centreLat + height * latStep / 2;
    double right = left + width * lonStep, bottom = top - height * latStep;
    if (minLon > left && maxLon < right && minLat > bottom && maxLat < top) return level;
  }
  return 0;
}

// ---- the two ladders ----

utMapView_C::utMapView_C() : utMapViewLadder_C(21, 2.0) {}

utMapView_C& utMapView_C::GetShared() {
  static utMapView_C shared;
  return shared;
}

// A negative level also becomes the deepest, so -1 gives 20 here, whereas the half-step ladder
// turns it into 0.
int utMapView_C::CorrectLevel(int level) const { return level < 0 || level > DeepestLevel() ? DeepestLevel() : level; }

utMapViewHalfStep_C::utMapViewHalfStep_C() : utMapViewLadder_C(51, 1.4142135623730951) {}

int utMapViewHalfStep_C::CorrectLevel(int level) const { return std::clamp(level, 0, DeepestLevel()); }

utGeoBox_S utMapViewHalfStep_C::GetBounds(utGeoBox_S& box) const {
  double lon0, lat0, lon1, lat1;
  PixelToGeo(0, 0, lon0, lat0);
  // Pixel (width, height) lies one past the last column and row, so its position is the window's
  // outer edge.
  PixelToGeo(fWidth, fHeight, lon1, lat1);
  box = utGeoBox_S();
  box.SetRect(lon0, lat0, lon1, lat1);
  return box;
}
