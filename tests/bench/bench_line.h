// The points of a line, counted along it: what the benchmarks that open, rebuild or give back a track
// check their result by.
#pragma once

#include "base/project/qzvObj.h"

namespace vzbench {

// The points from the line's first to its last; -1 without a line.
inline int LinePoints(qzvLine_C* line) {
  if (line == nullptr) return -1;
  int points = 0;
  qzvWayPoint_C* last = line->GetLastWayPoint();
  for (qzvWayPoint_C* w = line->GetFirstWayPoint(); w; w = w->GetNext(-1)) {
    ++points;
    if (w == last) break;
  }
  return points;
}

}  // namespace vzbench
