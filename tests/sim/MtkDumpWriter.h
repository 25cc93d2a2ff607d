#pragma once
// Builds a MediaTek logger's flash dump byte by byte from the dump layout: 64 KB sectors with a
// 512-byte header (format mask at 2, end mark BB BB BB BB at 508), entries of the mask's fields in bit
// order closed by "*" and the XOR of the entry's bytes, special entries and "ZQK" markers. Its own field
// table, apart from the decoder's, so a misreading of the layout does not pass on both sides.
#include <cstdint>
#include <string>
#include <vector>

namespace vzsim {

struct MtkDumpSatellite {
  std::uint8_t id = 0;
  std::uint8_t inUse = 0;
  std::uint16_t elevation = 0;
  std::uint16_t azimuth = 0;
  std::uint16_t snr = 0;
};

struct MtkDumpEntry {
  std::uint32_t utc = 0;
  std::uint16_t valid = 0;
  double latitude = 0;
  double longitude = 0;
  float height = 0;
  float speed = 0;
  float heading = 0;
  std::uint16_t dsta = 0;
  float dage = 0;
  std::uint16_t pdop = 0, hdop = 0, vdop = 0;
  std::uint16_t nsat = 0;
  std::vector<MtkDumpSatellite> satellites;
  int satelliteCountField = -1;  // the count written in the first SID field; -1: the number of satellites
  std::uint16_t rcr = 0;
  std::uint16_t milliseconds = 0;
  double distance = 0;
};

class MtkDumpWriter {
 public:
  static constexpr std::size_t kSector = 65536;

  // Fills the rest of the current sector with 0xFF and writes a header with the mask and the end mark.
  void StartSector(std::uint32_t mask, bool endMark = true);
  // The entry's fields under the current mask, "*" and the checksum (xorFlip changes the checksum).
  void AddEntry(const MtkDumpEntry& e, std::uint8_t xorFlip = 0);
  // The entry's field bytes alone under a mask (no "*" and checksum).
  static std::vector<std::uint8_t> FieldBytes(std::uint32_t mask, const MtkDumpEntry& e);
  // AA x 7, type, value (32-bit, or 16-bit for types 6 and 7), BB x 4. Type 2 changes the current mask.
  void AddSpecial(std::uint8_t type, std::uint32_t value);
  // "ZQK", the letter and three four-character numbers.
  void AddMarker(char letter, const std::string& x, const std::string& y, const std::string& z);
  void AddRaw(const std::vector<std::uint8_t>& bytes);
  // Fills the current sector with 0xFF up to its end.
  void FinishSector();

  std::size_t Offset() const { return bytes_.size(); }
  std::uint32_t Mask() const { return mask_; }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::vector<std::uint8_t>& MutableBytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t mask_ = 0;
};

}  // namespace vzsim
