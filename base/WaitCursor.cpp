/*
 * Calls EndWaitCursor only when the constructor's BeginWaitCursor call returned true.
 */
#include "base/WaitCursor.h"

#include "base/yqSys/yqSys.h"
#include "platform/cursor.h"

CWaitCursor::CWaitCursor() {
  if (GetMainWindow()) fShown = BeginWaitCursor();
}

CWaitCursor::~CWaitCursor() {
  if (fShown) EndWaitCursor();
}
