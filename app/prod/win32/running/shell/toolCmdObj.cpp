#include "app/prod/win32/running/shell/toolCmdObj.h"

#include <iterator>


namespace {

const cmdTableEntry_S kCommands[] = {
    {u"toolOptions", &toolCmdObj_C::toolOptions},
};

}  // namespace

toolCmdObj_C* toolCmdObj_C::GetInstance() {
  static toolCmdObj_C object;
  return &object;
}

void toolCmdObj_C::RegisterCommands() {
  RegisterTable(static_cast<int>(std::size(kCommands)), kCommands);
}

cmdResult_S* toolCmdObj_C::toolOptions(const utJsonValue_C* args) {
  static cmdResult_S result;
  BeginCommand(result, u"toolOptions", args);
  return EndCommand(result);
}
