/*
 * Removes every name-map entry that points at a given food record.
 */
#include "app/prod/win32/running/sport/SportProjMgr.h"

void CSportProjMgr::ForgetFoodRecord(CFoodRecord* record) {
  for (auto it = fFoodRecords.begin(); it != fFoodRecords.end();) {
    // erase returns the next iterator; the erased one could not be advanced.
    it = it->second == record ? fFoodRecords.erase(it) : std::next(it);
  }
}
