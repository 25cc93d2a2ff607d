/*
 * Loads a watch recording whole into memory and turns it into either a table of workout summaries
 * or a run of log records. Each reader loads the file for itself, so neither has to run before the
 * other. The track reader walks the typed records behind the header, the type byte giving the
 * payload length. A lap record adds no log record: its values go into the points decoded after it.
 */
#include "app/prod/win32/running/formats/WatchRecordFile.h"

#include <cstring>
#include <vector>

#include "base/DebugLog.h"
#include "base/utDM/StdioFile.h"

namespace {

// The whole file, or false when it cannot be opened or read.
bool LoadFile(const utStr_C& path, std::vector<std::uint8_t>* bytes) {
  CStdioFile file;
  if (!file.Open(path.GetBuffer(), CStdioFile::modeRead | CStdioFile::typeBinary)) return false;
  try {
    bytes->resize(std::size_t(file.GetLength()));
    // Read may deliver fewer bytes than the reported length; this cuts the vector to what arrived,
    // so the later size checks count real data only.
    bytes->resize(file.Read(bytes->data(), bytes->size()));
  } catch (const CFileException&) {
    return false;
  }
  return true;
}

// Builds the value byte by byte, lowest first, so p needs no alignment; four bytes must be
// readable there.
std::int32_t I32(const std::uint8_t* p) {
  return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                      std::uint32_t(p[3]) << 24);
}
std::int16_t I16(const std::uint8_t* p) { return std::int16_t(std::uint16_t(p[0] | p[1] << 8)); }

struct LapValues {
  std::uint32_t distance = 0;
  std::int32_t elapsed = 0;
  std::int32_t steps = 0;
  std::int32_t strokes = 0;
};

// Fills the current record from a point record of type 1..7.
void DecodePoint(int type, const std::uint8_t* p, const LapValues& lap, GPSLogRecord_S& r) {
  r.Clear();
  static const int kKinds[] = {0, 3, 4, 5, 6, 7, 8, 8};
  r.kind = kKinds[type];
  switch (type) {
    case 1:
      // Coordinates are stored in millionths and altitude in tenths: 25033000 becomes 25.033, and
      // 1234 becomes 123.4.
      r.latitude = I32(p) / 1000000.0;
      r.longitude = I32(p + 4) / 1000000.0;
      r.time = I32(p + 8);
      r.altitude = float(I16(p + 12) / 10.0);
      r.heartRate = I16(p + 14);
      break;
    case 2:
      r.latitude = I32(p) / 1000000.0;
      r.longitude = I32(p + 4) / 1000000.0;
      r.time = I32(p + 8);
      r.sampleValue = float(I32(p + 12));
      r.altitude = float(I16(p + 16) / 10.0);
      r.heartRate = I16(p + 18);
      r.cadence = I16(p + 20);
      break;
    case 3:
      r.time = I32(p);
      r.sampleValue = float(I32(p + 4));
      break;
    case 4:
      r.latitude = I32(p) / 1000000.0;
      r.longitude = I32(p + 4) / 1000000.0;
      r.time = I32(p + 8);
      r.sampleValue = float(I32(p + 12));
      break;
    case 5:
      r.sampleFlag = p[0];
      r.time = I32(p + 1);
      r.sampleValue = float(I32(p + 5));
      r.sampleExtra = I32(p + 9);
      break;
    case 6:
    case 7:
      r.time = I32(p);
      r.sampleValue = float(I32(p + 4));
      r.heartRate = I16(p + 8);
      if (type == 7) r.cadence = I16(p + 10);
      break;
  }
  r.lapDistance = lap.distance;
  r.lapElapsed = lap.elapsed;
  if (type == 1 || type == 6) r.lapSteps = lap.steps;
  if (type == 3) r.lapStrokes = lap.strokes;
}

}  // namespace

// Each size must cover what DecodePoint reads for that type, since the reader checks nothing else:
// type 5 takes 1 + 4 + 4 + 4 = 13 bytes.
int CWatchRecordFile::PayloadSize(int type) {
  switch (type) {
    case 1: return 18;
    case 2: return 22;
    case 3: return 8;
    case 4: return 16;
    case 5: return 13;
    case 6: return 10;
    case 7: return 12;
    case 10: return 4;
    case 11: return 35;
    case 13: return 4;
    default: return 0;
  }
}

