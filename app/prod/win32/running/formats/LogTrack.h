#pragma once
// A log buffer turned into project objects: one line per track with its own style and start time,
// one waypoint with its log sample per record, and a point of interest for every logged waypoint.
#include <cstdint>

#include "base/utGeo.h"
#include "base/utList.h"
#include "base/utTime.h"

class GPSLogBuffer_C;
class qzvObj_C;
class qzvPOI_C;
class qzvProjDoc_C;
class qzvType_C;
class qzvLine_C;
class qzvWayPoint_C;

// Every record with a time and a speed within 0..1000 becomes a waypoint of a line (a new line at the
// first such record and at each track start) or, of kind 2, a point of interest; kind 1 gives both.
// The lines created are appended to lines. 0; 13 when no record had a time and such a speed; 10 when
// a line could not be created: the lines of the list and the points of interest made by this call
// are then deleted again.
int AddLogRecordsToProject(qzvProjDoc_C* doc, qzvType_C* lineType, GPSLogBuffer_C& buffer,
                           utList_C<qzvObj_C*>& lines);

// A line of the type with the name on the document's default map, styled with default line colour
// number trackCounter (width 5, pattern 0), starting at the time; the counter grows by one. Null
// when the document, type or name is missing or the line cannot be created.
qzvLine_C* CreateLogTrack(qzvProjDoc_C* doc, qzvType_C* lineType, const char16_t* name, const utTime_S& start,
                          int& trackCounter);

// Appends one waypoint with its log sample to the end of the line. The three sensor values are
// stored divided by 64. Null when the document or line is missing or the point cannot be created.
qzvWayPoint_C* AddLogTrackPoint(qzvProjDoc_C* doc, qzvLine_C* line, const utGeoPoint_S& point, const utTime_S& time,
                                double speed, double temperature, double pressure, double heartRate, double cadence,
                                int orderValue, std::int16_t sensorX, std::int16_t sensorY, std::int16_t sensorZ);

// A point of interest of the workspace's place-mark type with the "push_to_log.png" icon, linked to
// the waypoint on its line when one is given, with the time when one is given. Null without a
// document, a name or an active project.
qzvPOI_C* AddLogWaypoint(qzvProjDoc_C* doc, const char16_t* name, qzvWayPoint_C* linked, const utGeoPoint_S& point,
                         const utTime_S* time);

// Empty the list and delete each line with its points of interest, or each point of interest.
void DeleteAllLogTracks(utList_C<qzvObj_C*>& lines);
void DeleteAllLogWaypoints(utList_C<qzvObj_C*>& pois);
