#pragma once
// What a watch's sector 0 tells about itself and about a copy of it saved by an update: the long
// version and its line, the seal, and whether the update the copy belongs to was cut.
#include <array>
#include <cstdint>
#include <string>

#include "sdk/FirmwareVersion.h"

namespace vellix {

using SectorBytes = std::array<std::uint8_t, 4096>;

// The long version at bytes 96 to 111 of a sector 0, with the firmware and the line it names. An erased
// long version names the default line at version 1.0.0.
std::string LongVersionOf(const std::uint8_t* sector, FirmwareVersion& firmware, std::u16string& line);
std::u16string LineOf(const std::uint8_t* sector);

// Whether bytes 0 and 1 seal the settings block, over either of the lengths a watch seals.
bool IsSealed(const std::uint8_t* sector);

// Whether a watch's sector 0 is not whole: erased, not sealed, or one of its settings areas (the
// settings, the bytes behind the long version, the path counts, the path names, the view names) all
// erased.
bool IsSectorZeroBroken(const SectorBytes& sector);

// Whether the watch shows that the update a saved copy belongs to was cut: its sector 0 is not whole,
// is the copy as the update wrote it, or runs a firmware other than the copy's long version (flashed,
// its settings not yet back).
bool ShowsCutUpdate(const SectorBytes& watch, const SectorBytes& copy);

// Whether a copy can be of this watch's line: the watch's long version is erased (it tells no line),
// or it names the copy's line.
bool IsOfWatchLine(const SectorBytes& watch, const SectorBytes& copy);

}  // namespace vellix
