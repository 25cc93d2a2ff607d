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

// What the update a saved copy belongs to leaves on sector 0, step by step: the erase leaves it blank;
// the write of the copy leaves the copy's bytes up to the piece it reached and erased bytes after
// them, and once whole the copy itself; the restarted firmware may put its own long version in (the
// seal then no longer holds); the restore's write again leaves the copy's bytes, the long version
// aside, up to a piece and erased bytes after them. An AGPS update run in between stamps its expiry
// date (bytes 112-114) and the seal into what it read. A watch "holds the copy's own bytes" when every
// byte up to the last it has not erased is the copy's, the seal, the long version and the expiry date
// aside.
bool HoldsCopysOwnBytes(const SectorBytes& watch, const SectorBytes& copy);

// Whether the watch shows the cut of the update a saved copy belongs to: its sector 0 is blank; its
// seal is broken while it holds the copy's own bytes or runs another firmware than the copy's (a
// watch on the copy's firmware with other bytes had its seal broken by something else); a settings
// area that the copy holds is erased on it while the areas it still has, or its pairing and sensor
// bytes, are the copy's; or it holds the copy's own bytes and the update did not get past them: the
// copy's own long version (the write of the copy, cut or done, before the firmware restarted) or some
// of the copy's bytes still erased (a cut write). A whole sector 0 with the copy's bytes under a new
// long version is an update that ended: no cut.
bool ShowsCutUpdate(const SectorBytes& watch, const SectorBytes& copy);

// Whether the watch holds the copy's pairing id, compass offset and sensor values and the bytes behind
// its long version and expiry date: the bytes that are a watch's own, which neither the update nor a
// change of the user's settings, views or AGPS data touches.
bool HoldsCopysWatchBytes(const SectorBytes& watch, const SectorBytes& copy);

// Whether a whole watch is tied to a copy that it does not need: it holds the copy's own bytes (the
// copy's update ended), or the copy's watch bytes (the copy's update ended, or never erased anything,
// and the user changed settings or recorded sessions since). Running the copy's firmware ties nothing:
// two watches of one line and identity often run the same one. A whole watch that shows none of these
// may be another watch of the same identity.
bool ShowsCopyOutlived(const SectorBytes& watch, const SectorBytes& copy);

// Whether a copy is of this watch's line: the line of its long version; where that is erased, the
// watch must hold the copy's own bytes (a blank sector 0 is the cut right after the update's erase),
// or nothing tells its line and the copy is not of it.
bool IsOfWatchLine(const SectorBytes& watch, const SectorBytes& copy);

}  // namespace vellix
