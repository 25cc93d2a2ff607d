/*
 * Keeps the service's addresses, client name and salt as text values under one registry key of the
 * current user. Every getter passes ReadText its value name and built-in default, and every setter
 * writes the same name through WriteText. No copy is held here, so a getter asks the registry
 * again on each call.
 */
#include "app/prod/win32/running/service/ServiceSettings.h"

#include "base/RegistryText.h"

namespace {

constexpr char16_t kKeyPath[] = u"Software\\Quillon Applications\\Vantor\\Service";

// The stored text, or the default when the value is missing or empty.
std::u16string ReadText(const char16_t* name, const char16_t* fallback) {
  const std::optional<std::u16string> text = ReadRegistryText(HKEY_CURRENT_USER, kKeyPath, name);
  // An empty stored text counts as missing, and since no default is empty, the getters never
  // return an empty text.
  return text && !text->empty() ? *text : std::u16string(fallback);
}

void WriteText(const char16_t* name, const std::u16string& text) {
  WriteRegistryText(HKEY_CURRENT_USER, kKeyPath, name, text);
}

}  // namespace

std::u16string GetServiceKeyPath() { return kKeyPath; }

// CWebBrowser2 compares pages with this address's scheme, host and port, so changing it also
// changes which pages may send commands.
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
