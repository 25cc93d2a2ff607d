#pragma once
// The watch's recording files (RECORDS/*.BIN): a header with up to five workout summaries and, from
// byte 512 on, typed records that become log records. A record cut by the end of the file is dropped
// (logged with its offset), and pause and resume marks before the first point add nothing.
#include <cstdint>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "base/utStr.h"

// One workout summary of the file's header (bytes 0..53 of its 96), fields naturally aligned.
struct WatchWorkoutSummary_S {
  std::int32_t startTime;  // seconds since 1970 UTC; 0 = empty summary
  std::int16_t value;
  struct {
    std::int32_t distance;  // tenths of a metre
    std::int32_t duration;
    std::uint8_t carried1[8];
    std::int16_t calories;  // kcal
    std::uint8_t carried2[11];
    std::uint8_t mainSport;
    std::uint8_t subSport;
    std::uint8_t sportMode;
  } totals;
  std::uint8_t carried3[8];
  std::uint8_t recordingMode;
  std::uint8_t carried4[3];
  std::int32_t version;
};

class CWatchRecordFile {
 public:
  enum { kHeaderSize = 512, kSummaryOffset = 32, kSummarySize = 96, kSummaryCount = 5 };

  // The number of non-empty summaries (0..5); when at least 1, *table points at all five slots (empty
  // ones have start time 0). The table belongs to the calling thread until its next call.
  int ReadSummaries(const utStr_C& path, WatchWorkoutSummary_S** table);
  // 0 when the file was opened, whatever it held; 13 when it could not be opened.
  int ReadTrackPoints(const utStr_C& path, GPSLogBuffer_C& buffer);

  // The payload size of a record type; 0 for the types that are the type byte alone.
  static int PayloadSize(int type);
};
