/*
 * Turns the raw byte records of the two watch models into plain structs, and settings structs back
 * into bytes. The numbered entry points near the bottom pass the model as a flag to one shared
 * routine per record, which picks byte order and offsets, while Get and Put handle the bytes. The
 * settings records are driven by layout tables instead, so decoding and encoding walk the same
 * runs. The decoders take no buffer length: the caller must supply a record of the size the header
 * gives for that model. The time functions combine a decoded date with the zone table into UTC
 * seconds.
 */
#include "app/prod/win32/running/device/OldWatchRecords.h"

#include <cstring>
#include <initializer_list>

#include "base/utCalendar.h"
#include "base/utTime.h"

namespace {

// Multi-byte values in the model's byte order: model 1 first byte most significant, model 2 least.
uint32_t Get(const uint8_t* raw, int offset, int width, bool bigEndian) {
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    const uint32_t byte = raw[offset + i];
    // The bytes 12 34 give 0x1234 big-endian and 0x3412 little-endian; at width 1 the order makes
    // no difference.
    value |= bigEndian ? byte << (8 * (width - 1 - i)) : byte << (8 * i);
  }
  return value;
}

// The inverse of Get. Bits above the width are dropped: 0x12345 in two bytes is stored as 23 45
// big-endian or 45 23 little-endian.
void Put(uint8_t* raw, int offset, int width, bool bigEndian, uint32_t value) {
  for (int i = 0; i < width; ++i) raw[offset + i] = uint8_t(value >> (8 * (bigEndian ? width - 1 - i : i)));
}

// The raw text is copied at its full fixed length and terminated here, so out needs length + 1
// bytes, as the struct members have.
void CopyRecordText(const uint8_t* raw, int offset, int length, char* out) {
  std::memcpy(out, raw + offset, size_t(length));
  out[length] = 0;
}

// One run of the settings layouts: its kind and how many fields (or reserved bytes) it holds.
enum Kind : uint8_t { B, W16, W32, F, R };
// A run of kind R moves the raw offset but yields no field. F is one byte that is carried as 0 or
// 1.
struct Run {
  Kind kind;
  int count;
};

// Both layouts after the 10-character text and its terminating byte.
constexpr Run kSettings1[] = {
    {B, 2},   {W16, 5}, {B, 64},   {B, 1},   {B, 6},   {W32, 3}, {B, 1},   {W32, 1},  {B, 1},  {W32, 1},
    {B, 2},   {W32, 3}, {B, 1},    {W32, 3}, {B, 1},   {W32, 1}, {B, 1},   {W32, 1},  {B, 13}, {W16, 1},
    {B, 1},   {W16, 1}, {B, 1},    {W16, 1}, {B, 2},   {W16, 2}, {B, 1},   {W32, 2},  {B, 17}, {W16, 14},
    {B, 1},   {W16, 10}, {B, 6},   {W16, 2}, {F, 1},   {B, 3},   {W32, 1}, {B, 6},    {W32, 8}, {B, 4},
    {W32, 1}, {B, 16}};
// The run widths must add up to the record size less the 11 text bytes, 420 here and 335 above; a
// changed run shifts everything behind it. The zone number lies at 11 + 2 + 1 + 10 + 84 = 108 here
// and is fields[91]; in kSettings1 it lies at 11 + 2 + 10 + 64 = 87 and is fields[71].
constexpr Run kSettings2[] = {
    {B, 2},   {R, 1},   {W16, 5},  {B, 84},  {B, 1},   {B, 6},   {R, 1},   {W32, 3},  {B, 1},  {R, 3},
    {W32, 1}, {B, 1},   {R, 3},    {W32, 1}, {B, 2},   {R, 2},   {W32, 3}, {B, 1},    {R, 3},  {W32, 3},
    {B, 1},   {R, 3},   {W32, 1},  {B, 1},   {R, 3},   {W32, 1}, {B, 13},  {R, 1},    {W16, 1}, {B, 1},
    {R, 1},   {W16, 1}, {B, 1},    {R, 1},   {W16, 1}, {B, 2},   {W16, 2}, {B, 1},    {R, 1},  {W32, 2},
    {B, 14},  {W16, 2}, {B, 2},    {W16, 24}, {B, 1},  {R, 1},   {W16, 10}, {B, 6},   {W16, 2}, {F, 1},
    {B, 3},   {W32, 1}, {B, 6},    {R, 2},   {W32, 8}, {B, 4},   {W32, 1}, {W16, 1},  {B, 1},  {F, 1},
    {B, 2},   {W32, 3}, {W16, 1},  {B, 9},   {R, 3}};

int Width(Kind kind) { return kind == W16 ? 2 : kind == W32 ? 4 : 1; }

