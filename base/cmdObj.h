#pragma once
// The command objects: each exposes named command methods that journal their call, do their work and
// answer with a result record; its command table maps the names to handlers for dispatch and replay.
#include "base/utJsonValue.h"

// The answer of a command method. Status 0: nothing done (yet); 1: it ran; 2: it failed.
struct cmdResult_S {
  int status = 0;
  utJsonValue_C value;  // as a rule {"return": "true"} or {"return": "false"}

  // Status 0 and a value of kind none, as each method starts.
  void Reset();
  // The status and an object whose key "return" holds the string "true" or "false".
  void SetReturn(int newStatus, bool succeeded);
};

// A handler gets the argument value (may be null) and returns its method's result record.
using cmdHandler_T = cmdResult_S* (*)(const utJsonValue_C* args);

struct cmdTableEntry_S {
  const char16_t* name;
  cmdHandler_T handler;
};

class cmdObj_V {
 public:
  virtual ~cmdObj_V() = default;
  // Registers the object's command table with the command manager, once per process.
  virtual void RegisterCommands() = 0;

 protected:
  // The first steps of every command method: the result reset and the call journalled.
  static void BeginCommand(cmdResult_S& result, const char16_t* name, const utJsonValue_C* args);
  // The last steps: the result reported to the manager as its last result, and handed back.
  static cmdResult_S* EndCommand(cmdResult_S& result);
  // Registers the table with the command manager on the first call only.
  void RegisterTable(int count, const cmdTableEntry_S* table);

 private:
  bool fRegistered = false;
};
