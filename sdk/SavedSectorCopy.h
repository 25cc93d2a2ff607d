#pragma once
// The saved sector copy of a firmware update, on disk: sector 0 as the update prepared it (the watch's
// settings, long version, path names and view names). It is written durably before the sector is erased
// and kept until the restored sector has been read back, so that an update cut at any point can be run
// again and still give the watch its settings back. A copy is named by the identity of its watch and is
// only ever offered to that watch: "sector0-" + the identity's bytes in hexadecimal + ".bin", or
// "sector0-unknown.bin" for a watch without one.
#include <array>
#include <cstdint>
#include <string>

namespace vellix {

using SectorBytes = std::array<std::uint8_t, 4096>;

// The identity of a watch whose port tells none.
inline constexpr char16_t kUnknownWatch[] = u"unknown";

// The identity of the watch on a port of the port table: the USB serial number of its device, or
// kUnknownWatch when the device has none or the port is not in the table.
std::u16string WatchIdentity(int portNumber);

// Writes the copy of the watch with this identity in the library's data folder; false when it is not
// wholly on disk (then an earlier copy of that watch stays as it was).
bool SaveSectorCopy(const std::u16string& identity, const SectorBytes& sector);
// The copy that may be offered to the watch with this identity. A copy of another watch never is; the
// copy of an unknown watch only when no other copy is in the folder, since any watch could have left it.
bool LoadSectorCopy(const std::u16string& identity, SectorBytes& copy);
// Removes the copy of the watch with this identity; true when none is left.
bool RemoveSectorCopy(const std::u16string& identity);

}  // namespace vellix
