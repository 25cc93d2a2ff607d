#include "sdk/SectorZeroState.h"

#include <QString>
#include <algorithm>
#include <cstring>

#include "sdk/FirmwareLines.h"
#include "sdk/SdkUtilities.h"
#include "sdk/WatchSettings.h"

namespace vellix {
namespace {

constexpr std::uint8_t kErased = 0xFF;
constexpr float kShortSealVersion = 0.0f;  // a watch version below the one that seals all 224 bytes

struct Area {
  std::size_t from, to;  // inclusive
};
constexpr Area kSettingsAreas[] = {{2, 95}, {112, 223}, {1280, 1289}, {1536, 1855}, {2304, 2353}};

bool AllErased(const std::uint8_t* from, const std::uint8_t* to) {
  return std::all_of(from, to, [](std::uint8_t b) { return b == kErased; });
}

bool SealHolds(const std::uint8_t* sector, float watchVersion) {
  std::uint8_t block[kSettingsBlockSize];
  std::memcpy(block, sector, sizeof block);
  SealSettingsBlock(block, watchVersion);
  return block[0] == sector[0] && block[1] == sector[1];
}

std::string LongVersionText(const std::uint8_t* sector) {
  const char* field = reinterpret_cast<const char*>(sector + kLongVersionAt);
  return std::string(field, strnlen(field, kLongVersionSize));
}

}  // namespace

std::string LongVersionOf(const std::uint8_t* sector, FirmwareVersion& firmware, std::u16string& line) {
  const std::string longVersion = LongVersionText(sector);
  firmware = FirmwareVersion{};
  if (sector[kLongVersionAt] == kErased) {
    line = QString::fromLatin1(kDefaultFirmwareLineId).toStdU16String() + u"_00";
    firmware.major = 1;
  } else {
    ParseLongVersion(longVersion, &firmware);
    line = QString::fromLatin1(firmware.lineText.c_str()).toStdU16String();
  }
  return longVersion;
}

std::u16string LineOf(const std::uint8_t* sector) {
  FirmwareVersion firmware;
  std::u16string line;
  LongVersionOf(sector, firmware, line);
  return line;
}

bool IsSealed(const std::uint8_t* sector) {
  return SealHolds(sector, kFullSealVersion) || SealHolds(sector, kShortSealVersion);
}

bool IsSectorZeroBroken(const SectorBytes& sector) {
  if (AllErased(sector.data(), sector.data() + sector.size()) || !IsSealed(sector.data())) return true;
  return std::any_of(std::begin(kSettingsAreas), std::end(kSettingsAreas),
                     [&](const Area& a) { return AllErased(sector.data() + a.from, sector.data() + a.to + 1); });
}

bool ShowsCutUpdate(const SectorBytes& watch, const SectorBytes& copy) {
  if (IsSectorZeroBroken(watch)) return true;
  // A sector 0 that is the copy itself (its sessions gone, its map as the update sets it) was written
  // by the update, which then ended before the restore; the copy changes nothing of it.
  if (std::equal(watch.begin() + 2, watch.end(), copy.begin() + 2)) return true;
  return LongVersionText(watch.data()) != LongVersionText(copy.data());
}

bool IsOfWatchLine(const SectorBytes& watch, const SectorBytes& copy) {
  return watch[kLongVersionAt] == kErased || LineOf(watch.data()) == LineOf(copy.data());
}

}  // namespace vellix
