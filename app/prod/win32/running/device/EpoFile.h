#pragma once
// EPO (assisted-GPS) data as the device link reads it: a file of 60-byte satellite records, 32 to a
// six-hour set, 128 to a day, at most 35 days; and the 191-byte command-722 packet that carries three
// records to the logger. A record's time: GPS hour (LE24 at byte 0) x 3600 plus ((LE32 at byte 8) >> 16)
// x 4096 mod 3600 seconds since the GPS epoch.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/GPSProgress.h"

class MtkBinarySession_C;

constexpr int kEpoRecordSize = 60;
constexpr int kEpoSetSize = 1920;
constexpr int kEpoDaySize = 7680;
constexpr int kEpoMaxSize = 268800;
constexpr int kEpoPacketSize = 191;
// The GPS epoch, 1980-01-06 00:00:00 UTC, in seconds since 1970.
constexpr int64_t kGpsEpochUnix = 315964800;

long EpoFileSize(FILE* file);
bool EpoIsValidFile(FILE* file);
bool EpoIsValidSize(int flag, long size);
long EpoSetCount(FILE* file);
long EpoDayCount(FILE* file);
long EpoDayCountRoundedUp(FILE* file);
long EpoDayCountRoundedUp(int flag, long size);
long EpoPacketCount(FILE* file);
long EpoPacketCount(int flag, long size);
bool EpoReadFirstTime(FILE* file, uint16_t* week, uint32_t* seconds);
bool EpoReadLastTime(FILE* file, uint16_t* week, uint32_t* seconds);
bool EpoBuildPacketFromFile(int n, FILE* file, uint8_t* packet);
bool EpoBuildPacketFromImage(int n, const uint32_t* image, long imageSize, uint8_t* packet);
bool EpoBuildEndPacket(uint8_t* packet);
int EpoBuildPacket(uint16_t sequence, const uint8_t* record1, const uint8_t* record2, const uint8_t* record3,
                   uint8_t* packet);
bool EpoCopyDays(FILE* source, FILE* destination, int days);
bool EpoCopyDaysImage(const uint32_t* source, long size, uint32_t* destination, int days);
int EpoConstant();
// The 15 words of one in-memory record from its 60 bytes, and back.
void EpoLoadRecordWords(const uint8_t* record, uint32_t* words);
void EpoStoreRecordWords(const uint32_t* words, uint8_t* record);

// The GPS week and seconds of week of a record, and the instant (seconds since 1970 UTC) of a week and
// seconds of week.
void EpoRecordTime(const uint8_t* record, uint16_t* week, uint32_t* seconds);
int64_t EpoGpsToUnix(uint16_t week, uint32_t seconds);
// True when the packet is a well-formed EPO packet of that sequence number.
bool EpoCheckPacket(const uint8_t* packet, uint16_t sequence);

// 0 uploaded, 2 a packet not acknowledged in time (or the line failed), 12 stopped by the progress
// callback, 15 not a valid EPO file (nothing sent), 16 a packet could not be built.
int UploadEpoFile(FILE* file, GPSProgress_S& progress, MtkBinarySession_C& session, EpoWindow_S* window);
