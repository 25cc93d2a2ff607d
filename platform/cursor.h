#pragma once
// The wait cursor over the whole application. The UI library shows it and registers itself when it loads;
// a process without that library (a tool, a test without windows) has no cursor to change.

// Shows the wait cursor; false when there is no cursor to show.
bool BeginWaitCursor();
// Puts back the cursor that a successful BeginWaitCursor replaced.
void EndWaitCursor();

// The UI library's way of showing and restoring the cursor.
void SetWaitCursorHandlers(bool (*begin)(), void (*end)());
