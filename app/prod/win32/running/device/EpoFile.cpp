/*
 * Splits a file of 60-byte GPS data records into checksummed packets of three records and uploads
 * them through a binary session. Size helpers reject files that are not a whole number of records,
 * and time helpers turn the first and last records into the time window. The upload builds and
 * verifies the packets in memory, then switches the session to binary mode, sends them in sequence
 * and switches back. The same packets can be built from a word image instead of a file.
 */
#include "app/prod/win32/running/device/EpoFile.h"

#include <algorithm>
#include <cstring>

#include "app/prod/win32/running/device/MtkBinarySession.h"

namespace {
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

long SizeOrZero(FILE* file) { return file ? EpoFileSize(file) : 0; }
}  // namespace

// Leaves the file at its start, which the upload relies on before reading the first record; a
// caller that needs its position must save it, as EpoCopyDays does. Errors give 0, which
// EpoIsValidSize rejects.
long EpoFileSize(FILE* file) {
  if (file == nullptr) return 0;
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  return size < 0 ? 0 : size;
}

bool EpoIsValidSize(int flag, long size) {
  return flag != 0 && size > 0 && size % kEpoRecordSize == 0 && size < kEpoMaxSize + 1;
}

bool EpoIsValidFile(FILE* file) { return file != nullptr && EpoIsValidSize(1, EpoFileSize(file)); }
long EpoSetCount(FILE* file) { return SizeOrZero(file) / kEpoSetSize; }
long EpoDayCount(FILE* file) { return SizeOrZero(file) / kEpoDaySize; }

long EpoDayCountRoundedUp(int flag, long size) {
  return flag == 0 || size <= 0 ? 0 : (size + kEpoDaySize - 1) / kEpoDaySize;
}
long EpoDayCountRoundedUp(FILE* file) { return file ? EpoDayCountRoundedUp(1, EpoFileSize(file)) : 0; }

// A packet carries three 60-byte records, 180 bytes. 7680 bytes need (7680 + 179) / 180 = 43
// packets, the last with two records.
long EpoPacketCount(int flag, long size) { return flag == 0 || size <= 0 ? 0 : (size + 179) / 180; }
long EpoPacketCount(FILE* file) { return file ? EpoPacketCount(1, EpoFileSize(file)) : 0; }

void EpoRecordTime(const uint8_t* record, uint16_t* week, uint32_t* seconds) {
  // Three little-endian bytes count hours, and the upper half of the word at byte 8 adds a part
  // below one hour. With that half at 0, 336 hours are 1209600 s, which gives week 2, second 0.
  const uint32_t hour = record[0] | (record[1] << 8) | (uint32_t(record[2]) << 16);
  const uint32_t time = hour * 3600u + ((Le32(record + 8) >> 16) * 4096u) % 3600u;
  *week = uint16_t(time / 604800u);
  *seconds = time % 604800u;
}

// The window is an instant: the GPS epoch is taken in UTC, so daylight saving cannot move it.
int64_t EpoGpsToUnix(uint16_t week, uint32_t seconds) { return kGpsEpochUnix + int64_t(week) * 604800 + seconds; }

bool EpoReadFirstTime(FILE* file, uint16_t* week, uint32_t* seconds) {
  uint8_t record[kEpoRecordSize];
  if (file == nullptr || std::fread(record, 1, sizeof record, file) != sizeof record) return false;
  EpoRecordTime(record, week, seconds);
  return true;
}

bool EpoReadLastTime(FILE* file, uint16_t* week, uint32_t* seconds) {
  if (file == nullptr) return false;
  const long size = EpoFileSize(file);
  if (size < kEpoRecordSize || std::fseek(file, size - kEpoRecordSize, SEEK_SET) != 0) return false;
  return EpoReadFirstTime(file, week, seconds);
}

