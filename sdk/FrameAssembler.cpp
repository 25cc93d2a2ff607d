/*
 * Builds outgoing frames and recovers payloads from a byte stream. Feed appends one byte and lets
 * Settle run until the buffer is empty or holds only the beginning of a possible frame. That keeps
 * the buffer within 208 bytes, so the append in Feed stays inside its 256.
 */
#include "sdk/FrameAssembler.h"

#include <cstring>

namespace watchframe {

WORD ComputeChecksum(const BYTE* bytes, size_t count) {
  WORD sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<WORD>(sum + bytes[i]);
  // 200 bytes of 0xFF add up to 0xC738, which is sent as 0x4738.
  return sum & 0x7FFF;
}

std::vector<BYTE> BuildFrame(const BYTE* payload, BYTE length) {
  std::vector<BYTE> frame;
  frame.reserve(length + kOverhead);
  // The payload 01 02 becomes A0 A2 00 02 01 02 00 03 B0 B3.
  frame.insert(frame.end(), {kStart1, kStart2, 0x00, length});
  frame.insert(frame.end(), payload, payload + length);
  WORD sum = ComputeChecksum(payload, length);
  frame.insert(frame.end(), {static_cast<BYTE>(sum >> 8), static_cast<BYTE>(sum & 0xFF), kEnd1, kEnd2});
  return frame;
}

}  // namespace watchframe

using namespace watchframe;

void CFrameAssembler::Feed(const BYTE* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    m_buffer[m_count++] = bytes[i];
    Settle();
  }
}

// Looks at what the buffer holds: delivers a complete valid frame, drops whatever cannot start one,
// and stops when more bytes are needed.
void CFrameAssembler::Settle() {
  while (m_count > 0) {
    if (m_buffer[0] != kStart1) {
      Discard(1);
      continue;
    }
    if (m_count < 2) return;
    if (m_buffer[1] != kStart2) {  // a second A0 may itself start the frame
      Discard(1);
      continue;
    }
    if (m_count < 4) return;
    size_t length = (size_t{m_buffer[2]} << 8) | m_buffer[3];
    if (length > kMaxReplyPayload) {
      Discard(1);
      continue;
    }
    size_t total = length + kOverhead;
    if (m_count < total) return;
    const BYTE* payload = m_buffer + 4;
    WORD sent = static_cast<WORD>((payload[length] << 8) | payload[length + 1]);
    bool valid = m_buffer[total - 2] == kEnd1 && m_buffer[total - 1] == kEnd2 &&
                 ComputeChecksum(payload, length) == sent;
    if (!valid) {
      // Only the start byte goes, because a real frame may begin inside the bytes this one
      // claimed.
      Discard(1);
      continue;
    }
    // The payload points into m_buffer and is overwritten afterwards, so the handler must copy
    // what it keeps and must not call Feed or Reset.
    m_handler(payload, static_cast<WORD>(length));
    Discard(total);
  }
}

void CFrameAssembler::Discard(size_t count) {
  std::memmove(m_buffer, m_buffer + count, m_count - count);
  m_count -= count;
}
