/*
 * Reads and writes the export settings as text values under one registry key. The getters share
 * one helper and differ only in value name and default; nothing is cached, so a successful
 * SetExportSetting shows in the next read.
 */
#include "app/prod/win32/running/formats/ExportSettings.h"

#include "base/RegistryText.h"

namespace {

constexpr char16_t kExportKeyPath[] = u"Software\\Quillon Applications\\Vantor\\Export";

// The stored text, or the default when the value is missing or empty.
std::u16string ReadExportText(const char16_t* name, const char16_t* fallback) {
  const std::optional<std::u16string> text = ReadRegistryText(HKEY_CURRENT_USER, kExportKeyPath, name);
  return text && !text->empty() ? *text : std::u16string(fallback);
}

}  // namespace

std::u16string GetPartnerServiceName() { return ReadExportText(u"PartnerName", u"Trailmate Live"); }
std::u16string GetPartnerServiceAddress() { return ReadExportText(u"PartnerAddress", u"https://live.trailmate.example"); }
std::u16string GetMapApiHost() { return ReadExportText(u"MapApiHost", u"https://maps.mapapi.example"); }
std::u16string GetMapApiHostKorea() { return ReadExportText(u"MapApiHostKorea", u"https://maps.mapapi-kr.example"); }
std::u16string GetMapApiHostRussia() { return ReadExportText(u"MapApiHostRussia", u"https://maps.mapapi-ru.example"); }
// The default icon addresses are complete in themselves and do not follow a changed MapApiHost.
std::u16string GetWayPointIconHref() {
  return ReadExportText(u"wpIcon", u"https://maps.mapapi.example/mapfiles/kml/pal4/icon57.png");
}
std::u16string GetTrackPointIconHref() {
  return ReadExportText(u"taIcon", u"https://maps.mapapi.example/mapfiles/kml/pushpin/ylw-pushpin.png");
}

// The name must be spelled as in a getter, "PartnerName" for example, to have an effect there.
// Storing an empty text brings the default back.
void SetExportSetting(const char16_t* name, const std::u16string& value) {
  WriteRegistryText(HKEY_CURRENT_USER, kExportKeyPath, name, value);
}
