#pragma once
// Watches for the tests: flash images with a workout directory in sector 0, session sectors (record,
// laps, reference stamps) and track-point streams, written from the watch's layout independently of
// the library's decoding, so that a mistake there does not cancel out.
#include <cstddef>
#include <cstdint>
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

struct SessionSpec {
  uint16_t pointCount = 0;  // as the record announces it
  WatchTime start{24, 5, 17, 9, 30, 0};
  WatchTime firstStamp{24, 5, 17, 8, 0, 0};
  WatchTime secondStamp{24, 5, 17, 8, 0, 0};  // equal stamps: the start needs no correction
  uint8_t valueSeed = 1;                      // the record's bytes 9-47 are seed, seed + 1, ...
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

}  // namespace vzsim
