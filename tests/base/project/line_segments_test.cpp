// The segment list of a line against its chain: built on open, and kept in step by thousands of
// random edits (a seeded model test), plus the shapes of lines of 1000 and 1024 points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <random>
#include <vector>

#include "base/project/qzvSegList.h"
#include "base/utGeoMath.h"
#include "tests/base/project/doc_fixture.h"

namespace {

// Both ranges start inverted, with each minimum above its maximum, so the first Add sets the edges
// without a special case.
struct Box {
  double minLon = 1e9, minLat = 1e9, maxLon = -1e9, maxLat = -1e9;
  int minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
  void Add(const qzvWayPoint_C* w) {
    minLon = std::min(minLon, w->fLongitude), maxLon = std::max(maxLon, w->fLongitude);
    minLat = std::min(minLat, w->fLatitude), maxLat = std::max(maxLat, w->fLatitude);
    minX = std::min(minX, w->fPosX), maxX = std::max(maxX, w->fPosX);
    minY = std::min(minY, w->fPosY), maxY = std::max(maxY, w->fPosY);
  }
};

std::vector<qzvSegList_C*> Segments(qzvLine_C* line) {
  std::vector<qzvSegList_C*> out;
  for (qzvSegList_C* s = line->GetSegList()->GetFirstChild(); s; s = s->fNext) out.push_back(s);
  return out;
}

}  // namespace

class LineSegmentsTest : public DocTest {
 protected:
  // Everything a rebuild would give, checked against the chain as the stored ids give it.
  void CheckLine(qzvLine_C* line, std::mt19937* rng = nullptr) {
    const std::vector<qzvWayPoint_C*> chain = Chain(line);
    const std::vector<qzvSegList_C*> segs = Segments(line);
    ASSERT_EQ(line->GetWayPointCount(), static_cast<int>(chain.size()));
    if (chain.empty()) {
      EXPECT_TRUE(segs.empty());
      return;
    }
    // Neighbouring segments share one point. The later segment overwrites its entry here, so a
    // shared point is expected to link to the segment it starts: with counts 512 and 489, point
    // 511 belongs to the second.
    std::map<const qzvWayPoint_C*, const qzvSegList_C*> link;
    size_t idx = 0;
    utGeoBox_S box;
    // This has to come before the loop: deleting an edge point leaves the bounds stale, and the
    // loop asserts fBoundsValid on each segment.
    line->GetBounds(box);
    for (qzvSegList_C* seg : segs) {
      ASSERT_GE(seg->fCount, 1);
      ASSERT_LE(seg->fCount, 512);
      ASSERT_LE(idx + seg->fCount, chain.size());
      ASSERT_EQ(seg->fFirstWP, chain[idx]);
      ASSERT_EQ(seg->fLastWP, chain[idx + seg->fCount - 1]);
      Box own;
      for (int j = 0; j < seg->fCount; ++j) {
        link[chain[idx + j]] = seg;
        own.Add(chain[idx + j]);
      }
      ASSERT_TRUE(seg->fBoundsValid);
      EXPECT_EQ(seg->fMinLon, own.minLon);
      EXPECT_EQ(seg->fMaxLon, own.maxLon);
      EXPECT_EQ(seg->fMinLat, own.minLat);
      EXPECT_EQ(seg->fMaxLat, own.maxLat);
      EXPECT_EQ(seg->fMinX, own.minX);
      EXPECT_EQ(seg->fMaxY, own.maxY);
      // Steps onto the shared point, not past it. For 1000 points in runs of 512 and 489, idx goes
      // 0, 511, 999 and so ends on the last point; a single point leaves it at 0.
      idx += seg->fCount - 1;
    }
    ASSERT_EQ(idx, chain.size() - 1);
    Box all;
    double km = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
      if (chain[i]->GetSegment() != link[chain[i]]) {
        std::string shape;
        for (qzvSegList_C* sg : segs) shape += std::to_string(sg->fCount) + (sg == chain[i]->GetSegment() ? "* " : " ");
        FAIL() << "link of point " << i << " of " << chain.size() << ", segments " << shape;
      }
      all.Add(chain[i]);
      if (i)
        km += GreatCircleDistanceKm(chain[i - 1]->fLongitude, chain[i - 1]->fLatitude, chain[i]->fLongitude,
                                    chain[i]->fLatitude);
    }
    // Bounds are copied coordinates and must match exactly, but a sum rounds differently with the
    // order of its additions, so the distance gets a relative tolerance, with a floor for lines
    // under 1 km.
    EXPECT_NEAR(line->GetDistance(), km, 1e-9 * std::max(km, 1.0));
    EXPECT_EQ(box.min.longitude, all.minLon);
    EXPECT_EQ(box.max.latitude, all.maxLat);
    utGeoBox_S docBox;
    fDoc->GetBounds(docBox);
    utList_C<qzvObj_C*> lines;
    // Other lines can widen the document box, so it is compared only when this line is the sole
    // one listed.
    if (fDoc->ListLines(lines, nullptr, true) == 1) {
    EXPECT_EQ(docBox.min.longitude, all.minLon);
    EXPECT_EQ(docBox.max.longitude, all.maxLon);
    EXPECT_EQ(docBox.min.latitude, all.minLat);
    EXPECT_EQ(docBox.max.latitude, all.maxLat);
    }
    // The predecessor walk, for a few points (it is linear within a segment).
    for (int k = 0; k < 6; ++k) {
      // With a generator the draws also advance the caller's random sequence. Without one the
      // points are evenly spread, such as 0, 100 and so on up to 500 of 600.
      const size_t i = rng ? (*rng)() % chain.size() : (k * chain.size()) / 6;
      ASSERT_EQ(chain[i]->GetPrev(-1), i ? chain[i - 1] : nullptr) << "prev of point " << i;
    }
  }

  void Walk(qzvLine_C* line, int n) {
    for (int i = 0; i < n; ++i) Append(line, 8.0 + i * 0.0001, 47.0 + std::sin(i * 0.01) * 0.01);
  }
};

