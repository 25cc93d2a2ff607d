/*
 * Builds the older watches' binary records and answers a program's frames with them over a
 * pseudo-terminal. The fixtures nest: a track stream is a header, then a lap block, then point
 * blocks, and each block opens with a list record. Incoming bytes gather in TakeBytes until a
 * frame is whole, Handle updates the state, and replies leave through Reply and SendRaw, where
 * most write faults are applied. One mutex guards the state shared by the reading thread and the
 * test, and it must be free before SendRaw or NextPacket is called, since both lock it.
 */
#include "tests/sim/OldWatchSimulator.h"

#include <chrono>
#include <thread>

namespace vzsim {

namespace {

// Writes the low `width` bytes of the value: 0x1234 at width 2 gives 12 34 big-endian and 34 12
// little-endian. Higher bits are dropped without notice.
void Put(Bytes& out, uint32_t value, int width, bool bigEndian) {
  for (int i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * (bigEndian ? width - 1 - i : i))));
}

}  // namespace

// Gives 29 bytes for model 1 and 24 for model 2, whose point count and first and last indexes are
// 16-bit, so values above 65535 wrap there.
Bytes OldWatchFixtures::ListRecord(int model, int year, int month, int day, int hour, int minute, int second,
                                   uint32_t points, uint32_t duration, uint32_t distance, uint16_t laps,
                                   uint32_t first, uint32_t last) {
  const bool m1 = model != 2;
  Bytes r{uint8_t(year), uint8_t(month), uint8_t(day), uint8_t(hour), uint8_t(minute), uint8_t(second)};
  Put(r, points, m1 ? 4 : 2, m1);
  Put(r, duration, 4, m1);
  Put(r, distance, 4, m1);
  Put(r, laps, 2, m1);
  Put(r, first, m1 ? 4 : 2, m1);
  Put(r, last, m1 ? 4 : 2, m1);
  r.push_back(1);            // flag
  if (!m1) r.push_back(0);   // byte 23
  return r;
}

// Gives 58 bytes for model 1 and 64 for model 2. The point and lap counts come from the vectors'
// sizes, so they agree with what TrackStream appends.
Bytes OldWatchFixtures::TrackHeader(int model, const Track& t) {
  const bool m1 = model != 2;
  Bytes r{uint8_t(t.year), uint8_t(t.month), uint8_t(t.day), uint8_t(t.hour), uint8_t(t.minute), uint8_t(t.second)};
  Put(r, uint32_t(t.points.size()), m1 ? 4 : 2, m1);
  Put(r, 0x11, 4, m1);  // value A
  Put(r, 0x22, 4, m1);  // value B
  Put(r, uint32_t(t.lapBoundaries.size()), 2, m1);
  Put(r, 0, m1 ? 4 : 2, m1);  // value C
  Put(r, 0, m1 ? 4 : 2, m1);  // value D
  r.push_back(1);             // flag
  if (!m1) r.push_back(0);    // byte 23
  Put(r, t.summary, 2, m1);
  if (!m1) Put(r, 0, 2, m1);  // bytes 26..27
  Put(r, 0, 4, m1);           // value E
  r.push_back(0);
  r.push_back(0);             // bytes A, B
  for (int i = 0; i < 8; ++i) Put(r, 0, 2, m1);
  for (int i = 0; i < 5; ++i) r.push_back(0);
  if (!m1) {
    r.push_back(0);           // byte 55
    for (int i = 0; i < 3; ++i) Put(r, 0, 2, m1);
    Put(r, 0, 2, m1);         // bytes 62..63
  }
  return r;
}

