#include "app/prod/win32/running/workbench/trackCmdObj.h"

#include <iterator>

#include "base/UndoObj.h"
#include "base/cmdMgr.h"

namespace {

const cmdTableEntry_S kCommands[] = {
    {u"splitTrack", &trackCmdObj_C::splitTrack},   {u"mergeTrack", &trackCmdObj_C::mergeTrack},
    {u"moveObject", &trackCmdObj_C::moveObject},   {u"removeObject", &trackCmdObj_C::removeObject},
    {u"undo", &UndoLastAction},                    {u"redo", &RedoLastAction},
};

}  // namespace

trackCmdObj_C* trackCmdObj_C::GetInstance() {
  static trackCmdObj_C object;
  return &object;
}

void trackCmdObj_C::RegisterCommands() {
  if (fRegistered) return;
  fRegistered = true;
  cmdMgr_C::GetInstance().RegisterCommands(static_cast<int>(std::size(kCommands)), kCommands);
}

cmdResult_S* trackCmdObj_C::splitTrack(const utJsonValue_C* args) {
  static cmdResult_S result;
  BeginCommand(result, u"splitTrack", args);
  return EndCommand(result);
}

cmdResult_S* trackCmdObj_C::mergeTrack(const utJsonValue_C* args) {
  static cmdResult_S result;
  BeginCommand(result, u"mergeTrack", args);
  return EndCommand(result);
}

cmdResult_S* trackCmdObj_C::moveObject(const utJsonValue_C* args) {
  static cmdResult_S result;
  BeginCommand(result, u"moveObject", args);
  return EndCommand(result);
}

cmdResult_S* trackCmdObj_C::removeObject(const utJsonValue_C* args) {
  static cmdResult_S result;
  BeginCommand(result, u"removeObject", args);
  return EndCommand(result);
}
