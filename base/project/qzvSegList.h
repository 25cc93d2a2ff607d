#pragma once
// The segment tree of an open project: the document's root list, one list per line below it, and
// below each line list runs of at most 512 consecutive waypoints that share their boundary point.
// Nodes are blocks of the document's segment pool: plain data, zeroed by the pool, set up by Init.
#include <cstdint>

#include "base/utList.h"

class qzvObj_C;
class qzvWayPoint_C;
struct utRect_S;
struct utGeoBox_S;

class qzvSegList_C {
 public:
  static constexpr int kFullCount = 512;

  void Init(bool isList, bool isSegment);
  void ResetBoxes();
  void ClearChildren();
  void InsertChild(qzvSegList_C* child, qzvSegList_C* after);
  void RemoveChild(qzvSegList_C* child);

  void SetIntBox(int x1, int y1, int x2, int y2);
  void SetGeoBox(double lon1, double lat1, double lon2, double lat2, bool valid);
  bool GetIntBox(utRect_S& out) const;
  bool GetGeoBox(utGeoBox_S& out) const;
  // With grow: extends the box to the point and says whether it changed. Without: 1 when the point
  // lies on an edge of the box (for the geographic box also when it is unset).
  int TouchIntBox(int x, int y, bool grow);
  int TouchGeoBox(double lon, double lat, bool grow);
  int TouchPoint(int x, int y, double lon, double lat, bool grow);
  int TouchChildBoxes(const qzvSegList_C* child, bool grow);

  double GetLength();
  void SetLength(double km, bool valid);
  int ListWayPoints(utList_C<qzvObj_C*>& list, int level) const;
  qzvWayPoint_C* GetPrevWayPoint(const qzvWayPoint_C* wp) const;

  void AddWayPoint(qzvWayPoint_C* wp, qzvWayPoint_C* after);
  void RemoveWayPoint(qzvWayPoint_C* wp);
  void EndAt(qzvWayPoint_C* wp);
  void SplitHalf(qzvSegList_C* newSegment);
  // Takes over the run of the following segment and unlinks it; returns it for the caller to release.
  qzvSegList_C* JoinNext(qzvSegList_C* segment);
  // The variant that joins a segment into the one before it; returns the emptied segment.
  qzvSegList_C* JoinPrev(qzvSegList_C* segment);
  bool IsFull() const { return fCount >= kFullCount; }

  qzvSegList_C* GetFirstChild() const { return fFirstChild; }
  int ListChildrenInBox(utList_C<qzvSegList_C*>& list, const utGeoBox_S& box) const;
  int ListChildrenInRect(utList_C<qzvSegList_C*>& list, const utRect_S& rect) const;

  // Clears the bounds-valid flag of this node and of every list above it.
  void InvalidateBoundsUp();
  // Clears the bounds-valid flag of every list above this node.
  void InvalidateParents();

  qzvSegList_C* fParent;
  qzvSegList_C* fPrev;
  qzvSegList_C* fNext;
  qzvSegList_C* fFirstChild;
  qzvSegList_C* fLastChild;
  std::uint8_t fBoundsValid;
  std::uint8_t fLengthValid;
  std::uint8_t fIsList;
  std::uint8_t fIsSegment;
  std::int32_t fMinX, fMinY, fMaxX, fMaxY;
  double fMinLon, fMinLat, fMaxLon, fMaxLat;
  double fLength;
  std::int32_t fCount;
  std::int32_t fChildCount;
  qzvWayPoint_C* fFirstWP;
  qzvWayPoint_C* fLastWP;
};
