/*
 * Checks an archive entry's name before it is used below a target folder. IsSafeEntryName
 * normalises its own copy first, so both kinds of slash count as separators and callers may pass
 * the raw name.
 */
#include "base/utEntryName.h"

#include <algorithm>

#include "base/utPath.h"
#include "base/utShellOps.h"

std::u16string NormaliseEntryName(std::u16string_view name) {
  std::u16string out(name);
  std::replace(out.begin(), out.end(), u'\\', u'/');
  return out;
}

bool IsSafeEntryName(std::u16string_view raw) {
  std::u16string name = NormaliseEntryName(raw);
  if (name.empty() || name.size() >= kMaxPathChars || name.front() == u'/') return false;
  if (name.size() >= 2 && IsDriveSpec(std::u16string_view(name).substr(0, 2))) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(u'/', start);
    if (end == std::u16string::npos) end = name.size();
    // Whole parts are compared: "a/../b" is refused, while "a..b/c" passes.
    if (std::u16string_view(name).substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return name.find(u'\0') == std::u16string::npos;
}