TEST_F(LineSegmentsTest, LongLinesSplitIntoRunsOf512SharingTheirEnds) {
  // Two runs of 512 cover 512 + 512 - 1 = 1023 points, so the 1024th needs a third run holding the
  // shared point and itself, hence the 2.
  struct Case {
    int n;
    std::vector<int> counts;
  } cases[] = {{1000, {512, 489}}, {1024, {512, 512, 2}}, {512, {512}}, {1, {1}}};
  for (const Case& c : cases) {
    qzvLine_C* line = NewLine();
    Walk(line, c.n);
    std::vector<int> counts;
    for (qzvSegList_C* s : Segments(line)) counts.push_back(s->fCount);
    EXPECT_EQ(counts, c.counts) << c.n;
    CheckLine(line);
  }
  // The first line in the store is the one of 1000 points. Only its id is carried across Reopen,
  // and the list built on open must have the counts that appending gave.
  const int id = static_cast<int>(Store()->GetFirst(11)->fID);
  Reopen();
  std::vector<int> counts;
  for (qzvSegList_C* s : Segments(Line(id))) counts.push_back(s->fCount);
  EXPECT_EQ(counts, (std::vector<int>{512, 489}));
  CheckLine(Line(id));
}

TEST_F(LineSegmentsTest, PrependedPointsCountAndMeasureAsARebuild) {
  qzvLine_C* line = NewLine();
  // 600 points make runs of 512 and 89, so the prepends meet a full first run. They also lie
  // south-west of the walk and widen the bounds.
  Walk(line, 600);
  for (int i = 0; i < 5; ++i)
    qzvPrependWayPoint(fDoc.get(), line, utPoint_S(7000 - i, 46000), utGeoPoint_S(7.0 - i * 0.001, 46.0, 0), nullptr,
                       0, 0, 0, 0, 0, 0, 0, 0);
  CheckLine(line);
  EXPECT_EQ(line->GetWayPointCount(), 605);
}

