#pragma once
// Decoder of a MediaTek-based logger's flash dump (64 KB sectors: a 512-byte header with the log
// format mask, then entries of the mask's fields closed by "*" and an XOR checksum, special entries
// and "ZQK" marker entries). Two walks: the chunked scan finds entries anywhere by their checksum and
// so survives damaged memory; the sector walk trusts the sector structure. Every read stays inside the
// data: an entry that does not fit is not an entry.
#include <cstdint>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/formats/MtkLogEntry.h"
#include "base/utDM/MemFile.h"

class MtkLogFullEntryBuffer_C;

namespace mtkdump {
class Sink;
enum : int { kSectorSize = 65536, kHeaderSize = 512, kStar = 0x2A };
// Bytes of each field of bits 0..19 (the standard sizes; also those of low-precision entries here).
int FieldSize(int bit);
}  // namespace mtkdump

class MtkLogDumpReader_C {
 public:
  explicit MtkLogDumpReader_C(CByteSource* source) : source(source) {}

  // Chunked scans; each resets the reader's state first.
  int DecodeToLogBuffer(GPSLogBuffer_C& buffer);            // the buffer's count afterwards
  int DecodeToEntryBuffer(MtkLogEntryBuffer_C& buffer);     // the buffer's count afterwards
  int DecodeToFullEntries(MtkLogFullEntryBuffer_C& buffer);  // entries added

  void SetFormat(std::uint32_t mask);
  void SetCancel(bool on) { cancel = on; }

  bool IsLowPrecision() const { return lowPrecision; }
  std::uint32_t GetFormat() const { return format; }
  std::uint32_t GetFormatsSeen() const { return formatsSeen; }
  int GetMinEntrySize() const { return minEntrySize; }
  int GetMaxEntrySize() const { return maxEntrySize; }
  int GetSatelliteSize() const { return satelliteSize; }
  int GetHeadSize() const { return headSize; }

 private:
  void Scan(mtkdump::Sink& sink);
  // Scans one window; the end of the last entry found in it, or -1.
  int ScanWindow(const std::uint8_t* w, int size, mtkdump::Sink& sink);
  // The position of the "*" of an entry starting at w[at], or -1.
  int FindEntryEnd(const std::uint8_t* w, int size, int at) const;

  CByteSource* source;
  bool lowPrecision = false;
  bool cancel = false;
  std::uint32_t format = 0;
  std::uint32_t formatsSeen = 0;
  std::int32_t minEntrySize = 0;
  std::int32_t maxEntrySize = 0;
  std::int32_t satelliteSize = 0;
  std::int32_t headSize = 0;
};

class MtkLogSectorReader_C {
 public:
  MtkLogSectorReader_C(CByteSource* source, bool lowPrecision) : source(source), lowPrecision(lowPrecision) {}

  int ReadSectorsToLogBuffer(GPSLogBuffer_C& buffer);            // records added
  int ReadSectorsToFullEntries(MtkLogFullEntryBuffer_C& buffer);  // entries added

 private:
  int Walk(mtkdump::Sink& sink);

  CByteSource* source;
  bool lowPrecision;
};
