#pragma once
// A simulated older watch on a pseudo-terminal, with its own frame code: it takes command frames
// (02, BE16 length, payload, XOR of the bytes after the first) and firmware block frames (11, LE16
// length, payload, XOR), and answers with reply frames (code, BE16 length, payload, one trailing byte)
// or, for firmware blocks, one status byte (0x88 accepted). Its records come from OldWatchFixtures.
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "tests/sim/PtySimulator.h"

namespace vzsim {

// Record builders that follow the watches' layouts field by field: model 1 big-endian and packed,
// model 2 little-endian and aligned.
struct OldWatchFixtures {
  struct Point {
    int32_t latitude = 0, longitude = 0;  // millionths
    int16_t altitude = 0;
    int32_t speed = 0;                    // hundredths
    uint8_t heartRate = 0;
    uint32_t timeStep = 10;               // tenths
    uint16_t cadence = 0;
    int16_t temperature = 0;              // model 2 only
  };
  struct Track {
    int year = 24, month = 5, day = 1, hour = 10, minute = 0, second = 0;
    uint16_t summary = 0;
    std::vector<uint32_t> lapBoundaries;  // one lap each
    std::vector<Point> points;
  };
  // A list record or block header.
  static Bytes ListRecord(int model, int year, int month, int day, int hour, int minute, int second,
                          uint32_t points, uint32_t duration, uint32_t distance, uint16_t laps, uint32_t first,
                          uint32_t last);
  static Bytes TrackHeader(int model, const Track& track);
  static Bytes LapRecord(int model, uint32_t boundary);
  static Bytes PointRecord(int model, const Point& point);
  // Header, one lap block with every lap, then point blocks of at most `perBlock` points.
  static Bytes TrackStream(int model, const Track& track, size_t perBlock = 50);
};

struct OldWatchFaults {
  bool silent = false;           // nothing is answered
  bool wrongCode = false;        // replies carry code 0x42
  bool wrongLength = false;      // record replies lose their last byte
  int refuseBlock = -1;          // this firmware block is refused (0x55)
  int pauseAfterPackets = -1;    // a download goes silent after this many packets
  bool bytesAfterReply = false;  // stray bytes follow every reply in the same write
  bool splitFrames = false;      // every reply leaves in two writes
  int unplugOnCommand = 0;       // pull the cable when this command arrives (0 none)
  unsigned mutateSeed = 0;       // non-zero: random bytes of every reply are changed, from this seed
};

class OldWatchSimulator : public PtySimulator {
 public:
  explicit OldWatchSimulator(int model);
  ~OldWatchSimulator() override;

  int RegisterPort(int number = 0) {
    return PtySimulator::RegisterPort(0x067B, 0x2303, number, "pl2303", "Prolific USB-to-Serial Comm Port");
  }
  void SetIdentity(const std::string& text);
  void SetInfo(const Bytes& record);
  void SetSettings(const Bytes& record);
  void SetList(const Bytes& list);
  // The download stream, sent as packets of at most `packetBytes`.
  void SetStream(const Bytes& stream, size_t packetBytes = 200);
  void SetFaults(const OldWatchFaults& faults);

  Bytes Settings() const;
  int Deletes() const;
  int Acks() const;
  // Payloads of the firmware blocks taken (block number first, LE16), and every frame received.
  std::vector<Bytes> FirmwareBlocks() const;
  std::vector<Bytes> Frames() const;

 private:
  void TakeBytes(const uint8_t* bytes, size_t count) override;
  void Handle(uint8_t start, const Bytes& payload);
  void Reply(uint8_t code, const Bytes& payload);
  void SendRaw(const Bytes& bytes);
  void NextPacket();

  mutable std::mutex m_lock;
  int m_model;
  std::string m_identity;
  Bytes m_info, m_settings, m_list, m_stream;
  size_t m_packetBytes = 200;
  size_t m_streamPosition = 0;
  int m_packetsSent = 0;
  bool m_downloading = false;
  OldWatchFaults m_faults;
  Bytes m_incoming;
  int m_deletes = 0, m_acks = 0;
  std::vector<Bytes> m_blocks, m_frames;
  std::mt19937 m_random;
};

}  // namespace vzsim
