#include "app/prod/win32/running/formats/MtkLogDump.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/prod/win32/running/formats/MtkLogFormat.h"
#include "app/prod/win32/running/formats/MtkLogFullEntryBuffer.h"
#include "base/utLittleEndian.h"

namespace mtkdump {

namespace {

constexpr int kSizes[20] = {4, 2, 8, 8, 4, 4, 4, 2, 4, 2, 2, 2, 2, 4, 2, 2, 2, 2, 2, 8};
constexpr std::uint32_t kSid = MtkLogFormat_S::kSid, kEle = MtkLogFormat_S::kElevation,
                        kAzi = MtkLogFormat_S::kAzimuth, kSnr = MtkLogFormat_S::kSnr, kRcr = MtkLogFormat_S::kRcr,
                        kMs = MtkLogFormat_S::kMillisecond, kDistance = MtkLogFormat_S::kDistance;
constexpr std::uint8_t kButton = 0x08;

template <typename T>
T Raw(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool Has(std::uint32_t mask, int bit) { return (mask >> bit) & 1; }

int TailSize(std::uint32_t mask) {
  return (mask & kRcr ? 2 : 0) + (mask & kMs ? 2 : 0) + (mask & kDistance ? 8 : 0);
}

int HeadSize(std::uint32_t mask) {
  int n = 0;
  for (int bit = 0; bit <= 12; ++bit)
    if (Has(mask, bit)) n += kSizes[bit];
  return n;
}

// Bytes of the smallest entry the mask allows (a SID's room counts even without satellites), "*" and
// checksum left out; 0 when the mask sizes no entry.
int MinEntrySize(std::uint32_t mask) { return HeadSize(mask) + (mask & kSid ? 4 : 0) + TailSize(mask); }

// Bytes of one satellite: SID and the selected ELE, AZI and SNR.
int SatelliteSize(std::uint32_t mask) {
  return (mask & kSid ? 4 : 0) + (mask & kEle ? 2 : 0) + (mask & kAzi ? 2 : 0) + (mask & kSnr ? 2 : 0);
}

bool IsSpecialRun(const std::uint8_t* p) {
  for (int i = 0; i < 7; ++i)
    if (p[i] != 0xAA) return false;
  return true;
}

bool IsSpecial(const std::uint8_t* p) {
  return IsSpecialRun(p) && p[12] == 0xBB && p[13] == 0xBB && p[14] == 0xBB && p[15] == 0xBB;
}

bool IsMarker(const std::uint8_t* p) { return p[0] == 'Z' && p[1] == 'Q' && p[2] == 'K'; }

// One of the marker's four-character numbers: "+" ignored, "-" negative, digits, anything else ignored.
int MarkerNumber(const std::uint8_t* p) {
  int v = 0;
  bool negative = false;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == '-') negative = true;
    else if (p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i] - '0');
  }
  return negative ? -v : v;
}

// Fields of bits 0..12 from p (the caller has checked that HeadSize bytes are there); p after them.
const std::uint8_t* DecodeHead(std::uint32_t mask, const std::uint8_t* p, MtkLogFullEntry_S& e) {
  if (Has(mask, 0)) e.utc = U32(p), p += 4;
  if (Has(mask, 1)) e.valid = U16(p), p += 2;
  if (Has(mask, 2)) e.latitude = Raw<double>(p), p += 8;
  if (Has(mask, 3)) e.longitude = Raw<double>(p), p += 8;
  if (Has(mask, 4)) e.height = Raw<float>(p), p += 4;
  if (Has(mask, 5)) e.speed = Raw<float>(p), p += 4;
  if (Has(mask, 6)) e.heading = Raw<float>(p), p += 4;
  if (Has(mask, 7)) e.dsta = U16(p), p += 2;
  if (Has(mask, 8)) e.dage = Raw<float>(p), p += 4;
  if (Has(mask, 9)) e.pdop = U16(p), p += 2;
  if (Has(mask, 10)) e.hdop = U16(p), p += 2;
  if (Has(mask, 11)) e.vdop = U16(p), p += 2;
  if (Has(mask, 12)) e.nsat = U16(p), p += 2;
  return p;
}

