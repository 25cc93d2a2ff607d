#include "app/prod/win32/running/workbench/trackCmdObj.h"

#include <iterator>

#include "base/UndoObj.h"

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
  RegisterTable(static_cast<int>(std::size(kCommands)), kCommands);
}

cmdResult_S* trackCmdObj_C::splitTrack(const utJsonValue_C* args) {
  static cmdResult_S result;
  return JournalOnly(result, u"splitTrack", args);
}

cmdResult_S* trackCmdObj_C::mergeTrack(const utJsonValue_C* args) {
  static cmdResult_S result;
  return JournalOnly(result, u"mergeTrack", args);
}

cmdResult_S* trackCmdObj_C::moveObject(const utJsonValue_C* args) {
  static cmdResult_S result;
  return JournalOnly(result, u"moveObject", args);
}

cmdResult_S* trackCmdObj_C::removeObject(const utJsonValue_C* args) {
  static cmdResult_S result;
  return JournalOnly(result, u"removeObject", args);
}

cmdResult_S* trackCmdObj_C::JournalOnly(cmdResult_S& result, const char16_t* name, const utJsonValue_C* args) {
  BeginCommand(result, name, args);
  return EndCommand(result);
}
