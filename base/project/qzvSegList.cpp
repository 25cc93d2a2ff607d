/*
 * Maintains a tree of nodes in which lists link child nodes and segments cover a stretch of a way
 * point chain, from a first to a last point. Nodes cache their pixel box, geographic box, point
 * count and length. An edit updates these values in place where that is cheap; otherwise it clears
 * a valid flag, and a box change also clears the bounds flag of the parents. GetLength recomputes
 * a stale length on demand. Neighbouring segments may share their boundary point, which splitting
 * and joining rely on. Nodes and points are only linked here, not created or freed.
 */
#include "base/project/qzvSegList.h"

#include "base/project/qzvLineWalk.h"

namespace {
// Marks a geographic box that holds no point yet; no longitude or latitude in degrees comes near
// it. It is compared with ==, so it must be stored as it is and not computed.
constexpr double kUnsetGeo = -5000.0;
}

// An empty node starts with both flags valid, since length 0 and unset boxes are right for it. Old
// links are overwritten without telling the neighbours, so a linked node must be removed first.
void qzvSegList_C::Init(bool isList, bool isSegment) {
  fParent = fPrev = fNext = fFirstChild = fLastChild = nullptr;
  fBoundsValid = 1;
  fLengthValid = 1;
  fIsList = isList ? 1 : 0;
  fIsSegment = isSegment ? 1 : 0;
  fLength = 0.0;
  fCount = 0;
  fChildCount = 0;
  fFirstWP = fLastWP = nullptr;
  ResetBoxes();
}

void qzvSegList_C::ResetBoxes() {
  fMinX = fMinY = fMaxX = fMaxY = -1;
  fMinLon = fMinLat = fMaxLon = fMaxLat = kUnsetGeo;
}

// The children themselves are not touched: they keep their parent and sibling links until they are
// initialised or inserted again.
void qzvSegList_C::ClearChildren() {
  ResetBoxes();
  fChildCount = 0;
  fFirstChild = fLastChild = nullptr;
}

// A null `after` puts the child in front. Otherwise `after` must be a child of this list, which is
// not checked; in an empty list it is ignored. The child must not be linked elsewhere.
void qzvSegList_C::InsertChild(qzvSegList_C* child, qzvSegList_C* after) {
  if (!fIsList || !child) return;
  if (!fFirstChild) {
    child->fPrev = child->fNext = nullptr;
    fFirstChild = fLastChild = child;
  } else if (!after) {
    child->fPrev = nullptr;
    child->fNext = fFirstChild;
    fFirstChild->fPrev = child;
    fFirstChild = child;
  } else {
    // The child takes over both neighbours before after->fNext is overwritten, or the rest of the
    // list would be lost.
    child->fPrev = after;
    child->fNext = after->fNext;
    if (after->fNext)
      after->fNext->fPrev = child;
    else
      fLastChild = child;
    after->fNext = child;
  }
  child->fParent = this;
  ++fChildCount;
  fBoundsValid = 0;
}

void qzvSegList_C::RemoveChild(qzvSegList_C* child) {
  if (!child || child->fParent != this) return;
  --fChildCount;
  if (fFirstChild == child && fLastChild == child) {
    ResetBoxes();
    fFirstChild = fLastChild = nullptr;
    child->fParent = child->fPrev = child->fNext = nullptr;
    return;
  }
  if (child->fPrev)
    child->fPrev->fNext = child->fNext;
  else
    fFirstChild = child->fNext;
  if (child->fNext)
    child->fNext->fPrev = child->fPrev;
  else
    fLastChild = child->fPrev;
  child->fParent = child->fPrev = child->fNext = nullptr;
  const qzvSegList_C* removed = child;
  // Climbs only while the removed box touches an edge of the node's box, since a box strictly
  // inside cannot have shaped it. A child at 10 to 20 in a list at 0 to 100, on both axes and in
  // both boxes, leaves the flag alone. A node whose flag is already cleared also ends the climb.
  for (qzvSegList_C* node = this; node && node->fBoundsValid; node = node->fParent) {
    if (!node->TouchChildBoxes(removed, false)) break;
    node->fBoundsValid = 0;
    removed = node;
  }
}

// Accepts any two opposite corners: (30, 5) and (10, 20) give 10 to 30 and 5 to 20. The valid flag
// is left alone here; SetGeoBox sets it for both boxes.
void qzvSegList_C::SetIntBox(int x1, int y1, int x2, int y2) {
  fMinX = x1 < x2 ? x1 : x2;
  fMaxX = x1 < x2 ? x2 : x1;
  fMinY = y1 < y2 ? y1 : y2;
  fMaxY = y1 < y2 ? y2 : y1;
}