// Only the boundary carries data; the zeros hold the other fields' places. It lands at offset 33
// of 41 bytes for model 1 and at 42 of 48 for model 2, so a width changed above it moves it.
Bytes OldWatchFixtures::LapRecord(int model, uint32_t boundary) {
  const bool m1 = model != 2;
  Bytes r;
  for (int i = 0; i < 3; ++i) Put(r, 0, 4, m1);
  Put(r, 0, 2, m1);
  if (!m1) Put(r, 0, 2, m1);  // bytes 14..15
  Put(r, 0, 4, m1);
  r.push_back(0);
  r.push_back(0);
  for (int i = 0; i < 6; ++i) Put(r, 0, 2, m1);
  r.push_back(0);
  if (!m1) {
    r.push_back(0);           // byte 35
    for (int i = 0; i < 3; ++i) Put(r, 0, 2, m1);
  }
  Put(r, boundary, m1 ? 4 : 2, m1);
  Put(r, 0, m1 ? 4 : 2, m1);
  if (!m1) Put(r, 0, 2, m1);  // bytes 46..47
  return r;
}

// Gives 25 bytes for model 1 and 32 for model 2, where the padding puts the speed at offset 12 and
// the time step at 20, both multiples of four. Negative coordinates go out as two's complement.
Bytes OldWatchFixtures::PointRecord(int model, const Point& p) {
  const bool m1 = model != 2;
  Bytes r;
  Put(r, uint32_t(p.latitude), 4, m1);
  Put(r, uint32_t(p.longitude), 4, m1);
  Put(r, uint16_t(p.altitude), 2, m1);
  if (!m1) Put(r, 0, 2, m1);  // bytes 10..11
  Put(r, uint32_t(p.speed), 4, m1);
  r.push_back(p.heartRate);
  if (!m1) Put(r, 0, 3, m1);  // bytes 17..19
  Put(r, p.timeStep, 4, m1);
  Put(r, p.cadence, 2, m1);
  Put(r, 0, 2, m1);
  Put(r, 0, 2, m1);
  if (!m1) Put(r, uint16_t(p.temperature), 2, m1);
  return r;
}

Bytes OldWatchFixtures::TrackStream(int model, const Track& t, size_t perBlock) {
  Bytes s = TrackHeader(model, t);
  // Without laps the whole block is left out, as the last index, size minus one, would wrap below
  // zero.
  if (!t.lapBoundaries.empty()) {
    const Bytes block = ListRecord(model, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint32_t(t.lapBoundaries.size() - 1));
    s.insert(s.end(), block.begin(), block.end());
    for (uint32_t b : t.lapBoundaries) {
      const Bytes lap = LapRecord(model, b);
      s.insert(s.end(), lap.begin(), lap.end());
    }
  }
  // Indexes in a block header are inclusive: 120 points at 50 per block give 0..49, 50..99 and
  // 100..119. `perBlock` must be above zero, or the loop would not advance.
  for (size_t i = 0; i < t.points.size(); i += perBlock) {
    const size_t n = std::min(perBlock, t.points.size() - i);
    const Bytes block = ListRecord(model, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint32_t(i), uint32_t(i + n - 1));
    s.insert(s.end(), block.begin(), block.end());
    for (size_t k = i; k < i + n; ++k) {
      const Bytes point = PointRecord(model, t.points[k]);
      s.insert(s.end(), point.begin(), point.end());
    }
  }
  return s;
}

OldWatchSimulator::OldWatchSimulator(int model)
    : m_model(model), m_identity(model == 2 ? "QUILLON" : "RUNNER01") {
  Start();
}

OldWatchSimulator::~OldWatchSimulator() { Stop(); }

