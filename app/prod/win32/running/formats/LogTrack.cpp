#include "app/prod/win32/running/formats/LogTrack.h"

#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvVStyleOps.h"

qzvLine_C* CreateLogTrack(qzvProjDoc_C* doc, qzvType_C* lineType, const char16_t* name, const utTime_S& start,
                          int& trackCounter) {
  if (!doc || !lineType || !name) return nullptr;
  qzvLine_C* line = qzvCreateLine(doc, name, lineType, nullptr, nullptr);
  if (!line) return nullptr;
  if (qzvVStyle_C* style = qzvCreateObjectVStyle(doc, line)) {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    qzvGetDefaultLineColor(trackCounter, r, g, b, a);
    style->SetFColor(r, g, b, a);
    style->SetVSWidth(5);
    style->SetVSPattern(0);
  }
  line->SetTimeRange(start.high, start.low);
  ++trackCounter;
  return line;
}

qzvWayPoint_C* AddLogTrackPoint(qzvProjDoc_C* doc, qzvLine_C* line, const utGeoPoint_S& point, const utTime_S& time,
                                double speed, double temperature, double pressure, double heartRate, double cadence,
                                int orderValue, std::int16_t sensorX, std::int16_t sensorY, std::int16_t sensorZ) {
  if (!doc || !line) return nullptr;
  return qzvInsertWayPointWithLog(doc, line, utPoint_S(), point, nullptr, time.high, time.low, speed, nullptr,
                                  temperature, pressure, heartRate, cadence, orderValue, 0, sensorX / 64.0,
                                  sensorY / 64.0, sensorZ / 64.0, 0.0, 0.0);
}
