/*
 * Reads four display settings from an INI file through a table that pairs each key with its field
 * and default.
 */
#include "sdk/SdkIniSettings.h"

#include "sdk/IniFile.h"
#include "sdk/SdkUtils.h"

namespace vellix {
BOOL ReadIniSettings(const std::u16string& iniPath, SdkIniSettings* settings) {
  if (!settings) return FALSE;
  struct Key {
    const char16_t* name;
    std::int32_t SdkIniSettings::*field;
    std::int32_t fallback;
  };
  static const Key kKeys[] = {{u"TimeFormat", &SdkIniSettings::TimeFormat, 0},
                              {u"UnitFormat", &SdkIniSettings::UnitFormat, 0},
                              {u"Language", &SdkIniSettings::Language, 0},
                              {u"Timezone", &SdkIniSettings::Timezone, 40}};
  const bool exists = FileExists(iniPath);
  for (const Key& key : kKeys) {
    std::u16string text;
    // When the file does not exist no key is looked up, so each field takes its fallback.
    // LeadingDecimal gets the same fallback for text it cannot use.
    const bool found = exists && ReadIniString(iniPath, u"Vellix 09059", key.name, text) == 0;
    settings->*key.field = found ? LeadingDecimal(text, key.fallback) : key.fallback;
  }
  return TRUE;
}

}  // namespace vellix