// Offset and field number advance separately, because reserved bytes take room in the raw record
// but none in fields. A field's index therefore differs between the models even where its meaning
// is the same.
template <size_t N>
void DecodeSettings(const Run (&layout)[N], bool bigEndian, const uint8_t* raw, OldWatchSettings_S* out) {
  std::memset(out, 0, sizeof *out);
  CopyRecordText(raw, 0, 10, out->text);
  int offset = 11, field = 0;
  for (const Run& run : layout) {
    for (int i = 0; i < run.count; ++i) {
      if (run.kind == R) {
        offset += 1;
        continue;
      }
      const uint32_t value = Get(raw, offset, Width(run.kind), bigEndian);
      // Any nonzero flag byte becomes 1, so a raw 5 is written back as 1 after a decode and
      // encode.
      out->fields[field++] = run.kind == F ? (value != 0 ? 1 : 0) : value;
      offset += Width(run.kind);
    }
  }
  // This comes to 213 for model 1 and 246 for model 2; a longer layout must stay within
  // kMaxFields.
  out->fieldCount = field;
}

// Takes the fields in layout order and does not look at fieldCount, so the record must have been
// filled for the same model.
template <size_t N>
void EncodeSettings(const Run (&layout)[N], bool bigEndian, const OldWatchSettings_S& record, uint8_t* raw,
                    int size) {
  // Reserved bytes go out as 0 whatever the watch had sent in them, since decoding does not keep
  // them.
  std::memset(raw, 0, size_t(size));
  std::memcpy(raw, record.text, 10);  // byte 10, the text's terminator, stays 0
  int offset = 11, field = 0;
  for (const Run& run : layout) {
    for (int i = 0; i < run.count; ++i) {
      if (run.kind == R) {
        offset += 1;
        continue;
      }
      const uint32_t value = record.fields[field++];
      Put(raw, offset, Width(run.kind), bigEndian, run.kind == F ? (value != 0 ? 1 : 0) : value);
      offset += Width(run.kind);
    }
  }
}

// Reading ends after byte 71 for model 1 and byte 74 for model 2; the rest of the 86 or 90 bytes
// is not decoded.
void DecodeInfo(const uint8_t* raw, OldWatchInfo_S* out, bool model1) {
  std::memset(out, 0, sizeof *out);
  const bool be = model1;
  CopyRecordText(raw, 0, 20, out->textA);
  const int o = model1 ? 0 : 1;  // model 2 aligns its values one byte further on
  out->valueA = uint16_t(Get(raw, 21 + o, 2, be));
  out->valueB = uint16_t(Get(raw, 23 + o, 2, be));
  CopyRecordText(raw, 25 + o, 16, out->textB);
  CopyRecordText(raw, model1 ? 42 : 44, 10, out->textC);
  const int a = model1 ? 53 : 55;
  out->byteA = raw[a];
  out->byteB = raw[a + 1];
  // Model 2 leaves two bytes unused here: byteA and byteB take 55 and 56, and the values start at
  // 59.
  const int c = model1 ? 55 : 59;
  out->valueC = uint16_t(Get(raw, c, 2, be));
  out->valueD = uint16_t(Get(raw, c + 2, 2, be));
  out->valueE = uint16_t(Get(raw, c + 4, 2, be));
  out->valueF = uint16_t(Get(raw, c + 6, 2, be));
  const int d = model1 ? 63 : 67;
  out->byteC = raw[d];
  out->byteD = raw[d + 1];
  out->byteE = raw[d + 2];
  out->valueG = uint16_t(Get(raw, model1 ? 66 : 70, 2, be));
  out->byteF = model1 ? raw[68] : 0;
  const int g = model1 ? 69 : 72;
  out->byteG = raw[g];
  out->byteH = raw[g + 1];
  out->byteI = raw[g + 2];
}

// The six date bytes are placed alike in both models. From byte 6 on the offsets part, because
// model 2 stores the point count and the two indexes in 16 bits: firstIndex sits at 20 in model 1
// and at 18 in model 2.
void DecodeList(const uint8_t* raw, OldWatchListRecord_S* out, bool model1) {
  std::memset(out, 0, sizeof *out);
  const bool be = model1;
  out->year = raw[0];
  out->month = raw[1];
  out->day = raw[2];
  out->hour = raw[3];
  out->minute = raw[4];
  out->second = raw[5];
  if (model1) {
    out->pointCount = Get(raw, 6, 4, be);
    out->duration = Get(raw, 10, 4, be);
    out->distance = Get(raw, 14, 4, be);
    out->lapCount = uint16_t(Get(raw, 18, 2, be));
    out->firstIndex = Get(raw, 20, 4, be);
    out->lastIndex = Get(raw, 24, 4, be);
    // Kept as sent, whereas DecodeHeader reduces its flag to 0 or 1.
    out->flag = raw[28];
  } else {
    out->pointCount = Get(raw, 6, 2, be);
    out->duration = Get(raw, 8, 4, be);
    out->distance = Get(raw, 12, 4, be);
    out->lapCount = uint16_t(Get(raw, 16, 2, be));
    out->firstIndex = Get(raw, 18, 2, be);
    out->lastIndex = Get(raw, 20, 2, be);
    out->flag = raw[22];
  }
}

