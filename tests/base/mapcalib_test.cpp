/*
 * Checks a calibration that maps map-image pixels to longitude and latitude and back. Control
 * points go in first, a fit turns them into coefficients, and the conversions then use those
 * coefficients. The number of points decides the kind of fit: fewer than two fail, two give a
 * similarity, three or more give an affine map. Expected values come from a known affine map or
 * from points simple enough to work out by hand.
 */
#include "base/utMapCalib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A known affine map from pixels to degrees (rotated and sheared) and back.
constexpr double kLon0 = 5.0, kLat0 = 45.0;
// With Lat below, the determinant is 0.001 * -0.001 + 0.0002 * 0.0001 = -9.8e-7. It is not zero,
// so the map can be inverted and GeoToPixel has one right answer.
double Lon(double x, double y) { return kLon0 + 0.001 * x + 0.0002 * y; }
double Lat(double x, double y) { return kLat0 - 0.0001 * x - 0.001 * y; }

void AddAffinePoint(utMapCalib_C& calib, int x, int y) { calib.AddPoint(x, y, Lon(x, y), Lat(x, y)); }

// The probe pixels are not control points, and (-40, 400) lies outside them, so the fit must
// extrapolate too. A pixel spans about 0.001 degrees, which makes 1e-9 degrees and 1e-6 pixels
// equally strict.
void ExpectConvertsExactly(utMapCalib_C& calib) {
  for (auto [x, y] : {std::pair{17, 33}, {250, 10}, {-40, 400}}) {
    double lon = 0, lat = 0;
    ASSERT_TRUE(calib.PixelToGeo(x, y, lon, lat));
    EXPECT_NEAR(lon, Lon(x, y), 1e-9);
    EXPECT_NEAR(lat, Lat(x, y), 1e-9);
    double px = 0, py = 0;
    ASSERT_TRUE(calib.GeoToPixel(Lon(x, y), Lat(x, y), px, py));
    EXPECT_NEAR(px, x, 1e-6);
    EXPECT_NEAR(py, y, 1e-6);
  }
}

}  // namespace

TEST(MapCalib, PointsAreReplacedByPixelOrPositionAndRemovedByPixel) {
  utMapCalib_C calib;
  calib.AddPoint(10, 20, 1.0, 2.0);
  calib.AddPoint(10, 20, 3.0, 4.0);  // same pixel
  calib.AddPoint(50, 60, 3.0, 4.0);  // same position
  ASSERT_EQ(calib.GetCount(), 1);
  int x, y;
  double lon, lat;
  ASSERT_TRUE(calib.GetPoint(0, x, y, lon, lat));
  EXPECT_EQ(x, 50);
  EXPECT_EQ(lat, 4.0);
  EXPECT_FALSE(calib.GetPoint(1, x, y, lon, lat));
  // Pixel (10, 20) went away when the third point took over its position, so there is nothing left
  // to remove there.
  EXPECT_FALSE(calib.RemovePoint(10, 20));
  EXPECT_TRUE(calib.RemovePoint(50, 60));
  EXPECT_EQ(calib.GetCount(), 0);
}

TEST(MapCalib, TooFewPointsFailAndNeverConvert) {
  utMapCalib_C fresh;
  EXPECT_FALSE(fresh.Fit());
  utMapCalib_C calib(true);
  calib.AddPoint(0, 0, 10.0, 50.0);
  EXPECT_FALSE(calib.IsReady());
  EXPECT_FALSE(calib.Fit());
  EXPECT_FALSE(calib.Fit());  // the failure is remembered, not turned into success
  double lon = -1, lat = -1;
  EXPECT_FALSE(calib.PixelToGeo(5, 5, lon, lat));
  // A failed conversion must leave the outputs as the caller set them.
  EXPECT_EQ(lon, -1);
  int x = -1, y = -1;
  EXPECT_FALSE(calib.GeoToPixel(10.0, 50.0, x, y));
  EXPECT_EQ(x, -1);

  // A calibration that fitted once and then lost its points converts no more.
  utMapCalib_C shrinking;
  AddAffinePoint(shrinking, 0, 0);
  AddAffinePoint(shrinking, 100, 0);
  AddAffinePoint(shrinking, 0, 100);
  ASSERT_TRUE(shrinking.Fit());
  // Two removals leave one point. The conversion must notice this although Fit is not called
  // again.
  shrinking.RemovePoint(0, 0);
  shrinking.RemovePoint(100, 0);
  EXPECT_FALSE(shrinking.PixelToGeo(5, 5, lon, lat));
}

