#pragma once
// Settings of the project exports: the partner tracking service named by the partner GPX header, the
// hosts of the online map scripting API and the two icon images that KML track exports refer to. Each
// is a text value under HKEY_CURRENT_USER "Software\Quillon Applications\Vantor\Export", read afresh on
// every call; a missing value gives its default.
#include <string>

std::u16string GetPartnerServiceName();
std::u16string GetPartnerServiceAddress();
std::u16string GetMapApiHost();         // scheme://host of the international API host
std::u16string GetMapApiHostKorea();
std::u16string GetMapApiHostRussia();
std::u16string GetWayPointIconHref();   // the square placemark image of "wpIcon"
std::u16string GetTrackPointIconHref(); // the yellow pushpin image of "taIcon"
void SetExportSetting(const char16_t* name, const std::u16string& value);