TEST_F(LineSegmentsTest, RemovingAnInnerPointKeepsBoundsAndAnEdgePointMarksThemStale) {
  qzvLine_C* line = NewLine();
  qzvWayPoint_C* a = Append(line, 1.0, 1.0);
  qzvWayPoint_C* inner = Append(line, 1.5, 1.5);
  qzvWayPoint_C* north = Append(line, 1.7, 3.0);
  Append(line, 2.0, 2.0);
  utGeoBox_S box;
  // Makes the bounds valid before the deletes, so a false flag later can only come from them. The
  // inner point touches no edge of the box, while north alone holds latitude 3.
  ASSERT_TRUE(fDoc->GetBounds(box));
  qzvSegList_C* seg = Segments(line)[0];
  inner->Delete();
  EXPECT_TRUE(seg->fBoundsValid);
  EXPECT_TRUE(line->GetSegList()->fBoundsValid);
  EXPECT_TRUE(fDoc->GetRootSegList()->fBoundsValid);
  north->Delete();
  EXPECT_FALSE(seg->fBoundsValid);
  EXPECT_FALSE(line->GetSegList()->fBoundsValid);
  EXPECT_FALSE(fDoc->GetRootSegList()->fBoundsValid);
  ASSERT_TRUE(fDoc->GetBounds(box));
  EXPECT_EQ(box.max.latitude, 2.0);
  CheckLine(line);
  a->Delete();
  CheckLine(line);
}

TEST_F(LineSegmentsTest, SeededEditsKeepTheSegmentsARebuildWouldGive) {
  std::mt19937 rng(1216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  qzvLine_C* line = NewLine();
  Walk(line, 480);
  auto randomGeo = [&] { return utGeoPoint_S(8.0 + unit(rng) * 0.2, 47.0 + unit(rng) * 0.2, 5.0); };
  int sawAbove1024 = 0;
  for (int step = 0; step < 2400; ++step) {
    std::vector<qzvWayPoint_C*> chain = Chain(line);
    // While growing, 70% of the steps add a point and 10% delete one, which takes the line from
    // 480 to roughly 1320 points. Afterwards 35% add and 45% delete, so segments also shrink.
    const bool growing = step < 1400;
    const double r = unit(rng);
    const char* op = "";
    // The shape and the index are recorded before the edit, since a deleted point can no longer be
    // looked up for the failure message.
    std::string before;
    for (qzvSegList_C* sg : Segments(line)) before += std::to_string(sg->fCount) + " ";
    qzvWayPoint_C* some = chain.empty() ? nullptr : chain[rng() % chain.size()];
    const long someIndex = some ? std::find(chain.begin(), chain.end(), some) - chain.begin() : -1;
    const utGeoPoint_S g = randomGeo();
    const utPoint_S px(int(g.longitude * 10000), int(g.latitude * 10000));
    if (r < (growing ? 0.35 : 0.15)) {
      op = "insert";
      qzvInsertWayPoint(fDoc.get(), line, px, g, nullptr, some, 0, 0, 0, 0, 0, 0, 0, 0);
    } else if (r < (growing ? 0.55 : 0.25)) {
      op = "append";
      qzvInsertWayPoint(fDoc.get(), line, px, g, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
    } else if (r < (growing ? 0.7 : 0.35)) {
      op = "prepend";
      qzvPrependWayPoint(fDoc.get(), line, px, g, nullptr, 0, 0, 0, 0, 0, 0, 0, 0);
    } else if (r < (growing ? 0.8 : 0.8)) {
      op = "delete";
      if (some) some->Delete();
    } else if (r < 0.9) {
      // A null target, drawn about one time in ten, means the front. Otherwise the pick may be the
      // point itself or its predecessor, so moves that change nothing are covered too.
      qzvWayPoint_C* other = unit(rng) < 0.1 || chain.empty() ? nullptr : chain[rng() % chain.size()];
      op = other ? "move after" : "move to front";
      if (some) some->MoveAfter(other);
    } else if (some) {
      op = "move to";
      utGeoPoint_S to = g;
      some->MoveTo(to);
    }
    if (line->GetWayPointCount() > 1024) ++sawAbove1024;
    // A fatal failure inside CheckLine only returns from CheckLine; this wrapper ends the test at
    // the first bad step, before later edits blur the cause.
    ASSERT_NO_FATAL_FAILURE(CheckLine(line, &rng))
        << "step " << step << " " << op << " at index " << someIndex << ", segments before " << before;
  }
  // Shows that the run really reached a third segment, since two hold at most 1023 points.
  EXPECT_GT(sawAbove1024, 0);
  const int id = line->fID;
  const size_t n = Chain(line).size();
  Reopen();
  EXPECT_EQ(Chain(Line(id)).size(), n);
  CheckLine(Line(id));
}
