#pragma once
// The watch's frame: A0 A2, payload length N (big-endian), N payload bytes, a checksum (big-endian:
// the byte sum of the payload kept to 16 bits and masked with 0x7FFF), B0 B3. This file builds frames
// and assembles the bytes of a stream back into payloads.
#include <cstddef>
#include <functional>
#include <vector>

#include "platform/win_types.h"

namespace watchframe {

constexpr BYTE kStart1 = 0xA0, kStart2 = 0xA2, kEnd1 = 0xB0, kEnd2 = 0xB3;
constexpr size_t kOverhead = 8;           // start, length, checksum, end
constexpr size_t kMaxReplyPayload = 200;  // a longer announced reply is not a frame

WORD ComputeChecksum(const BYTE* bytes, size_t count);
// The frame of a payload; the high length byte is always 0, so a payload is at most 255 bytes.
std::vector<BYTE> BuildFrame(const BYTE* payload, BYTE length);

}  // namespace watchframe

// Assembles frames from bytes as they arrive, in bursts of any size. Every valid frame's payload goes
// to the handler, in order, before the next byte is looked at. Bytes that do not form a valid frame
// are skipped: after a failed frame the search for the next start resumes at the byte after the
// failed start, so a frame that followed damaged or mis-sized bytes is still found.
class CFrameAssembler {
 public:
  using Handler = std::function<void(const BYTE* payload, WORD length)>;

  explicit CFrameAssembler(Handler handler) : m_handler(std::move(handler)) {}

  void Feed(const BYTE* bytes, size_t count);
  void Reset() { m_count = 0; }

 private:
  void Settle();
  void Discard(size_t count);

  Handler m_handler;
  BYTE m_buffer[256];  // a frame is at most 208 bytes; one byte is added at a time
  size_t m_count = 0;
};
