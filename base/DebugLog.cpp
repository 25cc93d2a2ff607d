#include "base/DebugLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "base/utFormat.h"
#include "base/utPath.h"
#include "base/utUnicode.h"
#include "platform/registry.h"

namespace {

CDebugLog::WorkspaceSource g_workspaceSource = nullptr;

constexpr std::uint32_t kCreateFlags = CStdioFile::modeCreate | CStdioFile::modeWrite | CStdioFileEx::modeWriteUnicode;
constexpr std::uint32_t kReopenFlags = kCreateFlags | CStdioFile::modeNoTruncate;

std::string Narrow(const std::u16string& path) { return Utf16ToUtf8(path); }

bool EnsureFolder(const std::u16string& folder) {
  utPath_C path(folder.c_str());
  return path.IsDir() || MakeDirectory(folder.c_str());
}

// The file's modification time in local time as 14 digits; empty when it cannot be read.
std::u16string ModificationStamp(const std::u16string& file) {
  struct stat info;
  if (::stat(Narrow(file).c_str(), &info) != 0) return {};
  std::tm local;
  if (!::localtime_r(&info.st_mtime, &local)) return {};
  char stamp[32];
  return Utf8ToUtf16(std::string(stamp, std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local)));
}

// Renames without ever replacing a file of the new name; false (errno set) when it did not move.
bool MoveWithoutReplacing(const std::u16string& from, const std::u16string& to) {
  const std::string source = Narrow(from), target = Narrow(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that rename: a hard link refuses an existing name just the same.
  return ::link(source.c_str(), target.c_str()) == 0 && ::unlink(source.c_str()) == 0;
}

// Moves the previous run's log to debuglog_<stamp>.log, or, when a log of an earlier start in the
// same second already has that name, to debuglog_<stamp>_<n>.log with the first free n. False when
// the log is still in place.
bool MovePreviousLogAside(const std::u16string& folder, const std::u16string& log) {
  const std::u16string stamp = ModificationStamp(log);
  if (stamp.empty()) return false;
  const std::u16string base = folder + u"debuglog_" + stamp;
  if (MoveWithoutReplacing(log, base + u".log")) return true;
  for (int n = 1; errno == EEXIST && n < 1000; ++n)
    if (MoveWithoutReplacing(log, base + utFormat(u"_%d.log", n))) return true;
  return false;
}

}  // namespace

void CDebugLog::SetWorkspaceSource(WorkspaceSource source) { g_workspaceSource = source; }

CDebugLog& CDebugLog::GetInstance() {
  static CDebugLog log;
  return log;
}

std::u16string CDebugLog::PrepareLogFolder() {
  if (!g_workspaceSource) return {};
  utStr_C workspace = g_workspaceSource();
  workspace.SetTrailingBackslash(0);
  std::u16string folder = workspace.GetBuffer();
  if (folder.empty() || !EnsureFolder(folder)) return {};
  folder += u"log/";
  return EnsureFolder(folder) ? folder : std::u16string();
}

CDebugLog::CDebugLog() {
  const std::u16string folder = PrepareLogFolder();
  if (folder.empty()) return;
  const std::u16string log = folder + u"debug.log";
  // A previous log that cannot be moved aside is kept as it is: the log then stays closed.
  if (utPath_C(log.c_str()).IsFile() && !MovePreviousLogAside(folder, log)) return;
  try {
    if (!Open(log.c_str(), kCreateFlags)) return;
    WriteLine(u"Orbena 0.1");
    WriteLine(u"\n>> Start debug dumping \n");
  } catch (const CFileException&) {
  }
  // Warnings of the registry (a damaged file moved aside) are worth a line of the log.
  if (IsOpen())
    RegSetWarningHandler([this](const std::string& message) { WriteLine(Utf8ToUtf16(message + "\n").c_str()); });
}

CDebugLog::~CDebugLog() {
  RegSetWarningHandler(nullptr);
  WriteLine(u">> End of debug dumping\n");
  try {
    Close();
  } catch (const CFileException&) {
  }
}

void CDebugLog::WriteLine(const utStr_C& text) { WriteLine(text.GetBuffer()); }

void CDebugLog::WriteLine(const char16_t* text) {
  if (!IsOpen()) return;
  try {
    WriteString(text);
    Flush();
  } catch (const CFileException&) {
  }
}

utStr_C CDebugLog::SnapshotToCurrent() {
  if (!IsOpen()) return utStr_C();
  const std::u16string log = GetFilePath();
  const std::u16string copy = log.substr(0, log.rfind(u'/') + 1) + u"debuglog_current.log";
  try {
    Close();
    std::error_code ignored;
    std::filesystem::copy_file(Narrow(log), Narrow(copy), std::filesystem::copy_options::overwrite_existing,
                               ignored);
    if (Open(log.c_str(), kReopenFlags)) SeekToEnd();
  } catch (const CFileException&) {
  }
  return utStr_C(copy.c_str());
}
