/*
 * Keeps the service client's settings as text values in the current user's registry, with a
 * built-in default for each. The getters go through ReadServiceText and the setters through
 * WriteServiceText, so key path and fallback rule are each kept in one place.
 */
#include "app/prod/win32/running/formats/ServiceSettings.h"

#include "base/RegistryText.h"

namespace {

constexpr char16_t kServiceKeyPath[] = u"Software\\Quillon Applications\\Vantor\\Service";

// The stored text, or the default when the value is missing or empty.
std::u16string ReadServiceText(const char16_t* name, const char16_t* fallback) {
  const std::optional<std::u16string> text = ReadRegistryText(HKEY_CURRENT_USER, kServiceKeyPath, name);
  // An empty stored text counts as missing, so setting a value to an empty text brings its default
  // back.
  return text && !text->empty() ? *text : std::u16string(fallback);
}

void WriteServiceText(const char16_t* name, const std::u16string& text) {
  WriteRegistryText(HKEY_CURRENT_USER, kServiceKeyPath, name, text);
}

}  // namespace

std::u16string GetServiceKeyPath() { return kServiceKeyPath; }

std::u16string GetWebBase() { return ReadServiceText(u"WebBase", u"https://service.vantor.example"); }
void SetWebBase(const std::u16string& base) { WriteServiceText(u"WebBase", base); }
std::u16string GetGraphBase() { return ReadServiceText(u"GraphBase", u"https://graph.facebook.com"); }
void SetGraphBase(const std::u16string& base) { WriteServiceText(u"GraphBase", base); }
std::u16string GetShareBase() { return ReadServiceText(u"ShareBase", u"https://share.vantor.example"); }
void SetShareBase(const std::u16string& base) { WriteServiceText(u"ShareBase", base); }
std::u16string GetClientName() { return ReadServiceText(u"ClientName", u"VevozizPC1"); }
void SetClientName(const std::u16string& name) { WriteServiceText(u"ClientName", name); }
std::u16string GetSalt() { return ReadServiceText(u"Salt", u"Vz#7q!Lm2@Rx9k"); }
void SetSalt(const std::u16string& salt) { WriteServiceText(u"Salt", salt); }
// Stored apart from the web base: moving the client to another host with SetWebBase leaves the
// domain named in GPX files as it was.
std::u16string GetWebDomain() { return ReadServiceText(u"WebDomain", u"service.vantor.example"); }
void SetWebDomain(const std::u16string& domain) { WriteServiceText(u"WebDomain", domain); }
