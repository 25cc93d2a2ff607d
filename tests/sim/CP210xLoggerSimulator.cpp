/*
 * Plays the logger's side of the serial protocol over an in-memory image, with faults that tests
 * can switch on. Incoming bytes reach TakeBytes, which keeps the line and transfer state between
 * calls, works out a reply under m_lock and hands it to Answer once the lock is released. Line and
 * Block build the replies from the guarded state, so they need the lock held by their caller. A
 * text command has to open a transfer before block requests are answered, and the end reply closes
 * it again.
 */
#include "tests/sim/CP210xLoggerSimulator.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace vzsim {

CP210xMemoryWriter::CP210xMemoryWriter() = default;

// The date field is stored highest byte first, the floats lowest byte first. Altitude is a sign
// bit and a magnitude, not two's complement: speed 301 with altitude -300 gives r[12] = 150, r[13]
// = 0x80 | 0x40 | 0x01 = 0xC1 and r[14] = 0x2C. Six bits of year reach from 2006 to 2069.
Bytes CP210xMemoryWriter::Record(int year, int month, int day, int hour, int minute, int second, float longitude,
                                 float latitude, int speed, int altitude) {
  Bytes r(16, 0);
  const uint32_t when = uint32_t(year - 2006) << 26 | uint32_t(month) << 22 | uint32_t(day) << 17 |
                        uint32_t(hour) << 12 | uint32_t(minute) << 6 | uint32_t(second);
  r[0] = uint8_t(when >> 24);
  r[1] = uint8_t(when >> 16);
  r[2] = uint8_t(when >> 8);
  r[3] = uint8_t(when);
  uint32_t bits = 0;
  std::memcpy(&bits, &longitude, 4);
  for (int i = 0; i < 4; ++i) r[size_t(4 + i)] = uint8_t(bits >> (8 * i));
  std::memcpy(&bits, &latitude, 4);
  for (int i = 0; i < 4; ++i) r[size_t(8 + i)] = uint8_t(bits >> (8 * i));
  r[12] = uint8_t(speed >> 1);
  const int magnitude = altitude < 0 ? -altitude : altitude;
  r[13] = uint8_t((speed & 1) << 7 | (altitude < 0 ? 0x40 : 0) | (magnitude >> 8 & 0x3F));
  r[14] = uint8_t(magnitude);
  return r;
}

void CP210xMemoryWriter::AddWaypoint(const Bytes& record) {
  m_waypoints.insert(m_waypoints.end(), record.begin(), record.end());
}

void CP210xMemoryWriter::AddTrackPoint(const Bytes& record) {
  m_tracks.insert(m_tracks.end(), record.begin(), record.end());
}

Bytes CP210xMemoryWriter::Image() const {
  Bytes image(4096, 0x00);
  Bytes waypoints(4096, 0xFF);
  if (!m_waypoints.empty())
    std::memcpy(waypoints.data(), m_waypoints.data(), std::min<size_t>(4096, m_waypoints.size()));
  image.insert(image.end(), waypoints.begin(), waypoints.end());
  image.insert(image.end(), m_tracks.begin(), m_tracks.end());
  return image;
}

CP210xLoggerSimulator::CP210xLoggerSimulator() { Start(); }
// Stop has to run here: once this destructor is done, the TakeBytes override and the members it
// uses no longer exist.
CP210xLoggerSimulator::~CP210xLoggerSimulator() { Stop(); }

void CP210xLoggerSimulator::SetMemory(const Bytes& image) {
  std::lock_guard hold(m_lock);
  m_memory = image;
}

void CP210xLoggerSimulator::SetUsedSize(uint32_t size) {
  std::lock_guard hold(m_lock);
  m_usedSize = size;
}

void CP210xLoggerSimulator::SetFaults(const CP210xFaults& faults) {
  std::lock_guard hold(m_lock);
  m_faults = faults;
  // Seeding again makes the same seed give the same damage on each run.
  m_random.seed(faults.mutateSeed);
}

int CP210xLoggerSimulator::Erases() const {
  std::lock_guard hold(m_lock);
  return m_erases;
}

int CP210xLoggerSimulator::BlocksSent() const {
  std::lock_guard hold(m_lock);
  return m_blocksSent;
}

Bytes CP210xLoggerSimulator::Line(const std::string& text) const {
  Bytes out;
  if (m_faults.garbage) out = {'x', 0x00, '\r'};
  out.push_back('$');
  out.insert(out.end(), text.begin(), text.end());
  out.push_back('\r');
  out.push_back('\n');
  return out;
}

