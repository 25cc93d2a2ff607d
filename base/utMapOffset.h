#pragma once
// The map offset correction: a point is moved by the offsets of the nearest of the reference places
// before it is drawn on the map page.
#include "base/utGeo.h"

constexpr int kMapOffsetRows = 368;
// Each row: reference longitude, reference latitude, latitude offset, longitude offset (degrees).
extern const double MapOffsetTable[kMapOffsetRows][4];

// The nearest row closer than 2 degrees (larger of the two coordinate differences); the earliest on
// equal distances; -1 when none is that close.
int FindMapOffsetRow(double lon, double lat);
// The point moved by the nearest row's offsets; unchanged when no row is near.
utGeoPoint_S ApplyMapOffset(utGeoPoint_S point);
// The inverse: the row found at the given point, its offsets taken away.
utGeoPoint_S RemoveMapOffset(utGeoPoint_S point);
