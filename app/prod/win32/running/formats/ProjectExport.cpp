// The project drivers: the whole-project KML, the map page, the project GPX and the marker and line
// arrays of the workbench pages.
#include <algorithm>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/KmlWriter.h"
#include "app/prod/win32/running/formats/MapPageWriter.h"
#include "app/prod/win32/running/formats/PoiText.h"
#include "app/prod/win32/running/formats/ProjGpxWriter.h"
#include "app/prod/win32/running/formats/ProjKml.h"
#include "app/prod/win32/running/formats/TrackExport.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utFormat.h"
#include "base/utGeo.h"
#include "base/utMapOffset.h"
#include "base/utStr.h"

namespace {

// The POI's text of the definition; null without definition or value.
const char16_t* ValueOf(const qzvValD_C* def, const qzvPOI_C& poi) {
  // Keeps two cases apart: null when there is no definition or no value, and an empty text when
  // the value exists without text. The GPX writer leaves the element out for the first and writes
  // an empty one for the second.
  const qzvVal_C* value = def ? def->FindValOfPOI(&poi) : nullptr;
  return value ? (value->GetValue() ? value->GetValue() : u"") : nullptr;
}

void Copy(const utList_C<qzvObj_C*>& from, utList_C<qzvObj_C*>& to) {
  for (utListNode_S* pos = from.GetHeadPosition(); pos;) to.AddTail(from.GetNext(pos));
}

}  // namespace

// Reorders the list in place: POIs with a time first, from the earliest on, then those without.
// The entries are gathered before the list is emptied, so the same pointers can be put back in the
// new order.
void SortPOIsByTime(utList_C<qzvObj_C*>& pois) {
  struct Entry {
    qzvObj_C* poi;
    bool timed;
    std::uint64_t key;
  };
  std::vector<Entry> entries;
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(pois.GetNext(pos));
    std::uint32_t high = 0, low = 0;
    const bool timed = poi->GetTimeRange(high, low) && (high || low);
    // Joins the halves into one number so that a single comparison orders them: high 1, low 5
    // gives 4294967301, which sorts after high 0, low 4294967295.
    entries.push_back({poi, timed, (std::uint64_t(high) << 32) | low});
  }
  // The stable sort keeps POIs with equal times in their former order, so repeated exports of the
  // same list agree.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.timed != b.timed) return a.timed;
    return a.key < b.key;
  });
  pois.RemoveAll();
  for (const Entry& e : entries) pois.AddTail(e.poi);
}

// Writes the styles first, then the POIs and the lines that refer to them. The result is that of
// SaveAndClose.
bool ExportProjectKML(qzvProjDoc_C& doc, const char16_t* path, const char16_t* photoFolder,
                      const char16_t* iconFolder) {
  qzvKmlWriter_C kml;
  kml.StreamTo(path);
  WriteKmlStyles(doc, kml, iconFolder, true);
  utList_C<qzvObj_C*> pois;
  doc.ListPOIs(pois, nullptr, utGeoBox_S());
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;)
    AddKmlPoi(kml, *static_cast<qzvPOI_C*>(pois.GetNext(pos)), photoFolder, nullptr);
  utList_C<qzvObj_C*> lines;
  doc.ListLines(lines, nullptr, true);
  // WriteKmlLineFolder writes its folder even for an empty list, so a project without lines is
  // kept from it here.
  if (lines.GetCount() > 0) WriteKmlLineFolder(kml, lines);
  return kml.SaveAndClose(path);
}

// Fills the page in a fixed order, markers and then lines. Both lists are copied before sorting,
// so the caller's order stays; the objects themselves are shared with the caller.
bool ExportHtmlMapPage(qzvProjDoc_C&, const char16_t* path, utList_C<qzvObj_C*>& lines,
                       utList_C<qzvObj_C*>& pois, MapPageOptions_S& options, const char16_t* photoFolder) {
  qzvMapPageWriter_C page(options);
  const bool china = options.mapKind == 2;
  utList_C<qzvObj_C*> sortedPois;
  Copy(pois, sortedPois);
  SortPOIsByTime(sortedPois);
  page.BeginMarkers(sortedPois.GetCount());
  utStr_C marker;
  for (utListNode_S* pos = sortedPois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(sortedPois.GetNext(pos));
    utGeoPoint_S at(poi->GetRealLong(), poi->GetRealLati(), poi->GetAltitude());
    // The position is tested as stored, before the map offset is applied to it.
    if (!at.IsValid()) continue;
    if (china) at = ApplyMapOffset(at);
    BuildMarkerJson(*poi, marker, photoFolder, china, 0, nullptr);
    page.AddMarker(at.longitude, at.latitude, marker.GetBuffer());
  }
  page.EndMarkers();
  utList_C<qzvObj_C*> sortedLines;
  Copy(lines, sortedLines);
  qzvSortLinesByTime(sortedLines);
  page.BeginLines(sortedLines.GetCount());
  for (utListNode_S* pos = sortedLines.GetHeadPosition(); pos;) {
    auto* line = static_cast<qzvLine_C*>(sortedLines.GetNext(pos));
    qzvWayPoint_C* first = line->GetFirstWayPoint();
    if (!first) continue;
    MapPageLine_S item;
    item.id = line->GetID();
    item.name = line->GetName() ? line->GetName() : u"";
    // Stays for a line without a style, whose width also keeps the default of MapPageLine_S.
    item.color = u"null";
    if (const qzvVStyle_C* style = line->GetVStyle()) {
      std::uint8_t r = 0, g = 0, b = 0, a = 0;
      style->GetFColor(r, g, b, a);
      // Two hex digits for each channel: 255, 128, 0 gives #ff8000. Alpha is read because
      // GetFColor returns it, but it is not written.
      item.color = utFormat(u"#%02x%02x%02x", r, g, b);
      item.width = style->GetVSWidth();
    }
    line->GetBounds(item.box);
    utWStrBuf_C points(10240), levels(5120);
    line->EncodePolyline(&points, &levels, china ? 1 : 0);
    // A buffer without storage has a null fItems, which must not reach assign; such a line gets
    // empty texts.
    item.points.assign(points.fItems ? points.fItems : u"", points.fItems ? points.fCount : 0);
    item.levels.assign(levels.fItems ? levels.fItems : u"", levels.fItems ? levels.fCount : 0);
    item.distance = line->GetDistance();
    item.start = utGeoPoint_S(first->GetLongitude(), first->GetLatitude(), first->GetAltitude());
    // The start is read from the waypoint and not from the encoded points, so it needs the China
    // offset applied separately.
    if (china) item.start = ApplyMapOffset(item.start);
    page.AddLine(item);
  }
  page.EndLines();
  return page.SaveAndClose(path);
}

