#pragma once
// A start of the program as a process of its own (the sport manager and its project are
// process-wide), with the sport database opened in a workspace folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"

namespace vztest {

// Runs body in a child process and expects it to end without a failed check.
inline void RunSportChild(const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("VZ_KEEP_TEST_HOME", "1", 1);
    {
      auto app = MakeTestApplication();
      body();
    }
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

inline int OpenSportDatabase(const std::filesystem::path& workspace) {
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->SetWorkspace(MakeTempDir("program").u16string());
  return manager->Open(workspace.u16string().c_str());
}

// A new record of the sport database of that POI type, without position.
inline qzvPOI_C* NewSportRecord(const char16_t* typeName, const char16_t* name = u"") {
  return qzvCreatePOI(SportActiveDoc(), name, FindSportType(kqzvPOI, typeName), utPoint_S(-1, -1),
                      utGeoPoint_S(-5000.0, -5000.0, -5000.0), nullptr, false);
}

// The live records of the open sport database of that POI type, in store order.
inline std::vector<qzvPOI_C*> SportRecordsOfType(const char16_t* typeName) {
  std::vector<qzvPOI_C*> out;
  qzvType_C* type = FindSportType(kqzvPOI, typeName);
  if (type == nullptr) return out;
  qzvProjStore_C* store = SportActiveDoc()->GetStore();
  for (qzvObj_C* r = store->GetFirst(kqzvPOI); r != nullptr; r = store->GetNext(r)) {
    auto* poi = static_cast<qzvPOI_C*>(r);
    if (!poi->IsDeleted() && poi->GetTypeID() == type->GetID()) out.push_back(poi);
  }
  return out;
}

}  // namespace vztest
