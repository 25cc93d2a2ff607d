/*
 * Builds a record file in memory: a 512-byte header of zeros, then records appended in call order,
 * each opening with its type byte. Numbers are little-endian, and degrees and altitudes are scaled
 * to integers first. SetSummary alone writes in place, into the header, so it can be called before
 * or after the records.
 */
#include "tests/sim/RecordFileWriter.h"

#include <cmath>

namespace vzsim {

RecordFileWriter::RecordFileWriter() : bytes_(512, 0) {}

void RecordFileWriter::U16(std::uint16_t v) {
  Byte(std::uint8_t(v));
  Byte(std::uint8_t(v >> 8));
}

void RecordFileWriter::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) Byte(std::uint8_t(v >> (8 * i)));
}

// Stores millionths of a degree, rounded to nearest: -0.5 becomes -500000, written as E0 5E F8 FF.
void RecordFileWriter::Degrees(double v) { U32(std::uint32_t(std::int32_t(std::lround(v * 1000000)))); }

void RecordFileWriter::SetSummary(int slot, std::int32_t startTime, std::int32_t distance, std::int32_t duration,
                                  std::int16_t calories, std::uint8_t mainSport, std::uint8_t subSport,
                                  std::uint8_t sportMode, std::uint8_t recordingMode, std::int32_t version) {
  // Slots are 96 bytes apart from offset 32, so slot 1 starts at 128. Slots 0 to 4 fit the header;
  // slot 5 would start at 512, where the records begin. Bytes not set here keep their value.
  const int base = 32 + 96 * slot;
  auto put32 = [&](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[base + at + i] = std::uint8_t(v >> (8 * i));
  };
  put32(0, std::uint32_t(startTime));
  put32(6, std::uint32_t(distance));
  put32(10, std::uint32_t(duration));
  bytes_[base + 22] = std::uint8_t(calories);
  bytes_[base + 23] = std::uint8_t(std::uint16_t(calories) >> 8);
  bytes_[base + 35] = mainSport;
  bytes_[base + 36] = subSport;
  bytes_[base + 37] = sportMode;
  bytes_[base + 46] = recordingMode;
  put32(50, std::uint32_t(version));
}

void RecordFileWriter::Type1(double lat, double lon, std::int32_t time, double altitude, std::int16_t heartRate) {
  Byte(1);
  Degrees(lat);
  Degrees(lon);
  U32(std::uint32_t(time));
  // Altitude is in tenths, so 123.4 is stored as 1234 and the 16-bit field holds up to 3276.7
  // either way. The record takes 19 bytes.
  U16(std::uint16_t(std::int16_t(std::lround(altitude * 10))));
  U16(std::uint16_t(heartRate));
  U16(0xEEEE);  // two bytes nobody reads
}

// Takes 23 bytes: unlike type 1 it has a sample value after the time, and cadence in place of the
// two filler bytes.
void RecordFileWriter::Type2(double lat, double lon, std::int32_t time, std::int32_t sample, double altitude,
                             std::int16_t heartRate, std::int16_t cadence) {
  Byte(2);
  Degrees(lat);
  Degrees(lon);
  U32(std::uint32_t(time));
  U32(std::uint32_t(sample));
  U16(std::uint16_t(std::int16_t(std::lround(altitude * 10))));
  U16(std::uint16_t(heartRate));
  U16(std::uint16_t(cadence));
}

void RecordFileWriter::Type3(std::int32_t time, std::int32_t sample) {
  Byte(3);
  U32(std::uint32_t(time));
  U32(std::uint32_t(sample));
}

void RecordFileWriter::Type4(double lat, double lon, std::int32_t time, std::int32_t sample) {
  Byte(4);
  Degrees(lat);
  Degrees(lon);
  U32(std::uint32_t(time));
  U32(std::uint32_t(sample));
}

// The flag sits between the type and the time, so the 32-bit fields start at offset 2 and the
// record takes 14 bytes.
void RecordFileWriter::Type5(std::uint8_t flag, std::int32_t time, std::int32_t sample, std::int32_t extra) {
  Byte(5);
  Byte(flag);
  U32(std::uint32_t(time));
  U32(std::uint32_t(sample));
  U32(std::uint32_t(extra));
}

void RecordFileWriter::Type6(std::int32_t time, std::int32_t sample, std::int16_t heartRate) {
  Byte(6);
  U32(std::uint32_t(time));
  U32(std::uint32_t(sample));
  U16(std::uint16_t(heartRate));
}

void RecordFileWriter::Type7(std::int32_t time, std::int32_t sample, std::int16_t heartRate, std::int16_t cadence) {
  Byte(7);
  U32(std::uint32_t(time));
  U32(std::uint32_t(sample));
  U16(std::uint16_t(heartRate));
  U16(std::uint16_t(cadence));
}

void RecordFileWriter::Pause(std::int32_t time) {
  Byte(10);
  U32(std::uint32_t(time));
}

void RecordFileWriter::Resume(std::int32_t time) {
  Byte(13);
  U32(std::uint32_t(time));
}

// Takes 36 bytes, with distance at offset 4, elapsed at 8, steps at 16 and strokes at 20. The
// filler is not zero, so a field read from the wrong offset shows up instead of passing for an
// empty one.
void RecordFileWriter::Lap(std::uint32_t distance, std::int32_t elapsed, std::int32_t steps, std::int32_t strokes) {
  Byte(11);
  for (int i = 0; i < 3; ++i) Byte(0xEE);
  U32(distance);
  U32(std::uint32_t(elapsed));
  for (int i = 0; i < 4; ++i) Byte(0xEE);
  U32(std::uint32_t(steps));
  U32(std::uint32_t(strokes));
  for (int i = 0; i < 12; ++i) Byte(0xEE);
}

// Appends the bytes as they are, with no type byte or length check, so a test can add unknown or
// cut-off records.
void RecordFileWriter::Raw(const std::vector<std::uint8_t>& bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

}  // namespace vzsim
