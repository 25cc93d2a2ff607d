#pragma once
// A growable array of log records (8192 at a time, zero-filled) with an optional filter that drops
// records without a fix, out of range or outside the time window. Records keep the order of Add.
#include <cstddef>
#include <cstdint>

#include "app/prod/win32/running/formats/GPSLogRecord.h"

class GPSLogBuffer_C {
 public:
  enum { kGrowBy = 8192 };

  // With the filter on, the window runs from 2000-01-01 00:00:00 local time (exclusive) to ten days
  // after now; with it off there is no upper bound.
  explicit GPSLogBuffer_C(bool filter);
  ~GPSLogBuffer_C();
  GPSLogBuffer_C(const GPSLogBuffer_C&) = delete;
  GPSLogBuffer_C& operator=(const GPSLogBuffer_C&) = delete;

  // Appends a copy; false when the filter dropped it or memory ran out.
  bool Add(const GPSLogRecord_S& record);
  // kind 1 when pointAndWaypoint, then kind 2 when waypointOnly, trackStart 1 when startsTrack; then Add.
  bool AddWithKind(GPSLogRecord_S& record, bool pointAndWaypoint, bool waypointOnly, bool startsTrack);

  // An index outside 0..count-1 yields the first slot.
  GPSLogRecord_S& GetAt(int index);
  const GPSLogRecord_S& GetAt(int index) const;
  int GetCount() const { return count; }
  int GetCapacity() const { return capacity; }
  std::int64_t GetMinTime() const { return minTime; }
  std::int64_t GetMaxTime() const { return maxTime; }
  void Reset() { count = 0; }
  // Makes room for at least `records` records without changing the capacity the buffer reports, so that
  // a reader that can tell the size of its input fills the array without moving it. False when memory is short.
  bool Reserve(std::size_t records);
  // Drops the records from index count on (a reader taking back what a failed file added).
  void Truncate(int newCount) {
    if (newCount >= 0 && newCount < count) count = newCount;
  }

  // The first second after 2000-01-01 00:00:00 local time is the first a filter lets through.
  static std::int64_t Year2000LocalTime();

 private:
  std::int32_t filter;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::int64_t minTime;
  std::int64_t maxTime;
  GPSLogRecord_S* records = nullptr;
  std::size_t allocated = 0;  // records the array holds; at least capacity

  bool Allocate(std::size_t records);
  // Gives the array back, as it was taken: from the heap or as a big block.
  void Release();
};
