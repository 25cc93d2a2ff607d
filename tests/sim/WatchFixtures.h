#pragma once
// Watches for the tests: flash images with a workout directory in sector 0, session sectors (record,
// laps, reference stamps) and track-point streams, written from the watch's layout independently of
// the library's decoding, so that a mistake there does not cancel out.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vzsim {

class WatchSimulator;
using Bytes = std::vector<uint8_t>;

// A calendar time; as a stamp or a session start it is stored second, minute, hour, day, month,
// year - 2000, as a track point's time year - 2000, month, day, hour, minute, second.
struct WatchTime {
  uint8_t yy, month, day, hour, minute, second;
  Bytes StampBytes() const;
  Bytes PointBytes() const;
};

// A full track point (25 bytes), also the form in which decoded points are posted.
struct FixturePoint {
  uint8_t kind = 0x00;
  uint8_t flags = 0;
  WatchTime time{};
  int32_t longitude = 0, latitude = 0;
  int16_t altitude = 0;
  uint16_t valueA = 0, valueB = 0, valueC = 0;
  uint8_t heartRate = 0;
  Bytes ToBytes() const;
};

// A stream of track-point records as the watch writes them after a session's first sector.
class TrackStream {
 public:
  TrackStream& Full(const FixturePoint& point);
  TrackStream& Delta(uint8_t flags, uint8_t minute, uint8_t second, int32_t dLongitude, int32_t dLatitude,
                     int16_t dAltitude, uint16_t a, uint16_t b, uint16_t c, uint8_t heartRate, uint8_t high = 0);
  TrackStream& Time(uint8_t minute, uint8_t second, uint8_t high = 0);
  TrackStream& Timed(const WatchTime& time, uint8_t heartRate, uint8_t high = 0);
  TrackStream& EndMark(uint8_t type = 0x04);
  TrackStream& Raw(const Bytes& bytes);
  const Bytes& Data() const { return m_bytes; }
  std::size_t Size() const { return m_bytes.size(); }

 private:
  Bytes m_bytes;
};

// The watch's 8-bit text code, from its table: below 128 as is, 0xA0-0xB5 the letters
// à á â ä è é ê ë ì í î ï ò ó ô ö ù ú û ü ç ñ. Characters outside the table become "|".
Bytes WatchTextBytes(const std::u16string& text);

// One waypoint of a path: two 32-bit values, six bytes, a name of up to 10 characters.
struct FixtureWaypoint {
  uint32_t first = 0, second = 0;
  uint8_t six[6] = {};
  std::u16string name;
  Bytes SlotBytes() const;    // the 24-byte record on the watch
  Bytes CallerBytes() const;  // the 34-byte path point the caller sees and gives
};

struct SessionSpec {
  uint16_t pointCount = 0;  // as the record announces it
  WatchTime start{24, 5, 17, 9, 30, 0};
  WatchTime firstStamp{24, 5, 17, 8, 0, 0};
  WatchTime secondStamp{24, 5, 17, 8, 0, 0};  // equal stamps: the start needs no correction
  uint8_t valueSeed = 1;                      // the record's bytes 9-47 are seed, seed + 1, ...
  Bytes values;                               // unless given here (39 bytes)
  std::vector<Bytes> laps;                    // 16 bytes each
  Bytes stream;                               // the track-point records
  int pointSectors = -1;                      // sectors after the first; -1: as many as the stream needs
};

class WatchFixture {
 public:
  static constexpr uint32_t kSectorSize = 4096;
  static constexpr int kListOffset = 256;
  static constexpr int kListSize = 3840;

  // An erased flash whose directory lists no session and whose bitmap marks sector 0 used.
  WatchFixture();

  // Lays the session into the next free sectors from sector 1 on and lists it; returns its sectors.
  std::vector<uint8_t> AddSession(const SessionSpec& spec);
  // Lays the session into the given sectors (the first holds the record) and lists them as given.
  void AddSessionAt(const SessionSpec& spec, const std::vector<uint8_t>& sectors);
  // Replaces the session list area by these bytes (the rest of the area 0xFF).
  void SetListBytes(const Bytes& list);

  // Any bytes at a flash address.
  void Put(uint32_t address, const Bytes& bytes);
  // The settings sector: the view layout (45 bytes at 27), the five view names (already in text code,
  // 10 bytes each at 2304), the long version text (at 96, NUL-padded to 16), the sector map (32 bytes
  // at 224), and the check bytes over bytes 2 to covered - 1.
  void SetViewLayout(const Bytes& layout);
  void SetViewName(int index, const Bytes& codes);
  void SetLongVersion(const std::string& text);
  void SetSectorMap(const Bytes& map);
  void Seal(int covered = 224);
  // The 128-byte block at 0xFF010 (the rest 0xFF).
  void SetBlockFF010(const Bytes& bytes);
  // Path p: its count byte (as given, may exceed 99), its name in text code at 1536 + p × nameLength,
  // and its waypoints in the slots 99 × p + k of the area at sector 249.
  void SetPath(int p, const std::u16string& name, const std::vector<FixtureWaypoint>& points, int nameLength = 10,
               int countByte = -1);
  // Where the slot of index s starts in the waypoint area (24-byte slots, 170 to a sector).
  static uint32_t SlotOffset(uint32_t slot);

  void Install(WatchSimulator& watch) const;
  const Bytes& Flash() const { return m_flash; }
  const uint8_t* Sector(int number) const { return m_flash.data() + std::size_t(number) * kSectorSize; }
  // The 48 bytes of a session's record as written.
  static Bytes RecordBytes(const SessionSpec& spec);

 private:
  void List(const std::vector<uint8_t>& sectors);
  void MarkUsed(uint8_t sector);

  Bytes m_flash;
  Bytes m_list;
  int m_nextFree = 1;
};

// The number of point sectors a stream needs.
int SectorsFor(const Bytes& stream);
// A stream of `count` full records one second apart from `first`, with positions that move.
TrackStream FullPoints(const FixturePoint& first, int count);
// The points that FullPoints decodes to.
std::vector<FixturePoint> FullPointList(const FixturePoint& first, int count);

// The parts one after the other.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace vzsim