void OldWatchSimulator::SetIdentity(const std::string& text) {
  std::lock_guard hold(m_lock);
  m_identity = text;
}
void OldWatchSimulator::SetInfo(const Bytes& record) {
  std::lock_guard hold(m_lock);
  m_info = record;
}
void OldWatchSimulator::SetSettings(const Bytes& record) {
  std::lock_guard hold(m_lock);
  m_settings = record;
}
void OldWatchSimulator::SetList(const Bytes& list) {
  std::lock_guard hold(m_lock);
  m_list = list;
}
// The read position stays as it is until the next 0x80 command, so set the stream before a
// download starts. `packetBytes` must be above zero for packets to move through the stream.
void OldWatchSimulator::SetStream(const Bytes& stream, size_t packetBytes) {
  std::lock_guard hold(m_lock);
  m_stream = stream;
  m_packetBytes = packetBytes;
}
void OldWatchSimulator::SetFaults(const OldWatchFaults& faults) {
  std::lock_guard hold(m_lock);
  m_faults = faults;
  // Seeding again here makes the same seed and the same replies give the same damage on each run.
  m_random.seed(faults.mutateSeed);
}
Bytes OldWatchSimulator::Settings() const {
  std::lock_guard hold(m_lock);
  return m_settings;
}
int OldWatchSimulator::Deletes() const {
  std::lock_guard hold(m_lock);
  return m_deletes;
}
int OldWatchSimulator::Acks() const {
  std::lock_guard hold(m_lock);
  return m_acks;
}
std::vector<Bytes> OldWatchSimulator::FirmwareBlocks() const {
  std::lock_guard hold(m_lock);
  return m_blocks;
}
std::vector<Bytes> OldWatchSimulator::Frames() const {
  std::lock_guard hold(m_lock);
  return m_frames;
}