// RCR, MS and DISTANCE from p (the caller has checked that TailSize bytes are there).
void DecodeTail(std::uint32_t mask, const std::uint8_t* p, MtkLogFullEntry_S& e) {
  if (mask & kRcr) e.rcr = U16(p), p += 2;
  if (mask & kMs) e.milliseconds = U16(p), p += 2;
  if (mask & kDistance) e.distance = Raw<double>(p);
}

// One satellite of size SatelliteSize at p; the SID keeps bytes 0..1, so the in-use byte is 0x100.
MtkSatellite_S DecodeSatellite(std::uint32_t mask, const std::uint8_t* p) {
  MtkSatellite_S s{U16(p), 0, 0, 0};
  p += 4;
  if (mask & kEle) s.elevation = U16(p), p += 2;
  if (mask & kAzi) s.azimuth = U16(p), p += 2;
  if (mask & kSnr) s.snr = U16(p);
  return s;
}

std::uint32_t FixQuality(std::uint16_t valid) { return (valid & 1) ? 0 : valid; }

}  // namespace

int FieldSize(int bit) { return bit >= 0 && bit < 20 ? kSizes[bit] : 0; }

// What a walk does with a decoded entry: each output keeps its own item and the last one added.
class Sink {
 public:
  explicit Sink(bool wantSatellites) : wantSatellites(wantSatellites) {}
  virtual ~Sink() = default;
  // True when the item was stored.
  virtual bool Add(const MtkLogFullEntry_S& e) = 0;
  // G-sensor values of the last item stored.
  virtual void SetGSensor(int x, int y, int z) = 0;
  const bool wantSatellites;
  bool hasLast = false;
  int added = 0;

  void Put(const MtkLogFullEntry_S& e) {
    if (!Add(e)) return;
    hasLast = true;
    ++added;
  }
  void Marker(const std::uint8_t* p) {
    if (hasLast) SetGSensor(MarkerNumber(p + 4), MarkerNumber(p + 8), MarkerNumber(p + 12));
  }
};

namespace {

class RecordSink : public Sink {
 public:
  RecordSink(GPSLogBuffer_C& buffer, bool withHeading) : Sink(false), buffer_(buffer), withHeading_(withHeading) {}
  bool Add(const MtkLogFullEntry_S& e) override {
    record_.Clear();
    record_.time = e.utc;
    record_.fixQuality = FixQuality(e.valid);
    record_.latitude = e.latitude;
    record_.longitude = e.longitude;
    record_.altitude = e.height;
    record_.speed = e.speed;
    if (withHeading_) record_.heading = e.heading;
    record_.milliseconds = e.milliseconds;
    if (!buffer_.AddWithKind(record_, (e.rcr & kButton) != 0, false, false)) return false;
    last_ = buffer_.GetCount() - 1;
    return true;
  }
  void SetGSensor(int x, int y, int z) override {
    GPSLogRecord_S& r = buffer_.GetAt(last_);
    r.gSensorX = std::int16_t(x);
    r.gSensorY = std::int16_t(y);
    r.gSensorZ = std::int16_t(z);
  }

 private:
  GPSLogBuffer_C& buffer_;
  bool withHeading_;
  GPSLogRecord_S record_;
  int last_ = 0;
};

class EntrySink : public Sink {
 public:
  explicit EntrySink(MtkLogEntryBuffer_C& buffer) : Sink(false), buffer_(buffer) {}
  bool Add(const MtkLogFullEntry_S& e) override {
    MtkLogEntry_S entry;
    entry.time = e.utc;
    entry.fixQuality = FixQuality(e.valid);
    entry.latitude = e.latitude;
    entry.longitude = e.longitude;
    entry.height = e.height;
    entry.speed = e.speed;
    entry.pdop = e.pdop;
    entry.hdop = e.hdop;
    entry.vdop = e.vdop;
    entry.waypoint = (e.rcr & kButton) ? 1 : 0;
    entry.milliseconds = e.milliseconds;
    if (!buffer_.Add(entry, false, false)) return false;
    last_ = buffer_.GetCount() - 1;
    return true;
  }
  void SetGSensor(int x, int y, int z) override {
    MtkLogEntry_S& entry = buffer_.GetAt(last_);
    entry.gSensorX = std::int16_t(x);
    entry.gSensorY = std::int16_t(y);
    entry.gSensorZ = std::int16_t(z);
  }

