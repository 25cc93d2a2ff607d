/*
 * Writes the lines of a project as NMEA, PLT, PCX5, CSV or KML track files. The exporters refuse
 * an empty list, bring the lines into time order, walk the waypoints of each line and pass them to
 * the format's writer, whose save gives the result. The two CSV entry points share ExportCsv and
 * the two KML ones share ExportKml, where a PairWalk_C can limit the export to ranges of
 * waypoints. Points without a GPS time are left out, except from the coordinates of a KML line.
 */
#include "app/prod/win32/running/formats/TrackExport.h"

#include <string>

#include "app/prod/win32/running/formats/CsvWriter.h"
#include "app/prod/win32/running/formats/ExportSettings.h"
#include "app/prod/win32/running/formats/KmlWriter.h"
#include "app/prod/win32/running/formats/LocalClock.h"
#include "app/prod/win32/running/formats/NmeaWriter.h"
#include "app/prod/win32/running/formats/Pcx5Writer.h"
#include "app/prod/win32/running/formats/PltWriter.h"
#include "app/prod/win32/running/formats/TrackText.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/utFormat.h"
#include "base/utGeo.h"
#include "base/utGeoMath.h"

namespace {

// A copy of the caller's list sorted by time; the caller's order stays.
void SortedCopy(const utList_C<qzvObj_C*>& from, utList_C<qzvObj_C*>& to) {
  // Copies pointers, so both lists share the same line objects.
  for (utListNode_S* pos = from.GetHeadPosition(); pos;) to.AddTail(from.GetNext(pos));
  qzvSortLinesByTime(to);
}

qzvLine_C* AsLine(qzvObj_C* obj) { return static_cast<qzvLine_C*>(obj); }

// Clears both outputs before the call, so that values of the point before cannot remain. False
// means that the waypoint has no GPS time, and the callers then skip it.
bool GpsTime(const qzvWayPoint_C* wp, utTime_S& time, double& speed) {
  speed = 0;
  time = utTime_S{};
  return wp->GetGPSTime(time.high, time.low, speed);
}

// ExportKml defines its styles under these ids and StyleRef points to them, so the two must stay
// in step.
std::u16string StyleId(const qzvVStyle_C* style) {
  return style ? utFormat(u"%s_%d", style->GetName() ? style->GetName() : u"", style->GetID()) : std::u16string();
}

std::u16string StyleRef(const qzvVStyle_C* style) { return style ? u"#" + StyleId(style) : std::u16string(); }

// -3000 or less counts as unknown and gives 0, while -2999 is kept.
double KnownAltitude(double altitude) { return altitude <= -3000 ? 0 : altitude; }

// "Time: y/mm/dd hh:mm:ss \nSpeed: <%f>" of a waypoint, its time in local time.
const std::u16string& WayPointDescription(LocalClock_C& clock, std::int64_t seconds, double speed,
                                          std::u16string& out) {
  // Returns the caller's buffer, which is filled anew for the next point, so the text has to be
  // used before the next call.
  int fields[6] = {};
  clock.Fields(seconds, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4], &fields[5]);
  out.assign(u"Time: ");
  AppendInt(out, fields[0]);
  // The separators before month, day, hour, minute and second. The year has none and is written
  // first, hence the index i - 1.
  static constexpr char16_t kBefore[] = {u'/', u'/', u' ', u':', u':'};
  for (int i = 1; i < 6; ++i) {
    out += kBefore[i - 1];
    AppendInt(out, fields[i], 2);
  }
  out += u" \nSpeed: ";
  AppendFixed(out, speed);
  return out;
}

// The waypoints of one line that a pair list lets through: from a pair's first up to its last.
class PairWalk_C {
 public:
  explicit PairWalk_C(utList_C<qzvObj_C*>* pairs) : fPairs(pairs) { Restart(); }
  // Goes back to the first pair. A walk uses the list up, so a second pass over the same lines has
  // to start here or from a saved copy.
  void Restart() {
    fPos = fPairs ? fPairs->GetHeadPosition() : nullptr;
    fInside = false;
    LoadPair();
  }
  // Tells whether the waypoint lies in a range, and moves the walk on. It must see the waypoints
  // one after another, including those the caller will drop: if a pair's first point were held
  // back, its whole range would be lost. Without a pair list all points pass.
  bool Take(const qzvWayPoint_C* wp) {
    if (!fPairs) return true;
    if (!fInside && wp == fFirst && fFirst) fInside = true;
    if (!fInside) return false;
    // The last point still belongs to its range. With the pairs A-C and C-E, reaching C ends the
    // first range, loads the second and opens it at once, so D passes too. A pair with the same
    // point twice lets that one point through.
    if (wp == fLast) {
      fInside = false;
      LoadPair();
      if (wp == fFirst) fInside = true;  // the last of one pair is the first of the next
    }
    return true;
  }

