#pragma once
// A project database in the test's private HOME and a builder of tracks from plain rows, each row
// written as a logged waypoint (or, with no time, as a waypoint without log record).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "tests/support/test_env.h"

namespace vztest {

// 100-ns units since 1601 of a second count since 1970.
constexpr std::uint64_t FileTimeOfUnix(std::int64_t seconds) {
  return std::uint64_t(seconds + 11644473600LL) * 10000000ULL;
}
constexpr std::uint64_t kSecond = 10000000ULL;
constexpr std::uint64_t kT0 = FileTimeOfUnix(1700000000);

struct TrackRow {
  double lon;
  double lat;
  double alt;
  std::uint64_t time;  // 100-ns units since 1601; 0 = the waypoint has no log record
  double speed;
};

class TrackDoc {
 public:
  TrackDoc() {
    fPath = (MakeTempDir("track") / "TrackFile_1.db").u16string();
    fDoc = std::make_unique<qzvProjDoc_C>(nullptr);
    EXPECT_TRUE(fDoc->Open(fPath.c_str()));
  }

  qzvProjDoc_C* Doc() const { return fDoc.get(); }

  qzvLine_C* Build(const std::vector<TrackRow>& rows, const char16_t* name = u"Track") {
    qzvProjStore_C* store = fDoc->GetStore();
    qzvType_C* type = store->GetFirst(1) ? static_cast<qzvType_C*>(store->GetFirst(1))
                                         : store->CreateType(1, u"Tracks", nullptr, nullptr, 11);
    qzvLine_C* line = qzvCreateLine(fDoc.get(), name, type, nullptr, nullptr);
    qzvWayPoint_C* after = nullptr;
    for (const TrackRow& r : rows) {
      const utGeoPoint_S geo(r.lon, r.lat, r.alt);
      if (r.time == 0) {
        after = qzvInsertWayPoint(fDoc.get(), line, utPoint_S(), geo, nullptr, after, 0, 0, 0, 0, 0, 0, 0, 0);
      } else {
        after = qzvInsertWayPointWithLog(fDoc.get(), line, utPoint_S(), geo, nullptr, std::uint32_t(r.time >> 32),
                                         std::uint32_t(r.time), r.speed, after, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      }
      EXPECT_NE(after, nullptr);
    }
    return line;
  }

 private:
  std::u16string fPath;
  std::unique_ptr<qzvProjDoc_C> fDoc;
};

}  // namespace vztest
