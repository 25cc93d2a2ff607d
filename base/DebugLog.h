#pragma once
// CDebugLog: the process-wide debug log, log/debug.log in the workspace folder, UTF-16LE with a
// byte-order mark and every text exactly as written. Each start moves the previous log aside as
// debuglog_<its modification time>.log. Every line is flushed and the file is written through, so the
// log is complete on disk when the process dies.
#include <string>

#include "base/utDM/StdioFileEx.h"
#include "base/utStr.h"

class CDebugLog : public CStdioFileEx {
 public:
  // Where the workspace folder comes from: the application installs its own at start-up. Until then
  // the log has no folder and stays closed.
  using WorkspaceSource = utStr_C (*)();
  static void SetWorkspaceSource(WorkspaceSource source);

  // The log, built and opened on the first call and closed at exit.
  static CDebugLog& GetInstance();
  ~CDebugLog() override;

  // Writes the text as it is (callers add their own line ends) and flushes it; nothing when the log
  // is closed. File errors drop the text.
  void WriteLine(const utStr_C& text);
  void WriteLine(const char16_t* text);
  // Copies the log to log/debuglog_current.log (replacing it) and goes on appending to the log.
  // Returns the copy's path; empty when the log is closed.
  utStr_C SnapshotToCurrent();

 private:
  CDebugLog();
  // The workspace's log folder, created when missing; empty when there is no workspace.
  static std::u16string PrepareLogFolder();
};

// One line to the debug log, for the many places that note what they did.
inline void Log(const char16_t* line) { CDebugLog::GetInstance().WriteLine(line); }
inline void Log(const std::u16string& line) { CDebugLog::GetInstance().WriteLine(line.c_str()); }
