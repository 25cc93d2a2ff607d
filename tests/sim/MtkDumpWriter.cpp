/*
 * Builds the byte image of a logger's memory for tests that read dumps. StartSector writes a
 * sector header and sets mask_, the set of fields that each following AddEntry lays down; a
 * special record of type 2 changes the mask midway, so the order of calls shapes the result.
 * Nothing here keeps entries inside a sector: the caller decides when to start the next one.
 */
#include "tests/sim/MtkDumpWriter.h"

#include <cstring>

namespace vzsim {
namespace {

// The width written is that of T, so the type of each entry field fixes its size in the dump.
template <typename T>
void Put(std::vector<std::uint8_t>& out, T v) {
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, &v, sizeof v);  // little-endian host, as the dump
  out.insert(out.end(), b, b + sizeof b);
}

bool Bit(std::uint32_t mask, int bit) { return (mask >> bit) & 1; }

}  // namespace

void MtkDumpWriter::FinishSector() {
  // An image that already ends on a sector boundary, or is empty, gets no padding.
  if (bytes_.size() % kSector) bytes_.resize(bytes_.size() + kSector - bytes_.size() % kSector, 0xFF);
}

void MtkDumpWriter::StartSector(std::uint32_t mask, bool endMark) {
  FinishSector();
  const std::size_t base = bytes_.size();
  // Header bytes that are not set below stay 0xFF.
  bytes_.resize(base + 512, 0xFF);
  bytes_[base] = 0;
  bytes_[base + 1] = 0;
  std::memcpy(&bytes_[base + 2], &mask, 4);
  std::memset(&bytes_[base + 6], 0, 14);  // mode and criteria
  if (endMark) std::memset(&bytes_[base + 508], 0xBB, 4);
  mask_ = mask;
}

// Fields follow in rising bit order with no gaps, so a reader needs the same mask to find them.
std::vector<std::uint8_t> MtkDumpWriter::FieldBytes(std::uint32_t mask, const MtkDumpEntry& e) {
  std::vector<std::uint8_t> out;
  if (Bit(mask, 0)) Put(out, e.utc);
  if (Bit(mask, 1)) Put(out, e.valid);
  if (Bit(mask, 2)) Put(out, e.latitude);
  if (Bit(mask, 3)) Put(out, e.longitude);
  if (Bit(mask, 4)) Put(out, e.height);
  if (Bit(mask, 5)) Put(out, e.speed);
  if (Bit(mask, 6)) Put(out, e.heading);
  if (Bit(mask, 7)) Put(out, e.dsta);
  if (Bit(mask, 8)) Put(out, e.dage);
  if (Bit(mask, 9)) Put(out, e.pdop);
  if (Bit(mask, 10)) Put(out, e.hdop);
  if (Bit(mask, 11)) Put(out, e.vdop);
  if (Bit(mask, 12)) Put(out, e.nsat);
  if (Bit(mask, 13)) {
    // A satelliteCountField of 0 or more overrides the true count, which lets a test write a count
    // that disagrees with the list.
    const std::uint16_t n =
        std::uint16_t(e.satelliteCountField >= 0 ? e.satelliteCountField : int(e.satellites.size()));
    // Without satellites the block is still 4 bytes long, and bits 14 to 16 add nothing.
    if (e.satellites.empty()) {
      Put(out, std::uint8_t(0));
      Put(out, std::uint8_t(0));
      Put(out, n);
    }
    for (std::size_t i = 0; i < e.satellites.size(); ++i) {
      const MtkDumpSatellite& s = e.satellites[i];
      Put(out, s.id);
      Put(out, s.inUse);
      // Only the first satellite carries the count: three of them write 3, 0, 0.
      Put(out, std::uint16_t(i == 0 ? n : 0));
      if (Bit(mask, 14)) Put(out, s.elevation);
      if (Bit(mask, 15)) Put(out, s.azimuth);
      if (Bit(mask, 16)) Put(out, s.snr);
    }
  }
  if (Bit(mask, 17)) Put(out, e.rcr);
  if (Bit(mask, 18)) Put(out, e.milliseconds);
  if (Bit(mask, 19)) Put(out, e.distance);
  return out;
}

void MtkDumpWriter::AddEntry(const MtkDumpEntry& e, std::uint8_t xorFlip) {
  std::vector<std::uint8_t> fields = FieldBytes(mask_, e);
  std::uint8_t x = 0;
  for (std::uint8_t b : fields) x ^= b;
  bytes_.insert(bytes_.end(), fields.begin(), fields.end());
  bytes_.push_back('*');
  // The XOR covers the fields but not the '*'. An xorFlip of 0 gives a valid checksum, any other
  // value a wrong one.
  bytes_.push_back(std::uint8_t(x ^ xorFlip));
}

// Comes to 16 bytes: 7 of 0xAA, the type, 4 of value, 4 of 0xBB. Types 6 and 7 keep only the low
// 16 bits, so 0x12345 is written as 45 23 00 00.
void MtkDumpWriter::AddSpecial(std::uint8_t type, std::uint32_t value) {
  for (int i = 0; i < 7; ++i) bytes_.push_back(0xAA);
  bytes_.push_back(type);
  if (type == 6 || type == 7) {
    Put(bytes_, std::uint16_t(value));
    Put(bytes_, std::uint16_t(0));
  } else {
    Put(bytes_, value);
  }
  for (int i = 0; i < 4; ++i) bytes_.push_back(0xBB);
  if (type == 2) mask_ = value;
}

void MtkDumpWriter::AddMarker(char letter, const std::string& x, const std::string& y, const std::string& z) {
  // Each text is padded with spaces or cut to 4 characters, "7" to "7   " and "12345" to "1234",
  // so a marker is 16 bytes like a special record.
  const std::string text = std::string("ZQK") + letter + (x + "    ").substr(0, 4) + (y + "    ").substr(0, 4) +
                           (z + "    ").substr(0, 4);
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

void MtkDumpWriter::AddRaw(const std::vector<std::uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

}  // namespace vzsim
