#pragma once
// cmdMgr_C: the process-wide command manager. It journals every command call as one line of
// cmdLog.cmd, keeps the last command result, maps command names to handlers, and replays a journal by
// calling the handler of each journalled name with its journalled JSON argument.
//
// Journal and dump files are UTF-16LE with a byte-order mark, written in text mode: a line feed goes
// to disk as carriage return and line feed, so a journal line, which ends "\r\n", ends CR CR LF.
#include <cstdint>
#include <memory>

#include "base/cmdObj.h"

class CStdioFileEx;
class utHash_C;
class utPool_C;
class utStrPool_C;
class yqSys_C;

class cmdMgr_C {
 public:
  static cmdMgr_C& GetInstance();
  ~cmdMgr_C();
  cmdMgr_C(const cmdMgr_C&) = delete;
  cmdMgr_C& operator=(const cmdMgr_C&) = delete;

  // Creates or empties each file whose path is given (a null path leaves its stream closed) and
  // creates the system object. A file that cannot be opened stays closed and is silently skipped.
  void OpenLogs(const char16_t* journalPath, const char16_t* dumpPath);

  // False for a null name and for a name already registered (the first handler stays).
  bool AddCommand(const char16_t* name, cmdHandler_T handler);
  void RegisterCommands(int count, const cmdTableEntry_S* table);
  // True when the name is registered; its handler was then called with the value, and the record it
  // returned is the last result (status 0 and no value when it returned none).
  bool Dispatch(const char16_t* name, const utJsonValue_C* args);
  // Calls the handler of every journalled command in order; stops at the first line it cannot take.
  // Always false.
  bool Replay(const char16_t* journalPath);

  // One journal line: name(json);  An argument of kind none (or null) gives name();
  void Journal(const char16_t* name, const utJsonValue_C* args);
  // The text and a line end, into the dump file or, without one, into the journal.
  void DumpText(const char16_t* text);

  void SetLastResult(int status, const utJsonValue_C& value);
  const cmdResult_S& GetLastResult() const { return fLastResult; }
  yqSys_C* GetSystem() const { return fSystem.get(); }

 private:
  struct Entry;
  cmdMgr_C();
  Entry* Find(const char16_t* name);

  std::unique_ptr<yqSys_C> fSystem;
  cmdResult_S fLastResult;
  std::unique_ptr<CStdioFileEx> fJournal;
  std::unique_ptr<CStdioFileEx> fDump;
  std::unique_ptr<utHash_C> fNames;
  std::unique_ptr<utStrPool_C> fNamePool;
  std::unique_ptr<utPool_C> fEntries;
};