// Up to the flag the offsets are those of DecodeList, so a change to one layout probably concerns
// the other. Behind it model 2 has gaps at bytes 23, 26 to 27 and 55, and its last two bytes are
// not read.
void DecodeHeader(const uint8_t* raw, OldWatchTrackHeader_S* out, bool model1) {
  std::memset(out, 0, sizeof *out);
  const bool be = model1;
  out->year = raw[0];
  out->month = raw[1];
  out->day = raw[2];
  out->hour = raw[3];
  out->minute = raw[4];
  out->second = raw[5];
  out->pointCount = model1 ? Get(raw, 6, 4, be) : Get(raw, 6, 2, be);
  out->valueA = Get(raw, model1 ? 10 : 8, 4, be);
  out->valueB = Get(raw, model1 ? 14 : 12, 4, be);
  out->lapCount = uint16_t(Get(raw, model1 ? 18 : 16, 2, be));
  out->valueC = model1 ? Get(raw, 20, 4, be) : Get(raw, 18, 2, be);
  out->valueD = model1 ? Get(raw, 24, 4, be) : Get(raw, 20, 2, be);
  out->flag = raw[model1 ? 28 : 22] != 0 ? 1 : 0;
  out->summary = uint16_t(Get(raw, model1 ? 29 : 24, 2, be));
  out->valueE = Get(raw, model1 ? 31 : 28, 4, be);
  out->byteA = raw[model1 ? 35 : 32];
  out->byteB = raw[model1 ? 36 : 33];
  const int f = model1 ? 37 : 34;
  for (int i = 0; i < 8; ++i) out->valuesFtoM[i] = uint16_t(Get(raw, f + 2 * i, 2, be));
  const int c = model1 ? 53 : 50;
  for (int i = 0; i < 5; ++i) out->bytesCtoG[i] = raw[c + i];
  // Model 1's 58 bytes end with bytesCtoG, so these three stay 0 there.
  if (!model1) {
    out->valueN = uint16_t(Get(raw, 56, 2, be));
    out->valueO = uint16_t(Get(raw, 58, 2, be));
    out->valueP = uint16_t(Get(raw, 60, 2, be));
  }
}

// Model 2 has three more 16-bit values ahead of the boundary index and stores that index and
// valueO in 16 bits. For model 1, valueL to valueN stay 0.
void DecodeLap(const uint8_t* raw, OldWatchLapRecord_S* out, bool model1) {
  std::memset(out, 0, sizeof *out);
  const bool be = model1;
  out->valueA = Get(raw, 0, 4, be);
  out->valueB = Get(raw, 4, 4, be);
  out->valueC = Get(raw, 8, 4, be);
  out->valueD = uint16_t(Get(raw, 12, 2, be));
  out->valueE = Get(raw, model1 ? 14 : 16, 4, be);
  out->byteA = raw[model1 ? 18 : 20];
  out->byteB = raw[model1 ? 19 : 21];
  const int f = model1 ? 20 : 22;
  for (int i = 0; i < 6; ++i) out->valuesFtoK[i] = uint16_t(Get(raw, f + 2 * i, 2, be));
  out->byteC = raw[model1 ? 32 : 34];
  if (model1) {
    out->boundaryIndex = Get(raw, 33, 4, be);
    out->valueO = Get(raw, 37, 4, be);
  } else {
    out->valueL = uint16_t(Get(raw, 36, 2, be));
    out->valueM = uint16_t(Get(raw, 38, 2, be));
    out->valueN = uint16_t(Get(raw, 40, 2, be));
    out->boundaryIndex = Get(raw, 42, 2, be);
    out->valueO = Get(raw, 44, 2, be);
  }
}

void DecodePoint(const uint8_t* raw, OldWatchPointRecord_S* out, bool model1) {
  std::memset(out, 0, sizeof *out);
  const bool be = model1;
  out->latitude = int32_t(Get(raw, 0, 4, be));
  out->longitude = int32_t(Get(raw, 4, 4, be));
  // The cast to 16 bits comes before the widening, so that 0xFFF6 gives -10 and not 65526.
  out->altitude = int16_t(Get(raw, 8, 2, be));
  out->speed = int32_t(Get(raw, model1 ? 10 : 12, 4, be));
  out->heartRate = raw[model1 ? 14 : 16];
  out->timeStep = Get(raw, model1 ? 15 : 20, 4, be);
  out->cadence = uint16_t(Get(raw, model1 ? 19 : 24, 2, be));
  out->valueA = uint16_t(Get(raw, model1 ? 21 : 26, 2, be));
  out->valueB = uint16_t(Get(raw, model1 ? 23 : 28, 2, be));
  // For model 1 the member stays 0, which a reader cannot tell from a measured 0.
  if (!model1) out->temperature = int16_t(Get(raw, 30, 2, be));
}

