/*
 * Gathers independent helpers for watch data: byte-order and BCD decoding, checksums, date checks,
 * distances between positions, and reading a firmware image. They keep no state between calls.
 * Those that return int report failure as -1, except the date check, which answers 1 or 0.
 */
#include "sdk/SdkUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <QFile>
#include <QString>

#include "base/utCalendar.h"
#include "base/utCodePage.h"
#include "sdk/LabelProgressCtrl.h"

namespace vellix {
namespace {

constexpr double kEarthRadiusM = 6371000.0;
constexpr double kUnitsPerDegree = 10000000.0;
constexpr std::size_t kShortSealLength = 84;
constexpr std::size_t kImagePieceSize = 32768;
constexpr std::uintptr_t kLastResourceId = 0xFFFF;

// Angles come in ten-millionths of a degree: 900000000 is 90 degrees, or pi/2.
double ToRadians(double units) { return units * std::numbers::pi / 180.0 / kUnitsPerDegree; }

}  // namespace

std::uint16_t ReadU16(const std::uint8_t* bytes, int bigEndian) {
  return bigEndian ? std::uint16_t(bytes[0] << 8 | bytes[1]) : std::uint16_t(bytes[0] | bytes[1] << 8);
}

std::uint32_t ReadU32(const std::uint8_t* bytes, int bigEndian) {
  std::uint32_t value = 0;
  // The most significant byte is shifted in first, so little-endian input is read from byte 3
  // down: 01 02 03 04 gives 0x04030201.
  for (int i = 0; i < 4; ++i) value = value << 8 | bytes[bigEndian ? i : 3 - i];
  return value;
}

std::uint8_t BcdToByte(unsigned value) {
  // A nibble above 9 is no decimal digit and counts as 9: 0x3C gives 39.
  const unsigned high = std::min((value >> 4) & 0xF, 9u);
  const unsigned low = std::min(value & 0xF, 9u);
  return std::uint8_t(high * 10 + low);
}

int CopyWithSum(const std::uint8_t* source, std::uint8_t* target, std::size_t count, std::uint16_t* sum) {
  if (!source || !target || !sum || count == 0) return -1;
  std::memcpy(target, source, count);
  std::uint16_t total = 0;
  // The sum wraps at 65536 and is taken from the source, not from the copy.
  for (std::size_t i = 0; i < count; ++i) total = std::uint16_t(total + source[i]);
  *sum = total;
  return 0;
}

int IsValidDateTime(unsigned yy, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
  yy &= 0xFF, month &= 0xFF, day &= 0xFF, hour &= 0xFF, minute &= 0xFF, second &= 0xFF;
  // The month is checked first, so that DaysInMonth is asked only about months 1 to 12.
  if (month < 1 || month > 12 || day < 1) return 0;
  return day <= unsigned(DaysInMonth(2000 + yy, int(month))) && hour <= 23 && minute <= 60 && second <= 60 ? 1 : 0;
}

double GreatCircleDistance(std::int32_t lat1, std::int32_t lon1, std::int32_t lat2, std::int32_t lon2) {
  const std::int32_t dLon = std::int32_t(std::uint32_t(lon2) - std::uint32_t(lon1));
  // The haversine form of the central angle: the arccos form loses steps of a few metres and less,
  // whose cosine differs from 1 only in the last digits of a double.
  const double sinHalfLat = std::sin(ToRadians(double(lat2) - double(lat1)) / 2);
  const double sinHalfLon = std::sin(ToRadians(dLon) / 2);
  double h = sinHalfLat * sinHalfLat + std::cos(ToRadians(lat1)) * std::cos(ToRadians(lat2)) * sinHalfLon * sinHalfLon;
  h = std::clamp(h, 0.0, 1.0);  // rounding can carry it just past 1 between antipodes
  return kEarthRadiusM * 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

double Distance3D(std::int32_t lat1, std::int32_t lon1, std::int32_t alt1, std::int32_t lat2, std::int32_t lon2,
                  std::int32_t alt2) {
  const double d = GreatCircleDistance(lat1, lon1, lat2, lon2);
  const double up = double(std::int32_t(std::uint32_t(alt1) - std::uint32_t(alt2)));
  // Surface distance and height difference are the legs of a right triangle, so altitudes must be
  // in metres too: 40 along and 30 up give 50.
  return std::sqrt(up * up + d * d);
}

int SumLapValues(const std::vector<const std::uint8_t*>* items, std::uint32_t* total) {
  if (!items || items->empty() || !total) return -1;
  std::uint32_t sum = 0;
  // The division waits until everything is added, so that fractions are not lost item by item: 15
  // and 15 give 3, not 2. Entries must not be null.
  for (const std::uint8_t* item : *items) sum += ReadU16(item + kLapValueOffset, 0);
  *total = sum / 10;
  return 0;
}

int SealSettingsBlock(std::uint8_t* block, float watchVersion) {
  if (!block) return -1;
  const std::size_t length = watchVersion >= kFullSealVersion ? kSettingsBlockSize : kShortSealLength;
  std::uint8_t sum = 0;
  // Bytes 0 and 1 hold the seal itself and stay out of the sum, so sealing an unchanged block
  // again gives the same result. A sum of 0x130 is stored as 0x30, with 0xCF as its complement.
  for (std::size_t i = 2; i < length; ++i) sum = std::uint8_t(sum + block[i]);
  block[0] = sum;
  block[1] = std::uint8_t(255 - sum);
  return 0;
}

int ReadFileImage(const std::u16string& path, std::uint8_t* buffer, std::size_t size) {
  QFile file(QString::fromStdU16String(path));
  if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(kImageHeaderSize))) return -1;
  for (std::size_t done = 0; done < size;) {
    // The last piece is only what remains: 70000 bytes are read as 32768, 32768 and 4464. After a
    // failure the buffer may be partly filled.
    const qint64 piece = qint64(std::min(kImagePieceSize, size - done));
    // A package cut short would otherwise leave part of the image unread and still be written.
    if (file.read(reinterpret_cast<char*>(buffer + done), piece) != piece) return -1;
    done += std::size_t(piece);
  }
  return 0;
}

std::string NarrowText(std::uintptr_t idOrText) {
  // Values up to 0xFFFF, null included, are resource ids rather than addresses and give empty
  // text. Anything higher must point to zero-terminated text.
  if (idOrText <= kLastResourceId) return {};
  return reinterpret_cast<const char*>(idOrText);
}

std::u16string WideText(std::uintptr_t idOrText) {
  if (idOrText <= kLastResourceId) return {};
  std::u16string text;
  CodePageToUtf16(CP_ACP, reinterpret_cast<const char*>(idOrText), text);
  return text;
}

void FillProgressBar(CLabelProgressCtrl* bar) {
  if (bar) bar->SetPos(bar->GetRange().second);
}

}  // namespace vellix
