#pragma once
// trackCmdObj_C: the command object of track editing. Its commands "undo" and "redo" step through
// the history of undoable actions.
#include "base/cmdObj.h"

class trackCmdObj_C : public cmdObj_V {
 public:
  static trackCmdObj_C* GetInstance();
  void RegisterCommands() override;

  // Each journals its call. The editing itself comes with the track pages of the workbench; until
  // then there is nothing to do: status 0.
  static cmdResult_S* splitTrack(const utJsonValue_C* args);
  static cmdResult_S* mergeTrack(const utJsonValue_C* args);
  static cmdResult_S* moveObject(const utJsonValue_C* args);
  static cmdResult_S* removeObject(const utJsonValue_C* args);

 private:
  trackCmdObj_C() = default;
  static cmdResult_S* JournalOnly(cmdResult_S& result, const char16_t* name, const utJsonValue_C* args);
};