int EpoBuildPacket(uint16_t sequence, const uint8_t* record1, const uint8_t* record2, const uint8_t* record3,
                   uint8_t* packet) {
  // The zero fill stands in for records passed as null. Records start at 8, 68 and 128, and byte
  // 188 is the XOR of bytes 2 to 187, so the two lead bytes and the closing CR LF are left out of
  // it.
  std::memset(packet, 0, kEpoPacketSize);
  packet[0] = 0x04;
  packet[1] = 0x24;
  packet[2] = kEpoPacketSize;
  packet[3] = 0;
  packet[4] = MtkBinarySession_C::kEpoCommand & 0xFF;
  packet[5] = MtkBinarySession_C::kEpoCommand >> 8;
  packet[6] = uint8_t(sequence);
  packet[7] = uint8_t(sequence >> 8);
  const uint8_t* records[3] = {record1, record2, record3};
  for (int i = 0; i < 3; ++i)
    if (records[i]) std::memcpy(packet + 8 + i * kEpoRecordSize, records[i], kEpoRecordSize);
  uint8_t x = 0;
  for (int i = 2; i < 188; ++i) x ^= packet[i];
  packet[188] = x;
  packet[189] = 0x0D;
  packet[190] = 0x0A;
  return 1;
}

bool EpoCheckPacket(const uint8_t* packet, uint16_t sequence) {
  if (packet[0] != 0x04 || packet[1] != 0x24 || packet[2] != kEpoPacketSize || packet[3] != 0) return false;
  if ((packet[4] | (packet[5] << 8)) != MtkBinarySession_C::kEpoCommand) return false;
  if ((packet[6] | (packet[7] << 8)) != sequence) return false;
  uint8_t x = 0;
  for (int i = 2; i < 188; ++i) x ^= packet[i];
  return x == packet[188] && packet[189] == 0x0D && packet[190] == 0x0A;
}

bool EpoBuildPacketFromFile(int n, FILE* file, uint8_t* packet) {
  uint8_t records[3][kEpoRecordSize] = {};
  // The file must already stand at the packet's first record; n merely becomes the sequence
  // number. A missing first record is a failure, while a missing second or third one is sent as
  // zeros.
  if (file == nullptr || std::fread(records[0], 1, kEpoRecordSize, file) != size_t(kEpoRecordSize)) return false;
  for (int i = 1; i < 3; ++i)
    if (std::fread(records[i], 1, kEpoRecordSize, file) != size_t(kEpoRecordSize))
      std::memset(records[i], 0, kEpoRecordSize);
  EpoBuildPacket(uint16_t(n), records[0], records[1], records[2], packet);
  return true;
}

void EpoLoadRecordWords(const uint8_t* record, uint32_t* words) {
  for (int i = 0; i < 15; ++i) {
    const uint32_t low = record[4 * i] | (record[4 * i + 1] << 8);
    const uint32_t high = record[4 * i + 2] | (record[4 * i + 3] << 8);
    words[i] = low | (high << 16);
  }
}

void EpoStoreRecordWords(const uint32_t* words, uint8_t* record) {
  for (int i = 0; i < 15; ++i) {
    const uint32_t low = words[i] & 0xFFFF, high = words[i] >> 16;
    record[4 * i] = uint8_t(low);
    record[4 * i + 1] = uint8_t(low >> 8);
    record[4 * i + 2] = uint8_t(high);
    record[4 * i + 3] = uint8_t(high >> 8);
  }
}

bool EpoBuildPacketFromImage(int n, const uint32_t* image, long imageSize, uint8_t* packet) {
  if (image == nullptr || n < 0 || n >= EpoPacketCount(1, imageSize)) return false;
  // Of 128 records, packet 42 starts at record 126 and gets the remaining two. An image of 200
  // bytes rounds up to two packets, but packet 1 then has no whole record and is refused.
  const long k = std::min<long>(3, imageSize / kEpoRecordSize - 3L * n);
  if (k <= 0) return false;
  uint8_t records[3][kEpoRecordSize] = {};
  for (long i = 0; i < k; ++i) EpoStoreRecordWords(image + 45L * n + 15 * i, records[i]);
  EpoBuildPacket(uint16_t(n), records[0], records[1], records[2], packet);
  return true;
}

