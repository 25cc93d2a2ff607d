#pragma once
// The records that cross from the library to its caller inside the workout blocks (MSG 0x2007,
// 0x2008 and 0x2009), byte for byte as the watch stores them. Numbers are little-endian.
//
//   summary block (0x2009):  u32 N, then N session records
//   session block (0x2007):  stamp 1 (6), stamp 2 (6), session record (48), L lap records (16 each)
//   points block  (0x2008):  the session block, then u32 M and M track points (25 each)
// A stamp and a session's start are second, minute, hour, day, month, year - 2000.
#include <bit>
#include <cstdint>

namespace vellix {

static_assert(std::endian::native == std::endian::little, "the records are read in place as little-endian");

#pragma pack(push, 1)
struct WatchSessionRecord {
  std::uint16_t pointCount;  // track points stored for the session; 0 = none
  std::uint8_t lapCount;     // L
  std::uint8_t start[6];     // second, minute, hour, day, month, year - 2000
  std::uint8_t values[39];   // passed on unread
};

struct WatchLapRecord {
  std::uint8_t bytes[16];  // passed on unread
};

struct WatchTrackPoint {
  std::uint8_t kind;   // the source record's first byte; its low 4 bits are the record type
  std::uint8_t flags;  // a full or delta record's byte 1, else 0
  std::uint8_t year;   // year - 2000
  std::uint8_t month, day, hour, minute, second;
  std::int32_t longitude;  // 10^-7 degrees; kNoPosition when the point has no position
  std::int32_t latitude;   // 10^-7 degrees
  std::int16_t altitude;   // metres
  std::uint16_t valueA, valueB, valueC;
  std::uint8_t heartRate;  // beats per minute, 0 = none
};
#pragma pack(pop)

static_assert(sizeof(WatchSessionRecord) == 48);
static_assert(sizeof(WatchLapRecord) == 16);
static_assert(sizeof(WatchTrackPoint) == 25);

// The longitude of a point that has no position.
constexpr std::int32_t kNoPosition = 2000000000;

}  // namespace vellix
