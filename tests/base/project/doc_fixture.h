/*
 * Serves as the base of the document tests. Objects are made through the program's own creation
 * functions, so ids and links are stored as they are in real use. Pointers belong to the document
 * that is open, so a test that reopens the file keeps ids and looks the objects up again.
 */
#pragma once
// A project document on a fresh database file, reopened at will, and small builders of lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "tests/support/test_env.h"

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fPath = (vztest::MakeTempDir("doc") / "project.db").u16string();
    Reopen();
  }

  // Closes the document (committing everything) and opens the file again.
  void Reopen() {
    // The old document has to be gone, with its changes written, before another one opens the same
    // file.
    fDoc.reset();
    fDoc = std::make_unique<qzvProjDoc_C>(nullptr);
    ASSERT_TRUE(fDoc->Open(fPath.c_str()));
  }

  qzvProjStore_C* Store() const { return fDoc->GetStore(); }

  // Takes the first stored type if there is one, so later calls and reopened files share a single
  // type.
  qzvType_C* LineType() {
    if (qzvObj_C* t = Store()->GetFirst(1)) return static_cast<qzvType_C*>(t);
    return Store()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  }

  qzvLine_C* NewLine(const char16_t* name = u"Run") {
    return qzvCreateLine(fDoc.get(), name, LineType(), nullptr, nullptr);
  }

  // The pixel position is the geographic one times 1000, so longitude 10.5 gives x 10500.
  qzvWayPoint_C* Append(qzvLine_C* line, double lon, double lat, qzvWayPoint_C* after = nullptr) {
    return qzvInsertWayPoint(fDoc.get(), line, utPoint_S(int(lon * 1000), int(lat * 1000)),
                             utGeoPoint_S(lon, lat, 10.0), nullptr, after, 0, 0, 0, 0, 0, 0, 0, 0);
  }

  qzvWayPoint_C* AppendTimed(qzvLine_C* line, double lon, double lat, std::uint32_t high, std::uint32_t low) {
    return qzvInsertWayPointWithLog(fDoc.get(), line, utPoint_S(), utGeoPoint_S(lon, lat, 10.0), nullptr, high, low,
                                    1.5, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }

  qzvLine_C* Line(int id) { return static_cast<qzvLine_C*>(fDoc->FindObject(11, id)); }
  qzvWayPoint_C* Wp(int id) { return static_cast<qzvWayPoint_C*>(fDoc->FindObject(10, id)); }

  // The chain of a line by its stored ids, at most limit points.
  std::vector<qzvWayPoint_C*> Chain(qzvLine_C* line, size_t limit = 1000000) {
    std::vector<qzvWayPoint_C*> out;
    for (int id = line->f1stWPID; id != 0 && out.size() < limit;) {
      qzvWayPoint_C* wp = Wp(id);
      if (!wp) break;
      out.push_back(wp);
      if (id == line->fLstWPID) break;
      id = wp->fNextID;
    }
    return out;
  }

  std::u16string fPath;
  std::unique_ptr<qzvProjDoc_C> fDoc;
};
