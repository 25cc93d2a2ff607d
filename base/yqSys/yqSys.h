#pragma once
// The process's system object and the few facts about the running program that the library hands
// out: the program's folder and file name, its main window and a millisecond clock.
#include <cstdint>
#include <string>

#include "platform/win_types.h"

class yqSys_C {
 public:
  // One per process: a second construction reports an assertion, which ends the process.
  yqSys_C();
  ~yqSys_C() = default;
  yqSys_C(const yqSys_C&) = delete;
  yqSys_C& operator=(const yqSys_C&) = delete;

  const char16_t* GetDate() const { return fDate.c_str(); }
  const char16_t* GetNotice() const { return fNotice.c_str(); }
  // The program's file name and its folder (with the trailing separator); null when the program's
  // path is unknown.
  const char16_t* GetProgramName() const { return fKnown ? fProgramName.c_str() : nullptr; }
  const char16_t* GetProgramDir() const { return fKnown ? fProgramDir.c_str() : nullptr; }

 private:
  std::u16string fDate = u"2006/07/30";
  std::u16string fNotice = u"Orbena foundation library";
  std::u16string fProgramName;
  std::u16string fProgramDir;
  bool fKnown = false;
};

// The folder of the program up to and including its last separator, in a per-thread buffer valid
// until the next call; empty when the path is unknown.
const char16_t* GetProgramFolder();

// The application's main window, once the application has set one; null unless it is a live window.
HWND GetMainWindow();
void SetMainWindow(HWND window);

// Milliseconds of a monotonic clock: time-outs keep running while the process waits.
std::int64_t ClockSafe();
