#include "app/prod/win32/running/service/ServiceSettings.h"

#include "platform/registry.h"

namespace {

constexpr char16_t kKeyPath[] = u"Software\\Quillon Applications\\Vantor\\Service";

// A REG_SZ value of the key; the default when the key, the value or its text is missing.
std::u16string ReadText(const char16_t* name, const char16_t* fallback) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return fallback;
  std::u16string text;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
    text.resize(bytes / sizeof(char16_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
      text.clear();
    text.resize(text.find(u'\0') == std::u16string::npos ? text.size() : text.find(u'\0'));
  }
  RegCloseKey(key);
  return text.empty() ? std::u16string(fallback) : text;
}

void WriteText(const char16_t* name, const std::u16string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 DWORD((text.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}

}  // namespace

std::u16string GetServiceKeyPath() { return kKeyPath; }

std::u16string GetWebBase() { return ReadText(u"WebBase", u"https://service.vantor.example"); }
void SetWebBase(const std::u16string& base) { WriteText(u"WebBase", base); }
std::u16string GetGraphBase() { return ReadText(u"GraphBase", u"https://graph.facebook.com"); }
void SetGraphBase(const std::u16string& base) { WriteText(u"GraphBase", base); }
std::u16string GetShareBase() { return ReadText(u"ShareBase", u"https://share.vantor.example"); }
void SetShareBase(const std::u16string& base) { WriteText(u"ShareBase", base); }
std::u16string GetClientName() { return ReadText(u"ClientName", u"VevozizPC1"); }
void SetClientName(const std::u16string& name) { WriteText(u"ClientName", name); }
std::u16string GetSalt() { return ReadText(u"Salt", u"Vz#7q!Lm2@Rx9k"); }
void SetSalt(const std::u16string& salt) { WriteText(u"Salt", salt); }
std::u16string GetWebDomain() { return ReadText(u"WebDomain", u"service.vantor.example"); }
void SetWebDomain(const std::u16string& domain) { WriteText(u"WebDomain", domain); }
