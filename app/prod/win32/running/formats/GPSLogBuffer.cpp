#include "app/prod/win32/running/formats/GPSLogBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/utBigBlock.h"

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
  if (records) capacity = kGrowBy, allocated = kGrowBy;
}

namespace {

bool IsBigBlock(std::size_t records) { return records * sizeof(GPSLogRecord_S) >= kBigBlockBytes; }

}  // namespace

GPSLogBuffer_C::~GPSLogBuffer_C() { Release(); }

void GPSLogBuffer_C::Release() {
  if (IsBigBlock(allocated)) BigBlockFree(records, allocated * sizeof(GPSLogRecord_S));
  else std::free(records);
}

// The one way the array grows. Slots past count are never read (GetAt falls back to the first), so the
// new ones stay as they come: zeroing them would touch every page of the array twice. A long array is a
// big block, which starts on a huge-page boundary and fills front to back on large pages: a few page
// faults instead of one per 4 KB. A heap block would start anywhere, and its pages up to the first
// boundary would each fault on their own, which on a virtual machine costs as much as the reading.
bool GPSLogBuffer_C::Allocate(std::size_t want) {
  if (!IsBigBlock(want)) {
    auto* grown =
        static_cast<GPSLogRecord_S*>(std::realloc(static_cast<void*>(records), want * sizeof(GPSLogRecord_S)));
    if (!grown) return false;
    records = grown;
    allocated = want;
    return true;
  }
  auto* grown = static_cast<GPSLogRecord_S*>(BigBlockAlloc(want * sizeof(GPSLogRecord_S)));
  if (!grown) return false;
  std::memcpy(static_cast<void*>(grown), records, std::size_t(count) * sizeof(GPSLogRecord_S));
  Release();
  records = grown;
  allocated = want;
  return true;
}

bool GPSLogBuffer_C::Reserve(std::size_t want) {
  if (want <= allocated) return true;
  if (want > std::size_t(0x7FFFFFFF)) return false;
  // The capacity steps by kGrowBy: a reservation short of a whole step would be doubled, copied and
  // all, by the step that passes it, so it is rounded up to one.
  return Allocate((want + kGrowBy - 1) / kGrowBy * kGrowBy);
}

bool GPSLogBuffer_C::Add(const GPSLogRecord_S& record) {
  if (filter && !record.IsValid(minTime, maxTime)) return false;
  if (count >= capacity) {
    if (capacity > 0x7FFFFFFF - kGrowBy) return false;
    // The array itself doubles, so that a long log costs a handful of copies; the capacity still grows
    // by 8192 records at a time.
    if (std::size_t(capacity) + kGrowBy > allocated &&
        !Allocate(std::max<std::size_t>(std::size_t(capacity) + kGrowBy, 2 * allocated)))
      return false;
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