// Numbers count from 1, and only the low byte is sent, so block 256 goes out as 0 with complement
// 255. An image of 8224 bytes fills 65 blocks, the last with 32 bytes and 96 of 0xFF; block 66 is
// the end reply.
Bytes CP210xLoggerSimulator::Block(int number) {
  const size_t offset = size_t(number - 1) * 128;
  if (offset >= m_memory.size()) return {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes block{0x01, uint8_t(number), uint8_t(255 - uint8_t(number))};
  uint8_t sum = 0;
  for (size_t i = 0; i < 128; ++i) {
    const uint8_t byte = offset + i < m_memory.size() ? m_memory[offset + i] : 0xFF;
    block.push_back(byte);
    sum = uint8_t(sum + byte);
  }
  block.push_back(sum);
  if (m_faults.badSum > 0) {
    --m_faults.badSum;
    block[131] = uint8_t(block[131] + 1);
  }
  if (m_faults.wrongNumber > 0) {
    --m_faults.wrongNumber;
    block[1] = uint8_t(block[1] + 1);
    // The complement is made to match again, so only the sequence is wrong and not the header
    // itself.
    block[2] = uint8_t(255 - block[1]);
  }
  if (m_faults.shortBlock > 0) {
    --m_faults.shortBlock;
    // Cutting comes last, because the sum fault above writes to index 131.
    block.resize(100);
  }
  ++m_blocksSent;
  return block;
}

void CP210xLoggerSimulator::Answer(const Bytes& reply) {
  int delay = 0;
  bool pace = false;
  Bytes out = reply;
  {
    // Settings are copied under the lock and the lock is released before the wait, so a slow reply
    // does not hold up the setters and counters.
    std::lock_guard hold(m_lock);
    if (m_faults.silent) return;
    delay = m_faults.delayMs;
    pace = m_faults.pace;
    if (m_faults.mutateSeed != 0 && !out.empty()) {
      // A 132-byte block gets 9 random writes, some perhaps to the same place; one reply in four
      // is then cut to a random shorter length, possibly to nothing.
      for (size_t n = out.size() / 16 + 1; n > 0; --n) out[m_random() % out.size()] = uint8_t(m_random());
      if (m_random() % 4 == 0) out.resize(m_random() % out.size());
    }
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  WriteOut(out, pace);
}

void CP210xLoggerSimulator::TakeBytes(const uint8_t* bytes, size_t count) {
  CountArrival(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    Bytes reply;
    bool unplug = false;
    {
      std::lock_guard hold(m_lock);
      if (!m_inLine && (byte == 0x15 || byte == 0x06)) {
        // 0x15 0x06 together after the end of a transfer closes it.
        if (byte == 0x15 && i + 1 < count && bytes[i + 1] == 0x06 && !m_transfer) {
          ++i;
          RecordCommand({0x15, 0x06});
          continue;
        }
        RecordCommand({byte});
        if (!m_transfer) continue;
        // 0x15 goes back to block 1 at any point of a transfer; it does not repeat the current
        // block.
        if (byte == 0x15) m_next = 1;
        if (m_faults.endAtOnce) {
          reply = {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        } else {
          reply = Block(m_next++);
          // The block just built is already counted, so with a limit of 2 the third request pulls
          // the cable and its block is never sent. The count runs on across transfers.
          unplug = m_faults.unplugAfterBlocks >= 0 && m_blocksSent > m_faults.unplugAfterBlocks;
        }
        if (reply[0] == 0x04) m_transfer = false;
      } else if (byte == '$') {
        m_inLine = true;
        m_line.clear();
        continue;
      } else if (m_inLine && byte == '\n') {
        m_inLine = false;
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        RecordCommand(Bytes(m_line.begin(), m_line.end()));
        const Bytes ok = Line("OK!");
        if (m_faults.crInLine) {
          const Bytes broken = {'$', 'O', '\r', 'K', '!', '\r', '\n'};
          reply.insert(reply.end(), broken.begin(), broken.end());
        }
        if (m_line == "3") {
          reply.insert(reply.end(), ok.begin(), ok.end());
          const uint32_t used = m_usedSize >= 0 ? uint32_t(m_usedSize) : uint32_t(m_memory.size());
          // These are four raw bytes straight after the text line, highest first, and they may
          // themselves look like CR or LF.
          reply.insert(reply.end(), {uint8_t(used >> 24), uint8_t(used >> 16), uint8_t(used >> 8), uint8_t(used)});
        } else if (m_line == "1" || m_line == "9") {
          reply.insert(reply.end(), ok.begin(), ok.end());
          m_transfer = true;
          m_next = 1;
        } else if (m_line == "2") {
          reply.insert(reply.end(), ok.begin(), ok.end());
          if (!m_faults.eraseOkOnly) {
            const Bytes finish = Line("FINISH");
            reply.insert(reply.end(), finish.begin(), finish.end());
            m_memory.clear();
            // Dropping the set size makes the next size request report the emptied memory, 0.
            m_usedSize = -1;
            ++m_erases;
          }
        } else {
          // An unknown command gets no reply at all, not even the broken line prepared above.
          continue;
        }
      } else {
        if (m_inLine) m_line.push_back(char(byte));
        continue;
      }
    }
    // The lock must be free by now, since Answer takes it again and std::mutex cannot be locked
    // twice by one thread.
    if (unplug) {
      Unplug();
      return;
    }
    Answer(reply);
  }
}

}  // namespace vzsim
