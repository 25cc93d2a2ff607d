#pragma once
// Filler bytes for firmware images, EPO files and flash sectors: no run of equal bytes and no period
// shorter than 256, so a piece written to the wrong place or twice shows up; the seed makes files of
// the same size differ.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vztest {

inline std::vector<std::uint8_t> BytePattern(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
  return bytes;
}

}  // namespace vztest
