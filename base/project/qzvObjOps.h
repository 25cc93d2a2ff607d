#pragma once
// The operations that give the records their meaning as geographic objects: creating lines, POIs and
// waypoints in a document, sorting, merging and splitting lines, and the zoom-level tables. The
// members of the records themselves are declared with the records.
#include <cstdint>

#include "base/project/qzvObj.h"
#include "base/utGeo.h"
#include "base/utList.h"

class qzvProjDoc_C;

qzvLine_C* qzvCreateLine(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvMap_C* map,
                         qzvLine_C* parent);
qzvLine_C* qzvCreateVPLine(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvVP_C* vp, qzvMap_C* map);
qzvLine_C* qzvCreateGroupLine(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvMap_C* map);
// The text argument carries no field of the record.
qzvPOI_C* qzvCreatePOI(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, const utPoint_S& point,
                       const utGeoPoint_S& geo, const char16_t* text, bool mark);

// The six doubles are the waypoint's temperature, pressure, heart rate, cadence, altitude from
// pressure and cadence speed; code and flag make its order code.
qzvWayPoint_C* qzvPrependWayPoint(qzvProjDoc_C* doc, qzvLine_C* line, const utPoint_S& pixel,
                                  const utGeoPoint_S& geo, qzvMap_C* map, double temperature, double pressure,
                                  double heartRate, double cadence, int code, int flag, double pressureAltitude,
                                  double cadenceSpeed);
qzvWayPoint_C* qzvInsertWayPoint(qzvProjDoc_C* doc, qzvLine_C* line, const utPoint_S& pixel,
                                 const utGeoPoint_S& geo, qzvMap_C* map, qzvWayPoint_C* after, double temperature,
                                 double pressure, double heartRate, double cadence, int code, int flag,
                                 double pressureAltitude, double cadenceSpeed);
qzvWayPoint_C* qzvPrependWayPointWithLog(qzvProjDoc_C* doc, qzvLine_C* line, const utPoint_S& pixel,
                                         const utGeoPoint_S& geo, qzvMap_C* map, std::uint32_t timeHigh,
                                         std::uint32_t timeLow, double speed, double temperature, double pressure,
                                         double heartRate, double cadence, int code, int flag, double sensorX,
                                         double sensorY, double sensorZ, double pressureAltitude,
                                         double cadenceSpeed);
qzvWayPoint_C* qzvInsertWayPointWithLog(qzvProjDoc_C* doc, qzvLine_C* line, const utPoint_S& pixel,
                                        const utGeoPoint_S& geo, qzvMap_C* map, std::uint32_t timeHigh,
                                        std::uint32_t timeLow, double speed, qzvWayPoint_C* after,
                                        double temperature, double pressure, double heartRate, double cadence,
                                        int code, int flag, double sensorX, double sensorY, double sensorZ,
                                        double pressureAltitude, double cadenceSpeed);

// Sorts lines by start time: timed lines first, earlier first; lines without a start time last.
void qzvSortLinesByTime(utList_C<qzvObj_C*>& lines);
// Joins the lines' chains behind the earliest one, deletes the others and leaves the result as the
// list's only item.
qzvLine_C* qzvMergeLines(utList_C<qzvObj_C*>& lines);
// Moves the waypoints behind the given one into a new line named "<name>-2".
bool qzvSplitLineAtWayPoint(qzvWayPoint_C* wp, qzvLine_C** newLine);

// The 18 zoom breaks of a mode: 2^(17-i) x k x 0.00004, k 2 for mode 1, 3 for mode 2, else 1.
const double* qzvGetZoomBreaks(int mode);
// Colour number n modulo 10 of the default line colours; always true.
bool qzvGetDefaultLineColor(int n, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue,
                            std::uint8_t& alpha);
