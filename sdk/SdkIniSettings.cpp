#include "sdk/SdkIniSettings.h"

#include "sdk/IniFile.h"
#include "sdk/SdkUtils.h"

namespace vellix {
namespace {

// The number at the start of the text: blanks and a sign allowed, reading stops at the first
// non-digit, no digits give 0.
std::int32_t LeadingInt(const std::u16string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  long long value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 0x80000000LL) value = value * 10 + (text[i++] - u'0');
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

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
    const bool found = exists && ReadIniString(iniPath, u"Vellix 09059", key.name, text) == 0;
    settings->*key.field = found ? LeadingInt(text) : key.fallback;
  }
  return TRUE;
}

}  // namespace vellix
