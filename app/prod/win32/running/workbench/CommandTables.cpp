/*
 * Has the shared tool, track and profile command objects register their own commands, one after
 * the other in that order.
 */
#include "app/prod/win32/running/workbench/CommandTables.h"

#include "app/prod/win32/running/shell/toolCmdObj.h"
#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/workbench/trackCmdObj.h"

void RegisterAllCommandTables() {
  cmdObj_V* const objects[] = {toolCmdObj_C::GetInstance(), trackCmdObj_C::GetInstance(),
                                 CProfileCmdObj::GetInstance()};
  for (cmdObj_V* object : objects) object->RegisterCommands();
}