 private:
  // The list is flat: first and last waypoints take turns, so it needs an even number of items.
  // The cast through void takes the stored address unchanged, which means that the caller must
  // have put in plain waypoint addresses.
  void LoadPair() {
    fFirst = fPairs ? static_cast<const qzvWayPoint_C*>(static_cast<const void*>(fPairs->GetNext(fPos))) : nullptr;
    fLast = fPairs ? static_cast<const qzvWayPoint_C*>(static_cast<const void*>(fPairs->GetNext(fPos))) : nullptr;
  }
  utList_C<qzvObj_C*>* fPairs;
  utListNode_S* fPos = nullptr;
  const qzvWayPoint_C* fFirst = nullptr;
  const qzvWayPoint_C* fLast = nullptr;
  bool fInside = false;
};

bool ExportKml(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines, bool wayPointFolder,
               bool shownPointsOnly, bool pointFolders, ExportProgress_F progress, void* context,
               utList_C<qzvObj_C*>* pairs) {
  // Refuses before StreamTo, so no file is begun for an empty list; it also keeps the count below
  // from being zero where the progress is divided by it.
  if (lines.GetCount() == 0) return false;
  qzvKmlWriter_C kml;
  kml.StreamTo(path);
  LocalClock_C clock;  // one zone for all points of the export
  std::u16string description;
  utList_C<qzvObj_C*> styles;
  doc.ListVStyles(styles);
  for (utListNode_S* pos = styles.GetHeadPosition(); pos;) {
    auto* style = static_cast<qzvVStyle_C*>(styles.GetNext(pos));
    // Each project style gets an element, even without line settings, so that StyleRef has a
    // target.
    kml.BeginStyle(StyleId(style).c_str());
    if (style->GetVSFColor() != 0 || style->GetVSWidth() > 0)
      kml.AddLineStyle(KmlColorText(style->GetVSFColor()).c_str(), style->GetVSWidth());
    kml.EndStyle();
  }
  if (wayPointFolder) {
    kml.BeginStyle(u"wpIcon");
    kml.AddIconStyle(GetWayPointIconHref().c_str(), 0.7);
    kml.EndStyle();
  }
  if (pointFolders) {
    kml.BeginStyle(u"taIcon");
    kml.AddIconStyle(GetTrackPointIconHref().c_str(), 1);
    kml.EndStyle();
  }
  utList_C<qzvObj_C*> sorted;
  SortedCopy(lines, sorted);
  const int count = sorted.GetCount();
  // The filter for placemarks and coordinates alike: the position must be valid and, when asked
  // for, the zoom level must not be below 0.
  auto shown = [shownPointsOnly](const qzvWayPoint_C* wp) {
    return (!shownPointsOnly || wp->GetZoomLevel() >= 0) && IsValidLonLat(wp->GetLongitude(), wp->GetLatitude());
  };
  // The pairs have to follow the time order of the sorted lines. The walk goes forward only and
  // waits for its current first point, so a pair out of order would hold up all those after it.
  PairWalk_C walk(pairs);
  if (wayPointFolder) {
    kml.BeginFolder(u"WayPoints");
    int index = 0;
    for (utListNode_S* pos = sorted.GetHeadPosition(); pos; ++index) {
      qzvLine_C* line = AsLine(sorted.GetNext(pos));
      if (line->GetFirstWayPoint() && line->GetWayPointCount() > 0) {
        for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
          // Take comes first because it has to see hidden points as well; with the tests swapped,
          // a hidden end point would never close its range.
          if (!walk.Take(wp) || !shown(wp)) continue;
          utTime_S time;
          double speed = 0;
          if (!GpsTime(wp, time, speed)) continue;
          std::int64_t seconds = 0;
          time.ToUnixTime(&seconds, nullptr);
          kml.AddPoiPlacemark(u"", u"#wpIcon", WayPointDescription(clock, seconds, speed, description).c_str(),
                              wp->GetLongitude(), wp->GetLatitude(), KnownAltitude(wp->GetAltitude()), 6000, 45, 0);
        }
      }
      // Percent of the lines done in this folder: three lines report 33, 66 and 100. Without the
      // waypoint folder the callback is not called.
      if (progress) progress((index + 1) * 100 / count, context);
    }
    kml.EndFolder();
  }
  // Places the POIs linked to the lines, outside the folders. The pair list does not limit them,
  // and a POI linked to two lines is placed once for each.
  for (utListNode_S* pos = sorted.GetHeadPosition(); pos;) {
    qzvLine_C* line = AsLine(sorted.GetNext(pos));
    if (!line->GetFirstWayPoint()) continue;
    utList_C<qzvObj_C*> vps;
    line->ListVPs(vps);
    for (utListNode_S* vpos = vps.GetHeadPosition(); vpos;) {
      auto* vp = static_cast<qzvVP_C*>(vps.GetNext(vpos));
      qzvPOI_C* poi = vp ? vp->GetPOI() : nullptr;
      if (!poi || !IsValidLonLat(poi->GetRealLong(), poi->GetRealLati())) continue;
      kml.AddPoiPlacemark(poi->GetName(), StyleRef(poi->GetVStyle()).c_str(), u"", poi->GetRealLong(),
                          poi->GetRealLati(), KnownAltitude(poi->GetAltitude()), 6000, 45, 0);
    }
  }
  // The waypoint folder may have used the pairs up, so the tracks begin with the first pair again.
  walk.Restart();
  kml.BeginFolder(u"Tracks");
  for (utListNode_S* pos = sorted.GetHeadPosition(); pos;) {
    qzvLine_C* line = AsLine(sorted.GetNext(pos));
    if (!line->GetFirstWayPoint()) continue;
    if (pointFolders) kml.BeginFolder(line->GetName());
    if (line->GetWayPointCount() > 0) {
      // One running pair list serves the points and the coordinates of a line: the points walk
      // first from where the list stands, and the coordinates walk again from the same place.
      PairWalk_C lineStart = walk;
      if (pointFolders) {
        kml.BeginFolder(u"Points");
        for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
          if (!walk.Take(wp) || !shown(wp)) continue;
          utTime_S time;
          double speed = 0;
          // An untimed point gets no placemark, yet it still counts as a coordinate of the line
          // below.
          if (!GpsTime(wp, time, speed)) continue;
          std::int64_t seconds = 0;
          int ms = 0;
          time.ToUnixTime(&seconds, &ms);
          kml.AddPointPlacemark(u"#taIcon", seconds, wp->GetLongitude(), wp->GetLatitude(),
                                KnownAltitude(wp->GetAltitude()));
        }
        kml.EndFolder();
        // Goes back to the state at the start of this line, not to the first pair, since earlier
        // lines have already used theirs.
        walk = lineStart;
      }
      kml.BeginLinePlacemark(line->GetName(), StyleRef(line->GetVStyle()).c_str(), u"");
      for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
        if (!walk.Take(wp) || !shown(wp)) continue;
        kml.AddLineCoordinate(wp->GetLongitude(), wp->GetLatitude(), KnownAltitude(wp->GetAltitude()));
      }
      kml.EndLinePlacemark();
    }
    if (pointFolders) kml.EndFolder();
  }
  kml.EndFolder();
  return kml.SaveAndClose(path);
}