 private:
  MtkLogEntryBuffer_C& buffer_;
  int last_ = 0;
};

class FullSink : public Sink {
 public:
  explicit FullSink(MtkLogFullEntryBuffer_C& buffer) : Sink(true), buffer_(buffer) {}
  bool Add(const MtkLogFullEntry_S& e) override {
    if (!buffer_.Add(e)) return false;
    last_ = buffer_.GetCount() - 1;
    return true;
  }
  void SetGSensor(int x, int y, int z) override {
    MtkLogFullEntry_S& entry = buffer_.GetAt(last_);
    entry.gSensorX = std::int16_t(x);
    entry.gSensorY = std::int16_t(y);
    entry.gSensorZ = std::int16_t(z);
  }

 private:
  MtkLogFullEntryBuffer_C& buffer_;
  int last_ = 0;
};

}  // namespace
}  // namespace mtkdump

using namespace mtkdump;

// ---- chunked scan ----

void MtkLogDumpReader_C::SetFormat(std::uint32_t mask) {
  format = mask;
  formatsSeen |= mask;
  if (mask & MtkLogFormat_S::kLowPrecision) lowPrecision = true;
  headSize = HeadSize(mask);
  satelliteSize = SatelliteSize(mask);
  minEntrySize = MinEntrySize(mask);
  maxEntrySize = minEntrySize + (mask & kSid ? 31 * satelliteSize : 0);
}

int MtkLogDumpReader_C::FindEntryEnd(const std::uint8_t* w, int size, int at) const {
  // A mask without a known field sizes no entry: nothing is decoded until a format with fields.
  if (minEntrySize <= 0) return -1;
  const int remaining = size - at;
  if (remaining <= minEntrySize + 2) return -2;
  int extra = 0;
  if (format & kSid) {
    // headSize + 4 <= minEntrySize < remaining: the count lies inside the window.
    int n = U16(w + at + headSize + 2);
    if (n > 32) n = 32;
    // The span up to the "*": the SID already counted in minEntrySize leaves n satellites less 4 bytes.
    if (n > 0) extra = n * satelliteSize - 4;
  }
  int p = at + minEntrySize + extra;
  if (p > size - 2) p = size - 2;
  std::uint8_t x = 0;
  for (int i = at; i < p; ++i) x ^= w[i];
  const int limit = at + maxEntrySize + 2;
  for (; p < limit && p + 1 < size; ++p) {
    if (w[p] == kStar && w[p + 1] == x && p - at >= minEntrySize) return p;
    x ^= w[p];
  }
  return -1;
}

int MtkLogDumpReader_C::ScanWindow(const std::uint8_t* w, int size, Sink& sink) {
  int off = 0;
  int lastEnd = -1;
  MtkLogFullEntry_S e;
  for (;;) {
    while (size - off > 16) {
      const std::uint8_t* q = w + off;
      if (IsSpecial(q)) {
        if (q[7] == 2 && U32(q + 8) != format) SetFormat(U32(q + 8));
        off += 16;
      } else if (IsMarker(q)) {
        if (q[3] != 'P' && q[3] != 'U') sink.Marker(q);
        off += 16;
      } else {
        break;
      }
    }
    const int star = FindEntryEnd(w, size, off);
    if (star == -2) break;
    if (star >= 0) {
      if (!cancel) {
        e.Clear();
        const std::uint8_t* p = DecodeHead(format, w + off, e);
        const std::uint8_t* tail = w + star - TailSize(format);
        if (format & kSid) {
          const int n = U16(p + 2);
          if (sink.wantSatellites && (e.nsat & 0xFF)) e.ResizeSatellites(e.nsat & 0xFF);
          if (n == 0) {
            p += 4;
          } else {
            for (int i = 0; i < n && p + satelliteSize <= tail; ++i, p += satelliteSize)
              if (sink.wantSatellites) e.SetSatellite(i, DecodeSatellite(format, p));
          }
        }
        DecodeTail(format, tail, e);
        sink.Put(e);
      }
      off = star + 2;
      lastEnd = off;
      continue;
    }
    if (size - off <= maxEntrySize + 2) break;
    ++off;
  }
  return lastEnd;
}

