/*
 * Goes through the mount table line by line, keeps the mounts whose device sysfs calls removable
 * and whose root holds the watch's system entry, and reports the last match. Where to look is
 * process-wide state under one mutex: the static setters change it, and a search works on copies,
 * so a change made during a search counts from the next one on. File system errors come back as
 * error codes and count as "not found".
 */
#include "app/prod/win32/running/device/WatchDriveFinder.h"

#include <strings.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/utUnicode.h"

namespace fs = std::filesystem;

namespace {

std::mutex gLock;
std::string gMountTable = "/proc/self/mounts";
std::string gBlockClass = "/sys/class/block";
std::vector<std::string> gExtraRoots;

// The entry of the folder whose name equals the wanted one without regard to case.
bool FindNoCase(const fs::path& folder, const char* name, fs::path* found) {
  // A folder that cannot be opened or read to its end sets ec, which ends the loop as if the name
  // were absent instead of throwing.
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (strcasecmp(it->path().filename().c_str(), name) == 0) {
      *found = it->path();
      return true;
    }
  }
  return false;
}

bool HoldsSystemEntry(const std::string& root) {
  fs::path system, entry;
  std::error_code ec;
  // SYSTEM has to be a folder, but vtOS may be a file or a folder, as only its name is compared.
  return FindNoCase(root, "SYSTEM", &system) && fs::is_directory(system, ec) && FindNoCase(system, "vtOS", &entry);
}

bool ReadFlag(const fs::path& file) {
  std::ifstream in(file);
  int value = 0;
  // A missing, unreadable or non-numeric file fails the extraction and so reads as 0.
  return in >> value && value == 1;
}

// A device is removable when its sysfs entry says so; a partition asks its disk (the parent folder).
bool IsRemovable(const std::string& device, const std::string& blockClass) {
  if (device.rfind("/dev/", 0) != 0) return false;
  std::string name = device.substr(5);
  if (name.empty() || name.find('/') != std::string::npos) return false;
  fs::path entry = fs::path(blockClass) / name;
  std::error_code ec;
  if (fs::exists(entry / "partition", ec)) {
    // Entries of the class folder are links, so the parent is taken after resolving them: sdb1
    // resolves to a path ending in sdb/sdb1, whose parent sdb has the flag. The unresolved parent
    // would be the class folder itself.
    fs::path disk = fs::canonical(entry, ec).parent_path();
    if (ec) return false;
    return ReadFlag(disk / "removable");
  }
  return ReadFlag(entry / "removable");
}

}  // namespace

std::string DecodeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Three characters must follow the backslash; otherwise, or when they are not octal digits, it
    // is copied as it stands. A first digit of at most 3 keeps the value within a byte: "\040"
    // gives 0*64 + 4*8 + 0 = 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char* p = field.c_str() + i + 1;
      if (p[0] >= '0' && p[0] <= '3' && p[1] >= '0' && p[1] <= '7' && p[2] >= '0' && p[2] <= '7') {
        out += char((p[0] - '0') * 64 + (p[1] - '0') * 8 + (p[2] - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

void CWatchDriveFinder::SetMountTable(const std::string& path) {
  std::lock_guard guard(gLock);
  gMountTable = path;
}

void CWatchDriveFinder::SetBlockClassFolder(const std::string& path) {
  std::lock_guard guard(gLock);
  gBlockClass = path;
}

void CWatchDriveFinder::SetExtraRoots(const std::vector<std::string>& roots) {
  std::lock_guard guard(gLock);
  gExtraRoots = roots;
}

bool CWatchDriveFinder::FindWatchDrives(utStr_C& root) {
  std::string table, blockClass;
  std::vector<std::string> extra;
  {
    std::lock_guard guard(gLock);
    table = gMountTable;
    blockClass = gBlockClass;
    extra = gExtraRoots;
  }
  m_count = 0;
  std::string last;
  std::ifstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint;
    if (!(fields >> device >> mountPoint)) continue;
    // Decoding comes after the split at blanks; done earlier, a mount point with a blank in its
    // name would be cut in two.
    device = DecodeMountField(device);
    mountPoint = DecodeMountField(mountPoint);
    if (!IsRemovable(device, blockClass) || !HoldsSystemEntry(mountPoint)) continue;
    ++m_count;
    last = mountPoint;
  }
  // Extra roots skip the removable test, and since the last match wins, one that matches takes
  // precedence over the mounts.
  for (const std::string& r : extra) {
    if (!HoldsSystemEntry(r)) continue;
    ++m_count;
    last = r;
  }
  if (m_count == 0) return false;
  if (last.empty() || last.back() != '/') last += '/';
  root = utStr_C(Utf8ToUtf16(last).c_str());
  return true;
}
