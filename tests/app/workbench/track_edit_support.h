#pragma once
// Lines with chosen zoom levels in a project database of the test's HOME, the state of their points,
// and a recorder of the track events of the main hub.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/prod/win32/running/workbench/TrackUndo.h"
#include "base/EventHub.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utMapView.h"
#include "tests/app/sport/track_fixture.h"

namespace vztest {

// The level at which the tests look at lines: points of level 0..5 are shown, 9 and -1 hidden.
constexpr int kShownLevel = 5;
inline void ShowLevel() { utMapView_C::GetShared().SetView(10.0, 50.0, kShownLevel, 800, 600); }

// n rows north along a meridian, ten seconds apart; every row whose index is in `untimed` has no log.
inline std::vector<TrackRow> MeridianRows(int n, const std::vector<int>& untimed = {}) {
  std::vector<TrackRow> rows;
  for (int i = 0; i < n; ++i) {
    bool timed = true;
    for (int u : untimed) timed &= u != i;
    rows.push_back({10.0, 50.0 + i * 0.001, 100.0 + i, timed ? kT0 + std::uint64_t(i) * 10 * kSecond : 0, 3.5 + i});
  }
  return rows;
}

inline std::vector<qzvWayPoint_C*> Points(const qzvLine_C* line) {
  std::vector<qzvWayPoint_C*> out;
  for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) out.push_back(wp);
  return out;
}

inline void SetLevels(const qzvLine_C* line, const std::vector<int>& levels) {
  std::vector<qzvWayPoint_C*> points = Points(line);
  ASSERT_EQ(points.size(), levels.size());
  for (size_t i = 0; i < levels.size(); ++i) points[i]->SetZoomLevel(levels[i]);
}

struct PointState {
  double lon, lat, alt;
  bool logged;
  std::uint32_t high, low;
  double speed;
  int level;
  bool operator==(const PointState&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PointState& p) {
  return os << "(" << p.lon << ", " << p.lat << ", " << p.alt << (p.logged ? " logged " : " unlogged ") << p.low
            << " level " << p.level << ")";
}

// Every point of the line in order; with withLevels false the levels are left out of the compare.
inline std::vector<PointState> States(const qzvLine_C* line, bool withLevels = true) {
  std::vector<PointState> out;
  for (qzvWayPoint_C* wp : Points(line)) {
    PointState s{wp->GetLongitude(), wp->GetLatitude(), wp->GetAltitude(), false, 0, 0, 0.0,
                 withLevels ? wp->GetZoomLevel() : 0};
    s.logged = wp->GetGPSTime(s.high, s.low, s.speed);
    out.push_back(s);
  }
  return out;
}

inline std::vector<std::int32_t> Ids(const qzvLine_C* line) {
  std::vector<std::int32_t> out;
  for (qzvWayPoint_C* wp : Points(line)) out.push_back(wp->GetID());
  return out;
}

// The events 302 and 303 of the main hub while it lives, as {event, code, object}.
class EventLog {
 public:
  struct Event {
    int id;
    int code;
    std::intptr_t object;
  };
  EventLog() { fId = CEventHub::GetInstance().Register(&Note, this); }
  ~EventLog() { CEventHub::GetInstance().Unregister(fId); }
  std::vector<Event> events;
  // The codes of the 303 events, in order.
  std::vector<int> Codes303() const {
    std::vector<int> out;
    for (const Event& e : events)
      if (e.id == 303) out.push_back(e.code);
    return out;
  }

 private:
  static int Note(int, int eventId, void* data, void* self) {
    if (eventId == 302 || eventId == 303) {
      const auto* d = static_cast<const TrackEventData_S*>(data);
      static_cast<EventLog*>(self)->events.push_back({eventId, d->code, d->object});
    }
    return 0;
  }
  int fId = 0;
};

}  // namespace vztest
