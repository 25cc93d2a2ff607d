// The segment list of one line: built from the chain, kept in step with every chain change, and the
// source of the line's length, waypoint count and boxes.
#include "base/project/qzvLineWalk.h"
#include "base/project/qzvProjDoc.h"

void qzvLine_C::FreeSegBlock(qzvSegList_C* block) {
  qzvProjDoc_C* doc = DocOfRecord(this);
  if (doc && block) doc->FreeSegmentBlock(block);
}

qzvSegList_C* qzvLine_C::NewSegment(qzvWayPoint_C* first, qzvSegList_C* after) {
  qzvSegList_C* list = GetSegList();
  qzvProjDoc_C* doc = DocOfRecord(this);
  if (!list || !doc) return nullptr;
  auto* seg = static_cast<qzvSegList_C*>(doc->AllocSegmentBlock());
  if (!seg) return nullptr;
  seg->Init(false, true);
  if (first) seg->AddWayPoint(first, nullptr);
  list->InsertChild(seg, after);
  return seg;
}

qzvSegList_C* qzvLine_C::SplitSegment(qzvSegList_C* segment) {
  qzvSegList_C* list = GetSegList();
  qzvProjDoc_C* doc = DocOfRecord(this);
  if (!list || !doc || !segment) return nullptr;
  auto* seg = static_cast<qzvSegList_C*>(doc->AllocSegmentBlock());
  if (!seg) return nullptr;
  seg->Init(false, true);
  list->InsertChild(seg, segment);
  segment->SplitHalf(seg);
  return seg;
}

bool qzvLine_C::BuildSegments() {
  qzvSegList_C* list = GetSegList();
  qzvProjStore_C* store = GetStore();
  if (!list || !store || list->fFirstChild) return false;
  qzvWayPoint_C* wp = FindWayPoint(store, f1stWPID);
  if (!wp || wp->fZero != 0 || wp->fParentID != fID) {
    // A chain whose first point is gone holds nothing that can be reached.
    f1stWPID = fLstWPID = 0;
    return true;
  }
  qzvSegList_C* seg = NewSegment(wp, nullptr);
  if (!seg) return false;
  qzvWayPoint_C* prev = wp;
  while (prev->fID != fLstWPID) {
    qzvWayPoint_C* next = ChainNext(prev);
    // A damaged chain (a cycle, or a next id of a waypoint that is deleted or belongs elsewhere) is cut
    // in memory where it breaks, so that every later walk of the line ends.
    if (!next || WpSegment(next) != nullptr) {
      prev->fNextID = 0;
      break;
    }
    if (seg->IsFull()) {
      qzvSegList_C* fresh = NewSegment(prev, seg);
      if (!fresh) return false;
      seg = fresh;
    }
    seg->AddWayPoint(next, prev);
    prev = next;
  }
  prev->fNextID = 0;
  if (prev->fID != fLstWPID) fLstWPID = prev->fID;
  return true;
}

void qzvLine_C::ReleaseSegments() {
  qzvSegList_C* list = GetSegList();
  if (!list) return;
  qzvProjDoc_C* doc = DocOfRecord(this);
  for (qzvSegList_C* seg = list->fFirstChild; seg;) {
    qzvSegList_C* next = seg->fNext;
    for (qzvWayPoint_C* wp = seg->fFirstWP; wp; wp = ChainNext(wp)) {
      SetWpSegment(wp, nullptr);
      if (wp == seg->fLastWP) break;
    }
    if (doc) doc->FreeSegmentBlock(seg);
    seg = next;
  }
  list->ClearChildren();
  list->fBoundsValid = 0;
  if (list->fParent) list->InvalidateParents();
}

int qzvLine_C::FindSegments(qzvWayPoint_C* wp, qzvSegList_C*& segment, qzvSegList_C*& previous) {
  segment = previous = nullptr;
  if (!wp) return 0;
  segment = WpSegment(wp);
  if (!segment) return 0;
  if (segment->fFirstWP == wp && segment->fPrev) {
    previous = segment->fPrev;
    return 2;
  }
  return 1;
}

