// The farthest-point search dominates a long line's zoom levels: every level of the recursion looks at
// nearly every point. Two things keep it cheap. The points are measured two at a time on lanes that
// perform the very operations of the one-point distance, so distances, picks and levels are those of a
// point-by-point search. And a long stretch first bounds its runs of points by their boxes, and groups
// of runs by theirs: a run whose box cannot reach the farthest distance found so far is never measured,
// so the top levels of a long track look at a few groups and runs instead of every point.
#include "base/project/qzvLineSimplify.h"

#include <cmath>
#include <cstring>

#include "base/utPairStack.h"

namespace {

// Points per box, boxes per group, and the shortest stretch searched box by box: shorter ones are
// measured outright.
constexpr std::size_t kRun = 32;
constexpr std::size_t kGroup = 16;
constexpr std::size_t kBoxedStretch = 8 * kRun;

// A squared distance whose root may equal the root of the largest one lies at most this far under it.
constexpr double kNearFactor = 0.999999;

// Two doubles handled by one operation: the width every x86-64 processor has.
using Lanes = double __attribute__((vector_size(16)));

Lanes Load(const double* at) {
  Lanes v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

Lanes Splat(double x) { return Lanes{x, x}; }

// A stretch's chord, as numbers and as lanes.
struct Chord {
  double ax, ay, bx, by, dx, dy, d2;
  bool point;
  Lanes vax, vay, vbx, vby, vdx, vdy, vd2;
  Chord(const PlanarCoords& pos, std::size_t a, std::size_t b)
      : ax(pos.lon[a]), ay(pos.lat[a]), bx(pos.lon[b]), by(pos.lat[b]), dx(bx - ax), dy(by - ay),
        d2(dx * dx + dy * dy), point(ax == bx && ay == by), vax(Splat(ax)), vay(Splat(ay)), vbx(Splat(bx)),
        vby(Splat(by)), vdx(Splat(dx)), vdy(Splat(dy)), vd2(Splat(d2)) {}
  double SqFrom(double x, double y) const { return PlanarDistanceSqToSegment(x, y, ax, ay, bx, by, d2); }
  // The squared distances of two points, each by the operations of SqFrom.
  Lanes SqFrom(Lanes x, Lanes y) const {
    const Lanes px = x - vax, py = y - vay;
    const Lanes fromA = px * px + py * py;
    if (point) return fromA;
    const Lanes t = (vdx * px + vdy * py) / vd2;
    const Lanes qx = x - vbx, qy = y - vby;
    const Lanes fromB = qx * qx + qy * qy;
    const Lanes ex = px - t * vdx, ey = py - t * vdy;
    const Lanes inside = ex * ex + ey * ey;
    return t <= 0.0 ? fromA : (t >= 1.0 ? fromB : inside);
  }
};

// The squared distances of the points from .. to-1 from the chord, written to sq[from .. to-1]; the
// largest of them (not counting NaN) or `most` when none is larger.
double SquaredDistances(const double* lon, const double* lat, const Chord& c, std::size_t from, std::size_t to,
                        double* sq, double most) {
  Lanes largest = Splat(most);
  std::size_t w = from;
  for (; w + 2 <= to; w += 2) {
    const Lanes s = c.SqFrom(Load(lon + w), Load(lat + w));
    std::memcpy(sq + w, &s, sizeof s);
    largest = s > largest ? s : largest;
  }
  for (int k = 0; k < 2; ++k)
    if (largest[k] > most) most = largest[k];
  for (; w < to; ++w) {
    sq[w] = c.SqFrom(lon[w], lat[w]);
    if (sq[w] > most) most = sq[w];
  }
  return most;
}

// The first of the points from .. to-1 whose squared distance has the root `best`; `to` when none.
// Squares a little under the largest can round to the same root, so those are rooted and compared.
std::size_t FirstAtRoot(const double* sq, std::size_t from, std::size_t to, double near, double best) {
  for (std::size_t w = from; w < to; ++w)
    if (sq[w] >= near && std::sqrt(sq[w]) == best) return w;
  return to;
}

PlanarBox Union(const PlanarBox& p, const PlanarBox& q) {
  return {std::fmin(p.x0, q.x0), std::fmax(p.x1, q.x1), std::fmin(p.y0, q.y0), std::fmax(p.y1, q.y1)};
}

// The boxes of the runs of points, and of the groups of boxes.
void MakeBoxes(const PlanarCoords& pos, SimplifyScratch& scratch) {
  std::vector<PlanarBox>& boxes = scratch.boxes;
  boxes.resize(pos.lon.size() / kRun);
  const double* lon = pos.lon.data();
  const double* lat = pos.lat.data();
  for (std::size_t j = 0; j < boxes.size(); ++j) {
    // NaN fails every comparison and stays out of the box: such a point never counts as farthest.
    PlanarBox box{HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    for (std::size_t i = j * kRun; i < (j + 1) * kRun; ++i) {
      if (lon[i] < box.x0) box.x0 = lon[i];
      if (lon[i] > box.x1) box.x1 = lon[i];
      if (lat[i] < box.y0) box.y0 = lat[i];
      if (lat[i] > box.y1) box.y1 = lat[i];
    }
    boxes[j] = box;
  }
  scratch.groups.resize(boxes.size() / kGroup);
  for (std::size_t g = 0; g < scratch.groups.size(); ++g) {
    PlanarBox box = boxes[g * kGroup];
    for (std::size_t j = g * kGroup + 1; j < (g + 1) * kGroup; ++j) box = Union(box, boxes[j]);
    scratch.groups[g] = box;
  }
}

// The most a point of the box can lie from the chord, squared, with room for rounding. The distance
// from a segment is convex, so inside a box it is largest at a corner. The computed distance of a point
// and of a corner each err by a few units in the last place of the coordinates' differences (reach),
// far under the room left here; a box with an infinite or empty side gets no bound.
double BoxBound(const PlanarBox& box, const Chord& c) {
  const Lanes ys{box.y0, box.y1};
  const Lanes low = c.SqFrom(Splat(box.x0), ys), high = c.SqFrom(Splat(box.x1), ys);
  double most = 0.0;
  for (double s : {low[0], low[1], high[0], high[1]}) {
    if (std::isnan(s)) return HUGE_VAL;
    if (s > most) most = s;
  }
  const double rx = std::fmax(std::fabs(box.x0 - c.ax), std::fabs(box.x1 - c.ax));
  const double ry = std::fmax(std::fabs(box.y0 - c.ay), std::fabs(box.y1 - c.ay));
  return most + most * 1e-9 + 4e-12 * (rx * rx + ry * ry + c.d2);
}

// The first point of a..b (ends left out) farthest from the chord a-b, and its distance; b when none
// is farther than 0. A root is monotone, so the farthest distance is the root of the largest square.
std::size_t FarthestOutright(const PlanarCoords& pos, std::size_t a, std::size_t b, double* sq, double& best) {
  const double most = SquaredDistances(pos.lon.data(), pos.lat.data(), Chord(pos, a, b), a + 1, b, sq, 0.0);
  best = 0.0;
  if (!(most > 0.0)) return b;
  best = std::sqrt(most);
  return FirstAtRoot(sq, a + 1, b, most * kNearFactor, best);
}

// The runs first .. end-1 of a stretch, a whole group of them at a time where one fits: calls
// group(g) for a group, run(j) for a run outside whole groups.
template <class Group, class Run>
void ForEachUnit(std::size_t first, std::size_t end, Group group, Run run) {
  for (std::size_t j = first; j < end;) {
    if (j % kGroup == 0 && j + kGroup <= end) {
      group(j / kGroup);
      j += kGroup;
    } else {
      run(j++);
    }
  }
}

// The first point of a..b whose square has the root `best`, in the points measured by FarthestBoxed.
// Every group and run whose bound reaches `near` was measured: its bound reached every smaller `near`
// before. The rest hold no square as large, and no square of theirs was written.
std::size_t FirstAtRootBoxed(const SimplifyScratch& scratch, std::size_t a, std::size_t b, double near,
                             double best) {
  const double* sq = scratch.sq.data();
  const std::size_t first = (a + kRun) / kRun, end = b / kRun;
  const std::size_t head = FirstAtRoot(sq, a + 1, first * kRun, near, best);
  if (head < first * kRun) return head;
  for (std::size_t j = first; j < end; ++j) {
    const std::size_t g = j / kGroup;
    if (g * kGroup >= first && (g + 1) * kGroup <= end && scratch.groupBound[g] < near) {
      j = (g + 1) * kGroup - 1;  // a whole group that cannot reach: none of its runs was measured
      continue;
    }
    if (scratch.bound[j] < near) continue;
    const std::size_t found = FirstAtRoot(sq, j * kRun, (j + 1) * kRun, near, best);
    if (found < (j + 1) * kRun) return found;
  }
  return FirstAtRoot(sq, end * kRun, b, near, best);
}

// The same search box by box: the points before the first whole run and after the last are measured,
// then the run whose box reaches farthest, then every other run whose box, and whose group's box,
// can still reach the largest square found. A run left out holds no point that could be, or tie with,
// the farthest.
std::size_t FarthestBoxed(const PlanarCoords& pos, std::size_t a, std::size_t b, SimplifyScratch& scratch,
                          double& best) {
  const Chord c(pos, a, b);
  const double* lon = pos.lon.data();
  const double* lat = pos.lat.data();
  double* sq = scratch.sq.data();
  double* bound = scratch.bound.data();
  double* groupBound = scratch.groupBound.data();
  const std::size_t first = (a + kRun) / kRun;  // the first run starting after a
  const std::size_t end = b / kRun;             // runs first .. end-1 lie wholly inside a..b
  double most = SquaredDistances(lon, lat, c, a + 1, first * kRun, sq, 0.0);
  most = SquaredDistances(lon, lat, c, end * kRun, b, sq, most);
  auto boundRuns = [&](std::size_t g) {
    for (std::size_t j = g * kGroup; j < (g + 1) * kGroup; ++j) bound[j] = BoxBound(scratch.boxes[j], c);
  };
  auto measure = [&](std::size_t j) { most = SquaredDistances(lon, lat, c, j * kRun, (j + 1) * kRun, sq, most); };
  // The widest run, found through the widest unit.
  double widestBound = -1.0;
  std::size_t widest = first;
  bool widestIsGroup = false;
  ForEachUnit(
      first, end,
      [&](std::size_t g) {
        groupBound[g] = BoxBound(scratch.groups[g], c);
        if (groupBound[g] > widestBound) widestBound = groupBound[g], widest = g, widestIsGroup = true;
      },
      [&](std::size_t j) {
        bound[j] = BoxBound(scratch.boxes[j], c);
        if (bound[j] > widestBound) widestBound = bound[j], widest = j, widestIsGroup = false;
      });
  if (widestIsGroup) {
    boundRuns(widest);
    std::size_t in = widest * kGroup;
    for (std::size_t j = in + 1; j < (widest + 1) * kGroup; ++j)
      if (bound[j] > bound[in]) in = j;
    widest = in;
  }
  measure(widest);
  auto reaches = [&](double limit) { return !(limit < most * kNearFactor); };
  ForEachUnit(
      first, end,
      [&](std::size_t g) {
        if (!reaches(groupBound[g])) return;
        boundRuns(g);
        for (std::size_t j = g * kGroup; j < (g + 1) * kGroup; ++j)
          if (reaches(bound[j])) measure(j);
      },
      [&](std::size_t j) {
        if (reaches(bound[j])) measure(j);
      });
  best = 0.0;
  if (!(most > 0.0)) return b;
  best = std::sqrt(most);
  return FirstAtRootBoxed(scratch, a, b, most * kNearFactor, best);
}

}  // namespace

double PlanarDistanceSqToSegment(double x, double y, double ax, double ay, double bx, double by, double d2) {
  const double px = x - ax;
  const double py = y - ay;
  if (ax == bx && ay == by) return px * px + py * py;
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = (dx * px + dy * py) / d2;
  if (t <= 0.0) return px * px + py * py;
  if (t >= 1.0) {
    const double qx = x - bx, qy = y - by;
    return qx * qx + qy * qy;
  }
  const double ex = px - t * dx;
  const double ey = py - t * dy;
  return ex * ex + ey * ey;
}

void SimplifiedDistances(const PlanarCoords& pos, double threshold, std::vector<double>& zoom,
                         SimplifyScratch& scratch) {
  const std::size_t n = pos.lon.size();
  if (n < 3) return;
  scratch.sq.resize(n);
  scratch.bound.resize(n / kRun);
  scratch.groupBound.resize(n / kRun / kGroup);
  MakeBoxes(pos, scratch);
  // The stack holds stretches as pointers into the longitudes; a point's index is its offset there.
  const double* base = pos.lon.data();
  utPairStack_C stack;
  stack.Push(const_cast<double*>(base), const_cast<double*>(base + n - 1));
  while (stack.GetCount() > 0) {
    void* pa = nullptr;
    void* pb = nullptr;
    stack.Pop(pa, pb);
    const std::size_t a = static_cast<std::size_t>(static_cast<const double*>(pa) - base);
    const std::size_t b = static_cast<std::size_t>(static_cast<const double*>(pb) - base);
    // Every point strictly inside a stretch was never picked (picks become stretch ends), so its
    // distance is still the 0 it started with.
    double best = 0.0;
    const std::size_t pick = b - a > kBoxedStretch ? FarthestBoxed(pos, a, b, scratch, best)
                                                   : FarthestOutright(pos, a, b, scratch.sq.data(), best);
    if (pick != b && best > threshold) {
      zoom[pick] = best;
      stack.Push(const_cast<double*>(base + a), const_cast<double*>(base + pick));
      stack.Push(const_cast<double*>(base + pick), const_cast<double*>(base + b));
    }
  }
}
