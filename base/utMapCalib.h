#pragma once
// Map calibration: control points tie pixels of a map image to longitudes and latitudes; an affine
// fit over them converts in both directions near the nearest control points.
#include <vector>

struct utCtrlPoint_S {
  int x = 0;  // pixel column
  int y = 0;  // pixel row, down is positive
  double longitude = 0.0;
  double latitude = 0.0;
};

class utMapCalib_C {
 public:
  // The first leaves the calibration clean, the second marks it for fitting; neither has points.
  utMapCalib_C();
  explicit utMapCalib_C(bool dirty);

  // Overwrites the first point with the same position or the same pixel, else appends. Always true.
  bool AddPoint(int x, int y, double longitude, double latitude);
  int GetCount() const { return static_cast<int>(fPoints.size()); }
  bool GetPoint(int index, int& x, int& y, double& longitude, double& latitude) const;
  // Removes the first point at that pixel; false when there is none.
  bool RemovePoint(int x, int y);
  bool IsReady() const { return GetCount() > 1; }

  // Fits the coefficients when points changed since the last fit; the result says whether usable
  // coefficients exist. It fails with fewer than two points, with two points that share their pixel
  // or their position, and with three or more when every triple lies on one line (in pixels or in
  // degrees). A triple on one line is left out of the means.
  bool Fit();
  // A north-up fit without cross terms; Fit does not use it.
  bool FitAxisAligned();
  double GetRotation() const { return fRotation; }

  // Each fits first when needed; false (outputs untouched) while no fit has succeeded.
  bool PixelToGeo(double x, double y, double& longitude, double& latitude);
  bool PixelToGeo(int x, int y, double& longitude, double& latitude);
  bool GeoToPixel(double longitude, double latitude, double& x, double& y);
  // Each result truncated towards zero.
  bool GeoToPixel(double longitude, double latitude, int& x, int& y);

 private:
  struct Coefficients {
    double xPerLon = 0, yPerLon = 0, xPerLat = 0, yPerLat = 0;  // pixels from degrees
    double lonPerX = 0, latPerX = 0, lonPerY = 0, latPerY = 0;  // degrees from pixels
  };

  bool FitTwoPoints();
  bool FitTriples();
  bool Prepare();
  // The nearest control point and, when close enough, the second nearest (else -1).
  void References(bool inPixels, double a, double b, int& nearest, int& second) const;
  void ToGeo(const utCtrlPoint_S& ref, double x, double y, double& longitude, double& latitude) const;
  void ToPixel(const utCtrlPoint_S& ref, double longitude, double latitude, double& x, double& y) const;

  std::vector<utCtrlPoint_S> fPoints;
  double fRotation = 0.0;  // radians of the map's north against straight up
  double fSquaredScale = 0.0;
  double fLonFactor = 1.0;
  bool fDirty;
  bool fFitted = false;  // the coefficients come from a successful fit
  Coefficients fC;
};
