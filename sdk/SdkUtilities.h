#pragma once
// Small stateless helpers of the watch operations: byte-order readers, BCD, a copy with a 16-bit sum,
// the plausibility test of the watch's dates, distances between positions in 1e-7 degrees, the sum
// of lap values, the seal of the watch's settings block, the reading of a firmware image, texts given
// as a pointer or a resource id, and the filling of a progress bar.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellix {

class CLabelProgressCtrl;

// Two bytes, most significant first when `bigEndian`, else least significant first.
std::uint16_t ReadU16(const std::uint8_t* bytes, int bigEndian);
// Four bytes, most significant first when `bigEndian`, else least significant first.
std::uint32_t ReadU32(const std::uint8_t* bytes, int bigEndian);
// The value's low byte read as two decimal digits; a nibble above 9 counts as 9.
std::uint8_t BcdToByte(unsigned value);

// Copies `count` bytes and stores their sum (unsigned bytes, wrapping at 16 bits). 0, or -1 when a
// pointer is null or the count is 0.
int CopyWithSum(const std::uint8_t* source, std::uint8_t* target, std::size_t count, std::uint16_t* sum);

// 1 when the low bytes of the arguments form a date and time of the year 2000 + yy (minute and second
// may be 60), else 0.
int IsValidDateTime(unsigned yy, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

// Metres between two positions in 1e-7 degrees over a sphere of 6 371 000 m.
double GreatCircleDistance(std::int32_t lat1, std::int32_t lon1, std::int32_t lat2, std::int32_t lon2);
// As GreatCircleDistance, with the difference of the two altitudes (metres) as the third side.
double Distance3D(std::int32_t lat1, std::int32_t lon1, std::int32_t alt1, std::int32_t lat2, std::int32_t lon2,
                  std::int32_t alt2);

// Adds the unsigned 16-bit value (least significant byte first) at byte 22 of every item and stores
// the sum / 10. 0, or -1 when the list is null or empty. Every item must hold at least 24 bytes.
constexpr std::size_t kLapValueOffset = 22;
int SumLapValues(const std::vector<const std::uint8_t*>* items, std::uint32_t* total);

// The watch's settings block is the first 224 bytes of flash sector 0. Before it is written its first
// two bytes are set: byte 0 the 8-bit sum of bytes 2 to the summed length - 1, byte 1 255 minus that
// sum. The summed length is 224 from firmware 1.19 on, 84 before. 0, or -1 for a null block.
constexpr std::size_t kSettingsBlockSize = 224;
constexpr float kFullSealVersion = 1.19f;
int SealSettingsBlock(std::uint8_t* block, float watchVersion);

// Reads `size` bytes of a firmware package into `buffer`, skipping the package's 256-byte header.
// 0, or -1 when the file cannot be opened or holds fewer bytes than asked for.
constexpr std::size_t kImageHeaderSize = 256;
int ReadFileImage(const std::u16string& path, std::uint8_t* buffer, std::size_t size);

// A text given as one value: above 0xFFFF a pointer to a narrow (ANSI) text, 1..0xFFFF the id of a
// string resource (the library carries none, so its text is empty), 0 no text.
std::string NarrowText(std::uintptr_t idOrText);
std::u16string WideText(std::uintptr_t idOrText);

// Moves the bar to its upper bound; nothing for a null bar.
void FillProgressBar(CLabelProgressCtrl* bar);

}  // namespace vellix
