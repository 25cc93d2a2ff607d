// Zoom levels against a plain Douglas-Peucker written here from the description, the break tables of
// the three modes, and the map texts of a line byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/project/qzvLineSimplify.h"
#include "base/project/qzvLineZoom.h"
#include "base/project/qzvVStyleOps.h"
#include "base/utGeoMath.h"
#include "base/utStr.h"
#include "base/utTime.h"
#include "base/utWStrBuf.h"
#include "tests/base/project/doc_fixture.h"

namespace {

std::string AsciiOf(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

struct Pt {
  double lon, lat;
};

// The simplification over a vector: distances of the chosen points, 0 for the others.
std::vector<double> PlainDouglasPeucker(const std::vector<Pt>& p) {
  std::vector<double> z(p.size(), 0.0);
  std::vector<std::pair<size_t, size_t>> stack{{0, p.size() - 1}};
  auto sq = [](double v) { return v * v; };
  auto dist = [&](Pt a, Pt b) { return std::sqrt(sq(a.lon - b.lon) + sq(a.lat - b.lat)); };
  while (!stack.empty()) {
    auto [a, b] = stack.back();
    stack.pop_back();
    const double dx = p[b].lon - p[a].lon, dy = p[b].lat - p[a].lat, d2 = dx * dx + dy * dy;
    double best = 0;
    size_t pick = 0;
    for (size_t i = a + 1; i < b; ++i) {
      z[i] = 0;
      double d;
      if (dx == 0 && dy == 0) {
        d = dist(p[i], p[a]);
      } else {
        const double t = (dx * (p[i].lon - p[a].lon) + dy * (p[i].lat - p[a].lat)) / d2;
        if (t <= 0) d = dist(p[i], p[a]);
        else if (t >= 1) d = dist(p[i], p[b]);
        else d = std::sqrt(sq((p[i].lon - p[a].lon) - t * dx) + sq((p[i].lat - p[a].lat) - t * dy));
      }
      if (d > best) best = d, pick = i;
    }
    if (pick && best > 0.00004) {
      z[pick] = best;
      stack.push_back({a, pick});
      stack.push_back({pick, b});
    }
  }
  return z;
}

// Levels from the distances: ends and segment boundaries (every 511th point of a freshly built
// line) 0, kept points by the breaks, dropped points -1.
std::vector<int> PlainLevels(const std::vector<Pt>& p, int mode) {
  const double k = mode == 1 ? 2 : mode == 2 ? 3 : 1;
  std::vector<double> z = PlainDouglasPeucker(p);
  std::vector<int> levels(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    if (i == 0 || i + 1 == p.size() || i % 511 == 0) {
      levels[i] = 0;
      continue;
    }
    int level = -1;
    if (z[i] > 0) {
      level = 0;
      while (level < 18 && std::ldexp(1.0, 17 - level) * k * 0.00004 > z[i]) ++level;
    }
    levels[i] = level;
  }
  return levels;
}

}  // namespace

class LineZoomTest : public DocTest {
 protected:
  qzvLine_C* LineOf(const std::vector<Pt>& pts, const char16_t* name = u"Run") {
    qzvLine_C* line = NewLine(name);
    for (const Pt& p : pts) Append(line, p.lon, p.lat);
    line->BuildZoomLevels(0);
    return line;
  }
  std::vector<int> Levels(qzvLine_C* line) {
    std::vector<int> out;
    for (qzvWayPoint_C* wp : Chain(line)) out.push_back(wp->GetZoomLevel());
    return out;
  }
};

TEST_F(LineZoomTest, BreakTablesFollowTheAskedModeInAnyOrder) {
  // Mode 2 first: later mode-0 and mode-1 requests still get their own tables.
  for (int mode : {2, 0, 1, 2, 0}) {
    const double k = mode == 1 ? 2 : mode == 2 ? 3 : 1;
    const double* b = qzvGetZoomBreaks(mode);
    EXPECT_DOUBLE_EQ(b[0], 5.24288 * k) << mode;
    EXPECT_DOUBLE_EQ(b[17], 0.00004 * k) << mode;
    EXPECT_DOUBLE_EQ(b[4], 0.32768 * k) << mode;
  }
}

TEST_F(LineZoomTest, AnOffChordPointGetsTheLevelOfEachMode) {
  struct Case {
    int mode;
    int level;
  } cases[] = {{2, 5}, {0, 4}, {1, 5}, {0, 4}};
  qzvLine_C* line = LineOf({{10, 10}, {11, 10.5}, {12, 10}});
  for (const Case& c : cases) {
    line->BuildZoomLevels(c.mode);
    EXPECT_EQ(Levels(line), (std::vector<int>{0, c.level, 0})) << "mode " << c.mode;
  }
}

TEST_F(LineZoomTest, CollinearAndThresholdPointsAreDropped) {
  qzvLine_C* straight = LineOf({{1, 1}, {1.25, 1}, {1.5, 1}, {1.75, 1}, {2, 1}});
  straight->BuildZoomLevels(0);
  EXPECT_EQ(Levels(straight), (std::vector<int>{0, -1, -1, -1, 0}));
  utWStrBuf_C pts(0), lev(0);
  ASSERT_TRUE(straight->EncodePolyline(&pts, &lev, 0));
  EXPECT_EQ(AsciiOf(lev.fItems), "PP");

  qzvLine_C* edge = LineOf({{0.5, 0.0}, {1.0, 0.00004}, {1.5, 0.0}});
  edge->BuildZoomLevels(0);
  EXPECT_EQ(Levels(edge)[1], -1);
}

TEST_F(LineZoomTest, TwoPointLinesGetFreshLevelsAndFlags) {
  qzvLine_C* line = NewLine();
  qzvWayPoint_C* a = Append(line, 1, 1);
  qzvWayPoint_C* b = Append(line, 2, 2);
  a->SetZoomLevel(-1);
  b->SetZoomLevel(-1);
  b->fBPM = 72;
  line->fFlags[1] = 1;
  line->BuildZoomLevels(0);
  EXPECT_EQ(a->GetZoomLevel(), 0);
  EXPECT_EQ(b->GetZoomLevel(), 0);
  EXPECT_EQ(a->GetNext(0), b);
  EXPECT_EQ(line->fFlags[3], 1);  // heart rate
  EXPECT_EQ(line->fFlags[1], 0);  // cadence cleared
}

TEST_F(LineZoomTest, LevelsEqualAPlainSimplificationOnSeededLines) {
  std::mt19937 rng(20261216);
  // The last line is shorter than the one before it: a build must not see what a longer one left.
  for (int n : {3, 40, 700, 1300, 6000, 41}) {
    std::vector<Pt> pts;
    double lon = 8.5, lat = 47.3, heading = 0;
    std::normal_distribution<double> turn(0, 0.3);
    std::uniform_real_distribution<double> step(0.00001, 0.003);
    for (int i = 0; i < n; ++i) {
      pts.push_back({lon, lat});
      heading += turn(rng);
      const double s = step(rng);
      lon += s * std::cos(heading);
      lat += s * std::sin(heading);
    }
    qzvLine_C* line = LineOf(pts);
    for (int mode : {0, 1, 2}) {
      line->BuildZoomLevels(mode);
      EXPECT_EQ(Levels(line), PlainLevels(pts, mode)) << "n " << n << " mode " << mode;
    }
  }
}

// A short line's arrays stay with the thread for the next build; a line just over the kept size gives
// them back when its build ends, and the next short build works in fresh arrays.
TEST_F(LineZoomTest, ALongLinesArraysAreGivenBackAfterItsBuild) {
  auto zigzag = [](std::size_t n) {
    std::vector<Pt> pts;
    for (std::size_t i = 0; i < n; ++i) pts.push_back({8 + double(i) * 1e-5, 47 + double(i % 9) * 1e-4});
    return pts;
  };
  const std::vector<Pt> shortLine = zigzag(1000);
  LineOf(shortLine);
  EXPECT_GT(qzvZoomScratchBytes(), 1000 * 40u);
  qzvLine_C* longLine = LineOf(zigzag(kqzvZoomKeptPoints + 1));
  EXPECT_EQ(qzvZoomScratchBytes(), 0u);
  EXPECT_EQ(Levels(longLine).front(), 0);
  EXPECT_EQ(Levels(longLine).back(), 0);
  EXPECT_EQ(Levels(LineOf(shortLine, u"Again")), PlainLevels(shortLine, 0));
}

// Shapes where the first farthest point decides among equal distances: symmetric zigzags, a closed
// loop (a chord of length 0), repeated points, and a long line over several segments.
TEST_F(LineZoomTest, LevelsEqualAPlainSimplificationOnTiesLoopsAndRepeats) {
  struct Shape {
    const char* name;
    std::vector<Pt> pts;
  };
  std::vector<Shape> shapes;
  Shape zigzag{"zigzag", {}};
  for (int i = 0; i < 41; ++i) zigzag.pts.push_back({1 + i * 0.001, 1 + (i % 2) * 0.0005});
  shapes.push_back(zigzag);
  Shape loop{"loop", {}};
  for (int i = 0; i <= 60; ++i) {
    const double angle = i * 6.283185307179586 / 60;
    loop.pts.push_back({2 + 0.01 * std::cos(angle), 2 + 0.01 * std::sin(angle)});
  }
  shapes.push_back(loop);
  Shape repeats{"repeats", {}};
  for (int i = 0; i < 30; ++i) repeats.pts.push_back({3 + (i / 5) * 0.002, 3 + ((i / 5) % 2) * 0.003});
  shapes.push_back(repeats);
  Shape tent{"tent over segments", {}};
  for (int i = 0; i < 1200; ++i)
    tent.pts.push_back({4 + i * 0.0001, 4 + std::abs(600 - i) * 0.00002 + (i % 7 == 0) * 0.0001});
  shapes.push_back(tent);
  for (const Shape& shape : shapes) {
    qzvLine_C* line = LineOf(shape.pts);
    for (int mode : {0, 2}) {
      line->BuildZoomLevels(mode);
      EXPECT_EQ(Levels(line), PlainLevels(shape.pts, mode)) << shape.name << " mode " << mode;
    }
  }
}

// Long tracks, where the search skips runs of points whose box cannot hold the farthest one: the
// distances must be those of the plain search bit for bit, ties, stops and a damaged point included.
TEST(SimplifiedDistancesTest, LongTracksGiveThePlainDistances) {
  struct Track {
    const char* name;
    std::vector<Pt> pts;
  };
  std::vector<Track> tracks;
  std::mt19937 rng(4711);
  std::normal_distribution<double> turn(0.0, 0.05), jitter(0.0, 0.000003);
  Track walk{"gps walk with stops and a NaN", {}};
  double lon = 8.54, lat = 47.37, heading = 0.3;
  for (int i = 0; i < 30000; ++i) {
    heading += turn(rng);
    if (i % 997 >= 40) {  // a stop: the same point over and over
      lon += 0.00004 * std::cos(heading) + jitter(rng);
      lat += 0.000027 * std::sin(heading) + jitter(rng);
    }
    walk.pts.push_back({lon, i == 12345 ? std::nan("") : lat});
  }
  tracks.push_back(walk);
  Track bumps{"equal bumps on a straight line", {}};
  for (int i = 0; i < 5000; ++i) bumps.pts.push_back({i * 0.0001, i % 50 == 25 ? 0.001 : 0.0});
  tracks.push_back(bumps);
  Track loop{"a loop back to its start", {}};
  for (int i = 0; i <= 4000; ++i) {
    const double angle = i * 6.283185307179586 / 4000;
    loop.pts.push_back({0.05 * std::cos(angle), 0.05 * std::sin(angle) + (i % 3) * 0.00001});
  }
  tracks.push_back(loop);
  for (const Track& t : tracks) {
    PlanarCoords pos;
    for (const Pt& p : t.pts) {
      pos.lon.push_back(p.lon);
      pos.lat.push_back(p.lat);
    }
    std::vector<double> zoom(t.pts.size(), 0.0);
    SimplifyScratch scratch;
    SimplifiedDistances(pos, 0.00004, zoom, scratch);
    const std::vector<double> plain = PlainDouglasPeucker(t.pts);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < zoom.size(); ++i) {
      if (std::memcmp(&zoom[i], &plain[i], sizeof(double)) != 0 && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << t.name << ": first at " << first;
  }
}

class MapTextTest : public LineZoomTest {
 protected:
  // Negative coordinates with more digits than the encoding keeps: floor, round and truncation
  // differ on both. The middle point lies on the chord and is not shown.
  qzvLine_C* SouthWestLine() {
    return LineOf({{-122.419412, -37.813621}, {(-122.419412 - 122.300007) / 2, (-37.813621 - 37.900004) / 2},
                   {-122.300007, -37.900004}},
                  u"Run \"A\" 'B'");
  }
  std::string Distance(qzvLine_C* line) {
    std::vector<qzvWayPoint_C*> c = Chain(line);
    double km = 0;
    for (size_t i = 1; i < c.size(); ++i)
      km += GreatCircleDistanceKm(c[i - 1]->fLongitude, c[i - 1]->fLatitude, c[i]->fLongitude, c[i]->fLatitude);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", km);
    return buf;
  }
};

TEST_F(MapTextTest, EncodedPolylineFloorsNegativeCoordinates) {
  qzvLine_C* line = SouthWestLine();
  utWStrBuf_C pts(0), lev(0);
  ASSERT_TRUE(line->EncodePolyline(&pts, &lev, 1));
  EXPECT_EQ(AsciiOf(pts.fItems), "dnxeFj`ejVzzOiiV");
  EXPECT_EQ(AsciiOf(lev.fItems), "PP");
  EXPECT_FALSE(line->EncodePolyline(nullptr, &lev, 0));
}

TEST_F(MapTextTest, PathArraysAndJsonObjects) {
  qzvLine_C* line = SouthWestLine();
  int count = -1;
  utStr_C path;
  ASSERT_TRUE(line->WritePath(count, path, 0));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(AsciiOf(path.GetBuffer()), "[[-37.813621,-122.419412],[-37.900004,-122.300007]]");

  const std::string id = std::to_string(line->fID);
  const std::string tail = ",'minLat':-37.900004,'minLon':-122.419412,'maxLat':-37.813621,'maxLon':-122.300007,"
                           "'startLat':-37.813621,'startLon':-122.419412,'endLat':-37.900004,'endLon':-122.300007,"
                           "'marker':null,'startMarker':null}";
  utStr_C json;
  line->ToMapJson(json, 0, true);
  EXPECT_EQ(AsciiOf(json.GetBuffer()), "{'id':" + id + ",'name':\"Run \\\"A\\\" \\'B\\'\",'num':\"dnxeFj`ejVzzOiiV\","
                                      "'lev':\"PP\",'color':\"null\",'width':0,'distance':" + Distance(line) + tail);

  qzvVStyle_C* style = qzvCreateObjectVStyle(fDoc.get(), line);
  ASSERT_NE(style, nullptr);
  style->SetFColor(0x12, 0xab, 0x05, 0x80);
  style->SetVSWidth(7);
  line->ToMapJson(json, 2, false);
  EXPECT_EQ(AsciiOf(json.GetBuffer()),
            "{'id':" + id + ",'name':\"Run \\\"A\\\" \\'B\\'\",'pathAry':[[-37.813621,-122.419412],[-37.900004,"
            "-122.300007]],'color':\"#12ab05\",'width':7,'distance':" + Distance(line) + tail);

  qzvLine_C* empty = NewLine(u"E");
  ASSERT_FALSE(empty->WritePath(count, path, 0));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(AsciiOf(path.GetBuffer()), "[]");
}

TEST_F(MapTextTest, MapOffsetMovesOnlyWhenAsked) {
  // The surveyed place at (116.39786, 39.90312) moves by 0.00135 north and 0.00615 east.
  qzvLine_C* line = LineOf({{116.39786, 39.90312}});
  struct Case {
    int offset;
    const char* num;
    const char* path;
  } cases[] = {{0, "oqprFs}leU", "[[39.903120,116.397860]]"},
               {2, "oqprFs}leU", "[[39.903120,116.397860]]"},
               {1, "}yprFadneU", "[[39.904470,116.404010]]"}};
  for (const Case& c : cases) {
    utWStrBuf_C pts(0), lev(0);
    line->EncodePolyline(&pts, &lev, c.offset);
    EXPECT_EQ(AsciiOf(pts.fItems), c.num) << c.offset;
    int count = 0;
    utStr_C path;
    line->WritePath(count, path, c.offset);
    EXPECT_EQ(AsciiOf(path.GetBuffer()), c.path) << c.offset;
  }
  utWStrBuf_C sampled(0);
  ASSERT_FALSE(line->WritePathSampled(sampled, 2));  // one point only
}

TEST_F(MapTextTest, SampledPathPicksPointsByCountAndByTime) {
  // 250 points along a meridian: point i at latitude i / 1000.
  qzvLine_C* byCount = NewLine(u"C");
  for (int i = 0; i < 250; ++i) Append(byCount, 5.0, i / 1000.0);
  utWStrBuf_C buf(0);
  ASSERT_TRUE(byCount->WritePathSampled(buf, 0));
  std::string expect = "[0.000000,5.000000]";
  // Step 2.5: sample k stands on point floor(2.5 k).
  for (int k = 1; k <= 98; ++k) {
    char pair[64];
    std::snprintf(pair, sizeof pair, ",[%f,5.000000]", std::floor(2.5 * k) / 1000.0);
    expect += pair;
  }
  expect += ",[0.249000,5.000000]";
  EXPECT_EQ(AsciiOf(buf.fItems), expect);

  // 301 points, one second apart up to point 150 and three seconds apart after it, from 10000 s: the
  // step is (10600 - 10000) / 100 = 6 s.
  qzvLine_C* byTime = NewLine(u"T");
  for (int i = 0; i <= 300; ++i) {
    utTime_S t{};
    t.SetFromUnixTime(10000 + (i < 150 ? i : 150 + 3 * (i - 150)), 0);
    AppendTimed(byTime, 6.0, i / 1000.0, t.high, t.low);
  }
  utTime_S start{};
  start.SetFromUnixTime(10000, 0);
  byTime->SetTimeRange(start.high, start.low);
  utWStrBuf_C tb(0);
  ASSERT_TRUE(byTime->WritePathSampled(tb, 0));
  std::string te = "[0.000000,6.000000]";
  for (int k = 1; k <= 98; ++k) {
    const int target = 10000 + 6 * k;
    // The last point whose time and whose follower's time are both below the target.
    int idx = 0;
    auto timeOf = [](int i) { return 10000 + (i < 150 ? i : 150 + 3 * (i - 150)); };
    while (idx < 300 && timeOf(idx) < target && timeOf(idx + 1) < target) ++idx;
    char pair[64];
    std::snprintf(pair, sizeof pair, ",[%f,6.000000]", idx / 1000.0);
    te += pair;
  }
  te += ",[0.300000,6.000000]";
  EXPECT_EQ(AsciiOf(tb.fItems), te);
}

TEST_F(MapTextTest, DefaultColoursWrapAtTen) {
  std::uint8_t r, g, b, a;
  ASSERT_TRUE(qzvGetDefaultLineColor(13, r, g, b, a));
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0xAA, 0x55, 0xFF, 0xFF}));
  qzvGetDefaultLineColor(0, r, g, b, a);
  EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0x55, 0x00, 0xFF, 0xFF}));
}