void MtkLogDumpReader_C::Scan(Sink& sink) {
  cancel = false;
  format = formatsSeen = 0;
  minEntrySize = maxEntrySize = satelliteSize = headSize = 0;
  const std::uint64_t length = source->GetLength();
  source->SeekToBegin();
  std::uint8_t window[2048];
  std::uint64_t pos = 0;
  while (pos < length) {
    const std::uint64_t inSector = pos % kSectorSize;
    if (inSector < kHeaderSize) pos -= inSector;
    const std::uint64_t sectorRest = kSectorSize - pos % kSectorSize;
    std::uint64_t size = sectorRest < 2048 ? sectorRest : 2048;
    if (length - pos < size) size = length - pos;
    source->Seek(std::int64_t(pos), CByteSource::begin);
    if (pos % kSectorSize == 0) {
      if (size >= 20) {
        if (source->Read(window, 20) != 20) return;
        if (U32(window + 2) != format) SetFormat(U32(window + 2));
      }
      pos += kHeaderSize;
      continue;
    }
    if (source->Read(window, std::size_t(size)) != size) return;
    const int lastEnd = ScanWindow(window, int(size), sink);
    pos += lastEnd >= 0 ? std::uint64_t(lastEnd) : size;
  }
}

namespace {

// How many entries the dump holds at most while no sector changes its format midway, sector by sector:
// its bytes after the header over the smallest entry of the format its header names (a sector whose
// format sizes no entry counts none). A sector that changes format may hold more; the array then grows.
std::size_t MostEntries(CByteSource& source) {
  const std::uint64_t length = source.GetLength();
  std::size_t most = 0;
  for (std::uint64_t at = 0; at + kHeaderSize < length; at += kSectorSize) {
    std::uint8_t mask[4];
    source.Seek(std::int64_t(at + 2), CByteSource::begin);
    if (source.Read(mask, 4) != 4) break;
    const int smallest = MinEntrySize(U32(mask));
    if (smallest == 0) continue;
    const std::uint64_t rest = length - at < std::uint64_t(kSectorSize) ? length - at : std::uint64_t(kSectorSize);
    most += std::size_t((rest - kHeaderSize) / std::uint64_t(smallest + 2));  // fields, "*" and checksum
  }
  return most;
}

// Room for every entry up front: the growing array's copies, each writing fresh memory for the first
// time, cost a large dump more than decoding it. Capped so that a dump of tiny entries does not ask for
// an absurd array (only what is filled is touched); beyond the cap, or when memory is short, it grows.
template <typename Entry, typename Buffer>
void ReserveForDump(CByteSource& source, Buffer& buffer) {
  constexpr std::size_t kMostReserved = (std::size_t(256) << 20) / sizeof(Entry);
  buffer.Reserve(std::size_t(buffer.GetCount()) + std::min(MostEntries(source), kMostReserved));
}

}  // namespace

int MtkLogDumpReader_C::DecodeToLogBuffer(GPSLogBuffer_C& buffer) {
  ReserveForDump<GPSLogRecord_S>(*source, buffer);
  RecordSink sink(buffer, false);
  Scan(sink);
  return buffer.GetCount();
}

int MtkLogDumpReader_C::DecodeToEntryBuffer(MtkLogEntryBuffer_C& buffer) {
  EntrySink sink(buffer);
  Scan(sink);
  return buffer.GetCount();
}

