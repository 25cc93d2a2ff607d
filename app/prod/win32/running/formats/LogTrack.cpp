/*
 * Turns the records of a log buffer into project lines, way points and points of interest.
 * AddLogRecordsToProject walks the buffer once, drops unusable records, opens a line where a track
 * begins and hangs the following points on it through the smaller functions, which can also be
 * called alone. Lines go to the caller's list and points of interest without a line to a local
 * one, so that a failure can delete both.
 */
#include "app/prod/win32/running/formats/LogTrack.h"

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvVStyleOps.h"
#include "base/project/qzvWorkspace.h"
#include "base/utFormat.h"

qzvLine_C* CreateLogTrack(qzvProjDoc_C* doc, qzvType_C* lineType, const char16_t* name, const utTime_S& start,
                          int& trackCounter) {
  if (!doc || !lineType || !name) return nullptr;
  qzvLine_C* line = qzvCreateLine(doc, name, lineType, nullptr, nullptr);
  if (!line) return nullptr;
  // The style is optional: without one the line is still returned, only without the colour and
  // width set here.
  if (qzvVStyle_C* style = qzvCreateObjectVStyle(doc, line)) {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    qzvGetDefaultLineColor(trackCounter, r, g, b, a);
    style->SetFColor(r, g, b, a);
    style->SetVSWidth(5);
    style->SetVSPattern(0);
  }
  line->SetTimeRange(start.high, start.low);
  // Reached only when the line exists, so a failed call uses up no colour number.
  ++trackCounter;
  return line;
}

qzvWayPoint_C* AddLogTrackPoint(qzvProjDoc_C* doc, qzvLine_C* line, const utGeoPoint_S& point, const utTime_S& time,
                                double speed, double temperature, double pressure, double heartRate, double cadence,
                                int orderValue, std::int16_t sensorX, std::int16_t sensorY, std::int16_t sensorZ) {
  if (!doc || !line) return nullptr;
  // The sensor values are divided as floating-point numbers, so fractions survive: a raw 32 is
  // stored as 0.5.
  return qzvInsertWayPointWithLog(doc, line, utPoint_S(), point, nullptr, time.high, time.low, speed, nullptr,
                                  temperature, pressure, heartRate, cadence, orderValue, 0, sensorX / 64.0,
                                  sensorY / 64.0, sensorZ / 64.0, 0.0, 0.0);
}

qzvPOI_C* AddLogWaypoint(qzvProjDoc_C* doc, const char16_t* name, qzvWayPoint_C* linked, const utGeoPoint_S& point,
                         const utTime_S* time) {
  if (!doc || !name) return nullptr;
  qzvType_C* placeMark = qzvWorkspace_C::GetInstance().GetPlaceMarkType();
  if (!placeMark) return nullptr;
  qzvPOI_C* poi = qzvCreatePOI(doc, name, placeMark, utPoint_S(), point, nullptr, false);
  if (!poi) return nullptr;
  // Ties the point of interest to the way point's line. The result is not looked at, so the point
  // of interest is returned even when no link was made.
  if (linked) qzvCreateVP(doc, name, placeMark, linked->GetLine(), poi, linked, nullptr);
  if (qzvVStyle_C* style = qzvCreateObjectVStyle(doc, poi)) style->SetIconName(u"push_to_log.png");
  if (time) poi->SetTimeRange(time->high, time->low);
  return poi;
}

// Each object leaves the list before it is deleted, so the list never holds a deleted object and
// the loop ends when it is empty. Null entries are skipped.
void DeleteAllLogTracks(utList_C<qzvObj_C*>& lines) {
  while (lines.GetCount() > 0)
    if (auto* line = static_cast<qzvLine_C*>(lines.RemoveHead())) line->Delete(1);
}

void DeleteAllLogWaypoints(utList_C<qzvObj_C*>& pois) {
  while (pois.GetCount() > 0)
    if (auto* poi = static_cast<qzvPOI_C*>(pois.RemoveHead())) poi->Delete();
}

namespace {

// "Lat:%f, Lon:%f, Ele:%f"
std::u16string WaypointName(const GPSLogRecord_S& r) {
  return utFormat(u"Lat:%f, Lon:%f, Ele:%f", r.latitude, r.longitude, double(r.altitude));
}

}  // namespace

int AddLogRecordsToProject(qzvProjDoc_C* doc, qzvType_C* lineType, GPSLogBuffer_C& buffer,
                           utList_C<qzvObj_C*>& lines) {
  // Starts from what the document reports for its existing lines, so imported tracks carry on
  // through the default colours instead of beginning again at the first.
  int trackCounter = 0;
  if (doc) {
    utList_C<qzvObj_C*> existing;
    trackCounter = doc->ListLines(existing, nullptr, true);
  }
  // Points of interest made here without a line of their own, so that a failed import takes them back.
  utList_C<qzvObj_C*> loosePois;
  qzvLine_C* line = nullptr;
  bool anyTimed = false;
  for (int i = 0; i < buffer.GetCount(); ++i) {
    const GPSLogRecord_S& rec = buffer.GetAt(i);
    utTime_S time{};
    time.SetFromUnixTime(rec.time, 0);
    // A speed that is no number is as unusable as one out of range.
    if (rec.time == 0 || !(rec.speed >= 0 && rec.speed <= 1000)) continue;
    // Set for any record that passes the filter above, kind 2 included, so a buffer with points of
    // interest alone still counts as a success.
    anyTimed = true;
    // The first usable record opens a line even without a track start, so the points below have
    // one to go to. A kind 2 record opens none.
    if (rec.kind != 2 && (!line || rec.trackStart != 0)) {
      // The finished line gets its zoom levels once all its points are in; the last line gets them
      // after the loop.
      if (line) line->BuildZoomLevels(0);
      std::u16string trackName(rec.name ? rec.name : u"");
      if (trackName.empty()) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        time.GetUtcFields(&y, &mo, &d, &h, &mi, &s, 0, nullptr);
        // A track without a name is called after its first usable record, in UTC and to the
        // minute: Track2010/05/01_06:07.
        trackName = utFormat(u"Track%d/%02d/%02d_%02d:%02d", y, mo, d, h, mi);
      }
      line = CreateLogTrack(doc, lineType, trackName.c_str(), time, trackCounter);
      if (!line) {
        // Deletes everything in the list, including lines the caller had put there before this
        // call. Points of interest tied to a line go with it; the loose ones need the second call.
        DeleteAllLogTracks(lines);
        DeleteAllLogWaypoints(loosePois);
        return 10;
      }
      lines.AddTail(line);
    }
    const utGeoPoint_S point(rec.longitude, rec.latitude, rec.altitude);
    if (rec.kind == 2) {
      if (qzvPOI_C* poi = AddLogWaypoint(doc, WaypointName(rec).c_str(), nullptr, point, &time))
        loosePois.AddTail(poi);
      continue;
    }
    qzvWayPoint_C* wp = AddLogTrackPoint(doc, line, point, time, rec.speed, rec.temperature, rec.pressure,
                                         rec.heartRate, rec.cadence, 0, 0, 0, 0);
    if (rec.kind != 1) continue;
    qzvPOI_C* poi = AddLogWaypoint(doc, WaypointName(rec).c_str(), wp, point, &time);
    // With a way point, the point of interest belongs to its line and is deleted along with it.
    // Only one without a way point has to be remembered here.
    if (poi && !wp) loosePois.AddTail(poi);
  }
  // No record passed the filter, so nothing was created and there is nothing to take back.
  if (!anyTimed) return 13;
  if (line) line->BuildZoomLevels(0);
  return 0;
}
