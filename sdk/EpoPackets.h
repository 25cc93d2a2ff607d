#pragma once
// The EPO packets that carry the assisted-GPS data into the watch: 191 bytes each, three 60-byte
// satellite records between a fixed head and a checksummed tail.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellix {

constexpr std::size_t kEpoPacketSize = 191;
constexpr std::size_t kEpoPacketData = 180;
constexpr std::size_t kEpoDataOffset = 8;
constexpr std::uint16_t kEpoEndSequence = 0xFFFF;
constexpr std::uint16_t kEpoPacketCommand = 722;
constexpr std::size_t kEpoPacketCount = 300;
constexpr std::size_t kEpoPacketBytes = kEpoPacketCount * kEpoPacketSize;  // 57300

// XOR of bytes 2 to 187; 0 for a null packet.
std::uint8_t EpoPacketChecksum(const std::uint8_t* packet);
// Fills the head and tail around the data bytes already in place.
void BuildEpoPacket(std::uint8_t* packet, std::uint16_t sequence);
// The 300 packets of a 53760-byte EPO file, in sending order; empty for any other size.
std::vector<std::uint8_t> EpoFileToPackets(const std::vector<std::uint8_t>& epo);
// Whether the bytes are exactly the 300 packets: each with its head, length, command, sequence
// 0..298 then the end mark, checksum and line end.
bool VerifyEpoPackets(const std::uint8_t* bytes, std::size_t size);

}  // namespace vellix