int CWatchRecordFile::ReadSummaries(const utStr_C& path, WatchWorkoutSummary_S** table) {
  thread_local WatchWorkoutSummary_S summaries[kSummaryCount];
  std::memset(&summaries[0], 0, sizeof(summaries[0]));
  std::vector<std::uint8_t> bytes;
  // 32 + 5 * 96 = 512, so a file with a full header holds all five slots and the loop needs no
  // further bounds check.
  if (!LoadFile(path, &bytes) || bytes.size() < kHeaderSize) return 0;
  int count = 0;
  for (int j = 0; j < kSummaryCount; ++j) {
    const std::uint8_t* s = bytes.data() + kSummaryOffset + kSummarySize * j;
    // Slots are not compacted: if only the third is filled, the result is 1 and its data is at
    // index 2.
    if (s[0] || s[1] || s[2] || s[3]) ++count;
    WatchWorkoutSummary_S& w = summaries[j];
    w.startTime = I32(s);
    w.value = I16(s + 4);
    w.totals.distance = I32(s + 6);
    w.totals.duration = I32(s + 10);
    std::memcpy(w.totals.carried1, s + 14, 8);
    w.totals.calories = I16(s + 22);
    std::memcpy(w.totals.carried2, s + 24, 11);
    w.totals.mainSport = s[35];
    w.totals.subSport = s[36];
    w.totals.sportMode = s[37];
    std::memcpy(w.carried3, s + 38, 8);
    w.recordingMode = s[46];
    std::memcpy(w.carried4, s + 47, 3);
    w.version = I32(s + 50);
  }
  if (count >= 1 && table) *table = summaries;
  return count;
}

int CWatchRecordFile::ReadTrackPoints(const utStr_C& path, GPSLogBuffer_C& buffer) {
  std::vector<std::uint8_t> bytes;
  if (!LoadFile(path, &bytes)) return 13;
  if (bytes.size() <= kHeaderSize) return 0;

  GPSLogRecord_S current;
  LapValues lap;
  bool lapPending = false;
  bool havePoint = false;  // the current record holds a point that pause and resume marks can copy
  auto addPoint = [&](GPSLogRecord_S& r) {
    if (lapPending) {
      r.lapStart = 1;
      lapPending = false;
    }
    buffer.Add(r);
  };

  std::size_t at = kHeaderSize;
  while (at < bytes.size()) {
    // Bytes from 0x80 up turn negative and, like other unlisted types, have payload size 0, so the
    // walk still advances by one byte.
    const int type = std::int8_t(bytes[at]);
    const std::size_t size = std::size_t(PayloadSize(type));
    // The loop condition keeps this subtraction from wrapping. With 10 bytes left after the type
    // byte, a type 1 record needing 18 ends the walk; points already added stay.
    if (bytes.size() - at - 1 < size) {
      utStr_C line;
      line.Format(u"CWatchRecordFile::ReadTrackPoints: record of type %d cut at offset %lld in %s\r\n", type,
                  (long long)at, path.GetBuffer());
      CDebugLog::GetInstance().WriteLine(line);
      break;
    }
    const std::uint8_t* p = bytes.data() + at + 1;
    at += 1 + size;
    if (type >= 1 && type <= 7) {
      DecodePoint(type, p, lap, current);
      havePoint = true;
      // The skipped point still sits in current, where a following pause mark copies it, and a
      // pending lap start waits for a later record.
      if (type == 3 && lap.distance == 0) continue;
      addPoint(current);
    } else if (type == 11) {
      lap.distance = std::uint32_t(I32(p + 3));
      lap.elapsed = I32(p + 7);
      lap.steps = I32(p + 15);
      lap.strokes = I32(p + 19);
      lapPending = true;
    } else if ((type == 10 || type == 13) && havePoint) {
      current.time = I32(p);
      current.pause = type == 10 ? 1 : 0;
      // A pause mark goes around addPoint, so a pending lap start is left for the next point or
      // resume mark.
      if (type == 10)
        buffer.Add(current);
      else
        addPoint(current);
    }
  }
  return 0;
}
