#pragma once
// The process-wide history of undoable actions: an undo stack and a redo stack that own their actions.
// UndoLastAction and RedoLastAction are also the handlers of the commands "undo" and "redo", and
// journal each step.
#include "base/cmdObj.h"

class UndoObj_V {
 public:
  UndoObj_V() = default;
  virtual ~UndoObj_V() = default;
  UndoObj_V(const UndoObj_V&) = delete;
  UndoObj_V& operator=(const UndoObj_V&) = delete;

  virtual void Undo() = 0;
  virtual void Redo() = 0;

  UndoObj_V* fNext = nullptr;  // the action below this one in whichever stack holds it
};

// One step made of the N actions pushed just before it: its Undo undoes them, its Redo redoes them.
class MultiUndoObj_C : public UndoObj_V {
 public:
  explicit MultiUndoObj_C(int steps) : fSteps(steps) {}
  void Undo() override;
  void Redo() override;

 private:
  int fSteps;
};

// Records a newly done action, which the history then owns. After an undo since the last push the
// whole history is dropped first; the redo stack always is.
void PushUndoAction(UndoObj_V* action);
// Status 0 and nothing journalled on an empty stack; else status 1 and {"return": "true"}.
cmdResult_S* UndoLastAction(const utJsonValue_C* args = nullptr);
cmdResult_S* RedoLastAction(const utJsonValue_C* args = nullptr);
void ClearUndoHistory();
void ClearRedoStack();
bool CanUndo();
bool CanRedo();
