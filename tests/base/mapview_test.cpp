/*
 * Checks the map view, which ties a centre, a zoom level and a window size to pixel and degree
 * conversions. SetView comes first and the conversions then follow from it. The half-step variant
 * has a finer ladder of levels, so several tests compare the two.
 */
#include "base/utMapView.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MapView, LevelsOutsideTheLadder) {
  // The full ladder ends at 20 and also answers 20 for -1, while the half-step ladder runs to 50
  // and takes -1 to 0.
  struct Case {
    int asked, full, half;
  } cases[] = {{25, 20, 25}, {-1, 20, 0}, {5, 5, 5}, {60, 20, 50}, {20, 20, 20}};
  for (const Case& c : cases) {
    utMapView_C full;
    full.SetView(0, 0, c.asked, 100, 100);
    EXPECT_EQ(full.GetLevel(), c.full) << c.asked;
    utMapViewHalfStep_C half;
    half.SetView(0, 0, c.asked, 100, 100);
    EXPECT_EQ(half.GetLevel(), c.half) << c.asked;
  }
  utMapView_C full;
  utMapViewHalfStep_C half;
  // One full level halves the step, so level 3 is an eighth. The half-step ladder needs two levels
  // for the same halving.
  EXPECT_DOUBLE_EQ(full.GetLonStep(0), 1.41312);
  EXPECT_DOUBLE_EQ(full.GetLonStep(3), 1.41312 / 8);
  EXPECT_NEAR(half.GetLonStep(2), 1.41312 / 2, 1e-12);
}

TEST(MapView, ConversionsAroundTheCentre) {
  utMapView_C view;
  view.SetView(10.0, 60.0, 3, 200, 100);
  double step = 1.41312 / 8;
  EXPECT_NEAR(view.GetLatStep(3), step / 2, 1e-12);  // cos 60°
  EXPECT_NEAR(view.GetLeftLongitude(), 10.0 - 100 * step, 1e-12);
  EXPECT_NEAR(view.GetTopLatitude(), 60.0 + 50 * step / 2, 1e-12);
  int x, y;
  // Both offsets are a quarter pixel, since a latitude step is half a longitude step here. The
  // result still has to be the centre pixel (100, 50).
  view.GeoToPixel(10.0 + step / 4, 60.0 - step / 8, x, y);
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
  double lon, lat;
  view.PixelToGeo(200, 100, lon, lat);
  EXPECT_NEAR(lon, 10.0 + 100 * step, 1e-12);
  EXPECT_NEAR(lat, 60.0 - 50 * step / 2, 1e-12);

  view.SetCentre(0.0, 0.0);  // keeps level and size
  EXPECT_NEAR(view.GetLeftLongitude(), -100 * step, 1e-12);

  utMapViewHalfStep_C half;
  half.SetView(10.0, 0.0, 0, 100, 50);
  utGeoBox_S box;
  half.GetBounds(box);
  EXPECT_NEAR(box.min.longitude, 10.0 - 50 * 1.41312, 1e-9);
  EXPECT_NEAR(box.max.latitude, 25 * 1.41312, 1e-9);
  EXPECT_EQ(&utMapView_C::GetShared(), &utMapView_C::GetShared());
}

TEST(MapView, FindZoomLevelFindsTheDeepestFit) {
  utMapView_C view;
  EXPECT_EQ(view.FindZoomLevel(-179, 179, -80, 80, 100, 100), 0);  // larger than the level-0 window
  int level = view.FindZoomLevel(7.0, 7.2, 46.0, 46.1, 800, 600);
  ASSERT_GT(level, 0);
  ASSERT_LT(level, 20);
  auto fits = [](int lvl) {
    utMapView_C probe;
    probe.SetView(7.1, 46.05, lvl, 800, 600);
    double right, bottom;
    probe.PixelToGeo(800, 600, right, bottom);
    return 7.0 > probe.GetLeftLongitude() && 7.2 < right && 46.0 > bottom && 46.1 < probe.GetTopLatitude();
  };
  EXPECT_TRUE(fits(level));
  EXPECT_FALSE(fits(level + 1));
  utMapViewHalfStep_C half;
  int halfLevel = half.FindZoomLevel(7.0, 7.2, 46.0, 46.1, 800, 600);
  // Half level 2n has the step of full level n. Level 2n + 1 lies between n and n + 1 and may or
  // may not fit.
  EXPECT_TRUE(halfLevel == 2 * level || halfLevel == 2 * level + 1);
}
