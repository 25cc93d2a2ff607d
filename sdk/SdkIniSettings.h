#pragma once
// The four display settings that come with a firmware package in its INI file.
#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace vellix {

struct SdkIniSettings {
  std::int32_t TimeFormat;
  std::int32_t UnitFormat;
  std::int32_t Language;
  std::int32_t Timezone;
};

// Fills `settings` from the section "Vellix 09059" of the file; keys that are missing or empty (and a
// missing file), and numbers beyond the int range, take the defaults 0, 0, 0, 40. FALSE only for a
// null `settings`. Values within the int range are not checked further here.
BOOL ReadIniSettings(const std::u16string& iniPath, SdkIniSettings* settings);

}  // namespace vellix