// Calls visit for the waypoints that have a GPS time, line by line in list order.
template <class Visit>
void ForEachTimedPoint(const utList_C<qzvObj_C*>& lines, Visit visit) {
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
    qzvLine_C* line = AsLine(lines.GetNext(pos));
    for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
      utTime_S time;
      double speed = 0;
      if (GpsTime(wp, time, speed)) visit(line, wp, time, speed);
    }
  }
}

bool ExportCsv(const char16_t* path, utList_C<qzvObj_C*>& lines, int offsetMinutes, int layout) {
  if (lines.GetCount() == 0) return false;
  qzvCsvWriter_C csv(offsetMinutes, layout);
  // Sorts the caller's own list, unlike the other exporters, so its order is changed after the
  // call.
  qzvSortLinesByTime(lines);
  csv.WriteHeader();
  int trackId = 0;
  for (utListNode_S* pos = lines.GetHeadPosition(); pos;) {
    qzvLine_C* line = AsLine(lines.GetNext(pos));
    // Numbers the lines from 1 in time order. A line without timed points still uses up its
    // number.
    ++trackId;
    double heading = 0;
    for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
      utTime_S time;
      double speed = 0;
      if (!GpsTime(wp, time, speed)) continue;
      // The heading points to the next waypoint, whether or not that one has a time. The last
      // waypoint has no next one and keeps the heading of the row before, or 0 if it is the only
      // one.
      if (const qzvWayPoint_C* next = wp->GetNext(-1))
        heading = BearingDeg(wp->GetLongitude(), wp->GetLatitude(), next->GetLongitude(), next->GetLatitude());
      double gx = 0, gy = 0, gz = 0;
      // Missing sensor values are written as zeros, whatever the failed call left in the
      // variables.
      if (!wp->GetGSensor(gx, gy, gz)) gx = gy = gz = 0;
      csv.AddRow(trackId, 0, wp->GetLatitude(), wp->GetLongitude(), wp->GetAltitude(), time, speed, heading,
                 wp->GetOrderIndex(), gx, gy, gz, wp->GetVP() ? 1 : 0);
    }
  }
  return csv.Save(path);
}

}  // namespace

