// Track lines of imported logs: their style, start time and counter, and the points with their samples.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/prod/win32/running/formats/LogTrack.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "tests/support/test_env.h"

TEST(LogTrack, TracksTakeTheNextDefaultColourAndPointsTheirSamples) {
  const std::u16string path = (vztest::MakeTempDir("logtrack") / "log.db").u16string();
  auto doc = std::make_unique<qzvProjDoc_C>(nullptr);
  ASSERT_TRUE(doc->Open(path.c_str()));
  qzvType_C* type = doc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  utTime_S start{};
  start.SetFromUnixTime(1700000000, 0);
  // Counter 13 leads to colour row 3, so the count wraps round the rows instead of running past
  // them.
  int counter = 13;
  // A null document, type or name gives no line and leaves the counter alone, so a failed call
  // uses up no colour.
  EXPECT_EQ(CreateLogTrack(nullptr, type, u"T", start, counter), nullptr);
  EXPECT_EQ(CreateLogTrack(doc.get(), nullptr, u"T", start, counter), nullptr);
  EXPECT_EQ(CreateLogTrack(doc.get(), type, nullptr, start, counter), nullptr);
  EXPECT_EQ(counter, 13);

  qzvLine_C* line = CreateLogTrack(doc.get(), type, u"Track2024/05/01_06:30", start, counter);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(counter, 14);
  qzvVStyle_C* style = line->GetVStyle();
  ASSERT_NE(style, nullptr);
  // The row's bytes fill the colour from the lowest up: AA, 55, FF, then FF on top.
  EXPECT_EQ(style->fVSFColor, 0xFFFF55AAu);  // colour row 3: AA 55 FF FF
  EXPECT_EQ(style->fVSWidth, 5);
  EXPECT_EQ(style->fVSPattern, 0);
  std::uint32_t high = 0, low = 0;
  ASSERT_TRUE(line->GetTimeRange(high, low));
  EXPECT_EQ(high, start.high);
  EXPECT_EQ(low, start.low);

  EXPECT_EQ(AddLogTrackPoint(doc.get(), nullptr, utGeoPoint_S(8, 47, 400), start, 3, 0, 0, 0, 0, 0, 0, 0, 0), nullptr);
  // The samples are checked by value below; -5 comes back as order index 5, and 64 and -128 as 1
  // and -2, so 64 counts make one unit.
  qzvWayPoint_C* a =
      AddLogTrackPoint(doc.get(), line, utGeoPoint_S(8, 47, 400), start, 3.5, 21, 1013, 140, 85, -5, 64, -128, 0);
  qzvWayPoint_C* b =
      AddLogTrackPoint(doc.get(), line, utGeoPoint_S(8.001, 47, 401), start, 4, 0, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The line's first and last ids show that the points were appended in call order.
  EXPECT_EQ(line->f1stWPID, a->fID);
  EXPECT_EQ(line->fLstWPID, b->fID);
  EXPECT_EQ(a->fTemperature, 21);
  EXPECT_EQ(a->fMBar, 1013);
  EXPECT_EQ(a->fBPM, 140);
  EXPECT_EQ(a->fRPM, 85);
  EXPECT_EQ(a->GetOrderIndex(), 5);
  double speed = 0, x = 0, y = 0, z = 0;
  ASSERT_TRUE(a->GetGPSTime(high, low, speed));
  EXPECT_EQ(speed, 3.5);
  ASSERT_TRUE(a->GetGSensor(x, y, z));
  EXPECT_EQ((std::vector<double>{x, y, z}), (std::vector<double>{1.0, -2.0, 0.0}));
  // Three zero readings count as no sensor data, so the second point reports none.
  EXPECT_FALSE(b->GetGSensor(x, y, z));
}
