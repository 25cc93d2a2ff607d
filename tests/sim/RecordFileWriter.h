#pragma once
// Builds the watch's recording files byte by byte from the file layout (header with five summaries at
// 32 + 96 * i, typed records from byte 512), apart from the reader, so a misreading of the layout does
// not cancel out between the two. Reused by the tests of the watch's files.
#include <cstdint>
#include <string>
#include <vector>

namespace vzsim {

class RecordFileWriter {
 public:
  RecordFileWriter();

  // Summary slot 0..4: start time, distance (0.1 m), duration, calories, sport codes, mode, version.
  void SetSummary(int slot, std::int32_t startTime, std::int32_t distance = 0, std::int32_t duration = 0,
                  std::int16_t calories = 0, std::uint8_t mainSport = 0, std::uint8_t subSport = 0,
                  std::uint8_t sportMode = 0, std::uint8_t recordingMode = 0, std::int32_t version = 0);
  // Raw bytes into the header (for the carried-over fields).
  void PutHeaderByte(int offset, std::uint8_t value) { bytes_[offset] = value; }

  // Position in degrees (stored x 1000000), altitude in metres (stored x 10).
  void Type1(double lat, double lon, std::int32_t time, double altitude, std::int16_t heartRate);
  void Type2(double lat, double lon, std::int32_t time, std::int32_t sample, double altitude, std::int16_t heartRate,
             std::int16_t cadence);
  void Type3(std::int32_t time, std::int32_t sample);
  void Type4(double lat, double lon, std::int32_t time, std::int32_t sample);
  void Type5(std::uint8_t flag, std::int32_t time, std::int32_t sample, std::int32_t extra);
  void Type6(std::int32_t time, std::int32_t sample, std::int16_t heartRate);
  void Type7(std::int32_t time, std::int32_t sample, std::int16_t heartRate, std::int16_t cadence);
  void Pause(std::int32_t time);   // type 10
  void Resume(std::int32_t time);  // type 13
  void Lap(std::uint32_t distance, std::int32_t elapsed, std::int32_t steps, std::int32_t strokes);  // type 11
  void Raw(const std::vector<std::uint8_t>& bytes);

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }

 private:
  void Byte(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void Degrees(double v);

  std::vector<std::uint8_t> bytes_;
};

}  // namespace vzsim
