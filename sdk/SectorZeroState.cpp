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
// The AGPS update stamps its expiry date here on whatever sector 0 it reads, a cut one too.
constexpr Area kExpiryDate = {112, 114};
// The bytes of a sector 0 that are the watch's own: its pairing id, compass offset and sensor values
// (the update carries them to sector 255) and the bytes behind the long version and the expiry date.
// No settings, views or AGPS operation writes them, and an update leaves them as they were.
constexpr Area kWatchOwnAreas[] = {{72, 74}, {76, 83}, {kExpiryDate.to + 1, 223}};

bool AllErased(const std::uint8_t* from, const std::uint8_t* to) {
  return std::all_of(from, to, [](std::uint8_t b) { return b == kErased; });
}

bool AreaErased(const SectorBytes& sector, const Area& a) {
  return AllErased(sector.data() + a.from, sector.data() + a.to + 1);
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

// The bytes that runs write into any sector 0, whatever else it holds: the seal, the long version of the
// firmware running and the AGPS expiry date. They tell nothing of whose bytes the rest are.
bool IsStampedByte(std::size_t at) {
  return at < 2 || (at >= kLongVersionAt && at < kLongVersionAt + kLongVersionSize) ||
         (at >= kExpiryDate.from && at <= kExpiryDate.to);
}

// How far a sector holds anything but erased (or stamped) bytes: a write cut after a piece leaves the
// rest erased.
std::size_t WrittenLength(const SectorBytes& sector) {
  std::size_t length = sector.size();
  while (length > 0 && (sector[length - 1] == kErased || IsStampedByte(length - 1))) --length;
  return length;
}

// The area's bytes on the watch are the copy's, the stamped ones aside.
bool AreaHoldsCopys(const SectorBytes& watch, const SectorBytes& copy, const Area& a) {
  for (std::size_t i = a.from; i <= a.to; ++i)
    if (!IsStampedByte(i) && watch[i] != copy[i]) return false;
  return true;
}

// The watch shows a long version and it is the copy's.
bool HasLongVersionOf(const SectorBytes& watch, const SectorBytes& copy) {
  return watch[kLongVersionAt] != kErased && LongVersionText(watch.data()) == LongVersionText(copy.data());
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
                     [&](const Area& a) { return AreaErased(sector, a); });
}

bool HoldsCopysOwnBytes(const SectorBytes& watch, const SectorBytes& copy) {
  const std::size_t written = WrittenLength(watch);
  return written == 0 || AreaHoldsCopys(watch, copy, {0, written - 1});
}

bool ShowsCutUpdate(const SectorBytes& watch, const SectorBytes& copy) {
  if (AllErased(watch.data(), watch.data() + watch.size())) return true;
  const bool holds = HoldsCopysOwnBytes(watch, copy);
  // The update breaks the seal by its write of the copy or by the new firmware's long version. A watch
  // still on the copy's firmware whose bytes are not the copy's had its seal broken by something else.
  if (!IsSealed(watch.data()) && (holds || !HasLongVersionOf(watch, copy))) return true;
  // A settings area erased on a watch is the erase's mark only where the copy holds something there (a
  // watch without paths has its path names erased, and so has its copy) and the watch is the copy's:
  // the areas it still has are the copy's, or it holds the copy's pairing and sensor bytes (no
  // settings, views or paths operation erases an area, so the user changed settings after the cut).
  // Another watch of the identity has settings and pairing bytes of its own.
  const auto lost = [&](const Area& a) { return AreaErased(watch, a) && !AreaErased(copy, a); };
  const auto kept = [&](const Area& a) { return AreaErased(watch, a) || AreaHoldsCopys(watch, copy, a); };
  if (std::any_of(std::begin(kSettingsAreas), std::end(kSettingsAreas), lost) &&
      (std::all_of(std::begin(kSettingsAreas), std::end(kSettingsAreas), kept) || HoldsCopysWatchBytes(watch, copy)))
    return true;
  if (!holds) return false;
  const bool copyNotAllThere = !AllErased(copy.data() + WrittenLength(watch), copy.data() + copy.size());
  return HasLongVersionOf(watch, copy) || copyNotAllThere;
}

bool HoldsCopysWatchBytes(const SectorBytes& watch, const SectorBytes& copy) {
  return std::all_of(std::begin(kWatchOwnAreas), std::end(kWatchOwnAreas), [&](const Area& a) {
    return std::equal(watch.begin() + a.from, watch.begin() + a.to + 1, copy.begin() + a.from);
  });
}

bool ShowsCopyOutlived(const SectorBytes& watch, const SectorBytes& copy) {
  return HoldsCopysOwnBytes(watch, copy) || HoldsCopysWatchBytes(watch, copy);
}

bool IsOfWatchLine(const SectorBytes& watch, const SectorBytes& copy) {
  if (watch[kLongVersionAt] == kErased) return HoldsCopysOwnBytes(watch, copy);
  return LineOf(watch.data()) == LineOf(copy.data());
}

}  // namespace vellix
