#pragma once
// The Douglas-Peucker simplification behind a line's zoom levels, over compact coordinate arrays.
#include <cstddef>
#include <vector>

// The squared planar distance of (x, y) from the segment a-b, whose squared length is d2.
double PlanarDistanceSqToSegment(double x, double y, double ax, double ay, double bx, double by, double d2);

// The coordinates of a chain of points, each axis in its own array so that the farthest-point search
// reads several points with one load.
struct PlanarCoords {
  std::vector<double> lon;
  std::vector<double> lat;
};

// The bounding box of a run of consecutive points.
struct PlanarBox {
  double x0, x1, y0, y1;
};

// What one simplification works in; of any content when passed, kept between calls so that a long
// line's arrays are not mapped afresh every time.
struct SimplifyScratch {
  std::vector<double> sq;        // squared distances of a stretch's points
  std::vector<PlanarBox> boxes;     // the boxes of the runs of points
  std::vector<PlanarBox> groups;    // the boxes of the groups of runs
  std::vector<double> bound;        // per run: the most its points can lie from the stretch's chord
  std::vector<double> groupBound;   // the same per group
};

// Sets zoom[i] to the distance of point i from the chord of the stretch in which it was picked, with
// `threshold` as the least distance that keeps a point; the ends and the dropped points keep the 0
// that `zoom` holds for every point when called.
void SimplifiedDistances(const PlanarCoords& pos, double threshold, std::vector<double>& zoom,
                         SimplifyScratch& scratch);
