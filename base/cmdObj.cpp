/*
 * Frames a command's work: the result is cleared and the call journalled before it; afterwards
 * status and value go to the shared manager and the caller's own record is returned.
 */
#include "base/cmdObj.h"

#include "base/cmdMgr.h"

void cmdResult_S::Reset() {
  status = 0;
  value.Free();
}

void cmdResult_S::SetReturn(int newStatus, bool succeeded) {
  status = newStatus;
  value.SetObject();
  value.AddMember(u"return", utJsonValue_C(succeeded ? u"true" : u"false"));
}

void cmdObj_V::BeginCommand(cmdResult_S& result, const char16_t* name, const utJsonValue_C* args) {
  result.Reset();
  cmdMgr_C::GetInstance().Journal(name, args);
}

cmdResult_S* cmdObj_V::EndCommand(cmdResult_S& result) {
  cmdMgr_C::GetInstance().SetLastResult(result.status, result.value);
  return &result;
}

void cmdObj_V::RegisterTable(int count, const cmdTableEntry_S* table) {
  // The flag belongs to the object, not the table: a second, different table is ignored too.
  if (fRegistered) return;
  fRegistered = true;
  cmdMgr_C::GetInstance().RegisterCommands(count, table);
}