void qzvLine_C::InsertIntoSegments(qzvWayPoint_C* wp, qzvWayPoint_C* after) {
  qzvSegList_C* list = GetSegList();
  if (!list || !wp) return;
  if (!list->fFirstChild) {
    NewSegment(wp, nullptr);
    return;
  }
  if (!after) {
    // A point in front of the line joins the front segment, or starts a new one that shares the old
    // first point, so that the count and the length stay those of a rebuild.
    qzvSegList_C* front = list->fFirstChild;
    if (!front->IsFull()) {
      front->AddWayPoint(wp, nullptr);
      return;
    }
    qzvWayPoint_C* oldFirst = front->fFirstWP;
    qzvSegList_C* seg = NewSegment(wp, nullptr);
    if (seg && oldFirst) {
      seg->AddWayPoint(oldFirst, wp);
      SetWpSegment(oldFirst, front);
    }
    return;
  }
  qzvSegList_C* seg = WpSegment(after);
  if (!seg) return;
  if (seg->IsFull()) {
    // A new segment only when the point goes behind the segment's last point; inside a full segment
    // the segment is split, so the segments keep following the chain.
    if (after == seg->fLastWP && !seg->fNext)
      NewSegment(after, seg);
    else
      SplitSegment(seg);
    seg = WpSegment(after);
  }
  seg->AddWayPoint(wp, after);
}

void qzvLine_C::RemoveFromSegments(qzvWayPoint_C* wp) {
  qzvSegList_C* list = GetSegList();
  qzvSegList_C* seg = nullptr;
  qzvSegList_C* prevSeg = nullptr;
  if (!list || !FindSegments(wp, seg, prevSeg)) return;
  if (prevSeg) {
    prevSeg->EndAt(ChainNext(wp));
    if (prevSeg->fCount <= 1) {
      list->RemoveChild(prevSeg);
      FreeSegBlock(prevSeg);
    }
  }
  seg->RemoveWayPoint(wp);
  SetWpSegment(wp, nullptr);
  if (seg->fCount == 0) {
    list->RemoveChild(seg);
    FreeSegBlock(seg);
  } else if (seg->fCount == 1 && list->fChildCount >= 2) {
    // Its one point is also the end of a neighbour: the segment goes, wherever it stands, so that no
    // later removal finds a neighbour still ending at a point that is gone.
    if (seg->fPrev && !seg->fNext) SetWpSegment(seg->fFirstWP, seg->fPrev);
    list->RemoveChild(seg);
    FreeSegBlock(seg);
  }
}

bool qzvLine_C::RebuildBounds() {
  qzvSegList_C* list = GetSegList();
  if (!list) return false;
  list->ResetBoxes();
  for (qzvSegList_C* seg = list->fFirstChild; seg; seg = seg->fNext) {
    if (!seg->fBoundsValid) {
      seg->ResetBoxes();
      utList_C<qzvObj_C*> points;
      seg->ListWayPoints(points, -1);
      for (utListNode_S* pos = points.GetHeadPosition(); pos;) {
        auto* wp = static_cast<qzvWayPoint_C*>(points.GetNext(pos));
        seg->TouchPoint(wp->fPosX, wp->fPosY, wp->fLongitude, wp->fLatitude, true);
      }
      seg->fBoundsValid = 1;
    }
    // Every segment that holds a point counts, also one whose box is flat: its points are the line's.
    if (seg->fCount > 0) list->TouchChildBoxes(seg, true);
  }
  list->fBoundsValid = 1;
  utGeoBox_S box;
  return list->GetGeoBox(box);
}

bool qzvLine_C::GetBounds(utGeoBox_S& out) {
  qzvSegList_C* list = GetSegList();
  if (!list) return false;
  if (!list->fBoundsValid) RebuildBounds();
  return list->GetGeoBox(out);
}

bool qzvLine_C::GetIntBounds(utRect_S& out) {
  qzvSegList_C* list = GetSegList();
  if (!list) return false;
  if (!list->fBoundsValid) RebuildBounds();
  return list->GetIntBox(out);
}

int qzvLine_C::GetWayPointCount() {
  qzvSegList_C* list = GetSegList();
  if (!list || !list->fFirstChild) return 0;
  int sum = 0;
  for (qzvSegList_C* seg = list->fFirstChild; seg; seg = seg->fNext) sum += seg->fCount;
  return sum - (list->fChildCount - 1);
}

double qzvLine_C::GetDistance() {
  qzvSegList_C* list = GetSegList();
  if (!list) return 0.0;
  double km = 0.0;
  for (qzvSegList_C* seg = list->fFirstChild; seg; seg = seg->fNext) km += seg->GetLength();
  return km;
}
