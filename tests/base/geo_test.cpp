/*
 * Pins down the geographic helpers with worked values: point validity, distances and bearings,
 * integer and geographic boxes, the map offset table and polyline encoding. Distances are held
 * against two formulas defined here, a chord form in long double and an arccos form in double.
 * Both use the same kilometres per degree as the literal distances in the tests, so a change of
 * that scale in the code has to be repeated here. The tests keep no state between them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/utGeo.h"
#include "base/utGeoMath.h"
#include "base/utMapOffset.h"
#include "base/utPolyline.h"
#include "base/utStr.h"

TEST(GeoPoint, ValidityIncludesTheEndsAndRejectsNaN) {
  EXPECT_TRUE(IsValidLonLat(180, -90));
  EXPECT_TRUE(IsValidLonLat(-180, 90));
  EXPECT_FALSE(IsValidLonLat(180.0001, 0));
  EXPECT_FALSE(IsValidLonLat(0, -90.0001));
  EXPECT_FALSE(IsValidLonLat(std::nan(""), 0));
  // Default-made points count as unset, and so does an integer point with one negative coordinate,
  // even if the other is usable.
  EXPECT_FALSE(utGeoPoint_S().IsValid());
  EXPECT_FALSE(utPoint_S().IsSet());
  EXPECT_FALSE(utPoint_S(3, -1).IsSet());
}

TEST(GeoMath, GreatCircleDistance) {
  EXPECT_EQ(GreatCircleDistanceKm(12.5, 47.25, 12.5, 47.25), 0.0);
  // One degree along a meridian is 60 * 1.1515 * 1.609344 = 111.18957696 km; the half circle on
  // the next line is 180 times that.
  EXPECT_NEAR(GreatCircleDistanceKm(10, 20, 10, 21), 111.18957696, 1e-9);
  EXPECT_NEAR(GreatCircleDistanceKm(0, 0, 180, 0), 20014.1238528, 1e-6);
  // Nearly identical points whose cosine term rounds past 1 give 0, not NaN.
  EXPECT_FALSE(std::isnan(GreatCircleDistanceKm(1e-9, 45, 0, 45)));
  // A point that is not valid yields a distance of 0, the same result as for two equal points, so
  // callers must check validity first if they need to tell these apart.
  EXPECT_EQ(GeoPointDistanceKm(utGeoPoint_S(), utGeoPoint_S(1, 1, 0)), 0.0);
  EXPECT_EQ(GreatCircleDistanceChecked(181, 0, 0, 0), 0.0);
  EXPECT_EQ(GeoDistance3D(5, 5, 100, 5, 5, 103), 3.0);
  EXPECT_EQ(GeoDistance3D(0, 91, 100, 0, 0, 104), 4.0);  // out of range: only the rise counts
  EXPECT_NEAR(GeoPointDistance3D(utGeoPoint_S(0, 0, 0), utGeoPoint_S(0, 1, 0)), 111.18957696, 1e-9);
}

namespace {

// The central angle in long double from the chord between the two points on the unit sphere: another
// route than the code's, precise to far below a centimetre.
long double ReferenceAngle(long double lon1, long double lat1, long double lon2, long double lat2) {
  const long double r = 3.141592653589793238462643383279L / 180;
  auto unit = [&](long double lon, long double lat) {
    // Longitude and latitude become x, y, z on a sphere of radius 1, so nearby points differ by
    // small coordinate differences rather than by a cosine close to 1.
    return std::array<long double, 3>{cosl(lat * r) * cosl(lon * r), cosl(lat * r) * sinl(lon * r), sinl(lat * r)};
  };
  const auto a = unit(lon1, lat1), b = unit(lon2, lat2);
  const long double chord = sqrtl((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  // A chord of the unit sphere is 2 * sin(angle / 2), which is solved here for the angle in
  // radians.
  return 2 * asinl(chord / 2);
}

long double ReferenceKm(double lon1, double lat1, double lon2, double lat2) {
  return ReferenceAngle(lon1, lat1, lon2, lat2) * 180 / 3.141592653589793238462643383279L * 60 * 1.1515L * 1.609344L;
}

// The arccos form of the angle in double.
double ArccosKm(double lon1, double lat1, double lon2, double lat2) {
  const double k = 3.141592653589793 / 180;
  const double c = std::sin(lat1 * k) * std::sin(lat2 * k) + std::cos(lat1 * k) * std::cos(lat2 * k) * std::cos((lon1 - lon2) * k);
  // Rounding can carry the cosine slightly past 1 or -1, where acos gives NaN; the clamp prevents
  // that.
  return std::acos(std::clamp(c, -1.0, 1.0)) / k * 60 * 1.1515 * 1.609344;
}

}  // namespace

// The short steps a track is made of keep their length; long distances stay those of the arccos form.
TEST(GeoMath, DistancesFromACentimetreToAQuarterOfTheEarth) {
  // In the 1 cm case the angle is about 1.4e-9 rad, so its cosine differs from 1 by only about
  // 1e-18. A double near 1 cannot hold that difference, which is why these cases are measured
  // against the chord form.
  const struct {
    const char* what;
    double lon1, lat1, lon2, lat2;
  } cases[] = {
      {"1 cm", 8.5, 47.3, 8.5 + 6.6e-8, 47.3 + 6.4e-8},
      {"7.6 cm", 121.5, 25.0, 121.5, 25.0 + 6.835e-7},
      {"1 m", 8.5, 47.3, 8.5 + 6.6e-6, 47.3 + 6.4e-6},
      {"100 m", -73.98, 40.75, -73.98 + 8.4e-4, 40.75 + 6.4e-4},
      {"1 km", 151.2, -33.87, 151.2 + 7.6e-3, -33.87 + 6.4e-3},
      {"10 000 km", -10.0, 60.0, 80.0, -10.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const long double reference = ReferenceKm(c.lon1, c.lat1, c.lon2, c.lat2);
    const double km = GreatCircleDistanceKm(c.lon1, c.lat1, c.lon2, c.lat2);
    // Dividing by the reference makes the tolerance relative, so one bound serves for a centimetre
    // and for 10 000 km.
    EXPECT_NEAR(km / reference, 1.0, 1e-10) << km << " km against " << static_cast<double>(reference);
    // Swapping the two ends must give the identical double, not just a close one.
    EXPECT_EQ(GreatCircleDistanceKm(c.lon2, c.lat2, c.lon1, c.lat1), km);
  }
  // Over longer distances the arccos form was sound (below about 10 km its own rounding reaches 1e-9);
  // the haversine form keeps its values.
  for (double km : {10.0, 100.0, 1000.0, 10000.0, 20000.0}) {
    const double degrees = km / 111.18957696;
    // The value of km only sets the scale, as the two parts are not a unit vector. For 20000 the
    // degrees are about 179.87, which puts the second point near 137.9, 51.9, still within the
    // valid ranges.
    const double lon2 = 30.0 + degrees * 0.6, lat2 = -20.0 + degrees * 0.4;
    EXPECT_NEAR(GreatCircleDistanceKm(30.0, -20.0, lon2, lat2) / ArccosKm(30.0, -20.0, lon2, lat2), 1.0, 1e-9) << km;
  }
  EXPECT_EQ(GreatCircleDistanceKm(180, 0, 0, 0), GreatCircleDistanceKm(0, 0, 180, 0));
  EXPECT_NEAR(GreatCircleDistanceKm(0, 90, 0, -90), 20014.1238528, 1e-6);
}

// A line walked in steps of 10 cm is as long as the line.
TEST(GeoMath, ShortStepsAddUpToTheWholeLine) {
  const double step = 0.0001 / 111.18957696;  // 10 cm of latitude
  double sum = 0;
  // The end of one step and the start of the next come from the same expression, so the steps join
  // without gaps and the sum can be compared with the whole 100 m.
  for (int i = 0; i < 1000; ++i) sum += GreatCircleDistanceKm(8.5, 47.0 + i * step, 8.5, 47.0 + (i + 1) * step);
  const long double whole = ReferenceKm(8.5, 47.0, 8.5, 47.0 + 1000 * step);
  EXPECT_NEAR(sum / whole, 1.0, 1e-9) << sum * 1000 << " m against " << static_cast<double>(whole) * 1000;
}

// Bearings run clockwise from north in degrees, with west as 270 rather than -90. Two equal points
// have no direction and give exactly 0.
TEST(GeoMath, BearingToTheFourQuarters) {
  EXPECT_EQ(BearingDeg(0, 0, 0, 1), 0.0);
  EXPECT_NEAR(BearingDeg(0, 0, 1, 0), 90.0, 1e-12);
  EXPECT_NEAR(BearingDeg(0, 0, 0, -1), 180.0, 1e-12);
  EXPECT_NEAR(BearingDeg(0, 0, -1, 0), 270.0, 1e-12);
  EXPECT_EQ(BearingDeg(3, 4, 3, 4), 0.0);
}

TEST(Rect, ExtendGrowsAndReportsChange) {
  utRect_S box;
  EXPECT_TRUE(box.Extend(5, 7));
  EXPECT_TRUE(box.IsPoint());
  EXPECT_TRUE(box.Extend(2, 9));
  // After the first two points the box spans 2 to 5 in x and 7 to 9 in y, so 3, 8 lies inside and
  // nothing changes.
  EXPECT_FALSE(box.Extend(3, 8));
  EXPECT_EQ(box.min.x, 2);
  EXPECT_EQ(box.max.y, 9);
  EXPECT_FALSE(box.ExtendRect(utRect_S(0, 0, 0, 20)));  // no area
  EXPECT_EQ(box.min.y, 7);
  // The union reaches from -2 to 5 in x and from 0 to 20 in y.
  EXPECT_TRUE(box.ExtendRect(utRect_S(-2, 0, 1, 20)));
  EXPECT_EQ(box.min.x, -2);
  EXPECT_EQ(box.max.y, 20);

  utRect_S maxOnly;  // max set, min not: a value beyond the max pushes the max into the min
  maxOnly.max = utPoint_S(4, 4);
  EXPECT_TRUE(maxOnly.Extend(6, 1));
  EXPECT_EQ(maxOnly.min.x, 4);
  EXPECT_EQ(maxOnly.max.x, 6);
  EXPECT_EQ(maxOnly.min.y, 1);
  EXPECT_EQ(maxOnly.max.y, 4);
}

TEST(Rect, SetNormalisesAndIntersectsOnTouch) {
  utRect_S r(10, 0, 0, 10);
  EXPECT_EQ(r.min.x, 0);
  EXPECT_EQ(r.max.x, 10);
  // The middle of -3 and 0 is -1.5, which is cut towards zero to -1 and not rounded down to -2.
  EXPECT_EQ(utRect_S(-3, -3, 0, 0).Center().x, -1);
  EXPECT_TRUE(r.Contains(10, 0));
  EXPECT_FALSE(r.Contains(11, 0));
  EXPECT_TRUE(r.Intersects(utRect_S(10, 5, 20, 6)));
  EXPECT_TRUE(utRect_S(10, 5, 20, 6).Intersects(r));
  EXPECT_FALSE(r.Intersects(utRect_S(11, 5, 20, 6)));
  EXPECT_FALSE(r.Intersects(utRect_S(5, 5, 5, 6)));  // zero width
}

TEST(GeoBox, ExactContainsCountsRightAndTopEdges) {
  utGeoBox_S box;
  box.SetRect(1, 1, 0, 0);
  const struct { double lon, lat; bool exact; } cases[] = {
      {0.5, 0.5, true}, {1, 0.5, true}, {0.5, 1, true}, {0, 0.5, false}, {0.5, 0, false}, {1.5, 0.5, false}};
  for (const auto& c : cases) {
    // The exact test leaves out the left and bottom edges, so a point on the border of two
    // adjoining boxes belongs to just one of them.
    EXPECT_EQ(box.Contains(c.lon, c.lat, true), c.exact) << c.lon << "," << c.lat;
    // The inexact test looks at the bounds with their edges included; among these cases only
    // longitude 1.5 falls outside.
    EXPECT_EQ(box.Contains(c.lon, c.lat, false), c.lon <= 1) << c.lon << "," << c.lat;
  }
  // A quadrilateral that is not axis-aligned: its bounds hold points that it does not.
  utGeoBox_S diamond(0, 1, 1, 2, 2, 1, 1, 0);
  EXPECT_TRUE(diamond.Contains(1, 1, true));
  // For this shape a point is inside when its distances from 1 in both directions add up to at
  // most 1; here they are 0.8 + 0.8 = 1.6.
  EXPECT_FALSE(diamond.Contains(0.2, 0.2, true));
  EXPECT_TRUE(diamond.Contains(0.2, 0.2, false));
}

TEST(GeoBox, ExtendKeepsTheCornerLayout) {
  utGeoBox_S box;
  EXPECT_FALSE(box.HasArea());
  EXPECT_TRUE(box.Extend(10, 20));
  EXPECT_TRUE(box.IsPoint());
  EXPECT_TRUE(box.Extend(12, 18));
  EXPECT_FALSE(box.Extend(11, 19));
  EXPECT_TRUE(box.HasArea());
  // Corners run from lower left to upper left, upper right and lower right, so corner 0 holds both
  // minima and corner 2 both maxima.
  const double expected[4][2] = {{10, 18}, {10, 20}, {12, 20}, {12, 18}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(box.corner[i].longitude, expected[i][0]) << i;
    EXPECT_EQ(box.corner[i].latitude, expected[i][1]) << i;
  }
  EXPECT_EQ(box.GetMin().latitude, 18);
  EXPECT_EQ(box.GetMax().longitude, 12);

  utGeoBox_S other(utGeoPoint_S(11, 19, 0), utGeoPoint_S(15, 25, 0));
  EXPECT_TRUE(box.Intersects(other));
  EXPECT_TRUE(box.ExtendBox(other));
  EXPECT_EQ(box.corner[2].longitude, 15);
  EXPECT_EQ(box.corner[2].latitude, 25);
  // A box without width is refused and leaves the target as it was, although its points lie
  // outside.
  EXPECT_FALSE(box.ExtendBox(utGeoBox_S(utGeoPoint_S(1, 1, 0), utGeoPoint_S(1, 5, 0))));
}

TEST(MapOffset, NearestRowWithinTwoDegrees) {
  EXPECT_EQ(FindMapOffsetRow(116.39786, 39.90312), 1);
  EXPECT_EQ(FindMapOffsetRow(121.4755, 31.23385), 3);
  EXPECT_EQ(FindMapOffsetRow(82.06946, 44.89719), 367);
  EXPECT_EQ(FindMapOffsetRow(0, 0), -1);

  // The offset moves only longitude and latitude; the altitude passes through unchanged.
  utGeoPoint_S beijing = ApplyMapOffset(utGeoPoint_S(116.39786, 39.90312, 55));
  EXPECT_DOUBLE_EQ(beijing.longitude, 116.39786 + 0.00615);
  EXPECT_DOUBLE_EQ(beijing.latitude, 39.90312 + 0.00135);
  EXPECT_EQ(beijing.altitude, 55);
  utGeoPoint_S back = RemoveMapOffset(utGeoPoint_S(121.4755, 31.23385, 0));
  EXPECT_DOUBLE_EQ(back.latitude, 31.23385 + 0.00193);

  // With no row near enough the point comes back as it was instead of being marked as failed.
  utGeoPoint_S far = ApplyMapOffset(utGeoPoint_S(0, 0, 1));
  EXPECT_EQ(far.longitude, 0);
  utGeoPoint_S nearRowZero = ApplyMapOffset(utGeoPoint_S(120.6, 23.9, 0));
  EXPECT_EQ(nearRowZero.longitude, 120.6);
  EXPECT_EQ(nearRowZero.latitude, 23.9);
}

// The first two columns are bounded as positions, the last two as small shifts. A new row outside
// these limits fails here until the limits are widened with it.
TEST(MapOffset, TableStaysWithinItsBounds) {
  for (int row = 0; row < kMapOffsetRows; ++row) {
    const double* r = MapOffsetTable[row];
    EXPECT_TRUE(r[0] >= 80.09418 && r[0] <= 131.15046) << row;
    EXPECT_TRUE(r[1] >= 18.25401 && r[1] <= 50.41868) << row;
    EXPECT_TRUE(r[2] >= -0.00716 && r[2] <= 0.01108) << row;
    EXPECT_TRUE(r[3] >= 0.0 && r[3] <= 0.01296) << row;
  }
}

namespace {

std::u16string Encoded(int32_t value) {
  // The text is copied out of the returned reference, so a result does not depend on what later
  // calls do with that string.
  const utStr_C& text = EncodePolylineSigned(value);
  return std::u16string(text.GetBuffer(), size_t(text.GetLength()));
}

}  // namespace

TEST(Polyline, EncodesSignedValues) {
  // Values are doubled, negative ones then have their bits inverted, and five bits at a time go
  // out plus 63, with 32 added while more follow. So 17 becomes 34, sent as 2 + 32 + 63 = 97 (a)
  // and 1 + 63 = 64 (@). For -15 the sum is 29 + 63 = 92, a backslash, which is written twice.
  const struct { int32_t value; const char16_t* text; } cases[] = {
      {0, u"?"}, {1, u"A"}, {-1, u"@"}, {16, u"_@"}, {17, u"a@"}, {-15, u"\\\\"}, {-17998321, u"`~oia@"}};
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.value), c.text) << c.value;
  EXPECT_EQ(std::u16string(EncodePolylineChunks(0).GetBuffer()), u"?");
}

TEST(Polyline, EncodesThePublishedExampleLine) {
  // Latitude and longitude of each point as differences to the previous point, in 1/100000 degree.
  const double points[3][2] = {{38.5, -120.2}, {40.7, -120.95}, {43.252, -126.453}};
  std::u16string line;
  int32_t previous[2] = {0, 0};
  for (const auto& p : points)
    for (int i = 0; i < 2; ++i) {
      // Rounding to the nearest unit matters because a product such as -120.95 * 1e5 need not be
      // exact, and plain truncation could lose a unit.
      int32_t scaled = int32_t(std::floor(p[i] * 1e5 + 0.5));
      // Differences are taken between the scaled integers, so rounding errors do not pile up along
      // the line: 4070000 - 3850000 = 220000 for the second latitude.
      line += Encoded(scaled - previous[i]);
      previous[i] = scaled;
    }
  EXPECT_EQ(line, u"_p~iF~ps|U_ulLnnqC_mqNvxq`@");
}
