/*
 * Compares the texts made from log entries, and from speeds, distances and body measures, with
 * fixed strings. The entry is changed step by step within one test, so later checks build on the
 * satellites and values set before. The unit formatter is a single shared object, which is why its
 * units are put back to 0 after use.
 */
#include <gtest/gtest.h>

#include "app/prod/win32/running/formats/MtkLogText.h"
#include "app/prod/win32/running/formats/UnitFormatter.h"

namespace {

TEST(MtkLogText, EntryTexts) {
  MtkLogFullEntry_S e;
  std::string a, b;
  EXPECT_FALSE(FormatUtcDateTime(e, a, b));  // UTC 0
  EXPECT_EQ(a + b, "");
  e.utc = 1273644429;  // 2010-05-12 06:07:09 UTC
  ASSERT_TRUE(FormatUtcDateTime(e, a, b));
  EXPECT_EQ(a, "2010/05/12");
  EXPECT_EQ(b, "06:07:09");
  // The offset is in minutes: eight hours back from 06:07:09 falls on the day before.
  ASSERT_TRUE(FormatLocalDateTime(e, -480, a, b));
  EXPECT_EQ(a, "2010/05/11");
  EXPECT_EQ(b, "22:07:09");

  struct Case {
    std::uint16_t valid;
    const char* text;
  } fixes[] = {{0x0006, "SPS"}, {0x0001, "NO FIX"}, {0x0040, "Estimated (dead reckoning)"}, {0x0100, "Simulator"},
               {0x0200, nullptr}, {0, nullptr}};
  // An unknown or zero value returns false and must also empty the text left from the case before.
  for (auto& c : fixes) {
    e.valid = c.valid;
    EXPECT_EQ(FormatFixQuality(e, a), c.text != nullptr) << c.valid;
    EXPECT_EQ(a, c.text ? c.text : "") << c.valid;
  }

  e.rcr = 0x000A;
  EXPECT_TRUE(FormatReason(e, a));
  EXPECT_EQ(a, "SB");
  e.rcr = 0x0070;
  // The narrow overload refuses bits 4 to 6, for which the wide one has letters.
  EXPECT_FALSE(FormatReason(e, a));
  std::u16string w;
  EXPECT_TRUE(FormatReason(e, w));
  EXPECT_EQ(w, u"RNM");

  e.latitude = -12.5;
  e.longitude = 0;
  std::string lat, ns, lon, ew;
  FormatLatLon(e, lat, ns, lon, ew);
  // The sign turns into a letter, and zero counts as east.
  EXPECT_EQ(lat + ns + lon + ew, "12.50000000S0.00000000E");

  e.nsat = 0x0509;
  FormatSatelliteCount(e, a);
  EXPECT_EQ(a, " 5/ 9");

  EXPECT_FALSE(FormatSatellites(e, a, true, true, true));
  // Slot 1 is filled before slot 0, yet the text follows the slots. Only the low byte of the
  // number is shown, so 0x10C reads 12.
  e.SetSatellite(1, {0x10C, 5, 270, 41});
  e.SetSatellite(0, {0x107, 45, 90, 38});
  EXPECT_TRUE(FormatSatellites(e, a, true, true, true));
  EXPECT_EQ(a, "#07-45-90-38;#12-05-270-41");
  FormatSatellites(e, a, false, false, true);
  EXPECT_EQ(a, "#07-38;#12-41");
  // The wide overload has one more flag in front, for the satellite number.
  FormatSatellites(e, w, false, false, false, true);
  EXPECT_EQ(w, u"#-38;#-41");
  MtkLogFullEntry_S copy = e;
  e.Clear();
  EXPECT_EQ(copy.satellites.size(), 2u);
  EXPECT_EQ(e.satelliteCount, 0);
}

TEST(UnitFormatter, TextsByUnit) {
  UnitFormatter_C& u = GetUnitFormatter();
  EXPECT_EQ(&u, &GetUnitFormatter());
  EXPECT_EQ(u.distanceUnit, 0);
  std::u16string v, w;
  // Time is counted in units of 100 ns, so 330 seconds are 3300000000.
  const std::int64_t pace = std::int64_t(330) * 10000000;  // 5:30 per km

  u.FormatSpeed(10, 1, v, w);
  EXPECT_EQ(v + u" " + w, u"10.0 km/h");
  u.FormatPace(pace, v, w);
  EXPECT_EQ(v + u" " + w, u"05:30 m:s/km");
  u.FormatAltitude(1000.9, v, w);
  EXPECT_EQ(v + w, u"1000m");
  u.FormatDistance(10, true, v, w);
  EXPECT_EQ(v + w, u"10.000km");

  u.distanceUnit = 1;
  u.FormatSpeed(10, 1, v, w);
  EXPECT_EQ(v + u" " + w, u"6.2 mph");
  u.FormatSpeed(10, 0, v, w);
  EXPECT_EQ(v, u"6");
  u.FormatAltitude(1000, v, w);
  EXPECT_EQ(v + w, u"3280ft");
  u.FormatPace(pace, v, w);
  // 330 s / 0.621504 is about 530.97 s, cut to 8:50 and not rounded up.
  EXPECT_EQ(v + u" " + w, u"08:50 m:s/mi");
  u.FormatClimb(10, v, w);
  EXPECT_EQ(v + w, u"32.8ft/min");

  u.distanceUnit = 2;
  u.FormatDistance(10, true, v, w);
  EXPECT_EQ(v + w, u"5.4NM");
  u.FormatDistance(10, false, v, w);
  EXPECT_EQ(v + w, u"5.4NM");
  EXPECT_EQ(std::u16string(u.GetDistanceUnitWord()), u"NM");

  // An unknown unit gives zero or empty text but still a word for the distance.
  u.distanceUnit = 7;
  EXPECT_EQ(u.ConvertSpeed(10), 0);
  EXPECT_EQ(std::u16string(u.GetDistanceUnitWord()), u"Dist");
  u.FormatAltitude(1000, v, w);
  EXPECT_EQ(v + w, u"");
  u.distanceUnit = 0;

  u.heightUnit = 1;
  u.FormatBodyHeight(180, v);
  // 180 / 2.54 is 70.866 inches, which is 5 feet and 10.866 inches.
  EXPECT_EQ(v, u"5 ft 10.9 in");
  u.heightUnit = 0;
  u.FormatBodyHeight(180.7, v);
  EXPECT_EQ(v, u"180 cm");
  u.weightUnit = 1;
  u.FormatWeight(70, v, w);
  EXPECT_EQ(v + w, u"154.3lbs");
  u.weightUnit = 0;
  EXPECT_NEAR(UnitFormatter_C::FeetInchesToCentimetres(5, 10.866), 180.0, 0.01);
  EXPECT_NEAR(UnitFormatter_C::CentimetresToInches(180), 70.866, 0.001);
  EXPECT_NEAR(UnitFormatter_C::PoundsToKilograms(UnitFormatter_C::KilogramsToPounds(70)), 70, 1e-9);
  EXPECT_NEAR(UnitFormatter_C::MilesToKilometres(0.621504), 1, 1e-12);
  EXPECT_NEAR(UnitFormatter_C::FeetToMetres(3.2808399), 1, 1e-12);
  EXPECT_NEAR(UnitFormatter_C::FeetToKilometres(1000), 0.3048, 1e-12);
}

}  // namespace
