#include "app/prod/win32/running/formats/GPSLogBuffer.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

std::int64_t GPSLogBuffer_C::Year2000LocalTime() {
  std::tm t{};
  t.tm_year = 100;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  return std::int64_t(std::mktime(&t));
}

GPSLogBuffer_C::GPSLogBuffer_C(bool filterOn)
    : filter(filterOn ? 1 : 0),
      minTime(Year2000LocalTime()),
      maxTime(filterOn ? std::int64_t(std::time(nullptr)) + 864000 : 0) {
  records = static_cast<GPSLogRecord_S*>(std::calloc(kGrowBy, sizeof(GPSLogRecord_S)));
  if (records) capacity = kGrowBy;
}

GPSLogBuffer_C::~GPSLogBuffer_C() { std::free(records); }

bool GPSLogBuffer_C::Add(const GPSLogRecord_S& record) {
  if (filter && !record.IsValid(minTime, maxTime)) return false;
  if (count >= capacity) {
    if (capacity > 0x7FFFFFFF - kGrowBy) return false;
    auto* grown = static_cast<GPSLogRecord_S*>(std::calloc(std::size_t(capacity) + kGrowBy, sizeof(GPSLogRecord_S)));
    if (!grown) return false;
    if (count > 0) std::memcpy(static_cast<void*>(grown), records, std::size_t(count) * sizeof(GPSLogRecord_S));
    std::free(records);
    records = grown;
    capacity += kGrowBy;
  }
  std::memcpy(static_cast<void*>(&records[count]), &record, sizeof(GPSLogRecord_S));
  ++count;
  return true;
}

bool GPSLogBuffer_C::AddWithKind(GPSLogRecord_S& record, bool pointAndWaypoint, bool waypointOnly,
                                 bool startsTrack) {
  if (pointAndWaypoint) record.kind = 1;
  if (waypointOnly) record.kind = 2;
  if (startsTrack) record.trackStart = 1;
  return Add(record);
}

GPSLogRecord_S& GPSLogBuffer_C::GetAt(int index) {
  return records[(index >= 0 && index < count) ? index : 0];
}

const GPSLogRecord_S& GPSLogBuffer_C::GetAt(int index) const {
  return records[(index >= 0 && index < count) ? index : 0];
}
