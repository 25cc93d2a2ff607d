/*
 * Keeps two linked stacks: an undo or redo pops an action from one, runs it and pushes it on the
 * other. An action is on neither stack while it runs, which lets a grouped action step through the
 * history itself.
 */
#include "base/UndoObj.h"

#include "base/WaitCursor.h"
#include "base/cmdMgr.h"

namespace {

UndoObj_V* g_undoTop = nullptr;
UndoObj_V* g_redoTop = nullptr;
bool g_undone = false;  // an undo happened since the last push or clear

// The stack must not be empty; both callers test that first.
UndoObj_V* Pop(UndoObj_V*& top) {
  UndoObj_V* action = top;
  top = action->fNext;
  action->fNext = nullptr;
  return action;
}

void Push(UndoObj_V*& top, UndoObj_V* action) {
  action->fNext = top;
  top = action;
}

void DeleteAll(UndoObj_V*& top) {
  while (top) delete Pop(top);
}

// Moves the top action of one stack onto the other, journalled under the command's name, with
// `step` run in between.
cmdResult_S* Step(cmdResult_S& result, const char16_t* command, UndoObj_V*& from, UndoObj_V*& to,
                  void (UndoObj_V::*step)()) {
  result.Reset();
  if (!from) return &result;
  CWaitCursor wait;
  const utJsonValue_C none;
  cmdMgr_C::GetInstance().Journal(command, &none);
  // Popping first exposes the steps below a MultiUndoObj_C to its nested calls, and pushing last
  // puts it above them again: undoing M, B, A (top first) leaves M, A, B for redo.
  UndoObj_V* action = Pop(from);
  (action->*step)();
  Push(to, action);
  result.SetReturn(1, true);
  return &result;
}

}  // namespace

void MultiUndoObj_C::Undo() {
  for (int i = 0; i < fSteps; ++i) UndoLastAction();
}

void MultiUndoObj_C::Redo() {
  for (int i = 0; i < fSteps; ++i) RedoLastAction();
}

void PushUndoAction(UndoObj_V* action) {
  if (!action) return;
  // Must come before the push, or the new action would be deleted with the old ones.
  if (g_undone) ClearUndoHistory();
  Push(g_undoTop, action);
  ClearRedoStack();
  g_undone = false;
}

cmdResult_S* UndoLastAction(const utJsonValue_C*) {
  static cmdResult_S result;
  // Taken before Step, which may empty the stack.
  const bool any = g_undoTop != nullptr;
  Step(result, u"undo", g_undoTop, g_redoTop, &UndoObj_V::Undo);
  if (any) g_undone = true;
  return &result;
}

cmdResult_S* RedoLastAction(const utJsonValue_C*) {
  static cmdResult_S result;
  return Step(result, u"redo", g_redoTop, g_undoTop, &UndoObj_V::Redo);
}

void ClearUndoHistory() {
  DeleteAll(g_undoTop);
  DeleteAll(g_redoTop);
  g_undone = false;
}

void ClearRedoStack() { DeleteAll(g_redoTop); }

bool CanUndo() { return g_undoTop != nullptr; }

bool CanRedo() { return g_redoTop != nullptr; }