void OldWatchSimulator::SendRaw(const Bytes& bytes) {
  bool split = false, extra = false;
  Bytes out = bytes;
  {
    std::lock_guard hold(m_lock);
    if (m_faults.silent) return;
    split = m_faults.splitFrames;
    extra = m_faults.bytesAfterReply;
    // A 40-byte frame gets 40 / 16 + 1 = 3 random overwrites, and about one frame in four is then
    // cut to a shorter length, possibly to nothing.
    if (m_faults.mutateSeed != 0 && !out.empty()) {
      for (size_t n = out.size() / 16 + 1; n > 0; --n) out[m_random() % out.size()] = uint8_t(m_random());
      if (m_random() % 4 == 0) out.resize(m_random() % out.size());
    }
  }
  if (extra) out.insert(out.end(), {0x55, 0xAA, 0x02});
  // The cut falls inside the length field, after the code and its high byte, so the reader must
  // wait for the rest. The lock is already released, so the pause does not hold up the test's
  // calls.
  if (split && out.size() > 2) {
    WriteOut(Bytes(out.begin(), out.begin() + 2), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    WriteOut(Bytes(out.begin() + 2, out.end()), false);
    return;
  }
  WriteOut(out, false);
}

void OldWatchSimulator::Reply(uint8_t code, const Bytes& payload) {
  // The length counts the payload alone, without the trailing byte: 300 bytes give 01 2C. Payloads
  // must stay below 65536 bytes to fit.
  Bytes frame{code, uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame.push_back(0x5A);  // the trailing byte; its value means nothing
  SendRaw(frame);
}

// Sends one packet per call, so the program's acknowledgements drive the download. A 450-byte
// stream at 200 per packet gives 200, 200 and 50 bytes, then an empty 0x8F; an empty stream gives
// 0x8F at once.
void OldWatchSimulator::NextPacket() {
  Bytes packet;
  bool last = false, pause = false;
  {
    std::lock_guard hold(m_lock);
    // Tested before the end of the stream, so the closing 0x8F is held back too. With a value of
    // 2, two packets leave and later calls send nothing.
    if (m_faults.pauseAfterPackets >= 0 && m_packetsSent >= m_faults.pauseAfterPackets) pause = true;
    if (m_streamPosition >= m_stream.size()) {
      last = true;
      m_downloading = false;
    } else {
      const size_t n = std::min(m_packetBytes, m_stream.size() - m_streamPosition);
      packet.assign(m_stream.begin() + long(m_streamPosition), m_stream.begin() + long(m_streamPosition + n));
      m_streamPosition += n;
      ++m_packetsSent;
    }
  }
  if (pause) return;
  if (last) Reply(0x8F, {});
  else Reply(0x80, packet);
}

void OldWatchSimulator::Handle(uint8_t start, const Bytes& payload) {
  if (payload.empty()) return;
  uint8_t code = payload[0];
  Bytes reply;
  bool unplug = false, answer = true;
  {
    std::lock_guard hold(m_lock);
    Bytes frame{start};
    frame.insert(frame.end(), payload.begin(), payload.end());
    m_frames.push_back(frame);
    // Firmware payloads begin with the block number, low byte first, so 02 01 is block 258.
    // Refused blocks are kept in the list as well.
    if (start == 0x11) {
      const int block = payload.size() > 1 ? payload[0] | payload[1] << 8 : payload[0];
      m_blocks.push_back(payload);
      const uint8_t status = block == m_faults.refuseBlock ? 0x55 : 0x88;
      // The status byte goes straight to WriteOut because SendRaw would lock the held mutex again;
      // that is why `silent` is tested here too.
      if (m_faults.silent) return;
      WriteOut({status}, false);
      return;
    }
    if (m_faults.unplugOnCommand == code) unplug = true;
    switch (code) {
      case 0xBF: reply.assign(m_identity.begin(), m_identity.end()); break;
      case 0x85: reply = m_info; break;
      case 0x86: reply = m_settings; break;
      // Keeps what follows the command byte, so a later 0x86 returns the settings just written.
      // The answer is an empty frame with the same code.
      case 0x96: m_settings.assign(payload.begin() + 1, payload.end()); break;
      case 0x78: reply = m_list; break;
      case 0x79: ++m_deletes; break;
      case 0x80:
        m_downloading = true;
        m_streamPosition = 0;
        m_packetsSent = 0;
        answer = false;
        break;
      case 0x81:
        ++m_acks;
        answer = false;
        break;
      default: answer = false;
    }
    if (m_faults.wrongLength && !reply.empty() && code != 0xBF) reply.pop_back();
    if (m_faults.wrongCode) code = 0x42;
  }
  // The command has already taken effect by now, so a delete is counted although its answer is
  // never sent.
  if (unplug) {
    Unplug();
    return;
  }
  // Tests the payload's own byte, since `code` may have been replaced by the wrong-code fault.
  if (payload[0] == 0x80 || payload[0] == 0x81) {
    NextPacket();
    return;
  }
  if (answer) Reply(code, reply);
}

void OldWatchSimulator::TakeBytes(const uint8_t* bytes, size_t count) {
  Bytes chunk(bytes, bytes + count);
  for (;;) {
    uint8_t start = 0;
    Bytes payload;
    {
      std::lock_guard hold(m_lock);
      m_incoming.insert(m_incoming.end(), chunk.begin(), chunk.end());
      // Cleared so that further passes, which look for more frames in the same chunk, do not
      // append it twice.
      chunk.clear();
      while (!m_incoming.empty() && m_incoming[0] != 0x02 && m_incoming[0] != 0x11) m_incoming.erase(m_incoming.begin());
      if (m_incoming.size() < 3) return;
      start = m_incoming[0];
      const size_t length =
          start == 0x11 ? size_t(m_incoming[1] | m_incoming[2] << 8) : size_t(m_incoming[1] << 8 | m_incoming[2]);
      // A frame is its payload plus four bytes: start, two of length and the check. An incomplete
      // one stays in `m_incoming` for the next chunk.
      if (m_incoming.size() < length + 4) return;
      uint8_t check = 0;
      // The check covers the length and the payload: 02 00 01 85 must end in 84. A frame that
      // fails is dropped whole, neither recorded nor answered.
      for (size_t i = 1; i < length + 3; ++i) check ^= m_incoming[i];
      const bool good = check == m_incoming[length + 3];
      if (good) payload.assign(m_incoming.begin() + 3, m_incoming.begin() + long(length + 3));
      m_incoming.erase(m_incoming.begin(), m_incoming.begin() + long(length + 4));
      if (!good) continue;
    }
    RecordCommand(payload);
    Handle(start, payload);
  }
}

}  // namespace vzsim
