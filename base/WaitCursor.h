#pragma once
// Shows the wait cursor over the application while it lives. Without a main window (no user
// interface, as in a test or a tool) it does nothing.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;

 private:
  bool fShown = false;
};
