#pragma once
// The saved sector copy of a firmware update, on disk: sector 0 as the update prepared it (the watch's
// settings, long version, path names and view names), followed by a checksum of its 4096 bytes. It is
// written durably before the sector is erased and kept until the restored sector has been read back,
// so that an update cut at any point can be run again and still give the watch its settings back.
//
// A copy is named by the identity of its watch: "sector0-" + the USB serial number in hexadecimal
// (a hash of it when it is too long for a file name) or "noserial" for a watch without one, + ".bin".
// A name that is taken by a copy the run does not apply gets "-1", "-2", ... before ".bin", so that
// watches sharing an identity never overwrite each other's copy. Copies of earlier versions (no
// checksum; "sector0-unknown.bin" for a watch without a serial) are found the same way.
#include <filesystem>
#include <string>
#include <vector>

#include "sdk/SectorZeroState.h"

namespace vellix {

// The identity of the watch on a port of the port table: the USB serial number of its device; empty
// when the device has none or the port is not in the table.
std::u16string WatchIdentity(int portNumber);

// A copy on disk that may be of a watch, read and checked on its own.
struct SectorCopy {
  std::filesystem::path path;
  SectorBytes bytes{};
  std::filesystem::file_time_type written{};
  std::u16string fault;  // why the copy is damaged; empty when it is whole
};

// Every copy on disk named for this identity, each checked: its size, its prepared form (the sector-use
// map and the session list as the update leaves them), its seal, and its checksum when it has one.
std::vector<SectorCopy> FindSectorCopies(const std::u16string& identity);
// Writes the copy, sealed and with its checksum, under a name of this identity that nothing on disk
// has yet; the path, or an empty one when it is not wholly on disk (nothing else is touched then).
std::filesystem::path SaveSectorCopy(const std::u16string& identity, const SectorBytes& sector);
// Moves a damaged copy aside under a name that says so and that is never taken for a copy again.
bool SetDamagedCopyAside(const std::filesystem::path& path);
// Moves a whole copy that the watch no longer needs aside under a name that says so ("stale-"), never
// taken for a copy again: kept for a later run, it could go over settings changed since.
bool SetStaleCopyAside(const std::filesystem::path& path);
// Removes one copy; true when it is gone.
bool RemoveSectorCopy(const std::filesystem::path& path);

}  // namespace vellix