bool EpoBuildEndPacket(uint8_t* packet) {
  EpoBuildPacket(0xFFFF, nullptr, nullptr, nullptr, packet);
  return true;
}

bool EpoCopyDays(FILE* source, FILE* destination, int days) {
  if (source == nullptr || destination == nullptr || days < 0) return false;
  // EpoFileSize rewinds the source, so the position is put back and copying starts where the
  // caller had it. A short read or write leaves the records copied so far in the destination.
  const long start = std::ftell(source);
  const long size = EpoFileSize(source);
  std::fseek(source, start, SEEK_SET);
  if (size < long(kEpoDaySize) * days) return false;
  uint8_t record[kEpoRecordSize];
  for (long i = 0; i < 128L * days; ++i) {
    if (std::fread(record, 1, sizeof record, source) != sizeof record) return false;
    if (std::fwrite(record, 1, sizeof record, destination) != sizeof record) return false;
  }
  return true;
}

bool EpoCopyDaysImage(const uint32_t* source, long size, uint32_t* destination, int days) {
  if (source == nullptr || destination == nullptr || days < 0 || size < long(kEpoDaySize) * days) return false;
  std::memcpy(destination, source, size_t(128) * days * 15 * sizeof(uint32_t));
  return true;
}

int EpoConstant() { return 110; }

// The file is read once and every packet built and checked before the logger is switched into binary
// mode, so a file that is invalid or changes meanwhile never reaches the chipset half-sent.
int UploadEpoFile(FILE* file, GPSProgress_S& progress, MtkBinarySession_C& session, EpoWindow_S* window) {
  const int base = progress.position;
  const int end = progress.end;
  const int span = end - progress.position;
  progress.Report(113);
  int result = 0;
  std::vector<uint8_t> packets;
  long count = 0;
  if (!EpoIsValidFile(file)) {
    result = 15;
  } else {
    const long size = EpoFileSize(file);
    count = EpoPacketCount(1, size);
    uint16_t week = 0;
    uint32_t seconds = 0;
    if (!EpoReadFirstTime(file, &week, &seconds)) {
      result = 15;
    } else {
      // Kept now because the next read overwrites week and seconds.
      int64_t start = EpoGpsToUnix(week, seconds);
      if (!EpoReadLastTime(file, &week, &seconds)) {
        result = 15;
      } else if (window != nullptr) {
        window->Set(int(size / kEpoDaySize), start, EpoGpsToUnix(week, seconds));
      }
    }
    // Reading the last record left the file at its end.
    std::fseek(file, 0, SEEK_SET);
    packets.resize(size_t(count) * kEpoPacketSize);
    for (long i = 0; result == 0 && i < count; ++i) {
      uint8_t* packet = packets.data() + i * kEpoPacketSize;
      if (!EpoBuildPacketFromFile(int(i), file, packet) || !EpoCheckPacket(packet, uint16_t(i))) result = 16;
    }
  }
  if (result == 0) {
    session.EnterBinaryMode(session.GetBaudRate());
    // Starting at one span gives packet i the position base + (i + 1) * span / count: four packets
    // over 0 to 100 report 25, 50, 75 and then 99, as the end is held back until after the loop.
    long acc = span;
    for (long i = 0; i < count && result == 0;) {
      if (progress.callback) {
        int position = int(base + acc / count);
        if (position > end - 1) position = end - 1;
        progress.position = position;
        if (!progress.Report(113)) {
          result = 12;
          break;
        }
      }
      result = session.SendPacket(packets.data() + i * kEpoPacketSize, kEpoPacketSize);
      if (result == 0) {
        ++i;
        acc += span;
      }
    }
    // Reached after a failed packet or a cancel as well, so the switch back is made whatever the
    // outcome of the sends.
    session.LeaveBinaryMode(session.GetBaudRate());
  }
  progress.position = end;
  progress.Report(113);
  return result;
}
