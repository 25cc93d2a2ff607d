/*
 * Turns project objects into KML elements through a qzvKmlWriter_C that the caller has opened and
 * later saves. WriteKmlStyles defines the styles, and the POI and line placemarks point to them
 * through KmlStyleRef, so both sides have to build the id with KmlStyleId.
 */
#include "app/prod/win32/running/formats/ProjKml.h"

#include "app/prod/win32/running/formats/KmlWriter.h"
#include "app/prod/win32/running/formats/PoiText.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/utFormat.h"
#include "base/utGeo.h"
#include "base/utStr.h"

// A style named Road with id 7 gives Road_7, and one without a name gives _7. The id keeps styles
// of the same name apart.
std::u16string KmlStyleId(const qzvVStyle_C* style) {
  return style ? utFormat(u"%s_%d", style->GetName() ? style->GetName() : u"", style->GetID()) : std::u16string();
}

std::u16string KmlStyleRef(const qzvVStyle_C* style) { return style ? u"#" + KmlStyleId(style) : std::u16string(); }

// The limit itself counts as unknown: -3000 gives 0, while -2999 stays, so real heights below sea
// level are kept.
double KmlAltitude(double altitude) { return altitude <= -3000 ? 0 : altitude; }

void WriteKmlStyles(qzvProjDoc_C& doc, qzvKmlWriter_C& kml, const char16_t* iconFolder, bool withIcons) {
  utList_C<qzvObj_C*> styles;
  doc.ListVStyles(styles);
  for (utListNode_S* pos = styles.GetHeadPosition(); pos;) {
    auto* style = static_cast<qzvVStyle_C*>(styles.GetNext(pos));
    // A style with neither icon nor line settings still gets its element, so that references to it
    // find a target.
    kml.BeginStyle(KmlStyleId(style).c_str());
    if (withIcons && style->GetVSIconName() && *style->GetVSIconName())
      kml.AddIconStyle(utFormat(u"%s/%s", iconFolder ? iconFolder : u"", style->GetVSIconName()).c_str(), 0.7);
    // Either value is enough: colour 0 with width 2 writes a line style, colour 0 with width 0
    // does not.
    if (style->GetVSFColor() != 0 || style->GetVSWidth() > 0)
      kml.AddLineStyle(KmlColorText(style->GetVSFColor()).c_str(), style->GetVSWidth());
    kml.EndStyle();
  }
}

void AddKmlPoi(qzvKmlWriter_C& kml, qzvPOI_C& poi, const char16_t* photoFolder,
               const utList_C<qzvObj_C*>* photoFilter) {
  if (!IsValidLonLat(poi.GetRealLong(), poi.GetRealLati())) return;
  utStr_C description;
  BuildDescriptionHtml(poi, photoFolder, description, photoFilter);
  kml.AddPoiPlacemark(poi.GetName(), KmlStyleRef(poi.GetVStyle()).c_str(), description.GetBuffer(),
                      poi.GetRealLong(), poi.GetRealLati(), KmlAltitude(poi.GetAltitude()), 6000, 45, 0);
}

void WriteKmlLineFolder(qzvKmlWriter_C& kml, const utList_C<qzvObj_C*>& lines) {
  kml.BeginFolder(u"Tracks");
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
    auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
    if (!line->GetFirstWayPoint() || line->GetWayPointCount() == 0) continue;
    kml.BeginLinePlacemark(line->GetName(), KmlStyleRef(line->GetVStyle()).c_str(), u"");
    for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
      // A point with an invalid position is dropped, and the line then runs straight from the
      // point before it to the one after.
      if (IsValidLonLat(wp->GetLongitude(), wp->GetLatitude()))
        kml.AddLineCoordinate(wp->GetLongitude(), wp->GetLatitude(), KmlAltitude(wp->GetAltitude()));
    }
    kml.EndLinePlacemark();
  }
  kml.EndFolder();
}
