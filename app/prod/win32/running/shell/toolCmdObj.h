#pragma once
// toolCmdObj_C: the command object of the tool options, with the command "toolOptions".
#include "base/cmdObj.h"

class toolCmdObj_C : public cmdObj_V {
 public:
  static toolCmdObj_C* GetInstance();
  void RegisterCommands() override;

  // Journals the call. The options dialog is not part of the program yet, so there is nothing to do:
  // status 0.
  static cmdResult_S* toolOptions(const utJsonValue_C* args);

 private:
  toolCmdObj_C() = default;
};
