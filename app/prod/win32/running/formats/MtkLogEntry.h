#pragma once
// Decoded entries of a MediaTek-based logger's log: MtkLogEntry_S, the 72-byte entry of the logger
// link (with its checked buffer), and MtkLogFullEntry_S, every field of an entry with its satellites.
#include <cstdint>
#include <type_traits>
#include <vector>

struct MtkLogEntry_S {
  MtkLogEntry_S() { Clear(); }
  void Clear();
  // The same point: time, milliseconds, position, height, speed and waypoint flag all equal.
  bool SameAs(const MtkLogEntry_S& other) const;

  std::int64_t time;          // seconds since 1970 UTC
  std::uint32_t fixQuality;   // the VALID bits; 0 when the no-fix bit is set
  double latitude;
  double longitude;
  float height;
  float speed;
  float unused;
  std::uint32_t pdop;         // raw hundredths
  std::uint32_t hdop;
  std::uint32_t vdop;
  std::uint32_t waypoint;     // 1 when the record reason has the button bit
  std::uint16_t milliseconds;
  std::int16_t gSensorX;
  std::int16_t gSensorY;
  std::int16_t gSensorZ;
  std::uint8_t flagA;
  std::uint8_t flagB;
};
static_assert(sizeof(MtkLogEntry_S) == 72, "the logger link's entry layout");
static_assert(std::is_trivially_copyable_v<MtkLogEntry_S>);

// Entries that pass the check (fix, time window, position range), growing by 8192.
class MtkLogEntryBuffer_C {
 public:
  enum { kGrowBy = 8192 };
  MtkLogEntryBuffer_C();

  // false when the entry fails the check or memory ran out; sets the entry's flags from a and b.
  bool Add(const MtkLogEntry_S& entry, bool a, bool b);
  // An index out of range gives entry 0.
  const MtkLogEntry_S& GetAt(int index) const;
  MtkLogEntry_S& GetAt(int index);
  int GetCount() const { return count; }
  std::int64_t GetMinTime() const { return minTime; }
  std::int64_t GetMaxTime() const { return maxTime; }

 private:
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  std::int64_t minTime;
  std::int64_t maxTime;
  std::vector<MtkLogEntry_S> entries;
};

struct MtkSatellite_S {
  std::uint32_t sid;  // satellite number in the low byte, 0x100 = in use
  std::uint16_t elevation;
  std::uint16_t azimuth;
  std::uint16_t snr;
};

struct MtkLogFullEntry_S {
  // Zeroes every field and frees the satellites.
  void Clear();
  // Grows the satellites to i + 1 when needed, then sets satellite i.
  void SetSatellite(int i, const MtkSatellite_S& satellite);
  void ResizeSatellites(int n);

  std::uint32_t utc = 0;
  std::uint16_t valid = 0;
  double latitude = 0;
  double longitude = 0;
  float height = 0;
  float speed = 0;
  float heading = 0;
  std::uint16_t dsta = 0;
  float dage = 0;
  std::uint16_t pdop = 0;
  std::uint16_t hdop = 0;
  std::uint16_t vdop = 0;
  std::uint16_t nsat = 0;  // high byte in use, low byte in view
  std::uint16_t satelliteCount = 0;
  std::vector<MtkSatellite_S> satellites;
  std::uint16_t rcr = 0;
  std::uint16_t milliseconds = 0;
  double distance = 0;
  std::int16_t gSensorX = 0;
  std::int16_t gSensorY = 0;
  std::int16_t gSensorZ = 0;
  std::uint8_t flags = 0;
};
