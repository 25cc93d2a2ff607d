#pragma once
// Visual styles bound to objects by VSTag links, and view points of a line's chain: the operations
// the line and POI code needs of them.
#include <cstdint>

#include "base/project/qzvObj.h"

class qzvProjDoc_C;

// A new style for the object, replacing its current one; with null a free style named "system".
qzvVStyle_C* qzvCreateObjectVStyle(qzvProjDoc_C* doc, qzvObj_C* object);
// The object's style: the end of its VSTag as a style record, or null.
qzvVStyle_C* qzvGetObjectVStyle(qzvProjDoc_C* doc, const qzvObj_C* object);
// The first live VSTag whose start is the object.
qzvTag_C* qzvFindObjectVSTag(const qzvObj_C* object);
std::uint32_t qzvPackRGBA(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

// A view point after the given one, or at the end of the line's chain; null without a line or waypoint.
qzvVP_C* qzvCreateVP(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvLine_C* line, qzvPOI_C* poi,
                     qzvWayPoint_C* wp, qzvVP_C* after);
// A view point at the front of the line's chain.
qzvVP_C* qzvCreateFirstVP(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvLine_C* line, qzvPOI_C* poi,
                          qzvWayPoint_C* wp);
// A view point placed by the waypoint's position in the line.
qzvVP_C* qzvCreateVPForWayPoint(qzvProjDoc_C* doc, const char16_t* name, qzvType_C* type, qzvLine_C* line,
                                qzvPOI_C* poi, qzvWayPoint_C* wp);