void qzvSegList_C::SetGeoBox(double lon1, double lat1, double lon2, double lat2, bool valid) {
  fMinLon = lon1 < lon2 ? lon1 : lon2;
  fMaxLon = lon1 < lon2 ? lon2 : lon1;
  fMinLat = lat1 < lat2 ? lat1 : lat2;
  fMaxLat = lat1 < lat2 ? lat2 : lat1;
  fBoundsValid = valid ? 1 : 0;
}

// The output is filled in either case; the result tells whether the box has an area.
bool qzvSegList_C::GetIntBox(utRect_S& out) const {
  out.min = utPoint_S(fMinX, fMinY);
  out.max = utPoint_S(fMaxX, fMaxY);
  return out.HasArea();
}

bool qzvSegList_C::GetGeoBox(utGeoBox_S& out) const {
  out.SetRect(fMinLon, fMinLat, fMaxLon, fMaxLat);
  return out.HasArea();
}

// With grow, extends the box and returns 1 if it changed. Without grow, changes nothing and
// returns 1 if the point lies on an edge value, so that removing it might shrink the box. In a box
// from 0 to 10, growing by x = 12 moves the edge to 12, and asking about 12 afterwards gives 1.
int qzvSegList_C::TouchIntBox(int x, int y, bool grow) {
  const bool unset = fMinX == -1 && fMinY == -1 && fMaxX == -1 && fMaxY == -1;
  if (!grow) return (x == fMinX || x == fMaxX || y == fMinY || y == fMaxY) ? 1 : 0;
  if (unset) {
    fMinX = fMaxX = x;
    fMinY = fMaxY = y;
    return 1;
  }
  int changed = 0;
  if (x < fMinX) fMinX = x, changed = 1;
  if (x > fMaxX) fMaxX = x, changed = 1;
  if (y < fMinY) fMinY = y, changed = 1;
  if (y > fMaxY) fMaxY = y, changed = 1;
  return changed;
}

int qzvSegList_C::TouchGeoBox(double lon, double lat, bool grow) {
  const bool unset = fMinLon == kUnsetGeo && fMinLat == kUnsetGeo && fMaxLon == kUnsetGeo && fMaxLat == kUnsetGeo;
  // An unset box counts as touched, so a removal then leads to invalidation.
  if (!grow) return (unset || lon == fMinLon || lon == fMaxLon || lat == fMinLat || lat == fMaxLat) ? 1 : 0;
  if (unset) {
    fMinLon = fMaxLon = lon;
    fMinLat = fMaxLat = lat;
    return 1;
  }
  int changed = 0;
  if (lon < fMinLon) fMinLon = lon, changed = 1;
  if (lon > fMaxLon) fMaxLon = lon, changed = 1;
  if (lat < fMinLat) fMinLat = lat, changed = 1;
  if (lat > fMaxLat) fMaxLat = lat, changed = 1;
  return changed;
}

int qzvSegList_C::TouchPoint(int x, int y, double lon, double lat, bool grow) {
  // Both calls are made before the results are joined; a short-circuit would leave the second box
  // ungrown.
  const int geo = TouchGeoBox(lon, lat, grow);
  const int pix = TouchIntBox(x, y, grow);
  return geo == 1 ? 1 : pix;
}

// Two opposite corners are enough to cover a box. When growing, the child's boxes must be set, or
// their unset markers would be taken for coordinates. The |= makes sure that all four calls run.
int qzvSegList_C::TouchChildBoxes(const qzvSegList_C* child, bool grow) {
  int any = 0;
  any |= TouchIntBox(child->fMinX, child->fMinY, grow);
  any |= TouchIntBox(child->fMaxX, child->fMaxY, grow);
  any |= TouchGeoBox(child->fMinLon, child->fMinLat, grow);
  any |= TouchGeoBox(child->fMaxLon, child->fMaxLat, grow);
  return any ? 1 : 0;
}

double qzvSegList_C::GetLength() {
  if (fLengthValid) return fLength;
  double km = 0.0;
  if (fFirstWP) {
    const qzvWayPoint_C* wp = fFirstWP;
    // A segment of 4 points has 3 steps, so steps runs from 1 to 3. The bound by fCount also ends
    // the walk if the last point is not found on the chain.
    for (int steps = 1; wp != fLastWP && steps < fCount; ++steps) {
      const qzvWayPoint_C* next = ChainNext(wp);
      if (!next) break;
      km += StepKm(wp, next);
      wp = next;
    }
  }
  fLength = km;
  fLengthValid = 1;
  return fLength;
}

