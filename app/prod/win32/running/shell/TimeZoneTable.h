#pragma once
// The system's time zones as a list of records in the Windows layout (bias, standard bias and daylight
// bias in minutes with UTC = local time + bias, and the two change-over dates), built from the zone
// database. A zone's standard name is its database id ("Asia/Taipei"); its display name is
// "(UTC+08:00) Asia/Taipei".
#include <string>
#include <vector>

#include "platform/win_types.h"

struct TIME_ZONE_RECORD {
  LONG Bias = 0;
  LONG StandardBias = 0;
  LONG DaylightBias = 0;
  SYSTEMTIME StandardDate{};  // this year's change back to standard time, local; all 0 without one
  SYSTEMTIME DaylightDate{};  // this year's change to daylight time, local; all 0 without one
};

class TimeZoneTable {
 public:
  struct Entry {
    std::u16string displayName;
    std::u16string standardName;
    TIME_ZONE_RECORD record;
  };

  // Fills the list with every zone the system knows, in the order the system gives them.
  TimeZoneTable();

  // The record of the first zone whose standard name equals `name` exactly; null when none does.
  const TIME_ZONE_RECORD* FindByStandardName(const std::u16string& name) const;
  const std::vector<Entry>& Entries() const { return fEntries; }

 private:
  std::vector<Entry> fEntries;
};

// The standard name of the system's current zone (the TZ variable, else the system's setting).
std::u16string SystemTimeZoneName();
