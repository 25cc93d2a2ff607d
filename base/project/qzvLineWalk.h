#pragma once
// What the line, segment and zoom-level code shares: the memory-only fields of waypoints and lines,
// and the one step along a waypoint chain. A damaged file may hold a chain that runs into a deleted
// waypoint or into one of another line; the step stops there, so that no walk leaves its line.
#include "base/project/qzvObj.h"
#include "base/project/qzvObjTable.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvSegList.h"
#include "base/utGeo.h"
#include "base/utGeoMath.h"

class qzvProjDoc_C;

inline qzvSegList_C* WpSegment(const qzvWayPoint_C* wp) { return wp->fSegment; }
inline void SetWpSegment(qzvWayPoint_C* wp, qzvSegList_C* seg) { wp->fSegment = seg; }

// The zoom value: a distance while the levels are built, the level afterwards.
inline double& WpZoomValue(qzvWayPoint_C* wp) { return wp->fZoom; }

// The line's four flags: a waypoint with a non-zero altitude from pressure, cadence, cadence speed
// and heart rate. A waypoint's fields as four bits in the flags' order, and the flags from such bits.
inline unsigned LineFieldBits(const qzvWayPoint_C* wp) {
  return unsigned{wp->fMBarAlti != 0.0} | unsigned{wp->fRPM != 0.0} << 1 | unsigned{wp->fRPMSpeed != 0.0} << 2 |
         unsigned{wp->fBPM != 0.0} << 3;
}
inline void SetLineFlags(qzvLine_C* line, unsigned bits) {
  for (int k = 0; k < 4; ++k) line->fFlags[k] = (bits >> k) & 1;
}

inline qzvWayPoint_C* FindWayPoint(qzvProjStore_C* store, int id) {
  if (!store || id == 0) return nullptr;
  return static_cast<qzvWayPoint_C*>(store->FindObject(10, id));
}

// The waypoint found as wp's successor when it may follow wp: live and of the same line.
inline qzvWayPoint_C* ChainFollower(const qzvWayPoint_C* wp, qzvWayPoint_C* next) {
  if (!next || next->fZero != 0 || next->fParentID != wp->fParentID || next == wp) return nullptr;
  return next;
}

// The waypoint that follows wp in its line's chain; null at the end, at a deleted waypoint or at one
// whose line is another. Long walks pass the store they already hold.
inline qzvWayPoint_C* ChainNext(const qzvWayPoint_C* wp, qzvProjStore_C* store = nullptr) {
  if (!wp || wp->fNextID == 0) return nullptr;
  return ChainFollower(wp, FindWayPoint(store ? store : wp->GetStore(), wp->fNextID));
}

// The same step in the table of waypoints of an open store, looked up once by a walk over a long line.
inline qzvWayPoint_C* ChainNext(const qzvWayPoint_C* wp, const qzvObjTable_C& table) {
  if (!wp || wp->fNextID == 0) return nullptr;
  return ChainFollower(wp, static_cast<qzvWayPoint_C*>(table.Find(wp->fNextID)));
}

inline utGeoPoint_S WpGeo(const qzvWayPoint_C* wp) {
  return utGeoPoint_S(wp->fLongitude, wp->fLatitude, wp->fAltitude);
}

inline double StepKm(const qzvWayPoint_C* a, const qzvWayPoint_C* b) {
  return GeoPointDistanceKm(WpGeo(a), WpGeo(b));
}

// The document that opened the record's store; null when the store is gone.
qzvProjDoc_C* DocOfRecord(const qzvObj_C* record);
