#pragma once
// The plain geometric records: pixel points and boxes, geographic points and boxes (or quadrilaterals).

// True when -180 <= longitude <= 180 and -90 <= latitude <= 90, both ends included; NaN fails.
bool IsValidLonLat(double longitude, double latitude);

// A pixel point; -1 in a coordinate means not set.
struct utPoint_S {
  int x = -1;
  int y = -1;

  utPoint_S() = default;
  utPoint_S(int px, int py) : x(px), y(py) {}
  bool IsSet() const { return x != -1 && y != -1; }
};

// A geographic point in degrees; -5000.0 in a field means no value.
struct utGeoPoint_S {
  static constexpr double kNoValue = -5000.0;

  double longitude = kNoValue;
  double latitude = kNoValue;
  double altitude = kNoValue;

  utGeoPoint_S() = default;
  utGeoPoint_S(double lon, double lat, double alt) : longitude(lon), latitude(lat), altitude(alt) {}
  bool IsValid() const { return IsValidLonLat(longitude, latitude); }
};

// An integer box whose min corner holds the smallest and max corner the largest coordinates.
struct utRect_S {
  utPoint_S min;
  utPoint_S max;

  utRect_S() = default;
  utRect_S(int x1, int y1, int x2, int y2) { Set(x1, y1, x2, y2); }
  utRect_S(const utPoint_S& a, const utPoint_S& b) { Set(a, b); }

  utRect_S& Set(int x1, int y1, int x2, int y2);
  utRect_S& Set(const utPoint_S& a, const utPoint_S& b) { return Set(a.x, a.y, b.x, b.y); }
  utPoint_S Center() const { return utPoint_S((min.x + max.x) / 2, (min.y + max.y) / 2); }
  bool IsPoint() const;
  bool HasArea() const { return min.x != max.x && min.y != max.y; }
  bool Contains(int x, int y) const { return min.x <= x && x <= max.x && min.y <= y && y <= max.y; }
  bool Contains(const utPoint_S& p) const { return Contains(p.x, p.y); }
  bool Intersects(const utRect_S& other) const;
  // Grows the box to take the point; true when it changed.
  bool Extend(int x, int y);
  bool ExtendRect(const utRect_S& other);
};

// A geographic box or quadrilateral: four corners, then the min and max points that bound them.
// An axis-aligned box keeps corner 0 = (min lon, min lat), 1 = (min lon, max lat),
// 2 = (max lon, max lat), 3 = (max lon, min lat).
struct utGeoBox_S {
  utGeoPoint_S corner[4];
  utGeoPoint_S min;
  utGeoPoint_S max;

  utGeoBox_S() = default;
  utGeoBox_S(double lon0, double lat0, double lon1, double lat1, double lon2, double lat2, double lon3,
             double lat3) {
    SetQuad(lon0, lat0, lon1, lat1, lon2, lat2, lon3, lat3);
  }
  utGeoBox_S(const utGeoPoint_S& p0, const utGeoPoint_S& p1, const utGeoPoint_S& p2, const utGeoPoint_S& p3);
  utGeoBox_S(const utGeoPoint_S& a, const utGeoPoint_S& b) {
    SetRect(a.longitude, a.latitude, b.longitude, b.latitude);
  }

  utGeoBox_S& SetRect(double lon1, double lat1, double lon2, double lat2);
  utGeoBox_S& SetQuad(double lon0, double lat0, double lon1, double lat1, double lon2, double lat2,
                      double lon3, double lat3);
  bool IsPoint() const;
  bool HasArea() const;
  // exact: inside the quadrilateral of the corners; otherwise inside the min-max bounds.
  bool Contains(double lon, double lat, bool exact) const;
  bool Contains(const utGeoPoint_S& p, bool exact) const { return Contains(p.longitude, p.latitude, exact); }
  bool Intersects(const utGeoBox_S& other) const;
  // Grows the box and its corners to take the point; true when it changed.
  bool Extend(double lon, double lat);
  bool ExtendBox(const utGeoBox_S& other);
  const utGeoPoint_S& GetMin() const { return min; }
  const utGeoPoint_S& GetMax() const { return max; }

private:
  void SetMinLon(double v) { min.longitude = corner[0].longitude = corner[1].longitude = v; }
  void SetMaxLon(double v) { max.longitude = corner[2].longitude = corner[3].longitude = v; }
  void SetMinLat(double v) { min.latitude = corner[0].latitude = corner[3].latitude = v; }
  void SetMaxLat(double v) { max.latitude = corner[1].latitude = corner[2].latitude = v; }
};
