#pragma once
// The workout directory in flash sector 0: the sector-use bitmap and the session list, which names
// for every recorded session the sectors that hold it, the first being the one with its record.
#include <array>
#include <cstdint>
#include <vector>

#include "sdk/WorkoutRecords.h"

namespace vellix {

using SessionSectors = std::vector<std::uint8_t>;
// Sessions in list order, each with at least one sector.
using SessionDirectory = std::vector<SessionSectors>;

constexpr int kBitmapOffset = 224;
constexpr int kSessionListOffset = 256;
constexpr int kSessionListSize = 3840;

// One flag per sector, 1 = used (a cleared bit in the bitmap).
void DecodeSectorBitmap(const std::uint8_t* sector, std::array<std::uint8_t, 256>& used);
// Replaces `directory` by the sessions of sector 0's session list. A run still open at the end of the
// list area is dropped.
void ParseSessionDirectory(const std::uint8_t* sector, SessionDirectory& directory);
// Whether every selected index names a session; `sectorTotal` is the number of sectors of the
// selected sessions (counted again for every repeated entry).
bool CheckSelection(const std::vector<std::uint32_t>& selection, const SessionDirectory& directory,
                    std::uint32_t& sectorTotal);
// The summary block: the number of records (u32), then the records in order.
std::vector<std::uint8_t> BuildSummaryBlock(const std::vector<WatchSessionRecord>& records);

}  // namespace vellix