int64_t CalendarTime(int zone, int year, int month, int day, int hour, int minute, int second) {
  // Days from the civil calendar, so no time-zone setting of the process takes part.
  const int64_t days = DaysFromCivil(year, month, day);
  // The offset may carry the result over midnight: 06:00 with zone 2 is 21600 - 43200 = -21600,
  // six hours before the start of that day. The sum in seconds needs no separate date correction
  // for this.
  return days * 86400 + hour * 3600 + minute * 60 + second + ZoneOffsetSeconds(zone);
}

}  // namespace

void DecodeInfo1(const uint8_t* raw, OldWatchInfo_S* out) { DecodeInfo(raw, out, true); }
void DecodeInfo2(const uint8_t* raw, OldWatchInfo_S* out) { DecodeInfo(raw, out, false); }
void DecodeSettings1(const uint8_t* raw, OldWatchSettings_S* out) { DecodeSettings(kSettings1, true, raw, out); }
void DecodeSettings2(const uint8_t* raw, OldWatchSettings_S* out) { DecodeSettings(kSettings2, false, raw, out); }
void EncodeSettings1(const OldWatchSettings_S& record, uint8_t* raw) {
  EncodeSettings(kSettings1, true, record, raw, kOldWatchSettingsBytes1);
}
void EncodeSettings2(const OldWatchSettings_S& record, uint8_t* raw) {
  EncodeSettings(kSettings2, false, record, raw, kOldWatchSettingsBytes2);
}

void DecodeListRecord1(const uint8_t* raw, OldWatchListRecord_S* out) { DecodeList(raw, out, true); }
void DecodeListRecord2(const uint8_t* raw, OldWatchListRecord_S* out) { DecodeList(raw, out, false); }
void DecodeTrackHeader1(const uint8_t* raw, OldWatchTrackHeader_S* out) { DecodeHeader(raw, out, true); }
void DecodeTrackHeader2(const uint8_t* raw, OldWatchTrackHeader_S* out) { DecodeHeader(raw, out, false); }
void DecodeLapRecord1(const uint8_t* raw, OldWatchLapRecord_S* out) { DecodeLap(raw, out, true); }
void DecodeLapRecord2(const uint8_t* raw, OldWatchLapRecord_S* out) { DecodeLap(raw, out, false); }
void DecodePointRecord1(const uint8_t* raw, OldWatchPointRecord_S* out) { DecodePoint(raw, out, true); }
void DecodePointRecord2(const uint8_t* raw, OldWatchPointRecord_S* out) { DecodePoint(raw, out, false); }

// The zone number is the index, so the order of the table must not change. Entries are added to
// local time and are negative east of Greenwich: zone 18 holds -19800, which turns 12:00 into
// 06:30 UTC. Negative numbers give 0 as well.
int64_t ZoneOffsetSeconds(int zone) {
  static const int32_t kTable[77] = {
      -21600, -7200,  -43200, 3600,   -10800, -14400, -25200, -28800, -3600,  -3600,  10800,  -3600,  -3600,
      10800,  -7200,  -36000, 3600,   14400,  -19800, -3600,  -34200, 0,      0,      -43200, 10800,  10800,
      -36000, -25200, -28800, -18000, -7200,  -25200, -7200,  -16200, -18000, -10800, 18000,  0,      0,
      -3600,  -39600, -36000, 21600,  7200,   0,      -10800, -19800, -14400, 12600,  -3600,  -3600,  18000,
      -3600,  39600,  14400,  -32400, -28800, -39600, -36000, -28800, -18000, -12600, -32400, 32400,  25200,
      14400,  21600,  18000,  36000,  25200,  28800,  -3600,  -36000, -43200, -23400, -14400, 0};
  return zone >= 0 && zone <= 76 ? kTable[zone] : 0;
}

// The record's year byte counts from 2000, so 24 means 2024. The date parts are passed on without
// a range check.
int64_t ListRecordTime(int zone, const OldWatchListRecord_S& r) {
  return CalendarTime(zone, 2000 + r.year, r.month, r.day, r.hour, r.minute, r.second);
}

int64_t TrackHeaderTime(int zone, const OldWatchTrackHeader_S& h) {
  return CalendarTime(zone, 2000 + h.year, h.month, h.day, h.hour, h.minute, h.second);
}