int MtkLogDumpReader_C::DecodeToFullEntries(MtkLogFullEntryBuffer_C& buffer) {
  ReserveForDump<MtkLogFullEntry_S>(*source, buffer);
  FullSink sink(buffer);
  const int before = buffer.GetCount();
  Scan(sink);
  return buffer.GetCount() - before;
}

// ---- sector walk ----

int MtkLogSectorReader_C::Walk(Sink& sink) {
  (void)lowPrecision;  // entries keep the standard sizes either way
  source->SeekToBegin();
  const std::uint64_t sectors = source->GetLength() / kSectorSize;
  std::vector<std::uint8_t> buffer(kSectorSize);
  const std::uint8_t* s = buffer.data();
  MtkLogFullEntry_S e;
  for (std::uint64_t k = 0; k < sectors; ++k) {
    if (source->Read(buffer.data(), kSectorSize) != std::size_t(kSectorSize)) break;
    if (U32(s + 508) != 0xBBBBBBBBu) break;
    // Of the header and the special entries only the format mask takes part in decoding; the logging
    // criteria and modes they also carry are passed over.
    std::uint32_t mask = U32(s + 2);
    int addedHere = 0;
    int off = kHeaderSize;
    while (off < kSectorSize) {
      const int rest = kSectorSize - off;
      const std::uint8_t* q = s + off;
      if (rest >= 16 && IsSpecialRun(q)) {
        if (q[7] == 2) mask = U32(q + 8);
        off += 16;
        continue;
      }
      if (rest >= 16 && IsMarker(q)) {
        if (q[3] == 'G' && addedHere > 0) sink.Marker(q);
        off += (q[3] == 'G' || q[3] == 'P' || q[3] == 'U') ? 16 : 46;
        continue;
      }
      const int head = HeadSize(mask), tailSize = TailSize(mask), satSize = SatelliteSize(mask);
      if (head + tailSize + (mask & kSid ? 4 : 0) == 0) {
        ++off;  // a mask without a known field sizes no entry
        continue;
      }
      // The fields of the mask, each only when it lies inside the sector.
      if (head > rest) break;
      e.Clear();
      const std::uint8_t* p = DecodeHead(mask, q, e);
      const std::uint8_t* end = s + kSectorSize;
      if (mask & kSid) {
        if (end - p < 4) break;
        int n = p[2];
        if (n == 255) n = 0;
        if (sink.wantSatellites && (e.nsat & 0xFF)) e.ResizeSatellites(e.nsat & 0xFF);
        if (n == 0) {
          p += 4;
        } else {
          if (end - p < std::ptrdiff_t(n) * satSize) break;
          for (int i = 0; i < n; ++i, p += satSize)
            if (sink.wantSatellites) e.SetSatellite(i, DecodeSatellite(mask, p));
        }
      }
      if (end - p < tailSize) break;
      DecodeTail(mask, p, e);
      p += tailSize;

      // The "*" closes the entry unless a special entry comes first.
      const std::uint8_t* star = p;
      while (star < end && *star != kStar && !(end - star >= 7 && IsSpecialRun(star))) ++star;
      if (star == end) break;
      if (*star != kStar) {
        off = int(star - s);
        continue;
      }
      if (end - star < 2) break;  // the checksum byte lies outside the sector
      bool keep = star == p;
      if (!keep) {
        std::uint8_t x = 0;
        for (const std::uint8_t* b = q; b < star; ++b) x ^= *b;
        keep = star[1] == x;
      }
      if (keep) {
        const int before = sink.added;
        sink.Put(e);
        addedHere += sink.added - before;
      }
      off = int(star - s) + 2;
    }
  }
  return sink.added;
}

int MtkLogSectorReader_C::ReadSectorsToLogBuffer(GPSLogBuffer_C& buffer) {
  ReserveForDump<GPSLogRecord_S>(*source, buffer);
  RecordSink sink(buffer, true);
  return Walk(sink);
}

int MtkLogSectorReader_C::ReadSectorsToFullEntries(MtkLogFullEntryBuffer_C& buffer) {
  ReserveForDump<MtkLogFullEntry_S>(*source, buffer);
  FullSink sink(buffer);
  return Walk(sink);
}
