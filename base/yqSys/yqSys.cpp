/*
 * Finds where the running program lies and keeps the handle of the main window. The system object
 * and the folder query cut the same path after its last "/", the object once at construction, the
 * query anew on each call. The object counter and the window handle are globals without a lock.
 */
#include "base/yqSys/yqSys.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "base/utAssert.h"
#include "base/utUnicode.h"
#include "platform/window.h"

namespace {

const char kYqSysSourcePath[] = "..\\..\\yqSys\\sys";
int g_systemObjects = 0;
HWND g_mainWindow = nullptr;

std::u16string ProgramPath() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path silently, so a result that fills all 4096
  // bytes counts as unknown.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(n));
  return Utf8ToUtf16(path);
}

}  // namespace

yqSys_C::yqSys_C() {
  if (++g_systemObjects > 1) ReportAssertion(kYqSysSourcePath, 41);
  const std::u16string path = ProgramPath();
  const std::size_t slash = path.rfind(u'/');
  if (slash == std::u16string::npos) return;
  fProgramDir = path.substr(0, slash + 1);
  fProgramName = path.substr(slash + 1);
  fKnown = true;
}

const char16_t* GetProgramFolder() {
  thread_local std::u16string folder;
  folder = ProgramPath();
  const std::size_t slash = folder.rfind(u'/');
  folder.resize(slash == std::u16string::npos ? 0 : slash + 1);
  return folder.c_str();
}

HWND GetMainWindow() { return g_mainWindow && IsWindow(g_mainWindow) ? g_mainWindow : nullptr; }

void SetMainWindow(HWND window) { g_mainWindow = window; }

std::int64_t ClockSafe() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
