// The farthest-point search dominates a long line's zoom levels: every level of the recursion visits
// nearly every point. It runs two points at a time on lanes that perform the very operations of the
// one-point distance, so distances, picks and levels are those of a point-by-point search.
#include "base/project/qzvLineSimplify.h"

#include <cmath>
#include <cstring>

#include "base/utPairStack.h"

namespace {

// Two doubles handled by one operation: the width every x86-64 processor has.
using Lanes = double __attribute__((vector_size(16)));

Lanes Load(const double* at) {
  Lanes v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

Lanes Splat(double x) { return Lanes{x, x}; }

// The squared distances of the points a+1 .. b-1 from the chord a-b, written to sq[a+1 .. b-1]; the
// largest of them (not counting NaN) or 0 when none is larger.
double SquaredDistancesFromChord(const double* lon, const double* lat, std::size_t a, std::size_t b,
                                 double* sq) {
  const double ax = lon[a], ay = lat[a], bx = lon[b], by = lat[b];
  const double dx = bx - ax, dy = by - ay;
  const double d2 = dx * dx + dy * dy;
  const bool point = ax == bx && ay == by;
  const Lanes vax = Splat(ax), vay = Splat(ay), vbx = Splat(bx), vby = Splat(by);
  const Lanes vdx = Splat(dx), vdy = Splat(dy), vd2 = Splat(d2);
  Lanes largest = Splat(0.0);
  std::size_t w = a + 1;
  for (; w + 2 <= b; w += 2) {
    const Lanes x = Load(lon + w), y = Load(lat + w);
    const Lanes px = x - vax, py = y - vay;
    const Lanes fromA = px * px + py * py;
    Lanes s = fromA;
    if (!point) {
      const Lanes t = (vdx * px + vdy * py) / vd2;
      const Lanes qx = x - vbx, qy = y - vby;
      const Lanes fromB = qx * qx + qy * qy;
      const Lanes ex = px - t * vdx, ey = py - t * vdy;
      const Lanes inside = ex * ex + ey * ey;
      s = t <= 0.0 ? fromA : (t >= 1.0 ? fromB : inside);
    }
    std::memcpy(sq + w, &s, sizeof s);
    largest = s > largest ? s : largest;
  }
  double most = 0.0;
  for (int k = 0; k < 2; ++k)
    if (largest[k] > most) most = largest[k];
  for (; w < b; ++w) {
    sq[w] = PlanarDistanceSqToSegment(lon[w], lat[w], ax, ay, bx, by, d2);
    if (sq[w] > most) most = sq[w];
  }
  return most;
}

// The first point of a..b (ends left out) farthest from the chord a-b, and its distance; b when none
// is farther than 0. A root is monotone, so the farthest distance is the root of the largest square,
// and the first point reaching it is the first whose own square has the same root: squares a little
// under the largest can round to the same root, so those are rooted and compared.
std::size_t FarthestFromChord(const PlanarCoords& pos, std::size_t a, std::size_t b, double* sq, double& best) {
  const double most = SquaredDistancesFromChord(pos.lon.data(), pos.lat.data(), a, b, sq);
  best = 0.0;
  if (!(most > 0.0)) return b;
  best = std::sqrt(most);
  const double near = most * 0.999999;
  for (std::size_t w = a + 1; w < b; ++w)
    if (sq[w] >= near && std::sqrt(sq[w]) == best) return w;
  return b;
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
                         std::vector<double>& work) {
  const std::size_t n = pos.lon.size();
  if (n < 3) return;
  work.resize(n);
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
    const std::size_t pick = FarthestFromChord(pos, a, b, work.data(), best);
    if (pick != b && best > threshold) {
      zoom[pick] = best;
      stack.Push(const_cast<double*>(base + a), const_cast<double*>(base + pick));
      stack.Push(const_cast<double*>(base + pick), const_cast<double*>(base + b));
    }
  }
}
