/*
 * Shifts points by the offsets of the nearest table row; both public functions share one helper,
 * which finds the row by linear scan and adds or subtracts its offsets according to the sign.
 */
#include "base/utMapOffset.h"

#include <algorithm>
#include <cmath>

int FindMapOffsetRow(double lon, double lat) {
  double best = 2.0;
  int index = -1;
  for (int row = 0; row < kMapOffsetRows; ++row) {
    double d = std::max(std::fabs(lon - MapOffsetTable[row][0]), std::fabs(lat - MapOffsetTable[row][1]));
    if (d < best) {
      best = d;
      index = row;
    }
  }
  return index;
}

namespace {

utGeoPoint_S ShiftByRow(utGeoPoint_S point, double sign) {
  int row = FindMapOffsetRow(point.longitude, point.latitude);
  if (row < 0) return point;
  // Offsets are stored latitude first, so column 3 belongs to longitude and column 2 to latitude.
  point.longitude += sign * MapOffsetTable[row][3];
  point.latitude += sign * MapOffsetTable[row][2];
  return point;
}

}  // namespace

utGeoPoint_S ApplyMapOffset(utGeoPoint_S point) { return ShiftByRow(point, 1.0); }
utGeoPoint_S RemoveMapOffset(utGeoPoint_S point) { return ShiftByRow(point, -1.0); }