// Writes the POIs as waypoints and then each line as a route or a track. Unlike the other track
// formats it does not sort: the lines keep the caller's order.
bool ExportTracksGPX(qzvProjDoc_C&, const char16_t* path, utList_C<qzvObj_C*>& lines, utList_C<qzvObj_C*>& pois,
                     qzvValD_C* descriptionDef, qzvValD_C* typeDef, int mode, bool route, bool shownPointsOnly,
                     int offsetMinutes) {
  qzvGpxWriter_C gpx(mode, offsetMinutes != 0);
  gpx.StreamTo(path);
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(pois.GetNext(pos));
    utTime_S time{};
    // Zeroes both halves after a failed read, so that the writer leaves the time out.
    if (!poi->GetTimeRange(time.high, time.low)) time = utTime_S{};
    gpx.AddWayPoint(poi->GetName() ? poi->GetName() : u"", poi->GetRealLati(), poi->GetRealLong(),
                    poi->GetAltitude(), time, ValueOf(descriptionDef, *poi), ValueOf(typeDef, *poi));
  }
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
    auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
    const char16_t* name = line->GetName() ? line->GetName() : u"";
    if (route) gpx.BeginRoute(name);
    else gpx.BeginTrack(name);
    for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
      // A zoom level below 0 marks a point that is not shown; it is passed over only when the
      // caller asks for shown points.
      if (shownPointsOnly && wp->GetZoomLevel() < 0) continue;
      const char16_t* pointName = nullptr;
      const char16_t* description = nullptr;
      // Name and description come from the POI linked to the waypoint. Without one both stay null
      // and the point gets neither element.
      if (const qzvVP_C* vp = wp->GetVP()) {
        if (qzvPOI_C* poi = vp->GetPOI()) {
          pointName = poi->GetName() ? poi->GetName() : u"";
          description = ValueOf(descriptionDef, *poi);
        }
      }
      utTime_S time{};
      double speed = 0;
      if (wp->GetGPSTime(time.high, time.low, speed)) {
        std::int64_t seconds = 0;
        int ms = 0;
        // Goes through Unix time to shift by whole minutes and keep the milliseconds: an offset of
        // 120 adds 7200 seconds.
        time.ToUnixTime(&seconds, &ms);
        time.SetFromUnixTime(seconds + std::int64_t(offsetMinutes) * 60, ms);
      } else {
        time = utTime_S{};
        speed = 0;
      }
      if (route)
        gpx.AddRoutePoint(wp->GetLatitude(), wp->GetLongitude(), wp->GetAltitude(), time, pointName, description);
      else
        gpx.AddTrackPoint(wp->GetLatitude(), wp->GetLongitude(), wp->GetAltitude(), speed, time, pointName,
                          description, static_cast<int>(wp->GetBPM()));
    }
    if (route) gpx.EndRoute();
    else gpx.EndTrack();
  }
  return gpx.SaveAndClose(path);
}

// Replaces the content of out with a JSON array of the POIs in time order. It returns the number
// of elements written, which is below the number of POIs when some have invalid positions; with
// none left, out is an empty array.
int BuildPOIMarkerArray(qzvProjDoc_C& doc, utStr_C& out, const char16_t* photoFolder, bool chinaMode,
                        int photoLinkMode) {
  utList_C<qzvObj_C*> pois;
  doc.ListPOIs(pois, nullptr, utGeoBox_S());
  SortPOIsByTime(pois);
  out.Assign(u"[");
  int written = 0;
  utStr_C marker;
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(pois.GetNext(pos));
    if (!IsValidLonLat(poi->GetRealLong(), poi->GetRealLati())) continue;
    // The test sees the count before it is raised, so the first element gets no comma and later
    // ones do. It has to follow the position check, or a skipped POI would leave a stray comma.
    if (written++ > 0) out.Append(u",");
    BuildMarkerJson(*poi, marker, photoFolder, chinaMode, photoLinkMode, nullptr);
    out.Append(marker);
  }
  out.Append(u"]");
  return written;
}

int BuildLineJsonArray(qzvProjDoc_C& doc, utStr_C& out, int offset, bool encoded) {
  utList_C<qzvObj_C*> lines;
  doc.ListLines(lines, nullptr, true);
  qzvSortLinesByTime(lines);
  out.Assign(u"[");
  int written = 0;
  utStr_C json;
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
    auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
    // A line without waypoints is neither written nor counted in the result.
    if (!line->GetFirstWayPoint()) continue;
    if (written++ > 0) out.Append(u",");
    // One buffer serves all lines, so it is emptied before the next line's text goes in.
    json.Empty();
    line->ToMapJson(json, offset, encoded);
    out.Append(json);
  }
  out.Append(u"]");
  return written;
}
