#pragma once
// Great-circle distance and initial bearing on the sphere; distances in kilometres, angles in degrees.
#include "base/utGeo.h"

double DegToRad(double degrees);
double RadToDeg(double radians);

double GreatCircleDistanceKm(double lon1, double lat1, double lon2, double lat2);
// 0.0 when either point is not valid.
double GeoPointDistanceKm(const utGeoPoint_S& a, const utGeoPoint_S& b);
// 0.0 when either pair is out of range.
double GreatCircleDistanceChecked(double lon1, double lat1, double lon2, double lat2);
// The range-checked surface distance combined with the altitude difference.
double GeoDistance3D(double lon1, double lat1, double alt1, double lon2, double lat2, double alt2);
double GeoPointDistance3D(const utGeoPoint_S& a, const utGeoPoint_S& b);

// Initial bearing from the first point to the second in [0, 360): 0 north, 90 east.
double BearingDeg(double lon1, double lat1, double lon2, double lat2);