TEST(MapCalib, TwoPointFitIsASimilarityWithSmallRotationsDropped) {
  utMapCalib_C calib;
  // One degree over 100 pixels gives 0.01 degrees per pixel on both axes, with latitude falling as
  // y grows. The middle pixel (50, 50) therefore lands on 10.5 and 0.0.
  calib.AddPoint(0, 0, 10.0, 0.5);
  calib.AddPoint(100, 100, 11.0, -0.5);
  ASSERT_TRUE(calib.Fit());
  EXPECT_EQ(calib.GetRotation(), 0.0);
  double lon, lat;
  ASSERT_TRUE(calib.PixelToGeo(50, 50, lon, lat));
  EXPECT_NEAR(lon, 10.5, 1e-12);
  EXPECT_NEAR(lat, 0.0, 1e-12);
  int x, y;
  ASSERT_TRUE(calib.GeoToPixel(10.5, 0.0, x, y));
  EXPECT_NEAR(x, 50, 1);
  EXPECT_NEAR(y, 50, 1);

  // The positions are one degree apart, centred on the origin and turned by r against a level
  // pixel pair, so r is the rotation to find. Two degrees are dropped to zero and four are kept.
  for (auto [degrees, kept] : {std::pair{2.0, false}, {4.0, true}}) {
    double r = degrees * std::numbers::pi / 180;
    utMapCalib_C turned;
    turned.AddPoint(0, 0, -std::cos(r) / 2, -std::sin(r) / 2);
    turned.AddPoint(100, 0, std::cos(r) / 2, std::sin(r) / 2);
    ASSERT_TRUE(turned.Fit());
    EXPECT_NEAR(turned.GetRotation(), kept ? r : 0.0, 1e-12) << degrees;
  }
}

TEST(MapCalib, TriplesRecoverAnAffineMap) {
  // Because the points come from one exact affine map, any triple that is not on a line yields the
  // same coefficients, and averaging over more triples must not change the result.
  for (int points : {3, 4, 6}) {
    utMapCalib_C calib;
    int pixels[][2] = {{0, 0}, {300, 20}, {40, 280}, {310, 330}, {150, 150}, {90, 10}};
    for (int i = 0; i < points; ++i) AddAffinePoint(calib, pixels[i][0], pixels[i][1]);
    ASSERT_TRUE(calib.Fit()) << points;
    ExpectConvertsExactly(calib);
  }
}

TEST(MapCalib, PointsOnOneLineFailAndAreLeftOutOfLaterFits) {
  utMapCalib_C calib;
  AddAffinePoint(calib, 0, 0);
  AddAffinePoint(calib, 100, 100);
  AddAffinePoint(calib, 200, 200);
  EXPECT_FALSE(calib.Fit());
  double lon = -1, lat = -1;
  EXPECT_FALSE(calib.PixelToGeo(10, 10, lon, lat));
  EXPECT_EQ(lon, -1);

  // Pixels apart but positions on one line fail as well.
  utMapCalib_C sameLine;
  sameLine.AddPoint(0, 0, 1.0, 1.0);
  sameLine.AddPoint(100, 0, 2.0, 2.0);
  sameLine.AddPoint(0, 100, 3.0, 3.0);
  EXPECT_FALSE(sameLine.Fit());

  // Four points hold four triples; one is the diagonal and three are usable. The new point must
  // also lift the earlier failure.
  AddAffinePoint(calib, 0, 200);  // the collinear triple stays out of the means
  ASSERT_TRUE(calib.Fit());
  ExpectConvertsExactly(calib);
}

TEST(MapCalib, AxisAlignedFit) {
  utMapCalib_C calib;
  calib.AddPoint(0, 0, 10.0, 50.0);
  calib.AddPoint(0, 200, 11.0, 48.0);
  EXPECT_FALSE(calib.FitAxisAligned());  // no pair moves along both axes
  calib.AddPoint(100, 200, 11.0, 48.0);  // replaces the second point
  ASSERT_TRUE(calib.Fit());
  ASSERT_TRUE(calib.FitAxisAligned());
  double lon, lat;
  ASSERT_TRUE(calib.PixelToGeo(50, 100, lon, lat));
  EXPECT_NEAR(lon, 10.5, 1e-12);
  EXPECT_NEAR(lat, 49.0, 1e-12);
}
