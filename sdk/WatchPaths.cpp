// The ten paths of the watch: their counts and names in sector 0 (bytes 1280-1289, names from 1536),
// their waypoints in the six sectors 249-254. A sector holds 170 slots of 24 bytes and 16 unused
// bytes, so a slot's place skips those 16 bytes at every sector boundary.
#include <algorithm>
#include <cstring>

#include "base/utFormat.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtilities.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"
#include "sdk/WatchSettings.h"

namespace vellix {
namespace {

constexpr int kPathCount = 10;
constexpr int kSlotsPerPath = 99;
constexpr std::size_t kCountsAt = 1280;
constexpr std::size_t kNamesAt = 1536;
constexpr std::size_t kSlotSize = 24;
constexpr std::size_t kSlotsPerSector = 170;
constexpr std::size_t kPointNameAt = 14;
constexpr std::size_t kPointNameBytes = 10;
constexpr UINT kPathEndWaitMs = 1500;
constexpr int kWritePositions[] = {36, 48, 60, 72, 84};  // before the second to the sixth sector

// Slot 169 starts at 24 * 169 = 4056 and ends at 4080; slot 170 then starts at 4080 + 16 = 4096,
// the start of the next sector.
std::size_t SlotOffset(std::size_t slot) { return kSlotSize * slot + 16 * (slot / kSlotsPerSector); }

void AppendUnits(std::vector<std::uint8_t>& out, std::u16string_view text) {
  for (char16_t c : text) {
    out.push_back(std::uint8_t(c));
    out.push_back(std::uint8_t(c >> 8));
  }
}

}  // namespace

// ---- reading ----

void CWatchOpDlg::StartGetPaths() {
  ShowTransferPanel(FALSE);
  progress_->SetRange(0, 7);
  progress_->SetPos(0);
  progress_->SetStep(1);
  StartWatchOperation('e');
}

void CWatchOpDlg::ReadPathDirectory() {
  state = kStateReadPaths;
  flash_.ReadSectorZero();
}

void CWatchOpDlg::OnPathCounts() {
  bool any = false;
  for (int p = 0; p < kPathCount; ++p) {
    // The limit of 99 keeps PostPathBlocks inside the path's own slots: a stored 255 becomes 99,
    // where 255 would run on into the following paths or, for the last path, past the area.
    pathCounts[p] = std::min<std::uint8_t>(sectorImage[kCountsAt + p], kSlotsPerPath);
    any = any || pathCounts[p] != 0;
  }
  if (!any) {
    FillProgressBar(progress_);
    SetTimer(kTimerNoPaths, kPathEndWaitMs);
    return;
  }
  // The whole area whatever the firmware: with the 99-slot layout the fourth and later paths lie past
  // the first 8192 bytes.
  flash_.ReadWaypointArea(watchVersion == 0.0f ? kKindPathsFirst : kKindPathsSecond);
}

// Posts ten blocks, empty paths included. Each holds the path's index, the name's length in bytes,
// the name in UTF-16 with the low byte first, the count and then the points. Path 2 named "Run"
// with one point gives 2, 6, six name bytes, 1 and one point. It needs the counts from
// OnPathCounts and the waypoint area already read.
void CWatchOpDlg::PostPathBlocks() {
  const std::uint8_t* area = flash_.DataArea();
  for (int p = 0; p < kPathCount; ++p) {
    const std::u16string name = WatchTextToUtf16(sectorImage.data() + kNamesAt + std::size_t(p) * pathNameLength,
                                                 pathNameLength);
    std::vector<std::uint8_t> block = {std::uint8_t(p), std::uint8_t(2 * name.size())};
    AppendUnits(block, name);
    block.push_back(pathCounts[p]);
    for (int k = 0; k < pathCounts[p]; ++k) {
      const std::uint8_t* slot = area + SlotOffset(std::size_t(kSlotsPerPath) * p + k);
      // The first 14 bytes pass unchanged, and the 10 name codes widen to at most 20 bytes, at 14
      // to 33. The zero fill pads shorter names.
      std::uint8_t point[sizeof(VellixPathPoint)] = {};
      std::memcpy(point, slot, kPointNameAt);
      const std::u16string pointName = WatchTextToUtf16(slot + kPointNameAt, kPointNameBytes);
      for (std::size_t u = 0; u < pointName.size() && u < kPointNameBytes; ++u) {
        point[kPointNameAt + 2 * u] = std::uint8_t(pointName[u]);
        point[kPointNameAt + 2 * u + 1] = std::uint8_t(pointName[u] >> 8);
      }
      block.insert(block.end(), point, point + sizeof point);
    }
    PostMsgBlock(VELLIX_MSG_PATH, block.data(), block.size());
  }
  FillProgressBar(progress_);
  SetTimer(kTimerPathsEnd, kPathEndWaitMs);
}

// ---- writing ----

void CWatchOpDlg::StartSetPaths() {
  // Later steps index both lists from 0 to 9 without checking, so an empty path must still have
  // its entry in each.
  if (!pathListsGiven || paths.size() != kPathCount || pathNames.size() != kPathCount) {
    PostError(VELLIX_ERR_PATH_LISTS);
    return Finish();
  }
  ShowTransferPanel(FALSE);
  StartWatchOperation('f');
}

// The sector is read first because WritePathDirectory changes only the counts and names in it and
// then writes all of it back.
void CWatchOpDlg::ReadDirectoryForWrite() {
  state = kStateWritePaths;
  progress_->SetRange(0, 100);
  progress_->SetPos(1);
  flash_.ReadSectorZero();
}

void CWatchOpDlg::WritePathDirectory() {
  progress_->SetPos(12);
  PostProgress(12.0f);
  for (int p = 0; p < kPathCount; ++p) {
    // An empty path does not keep the name given for it but gets "Path1" to "Path10" by its
    // position.
    const std::u16string name = paths[p].empty() ? utFormat(u"Path%d", p + 1) : pathNames[p];
    // Each unit becomes one code, so cutting the units also bounds the codes. A shorter name is
    // filled up with zeros; one of full length has no zero after it.
    const std::string codes = Utf16ToWatchText(std::u16string_view(name).substr(0, pathNameLength));
    std::uint8_t* at = sectorImage.data() + kNamesAt + std::size_t(p) * pathNameLength;
    std::memset(at, 0, pathNameLength);
    std::memcpy(at, codes.data(), std::min<std::size_t>(codes.size(), pathNameLength));
    // The count must name only the slots the path owns: more would have the watch read the next
    // path's waypoints, and the low 8 bits of 256 read as an empty path.
    sectorImage[kCountsAt + p] = std::uint8_t(std::min<std::size_t>(paths[p].size(), kSlotsPerPath));
  }
  subState = kKindWriteFirst;
  flash_.WriteBlock(0, sectorImage.data(), WORD(kFlashSectorSize));
}

void CWatchOpDlg::WritePathSectors() {
  progress_->SetPos(24);
  PostProgress(24.0f);
  std::uint8_t* area = flash_.DataArea();
  // Slots that no path uses, and the 16 spare bytes of each sector, go out as 0xFF.
  std::memset(area, 0xFF, kWaypointAreaSize);
  for (int p = 0; p < kPathCount; ++p) {
    // Same limit as for the count stored by WritePathDirectory, so the two agree; points past the
    // 99th are left out.
    const std::size_t points = std::min<std::size_t>(paths[p].size(), kSlotsPerPath);
    for (std::size_t k = 0; k < points; ++k) {
      const std::uint8_t* point = paths[p][k].bytes;
      std::uint8_t* slot = area + SlotOffset(std::size_t(kSlotsPerPath) * p + k);
      std::memcpy(slot, point, kPointNameAt);
      std::u16string name;
      for (std::size_t u = 0; u < kPointNameBytes; ++u) {
        const char16_t unit = char16_t(point[kPointNameAt + 2 * u] | point[kPointNameAt + 2 * u + 1] << 8);
        if (unit == 0) break;
        name += unit;
      }
      const std::string codes = Utf16ToWatchText(name);
      std::memset(slot + kPointNameAt, 0, kPointNameBytes);
      std::memcpy(slot + kPointNameAt, codes.data(), std::min(codes.size(), kPointNameBytes));
    }
  }
  subState = kKindWriteFirst + 1;
  flash_.WriteBlock(kWaypointAreaAddress, area, WORD(kFlashSectorSize));
}

// Sends the next sector of the area prepared by WritePathSectors, which must stay unchanged until
// the last write. `kind` must be above kKindWriteFirst, since the positions are indexed by next -
// 1: kKindWriteFirst + 1 gives next = 1, position 36 and the area's second sector.
void CWatchOpDlg::WriteNextPathSector(int kind) {
  if (kind >= kKindWriteLast) {
    FillProgressBar(progress_);
    SetTimer(kTimerPathsWritten, kPathEndWaitMs);
    return;
  }
  const int next = kind - kKindWriteFirst;  // 1 to 5: the sector after the one just written
  progress_->SetPos(kWritePositions[next - 1]);
  PostProgress(float(kWritePositions[next - 1]));
  subState = kind + 1;
  flash_.WriteBlock(kWaypointAreaAddress + DWORD(next) * kFlashSectorSize,
                    flash_.DataArea() + std::size_t(next) * kFlashSectorSize, WORD(kFlashSectorSize));
}

}  // namespace vellix