void qzvSegList_C::SetLength(double km, bool valid) {
  fLength = km;
  fLengthValid = valid ? 1 : 0;
}

// Appends to the list without clearing it and returns the number added. Level -1, or one above 17,
// takes all points; level 5 takes those with a zoom level up to 5, but not those at -1.
int qzvSegList_C::ListWayPoints(utList_C<qzvObj_C*>& list, int level) const {
  if (level > 17) level = -1;
  int n = 0;
  qzvWayPoint_C* wp = fFirstWP;
  for (int seen = 0; wp && seen < fCount; ++seen) {
    const int z = wp->GetZoomLevel();
    if (level == -1 || (z != -1 && z <= level)) {
      list.AddTail(wp);
      ++n;
    }
    // The chain may run on into the next segment, so the walk must stop at the last point, after
    // listing it.
    if (wp == fLastWP) break;
    wp = ChainNext(wp);
  }
  return n;
}

// The chain is followed forwards only, so the predecessor is found by walking from the first
// point. The result is null for the first point and for one not in the segment.
qzvWayPoint_C* qzvSegList_C::GetPrevWayPoint(const qzvWayPoint_C* wp) const {
  if (!wp || wp == fFirstWP) return nullptr;
  qzvWayPoint_C* cur = fFirstWP;
  for (int seen = 0; cur && cur != fLastWP && seen < fCount; ++seen) {
    qzvWayPoint_C* next = ChainNext(cur);
    if (next == wp) return cur;
    cur = next;
  }
  return nullptr;
}

// Leaves this node's own flag alone: after growing in place its box is still right, but the boxes
// above may be too small.
void qzvSegList_C::InvalidateParents() {
  for (qzvSegList_C* node = fParent; node; node = node->fParent) node->fBoundsValid = 0;
}

void qzvSegList_C::InvalidateBoundsUp() {
  fBoundsValid = 0;
  InvalidateParents();
}

// The point must already be linked into the chain, because its successor is read from there. A
// null `after` makes it the new first point.
void qzvSegList_C::AddWayPoint(qzvWayPoint_C* wp, qzvWayPoint_C* after) {
  const int changed = TouchPoint(wp->fPosX, wp->fPosY, wp->fLongitude, wp->fLatitude, true);
  SetWpSegment(wp, this);
  if (fCount == 0 || !fFirstWP) {
    fFirstWP = fLastWP = wp;
  } else if (after) {
    if (after == fLastWP) {
      fLength += StepKm(after, wp);
      fLastWP = wp;
    } else {
      const qzvWayPoint_C* w = ChainNext(wp);
      // The old step is replaced by two new ones: if 5 km becomes 2 km and 4 km, the length grows
      // by 1 km.
      fLength += StepKm(after, wp) + (w ? StepKm(wp, w) - StepKm(after, w) : 0.0);
    }
  } else {
    // The distance must be taken before fFirstWP is replaced.
    fLength += StepKm(wp, fFirstWP);
    fFirstWP = wp;
  }
  ++fCount;
  if (changed) InvalidateParents();
}

// Call this while the point is still in the chain: its successor and predecessor are looked up
// there.
void qzvSegList_C::RemoveWayPoint(qzvWayPoint_C* wp) {
  const int onEdge = TouchPoint(wp->fPosX, wp->fPosY, wp->fLongitude, wp->fLatitude, false);
  if (fCount <= 1) {
    fFirstWP = fLastWP = nullptr;
  } else {
    // Only removing the last point needs the predecessor, which costs a walk through the segment.
    qzvWayPoint_C* prev = wp == fLastWP ? GetPrevWayPoint(wp) : nullptr;
    if (wp == fFirstWP) fFirstWP = ChainNext(wp);
    if (wp == fLastWP) fLastWP = prev;
  }
  if (fCount > 0) --fCount;
  fLengthValid = 0;
  // A point on an edge may have been the one that held it, so this node's own box is stale too.
  if (onEdge) InvalidateBoundsUp();
}

// With a point, the end moves there and the count stays the same. With null, the last point is
// dropped, and a segment of one point becomes empty.
void qzvSegList_C::EndAt(qzvWayPoint_C* wp) {
  qzvWayPoint_C* oldLast = fLastWP;
  int onEdge = oldLast ? TouchPoint(oldLast->fPosX, oldLast->fPosY, oldLast->fLongitude, oldLast->fLatitude, false) : 0;
  if (wp) {
    // The new end may lie outside the box: it is grown, so that the box still holds every point.
    if (TouchPoint(wp->fPosX, wp->fPosY, wp->fLongitude, wp->fLatitude, true)) onEdge = 1;
    fLastWP = wp;
  } else {
    fLastWP = oldLast ? GetPrevWayPoint(oldLast) : nullptr;
    if (fCount > 0) --fCount;
    if (!fLastWP) fFirstWP = nullptr;
  }
  fLengthValid = 0;
  if (onEdge) InvalidateBoundsUp();
}

