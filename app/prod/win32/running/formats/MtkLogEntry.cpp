/*
 * Checks and stores decoded log entries. Add keeps an entry only when it has a fix, a time inside
 * the window set at construction and a position within range. The vector is sized ahead in blocks,
 * so count, not the vector's size, tells how many slots are filled. The full entry differs in
 * owning a satellite list that grows on demand.
 */
#include "app/prod/win32/running/formats/MtkLogEntry.h"

#include <cstring>
#include <ctime>
#include <new>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"

void MtkLogEntry_S::Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

bool MtkLogEntry_S::SameAs(const MtkLogEntry_S& o) const {
  return time == o.time && milliseconds == o.milliseconds && latitude == o.latitude && longitude == o.longitude &&
         height == o.height && speed == o.speed && waypoint == o.waypoint;
}

MtkLogEntryBuffer_C::MtkLogEntryBuffer_C() : minTime(GPSLogBuffer_C::Year2000LocalTime()) {
  const std::int64_t now = std::time(nullptr);
  // 157680000 seconds are 1825 days, so entries up to about the end of 2004 pass even when the PC
  // clock is set too early.
  const std::int64_t fiveYears = minTime + 157680000;
  maxTime = now > fiveYears ? now : fiveYears;
  entries.resize(kGrowBy);
  capacity = kGrowBy;
}

bool MtkLogEntryBuffer_C::Add(const MtkLogEntry_S& entry, bool a, bool b) {
  if (!(entry.fixQuality > 0)) return false;
  if (entry.time <= minTime || entry.time >= maxTime || entry.time == 4294967295LL) return false;
  // Written as a positive test so that a NaN coordinate fails too.
  if (!(entry.latitude >= -90 && entry.latitude <= 90 && entry.longitude >= -180 && entry.longitude <= 180))
    return false;
  if (count >= capacity) {
    if (capacity > 0x7FFFFFFF - kGrowBy) return false;
    try {
      entries.resize(std::size_t(capacity) + kGrowBy);
    } catch (const std::bad_alloc&) {
      return false;
    }
    capacity += kGrowBy;
  }
  MtkLogEntry_S& slot = entries[std::size_t(count)];
  slot = entry;
  // Flags are only raised here: one already set in the entry stays set when a or b is false.
  if (a) slot.flagA = 1;
  if (b) slot.flagB = 1;
  ++count;
  return true;
}

// Slot 0 exists even while count is 0, because the constructor has already sized the vector.
const MtkLogEntry_S& MtkLogEntryBuffer_C::GetAt(int index) const {
  return entries[(index >= 0 && index < count) ? std::size_t(index) : 0];
}

MtkLogEntry_S& MtkLogEntryBuffer_C::GetAt(int index) {
  return entries[(index >= 0 && index < count) ? std::size_t(index) : 0];
}

void MtkLogFullEntry_S::Clear() { *this = MtkLogFullEntry_S(); }

void MtkLogFullEntry_S::SetSatellite(int i, const MtkSatellite_S& satellite) {
  if (i < 0) return;
  if (std::size_t(i) >= satellites.size()) ResizeSatellites(i + 1);
  satellites[std::size_t(i)] = satellite;
}

void MtkLogFullEntry_S::ResizeSatellites(int n) {
  satellites.resize(std::size_t(n < 0 ? 0 : n), MtkSatellite_S{0, 0, 0, 0});
  satelliteCount = std::uint16_t(satellites.size());
}
