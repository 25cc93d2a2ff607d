#pragma once
// Track lines built from imported log records: one line per track with its own style and start
// time, and one waypoint with its log sample per record.
#include <cstdint>

#include "base/utGeo.h"
#include "base/utTime.h"

class qzvProjDoc_C;
class qzvType_C;
class qzvLine_C;
class qzvWayPoint_C;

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
