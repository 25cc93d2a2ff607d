/*
 * Reads the sector map and session list of sector 0, checks a selection of sessions against that
 * list, and packs session records into one block. CheckSelection needs the directory that
 * ParseSessionDirectory fills.
 */
#include "sdk/WorkoutDirectory.h"

#include <cstring>

namespace vellix {
namespace {

constexpr std::uint8_t kEndOfRun = 0xFF;

}  // namespace

void DecodeSectorBitmap(const std::uint8_t* sector, std::array<std::uint8_t, 256>& used) {
  for (int s = 0; s < 256; ++s) used[s] = (sector[kBitmapOffset + s / 8] & (1 << (s % 8))) ? 0 : 1;
}

// Bytes 5, 6, FF, 9, FF, FF give the sessions {5, 6} and {9}; the second FF in a row ends the
// list.
void ParseSessionDirectory(const std::uint8_t* sector, SessionDirectory& directory) {
  directory.clear();
  SessionSectors run;
  for (int i = 0; i < kSessionListSize; ++i) {
    const std::uint8_t byte = sector[kSessionListOffset + i];
    if (byte != kEndOfRun) {
      run.push_back(byte);
      continue;
    }
    if (run.empty()) break;  // a mark after a closing mark, or at the start: the list ends
    directory.push_back(std::move(run));
    // A moved-from vector has no guaranteed contents, so it is cleared before reuse.
    run.clear();
  }
}

// An empty selection passes with a total of 0. After a false result the total covers only the
// entries before the bad index.
bool CheckSelection(const std::vector<std::uint32_t>& selection, const SessionDirectory& directory,
                    std::uint32_t& sectorTotal) {
  sectorTotal = 0;
  for (std::uint32_t index : selection) {
    if (index >= directory.size()) return false;
    sectorTotal += std::uint32_t(directory[index].size());
  }
  return true;
}

std::vector<std::uint8_t> BuildSummaryBlock(const std::vector<WatchSessionRecord>& records) {
  const std::uint32_t count = std::uint32_t(records.size());
  std::vector<std::uint8_t> block(sizeof count + records.size() * sizeof(WatchSessionRecord));
  std::memcpy(block.data(), &count, sizeof count);
  if (count) std::memcpy(block.data() + sizeof count, records.data(), records.size() * sizeof(WatchSessionRecord));
  return block;
}

}  // namespace vellix
