#pragma once
// A simulated CP210x data logger on a pseudo-terminal, with its own reply code: "$3" answers the line
// "OK!" and the used size (BE32), "$1" and "$9" start a transfer ("OK!"), "$2" erases ("OK!" then
// "FINISH"); 0x15 asks for block 1 and 0x06 for the next: 01, number, complement, 128 bytes, 8-bit sum;
// after the last block a 10-byte reply starting 0x04. Its memory comes from CP210xMemoryWriter.
#include <cstdint>
#include <mutex>
#include <random>
#include <string>

#include "tests/sim/PtySimulator.h"

namespace vzsim {

// A logger memory image laid out as the logger keeps it: a 4096-byte header, 4096 bytes of waypoint
// records, then track records; 16 bytes a record, 0xFF for an empty one.
class CP210xMemoryWriter {
 public:
  CP210xMemoryWriter();
  // One record: date and time bit field (BE32), longitude and latitude (LE floats), 9-bit speed,
  // signed 14-bit altitude.
  static Bytes Record(int year, int month, int day, int hour, int minute, int second, float longitude,
                      float latitude, int speed, int altitude);
  void AddWaypoint(const Bytes& record);
  void AddTrackPoint(const Bytes& record);
  void AddRaw(const Bytes& bytes) { m_tracks.insert(m_tracks.end(), bytes.begin(), bytes.end()); }
  // The whole image: header, waypoint area (filled with 0xFF) and the track records.
  Bytes Image() const;

 private:
  Bytes m_waypoints;
  Bytes m_tracks;
};

struct CP210xFaults {
  bool silent = false;        // nothing is answered
  bool garbage = false;       // stray bytes before every text reply
  int badSum = 0;             // blocks whose sum is one off (counts down)
  int wrongNumber = 0;        // blocks whose number is one too high (counts down)
  int shortBlock = 0;         // blocks cut to 100 bytes (counts down)
  bool crInLine = false;      // the reply line "O" CR "K!" before the good one
  bool eraseOkOnly = false;   // an erase is answered "OK!" without "FINISH"
  bool endAtOnce = false;     // the first block request is answered with the end of transfer
  int unplugAfterBlocks = -1; // pull the cable after this many blocks
  int delayMs = 0;            // wait before each reply
  bool pace = false;          // replies leave at the line's byte rate
  unsigned mutateSeed = 0;    // non-zero: random bytes of every reply are changed, from this seed
};

class CP210xLoggerSimulator : public PtySimulator {
 public:
  CP210xLoggerSimulator();
  ~CP210xLoggerSimulator() override;

  // Enters the terminal as a CP210x bridge (driver cp210x).
  int RegisterPort(int number = 0) {
    return PtySimulator::RegisterPort(0x10C4, 0xEA60, number, "cp210x", "CP210x USB to UART Bridge");
  }
  void SetMemory(const Bytes& image);
  // The used size the logger reports (default: the memory's size).
  void SetUsedSize(uint32_t size);
  void SetFaults(const CP210xFaults& faults);
  int Erases() const;
  int BlocksSent() const;

 private:
  void TakeBytes(const uint8_t* bytes, size_t count) override;
  void Answer(const Bytes& reply);
  Bytes Line(const std::string& text) const;
  Bytes Block(int number);

  mutable std::mutex m_lock;
  Bytes m_memory;
  int64_t m_usedSize = -1;
  CP210xFaults m_faults;
  std::string m_line;
  bool m_inLine = false;
  bool m_transfer = false;
  int m_next = 1;
  int m_erases = 0;
  int m_blocksSent = 0;
  std::mt19937 m_random;
};

}  // namespace vzsim