// Leaves c / 2 + 3 points here and shares the cut point with the new segment. With 10 points, this
// one keeps 8 and the new one gets the 8th to the 10th, 3 points. Below 5 points nothing happens.
// The new segment should be empty, and linking it into the list is left to the caller.
void qzvSegList_C::SplitHalf(qzvSegList_C* newSegment) {
  const int c = fCount;
  const int keep = c / 2 + 3;
  if (!newSegment || !fFirstWP || c < keep) return;
  // A point that is already in the chain but not yet in a segment (the one being inserted) has no
  // segment link: it is not counted and not handed over.
  auto member = [](const qzvWayPoint_C* wp) { return WpSegment(wp) != nullptr; };
  qzvWayPoint_C* cut = fFirstWP;
  // Only points with a segment link advance i, so an uncounted one does not shift the cut.
  for (int i = 0; i < c / 2 + 2 && cut;) {
    cut = ChainNext(cut);
    if (cut && member(cut)) ++i;
  }
  if (!cut) return;
  qzvWayPoint_C* oldLast = fLastWP;
  // A last point shared with the following segment stays linked to that one.
  qzvSegList_C* lastLink = WpSegment(oldLast);
  qzvWayPoint_C* prev = nullptr;
  for (qzvWayPoint_C* wp = cut; wp; wp = ChainNext(wp)) {
    if (!member(wp)) continue;
    // Passing the previous point makes each call an append, so the new segment's length and boxes
    // build up along the way. The call also moves the point's segment link, including that of the
    // shared cut point.
    newSegment->AddWayPoint(wp, prev);
    prev = wp;
    if (wp == oldLast) break;
  }
  if (lastLink != this) SetWpSegment(oldLast, lastLink);
  fLastWP = cut;
  fCount = keep;
  fLengthValid = 0;
  InvalidateBoundsUp();
}

// Merges the following segment into this one and returns it unlinked, for the caller to dispose
// of. Null means that nothing was joined.
qzvSegList_C* qzvSegList_C::JoinNext(qzvSegList_C* segment) {
  if (!fIsList || !segment || segment->fParent != this || !segment->fNext) return nullptr;
  qzvSegList_C* follower = segment->fNext;
  // A follower with a single point has only the shared one, so there is nothing to take over.
  if (follower->fCount > 1) {
    // The follower's points now belong to the segment: their links follow them.
    for (qzvWayPoint_C* wp = follower->fFirstWP; wp; wp = ChainNext(wp)) {
      SetWpSegment(wp, segment);
      if (wp == follower->fLastWP) break;
    }
    // The shared point is counted in both: 8 and 3 points join to 10.
    segment->fCount += follower->fCount - 1;
    segment->fLastWP = follower->fLastWP;
    segment->TouchChildBoxes(follower, true);
    segment->fLengthValid = 0;
    // Growing by a stale box may give a wrong result, so the segment's own bounds become stale as
    // well.
    if (!follower->fBoundsValid) segment->InvalidateBoundsUp();
  }
  RemoveChild(follower);
  return follower;
}

// The given segment is the follower here, so it is the one that gets unlinked and returned.
qzvSegList_C* qzvSegList_C::JoinPrev(qzvSegList_C* segment) {
  if (!segment || !segment->fPrev) return nullptr;
  return JoinNext(segment->fPrev);
}

// A query box without area selects all children. Otherwise a child needs an area of its own to
// match. The cached boxes are used as they are, without looking at fBoundsValid, and hits are
// appended to the list.
int qzvSegList_C::ListChildrenInBox(utList_C<qzvSegList_C*>& list, const utGeoBox_S& box) const {
  int n = 0;
  for (qzvSegList_C* c = fFirstChild; c; c = c->fNext) {
    utGeoBox_S own;
    if (!box.HasArea() || (c->GetGeoBox(own) && own.Intersects(box))) {
      list.AddTail(c);
      ++n;
    }
  }
  return n;
}

// The same selection by pixel box.
int qzvSegList_C::ListChildrenInRect(utList_C<qzvSegList_C*>& list, const utRect_S& rect) const {
  int n = 0;
  for (qzvSegList_C* c = fFirstChild; c; c = c->fNext) {
    utRect_S own;
    if (!rect.HasArea() || (c->GetIntBox(own) && own.Intersects(rect))) {
      list.AddTail(c);
      ++n;
    }
  }
  return n;
}
