// What the device classes report through their progress callback, kept in order for the checks.
#pragma once

#include <vector>

struct ProgressReport {
  int position, code;
  long long extra;
};

inline bool RecordProgress(int position, void* user, int code, long long extra1, long long, const char*) {
  static_cast<std::vector<ProgressReport>*>(user)->push_back({position, code, extra1});
  return true;
}
