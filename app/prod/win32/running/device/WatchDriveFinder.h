#pragma once
// Tells whether the watch is mounted as a removable drive: a mount whose block device (or, for a
// partition, its disk) is removable and whose root holds "SYSTEM/vtOS" (letters in any case, as the
// drive is FAT). The mount table and the sysfs folder can be pointed elsewhere, and extra roots (for
// tests) are looked at after the mounts.
#include <string>
#include <vector>

#include "base/utStr.h"

class CWatchDriveFinder {
 public:
  CWatchDriveFinder() {}
  ~CWatchDriveFinder() {}

  // True when a watch drive was found; root then holds the last one's mount point with a trailing
  // "/". Left unchanged when none is found.
  bool FindWatchDrives(utStr_C& root);
  // How many watch drives the last FindWatchDrives of this object found.
  int WatchDriveCount() const { return m_count; }

  // Process-wide settings of where to look (defaults "/proc/self/mounts" and "/sys/class/block").
  static void SetMountTable(const std::string& path);
  static void SetBlockClassFolder(const std::string& path);
  static void SetExtraRoots(const std::vector<std::string>& roots);

 private:
  int m_count = 0;
};

// A field of the mount table with its octal escapes ("\040" for a blank) decoded.
std::string DecodeMountField(const std::string& field);
