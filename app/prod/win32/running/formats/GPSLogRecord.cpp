/*
 * Fills and checks GPS records, with their texts held in one process-wide string pool. The text
 * setters go through InternText, and pool calls run through WithPool, which holds the pool's mutex
 * for the length of the call. Records hold bare pointers into the pool, so copying one needs no
 * lock. IsValid joins the separate checks: a fix, coordinates in range and a time inside the
 * window.
 */
#include "app/prod/win32/running/formats/GPSLogRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "base/utStrPool.h"

namespace {

// Never destroyed: records that outlive static destruction may still point into it.
utStrPool_C& SharedPool(std::mutex** lock) {
  static std::mutex* poolLock = new std::mutex;
  static utStrPool_C* pool = new utStrPool_C(4096);
  *lock = poolLock;
  return *pool;
}

// Runs the call on the shared pool under its lock.
template <class Call>
auto WithPool(Call call) {
  std::mutex* lock;
  utStrPool_C& pool = SharedPool(&lock);
  // The mutex is held until call returns and is not recursive, so a call must not go back into
  // InternText, KeepText or ReserveTexts.
  std::lock_guard<std::mutex> hold(*lock);
  return call(pool);
}

}  // namespace

const char16_t* GPSLogRecord_S::InternText(const char16_t* text) {
  return WithPool([text](utStrPool_C& pool) { return pool.Intern(text); });
}

const char16_t* GPSLogRecord_S::InternText(std::u16string_view text) {
  return WithPool([text](utStrPool_C& pool) { return pool.Intern(text); });
}

const char16_t* GPSLogRecord_S::KeepText(std::u16string_view text) {
  return WithPool([text](utStrPool_C& pool) { return pool.Keep(text); });
}

void GPSLogRecord_S::ReserveTexts(std::size_t bytes) {
  const auto most = static_cast<std::size_t>(std::numeric_limits<std::uint32_t>::max());
  // The size is capped before it is narrowed to 32 bits; a plain cast would turn 4294967296 into
  // 0.
  WithPool([bytes, most](utStrPool_C& pool) { pool.Reserve(static_cast<std::uint32_t>(std::min(bytes, most))); });
}

GPSLogRecord_S::GPSLogRecord_S() {
  std::mutex* lock;
  SharedPool(&lock);
  Clear();
}

// Zero bytes give null texts and a time of 0, meaning none, but an altitude of 0, not the -5000
// that marks a missing one.
void GPSLogRecord_S::Clear() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

// Fields without a parameter, such as fixQuality and the lap data, keep their values, and so does
// a text passed as null; a reused record needs Clear first.
void GPSLogRecord_S::SetPoint(std::int64_t t, double lat, double lon, double alt, double spd, bool waypoint,
                              const char16_t* pointName, const char16_t* desc) {
  kind = waypoint ? 1 : 0;
  time = t;
  latitude = lat;
  longitude = lon;
  altitude = float(alt);
  speed = float(spd);
  SetName(pointName);
  SetDescription(desc);
}

void GPSLogRecord_S::SetWaypoint(const char16_t* pointName, double lat, double lon, double alt,
                                 std::int16_t code, std::int64_t t, const char16_t* desc) {
  kind = 2;
  latitude = lat;
  longitude = lon;
  altitude = float(alt);
  waypointCode = code;
  time = t;
  SetName(pointName);
  SetDescription(desc);
}

void GPSLogRecord_S::SetTrackStart(const char16_t* startName, int activityCode) {
  trackStart = activityCode != 0 ? activityCode : 1;
  SetTrackName(startName);
}

const char16_t* GPSLogRecord_S::SetName(const char16_t* text) { return text ? name = InternText(text) : nullptr; }
const char16_t* GPSLogRecord_S::SetTrackName(const char16_t* text) {
  return text ? trackName = InternText(text) : nullptr;
}
const char16_t* GPSLogRecord_S::SetDescription(const char16_t* text) {
  return text ? description = InternText(text) : nullptr;
}
const char16_t* GPSLogRecord_S::SetExtType(const char16_t* text) {
  return text ? extType = InternText(text) : nullptr;
}

bool GPSLogRecord_S::IsInRange() const {
  // Written so that NaN fails every comparison.
  return latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0;
}

bool GPSLogRecord_S::IsInTimeWindow(std::int64_t minTime, std::int64_t maxTime) const {
  // Both bounds are exclusive: with minTime 0, a time of 0 fails and 1 passes. A maxTime of 0 or
  // less means no upper bound.
  if (time <= minTime) return false;
  if (time == 4294967295LL) return false;  // an erased logger field
  if (maxTime <= 0) return true;
  return time < maxTime;
}

bool GPSLogRecord_S::IsValid(std::int64_t minTime, std::int64_t maxTime) const {
  return HasFix() && IsInRange() && IsInTimeWindow(minTime, maxTime);
}