bool ExportTracksNMEA(qzvProjDoc_C&, const char16_t* path, utList_C<qzvObj_C*>& lines) {
  if (lines.GetCount() == 0) return false;
  qzvNmeaWriter_C nmea;
  utList_C<qzvObj_C*> sorted;
  SortedCopy(lines, sorted);
  for (utListNode_S* pos = sorted.GetHeadPosition(); pos;) {
    qzvLine_C* line = AsLine(sorted.GetNext(pos));
    const qzvWayPoint_C* previous = nullptr;
    // The loop step moves previous on even after a continue, so the heading is taken from the
    // direct neighbour, timed or not. The first waypoint of a line has none and gets 0.
    for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; previous = wp, wp = wp->GetNext(-1)) {
      utTime_S time;
      double speed = 0;
      if (!GpsTime(wp, time, speed)) continue;
      const double heading = previous ? BearingDeg(previous->GetLongitude(), previous->GetLatitude(),
                                                   wp->GetLongitude(), wp->GetLatitude())
                                      : 0;
      nmea.AddFix(wp->GetLatitude(), wp->GetLongitude(), wp->GetAltitude(), speed, heading, time);
    }
  }
  return nmea.Save(path);
}

bool ExportTracksPLT(qzvProjDoc_C&, const char16_t* path, utList_C<qzvObj_C*>& lines) {
  if (lines.GetCount() == 0) return false;
  qzvPltWriter_C plt;
  plt.WriteHeader(0);
  utList_C<qzvObj_C*> sorted;
  SortedCopy(lines, sorted);
  ForEachTimedPoint(sorted, [&plt](qzvLine_C*, qzvWayPoint_C* wp, const utTime_S& time, double) {
    plt.AddPoint(wp->GetLatitude(), wp->GetLongitude(), wp->GetAltitude(), time);
  });
  return plt.Save(path);
}

bool ExportTracksPCX5(qzvProjDoc_C&, const char16_t* path, utList_C<qzvObj_C*>& lines) {
  if (lines.GetCount() == 0) return false;
  qzvPcx5Writer_C pcx;
  utList_C<qzvObj_C*> sorted;
  SortedCopy(lines, sorted);
  for (utListNode_S* pos = sorted.GetHeadPosition(); pos;) {
    qzvLine_C* line = AsLine(sorted.GetNext(pos));
    // Begins a track for each line, even one whose points all lack a time.
    pcx.BeginTrack(line->GetName());
    for (qzvWayPoint_C* wp = line->GetFirstWayPoint(); wp; wp = wp->GetNext(-1)) {
      utTime_S time;
      double speed = 0;
      if (GpsTime(wp, time, speed)) pcx.AddPoint(wp->GetLatitude(), wp->GetLongitude(), wp->GetAltitude(), time);
    }
  }
  return pcx.Save(path);
}

bool ExportTracksCSV(qzvProjDoc_C&, const char16_t* path, utList_C<qzvObj_C*>& lines, int offsetMinutes) {
  // Layout 0; ExportTracksCSVRcr passes 1 and shares all the rest.
  return ExportCsv(path, lines, offsetMinutes, 0);
}

bool ExportTracksCSVRcr(qzvProjDoc_C&, const char16_t* path, utList_C<qzvObj_C*>& lines, int offsetMinutes) {
  return ExportCsv(path, lines, offsetMinutes, 1);
}

bool ExportTracksKML(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines, bool wayPointFolder,
                     bool shownPointsOnly, bool pointFolders, ExportProgress_F progress, void* progressContext) {
  return ExportKml(doc, path, lines, wayPointFolder, shownPointsOnly, pointFolders, progress, progressContext,
                   nullptr);
}

bool ExportTracksKMLRanges(qzvProjDoc_C& doc, const char16_t* path, utList_C<qzvObj_C*>& lines, bool wayPointFolder,
                           bool shownPointsOnly, bool pointFolders, ExportProgress_F progress,
                           void* progressContext, utList_C<qzvObj_C*>& pairs) {
  // Passing the pairs is the one difference from ExportTracksKML: an empty list lets no waypoint
  // through, while the null passed there lets all through.
  return ExportKml(doc, path, lines, wayPointFolder, shownPointsOnly, pointFolders, progress, progressContext,
                   &pairs);
}
