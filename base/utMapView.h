#pragma once
// North-up map windows: a window of a given pixel size centred on a position, over a ladder of zoom
// levels, with conversions between its pixels and positions and a search for the deepest level at
// which a box fits. utMapView_C halves the step from level to level (0..20); utMapViewHalfStep_C
// divides it by the square root of 2 (0..50). SetView or SetCentre must run before conversions.
#include <cstddef>
#include <vector>

#include "base/utGeo.h"

class utMapViewLadder_C {
 public:
  virtual ~utMapViewLadder_C() = default;

  void SetView(double centreLon, double centreLat, int level, int width, int height);
  void SetCentre(double centreLon, double centreLat);
  // Each result truncated towards zero.
  void GeoToPixel(double longitude, double latitude, int& x, int& y) const;
  void PixelToGeo(int x, int y, double& longitude, double& latitude) const;
  // The deepest level at which the box lies strictly inside a window of this size centred on it; 0
  // when none.
  int FindZoomLevel(double minLon, double maxLon, double minLat, double maxLat, int width, int height) const;

  int GetLevel() const { return fLevel; }
  double GetLonStep(int level) const { return fLonStep[static_cast<size_t>(level)]; }
  double GetLatStep(int level) const { return fLatStep[static_cast<size_t>(level)]; }
  double GetLeftLongitude() const { return fLeftLon; }
  double GetTopLatitude() const { return fTopLat; }

 protected:
  utMapViewLadder_C(int levels, double divisor);
  int DeepestLevel() const { return static_cast<int>(fLonStep.size()) - 1; }
  // The level a request outside 0..deepest becomes.
  virtual int CorrectLevel(int level) const = 0;

  int fLevel = 0;
  double fCentreLon = 0.0, fCentreLat = 0.0;
  int fWidth = 0, fHeight = 0;
  double fLeftLon = 0.0, fTopLat = 0.0;
  std::vector<double> fLonStep;  // degrees of longitude per pixel at each level
  std::vector<double> fLatStep;  // degrees of latitude per pixel at each level
};

class utMapView_C : public utMapViewLadder_C {
 public:
  utMapView_C();
  // The one view shared by the program, built on first use.
  static utMapView_C& GetShared();

 protected:
  // Any level outside 0..20 becomes 20.
  int CorrectLevel(int level) const override;
};

class utMapViewHalfStep_C : public utMapViewLadder_C {
 public:
  utMapViewHalfStep_C();
  // The box of the window's corner pixels (0, 0) and (width, height), altitudes unset.
  utGeoBox_S GetBounds(utGeoBox_S& box) const;

 protected:
  // Levels are clamped into 0..50.
  int CorrectLevel(int level) const override;
};
