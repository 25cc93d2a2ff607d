#include "app/prod/win32/running/formats/ExportSettings.h"

#include "platform/registry.h"

namespace {

constexpr char16_t kKeyPath[] = u"Software\\Quillon Applications\\Vantor\\Export";

std::u16string ReadText(const char16_t* name, const char16_t* fallback) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return fallback;
  std::u16string text;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ) {
    text.resize(bytes / sizeof(char16_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
      text.clear();
    const auto end = text.find(u'\0');
    if (end != std::u16string::npos) text.resize(end);
  }
  RegCloseKey(key);
  return text.empty() ? std::u16string(fallback) : text;
}

}  // namespace

std::u16string GetPartnerServiceName() { return ReadText(u"PartnerName", u"Trailmate Live"); }
std::u16string GetPartnerServiceAddress() { return ReadText(u"PartnerAddress", u"https://live.trailmate.example"); }
std::u16string GetMapApiHost() { return ReadText(u"MapApiHost", u"https://maps.mapapi.example"); }
std::u16string GetMapApiHostKorea() { return ReadText(u"MapApiHostKorea", u"https://maps.mapapi-kr.example"); }
std::u16string GetMapApiHostRussia() { return ReadText(u"MapApiHostRussia", u"https://maps.mapapi-ru.example"); }
std::u16string GetWayPointIconHref() {
  return ReadText(u"wpIcon", u"https://maps.mapapi.example/mapfiles/kml/pal4/icon57.png");
}
std::u16string GetTrackPointIconHref() {
  return ReadText(u"taIcon", u"https://maps.mapapi.example/mapfiles/kml/pushpin/ylw-pushpin.png");
}

void SetExportSetting(const char16_t* name, const std::u16string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(key);
}
