#pragma once
// The texts that describe one POI in the exports: the description HTML of KML balloons, the values
// HTML, the marker object of the map pages and the popup HTML. Every text of the project is escaped
// for where it lands (HTML text, script string), so a name cannot close the page's script block.
#include "base/utList.h"

class qzvPOI_C;
class qzvObj_C;
class utStr_C;

// Appends the description HTML: the POI's local time, its values, and its photos (with a folder).
void BuildDescriptionHtml(qzvPOI_C& poi, const char16_t* photoFolder, utStr_C& out,
                          const utList_C<qzvObj_C*>* photoFilter);
// Appends one HTML line per visible value: ratings as an image of their integer, tags by the tag's
// name, other values HTML-escaped.
void BuildValuesHtml(qzvPOI_C& poi, utStr_C& out);
// Replaces out by the POI's marker object of the map pages.
void BuildMarkerJson(qzvPOI_C& poi, utStr_C& out, const char16_t* photoFolder, bool chinaMode, int photoLinkMode,
                     const utList_C<qzvObj_C*>* photoFilter);
// Appends the popup HTML of the POI (values and linked files), escaped as one script string.
void BuildPopupHtml(qzvPOI_C& poi, utStr_C& out, const char16_t* photoFolder);

// The JS-escaped copy of a text.
utStr_C JsEscaped(const char16_t* text);
