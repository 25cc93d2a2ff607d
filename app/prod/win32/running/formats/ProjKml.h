#pragma once
// The KML pieces that the project exports share: one style per visual style, a POI placemark, the
// "Tracks" folder of whole lines.
#include <string>

#include "base/utList.h"

class qzvKmlWriter_C;
class qzvProjDoc_C;
class qzvObj_C;
class qzvPOI_C;
class qzvVStyle_C;

// "%s_%d" (name, id); empty without a style.
std::u16string KmlStyleId(const qzvVStyle_C* style);
// "#" + the style id; empty without a style.
std::u16string KmlStyleRef(const qzvVStyle_C* style);
// -3000 m or less counts as unknown and is written as 0.
double KmlAltitude(double altitude);
void WriteKmlStyles(qzvProjDoc_C& doc, qzvKmlWriter_C& kml, const char16_t* iconFolder, bool withIcons);
// Skips a POI whose position is not valid.
void AddKmlPoi(qzvKmlWriter_C& kml, qzvPOI_C& poi, const char16_t* photoFolder,
               const utList_C<qzvObj_C*>* photoFilter);
void WriteKmlLineFolder(qzvKmlWriter_C& kml, const utList_C<qzvObj_C*>& lines);
