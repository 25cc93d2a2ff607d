#pragma once
// The older watches' information and settings records and their track list and track stream records.
// Model 1 packs its fields big-endian; model 2 aligns them with reserved bytes between and sends them
// little-endian. Decoders zero the record first; a 16-bit raw value in a 32-bit field is zero-extended.
// The settings records are carried field by field in the order of the raw layout: only the time-zone
// number has a meaning for the program.
#include <cstdint>

struct OldWatchInfo_S {
  char textA[21];
  uint16_t valueA, valueB;
  char textB[17];
  char textC[11];
  uint8_t byteA, byteB;
  uint16_t valueC, valueD, valueE, valueF;
  uint8_t byteC, byteD, byteE;
  uint16_t valueG;
  uint8_t byteF;  // model 1 only
  uint8_t byteG, byteH, byteI;
};

// A settings record: the text, then one value per field of the model's raw layout in order.
struct OldWatchSettings_S {
  static constexpr int kMaxFields = 320;
  char text[11];
  int fieldCount;
  uint32_t fields[kMaxFields];
};

constexpr int kOldWatchInfoBytes1 = 86, kOldWatchInfoBytes2 = 90;
constexpr int kOldWatchSettingsBytes1 = 335, kOldWatchSettingsBytes2 = 420;
// Where the settings records keep the time-zone number.
constexpr int kOldWatchZoneOffset1 = 87, kOldWatchZoneOffset2 = 108;

void DecodeInfo1(const uint8_t* raw, OldWatchInfo_S* out);
void DecodeInfo2(const uint8_t* raw, OldWatchInfo_S* out);
void DecodeSettings1(const uint8_t* raw, OldWatchSettings_S* out);
void EncodeSettings1(const OldWatchSettings_S& record, uint8_t* raw);
void DecodeSettings2(const uint8_t* raw, OldWatchSettings_S* out);
void EncodeSettings2(const OldWatchSettings_S& record, uint8_t* raw);

// The list record of the track list and the block header ahead of every lap or point block.
struct OldWatchListRecord_S {
  uint8_t year, month, day, hour, minute, second;
  uint32_t pointCount;
  uint32_t duration;  // tenths of a second
  uint32_t distance;
  uint16_t lapCount;
  uint32_t firstIndex;
  uint32_t lastIndex;
  uint8_t flag;
};

struct OldWatchTrackHeader_S {
  uint8_t year, month, day, hour, minute, second;
  uint32_t pointCount;
  uint32_t valueA, valueB;
  uint16_t lapCount;
  uint32_t valueC, valueD;
  uint8_t flag;
  uint16_t summary;
  uint32_t valueE;
  uint8_t byteA, byteB;
  uint16_t valuesFtoM[8];
  uint8_t bytesCtoG[5];
  uint16_t valueN, valueO, valueP;
};

struct OldWatchLapRecord_S {
  uint32_t valueA, valueB, valueC;
  uint16_t valueD;
  uint32_t valueE;
  uint8_t byteA, byteB;
  uint16_t valuesFtoK[6];
  uint8_t byteC;
  uint16_t valueL, valueM, valueN;
  uint32_t boundaryIndex;
  uint32_t valueO;
};

struct OldWatchPointRecord_S {
  int32_t latitude;   // millionths of a degree
  int32_t longitude;
  int16_t altitude;
  int32_t speed;      // hundredths
  uint8_t heartRate;
  uint32_t timeStep;  // tenths of a second
  uint16_t cadence;
  uint16_t valueA, valueB;
  int16_t temperature;
};

constexpr int kOldWatchListBytes1 = 29, kOldWatchListBytes2 = 24;
constexpr int kOldWatchHeaderBytes1 = 58, kOldWatchHeaderBytes2 = 64;
constexpr int kOldWatchLapBytes1 = 41, kOldWatchLapBytes2 = 48;
constexpr int kOldWatchPointBytes1 = 25, kOldWatchPointBytes2 = 32;

void DecodeListRecord1(const uint8_t* raw, OldWatchListRecord_S* out);
void DecodeListRecord2(const uint8_t* raw, OldWatchListRecord_S* out);
void DecodeTrackHeader1(const uint8_t* raw, OldWatchTrackHeader_S* out);
void DecodeTrackHeader2(const uint8_t* raw, OldWatchTrackHeader_S* out);
void DecodeLapRecord1(const uint8_t* raw, OldWatchLapRecord_S* out);
void DecodeLapRecord2(const uint8_t* raw, OldWatchLapRecord_S* out);
void DecodePointRecord1(const uint8_t* raw, OldWatchPointRecord_S* out);
void DecodePointRecord2(const uint8_t* raw, OldWatchPointRecord_S* out);

// Seconds to add to the watch's local time for UTC; zone numbers above 76 add nothing.
int64_t ZoneOffsetSeconds(int zone);
int64_t ListRecordTime(int zone, const OldWatchListRecord_S& record);
int64_t TrackHeaderTime(int zone, const OldWatchTrackHeader_S& header);
