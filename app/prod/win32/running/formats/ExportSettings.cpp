#include "app/prod/win32/running/formats/ExportSettings.h"

#include "base/RegistryText.h"

namespace {

constexpr char16_t kKeyPath[] = u"Software\\Quillon Applications\\Vantor\\Export";

// The stored text, or the default when the value is missing or empty.
std::u16string ReadText(const char16_t* name, const char16_t* fallback) {
  const std::optional<std::u16string> text = ReadRegistryText(HKEY_CURRENT_USER, kKeyPath, name);
  return text && !text->empty() ? *text : std::u16string(fallback);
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
  WriteRegistryText(HKEY_CURRENT_USER, kKeyPath, name, value);
}
