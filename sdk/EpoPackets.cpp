/*
 * Turns an EPO file into the fixed run of packets sent to the watch, and checks such a run byte by
 * byte. Packets are built in place inside one zero-filled buffer: data first, then head, checksum
 * and tail. Building and checking share the checksum function and the sequence rule, so a change
 * to one must be made in the other.
 */
#include "sdk/EpoPackets.h"

#include <cstring>

#include "sdk/FtpDownload.h"

namespace vellix {

std::uint8_t EpoPacketChecksum(const std::uint8_t* packet) {
  if (!packet) return 0;
  std::uint8_t sum = 0;
  for (std::size_t i = 2; i < 188; ++i) sum ^= packet[i];
  return sum;
}

// The data has to be in place before this call, because the checksum covers it together with the
// length, command and sequence bytes.
void BuildEpoPacket(std::uint8_t* packet, std::uint16_t sequence) {
  packet[0] = 0x04;
  packet[1] = 0x24;
  packet[2] = std::uint8_t(kEpoPacketSize & 0xFF);
  packet[3] = std::uint8_t(kEpoPacketSize >> 8);
  packet[4] = std::uint8_t(kEpoPacketCommand & 0xFF);
  packet[5] = std::uint8_t(kEpoPacketCommand >> 8);
  packet[6] = std::uint8_t(sequence & 0xFF);
  packet[7] = std::uint8_t(sequence >> 8);
  packet[188] = EpoPacketChecksum(packet);
  packet[189] = 0x0D;
  packet[190] = 0x0A;
}

std::vector<std::uint8_t> EpoFileToPackets(const std::vector<std::uint8_t>& epo) {
  if (epo.size() != kEpoFileSize) return {};
  std::vector<std::uint8_t> out(kEpoPacketBytes, 0);
  const std::size_t full = kEpoFileSize / kEpoPacketData;  // 298
  const std::size_t rest = kEpoFileSize - full * kEpoPacketData;  // 120
  std::uint8_t* packet = out.data();
  for (std::size_t i = 0; i < full; ++i, packet += kEpoPacketSize) {
    std::memcpy(packet + kEpoDataOffset, epo.data() + i * kEpoPacketData, kEpoPacketData);
    BuildEpoPacket(packet, std::uint16_t(i));
  }
  // Packet 298 carries the last 120 bytes; the 60 after them stay zero from the buffer's initial
  // fill.
  std::memcpy(packet + kEpoDataOffset, epo.data() + full * kEpoPacketData, rest);
  BuildEpoPacket(packet, std::uint16_t(full));
  packet += kEpoPacketSize;
  // The closing packet has no data, only the end mark as its sequence.
  BuildEpoPacket(packet, kEpoEndSequence);
  return out;
}

bool VerifyEpoPackets(const std::uint8_t* bytes, std::size_t size) {
  if (!bytes || size != kEpoPacketBytes) return false;
  for (std::size_t i = 0; i < kEpoPacketCount; ++i) {
    const std::uint8_t* p = bytes + i * kEpoPacketSize;
    const std::uint16_t sequence = i + 1 == kEpoPacketCount ? kEpoEndSequence : std::uint16_t(i);
    if (p[0] != 0x04 || p[1] != 0x24 || p[2] != 0xBF || p[3] != 0x00 || p[4] != 0xD2 || p[5] != 0x02 ||
        p[6] != (sequence & 0xFF) || p[7] != (sequence >> 8) || p[188] != EpoPacketChecksum(p) || p[189] != 0x0D ||
        p[190] != 0x0A)
      return false;
  }
  return true;
}

}  // namespace vellix
