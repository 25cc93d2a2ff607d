// Which saved sector copy an update takes back to the watch, and which copies it sets aside. A copy is
// applied only where everything says it is this watch's and that the update it belongs to was cut: it
// is whole (size, prepared form, seal, checksum), named for the watch's identity, of the watch's line,
// and the watch's sector 0 shows that cut (SectorZeroState.h tells how). A whole watch never gets a
// copy. A copy that a whole watch shows it no longer needs (it holds the copy's bytes or its pairing
// and sensor bytes) is set aside as stale, never kept for a later run: the user may change the
// settings it holds. A whole watch that shows none of these may be another watch of the same
// identity, whose cut the copy still mends: that copy stays, and is never written here.
#include <QString>
#include <algorithm>
#include <vector>

#include "base/utFormat.h"
#include "sdk/SavedSectorCopy.h"
#include "sdk/SectorZeroState.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"
#include "sdk/WatchSettings.h"

namespace vellix {
namespace {

std::u16string FileName(const std::filesystem::path& path) {
  return QString::fromStdString(path.filename().string()).toStdU16String();
}

}  // namespace

bool CWatchOpDlg::TakeSavedSectorCopy() {
  sectorCopyTaken = FALSE;
  sectorCopyPath.clear();
  otherCutCopies.clear();
  bool damagedSetAside = false;
  std::vector<SectorCopy> candidates;
  for (SectorCopy& copy : FindSectorCopies(watchIdentity)) {
    const std::u16string name = FileName(copy.path);
    if (!copy.fault.empty()) {
      AddLog(u"Saved settings " + name + u" damaged (" + copy.fault + u"): set aside, not written");
      if (!SetDamagedCopyAside(copy.path)) AddLog(u"Damaged saved settings not set aside");
      damagedSetAside = true;
    } else if (sectorImage[kLongVersionAt] != 0xFF && !IsOfWatchLine(sectorImage, copy.bytes)) {
      AddLog(u"Saved settings " + name + u" are of another line: left alone, not written");
    } else if (ShowsCutUpdate(sectorImage, copy.bytes)) {
      if (IsOfWatchLine(sectorImage, copy.bytes)) {
        candidates.push_back(std::move(copy));
      } else {
        AddLog(u"Saved settings " + name + u" left alone, not written: the watch shows no line and none of their"
               u" bytes");
      }
    } else {
      SetAsideIfOutlived(copy, sectorImage, u"the watch is whole");
    }
  }
  if (candidates.empty()) {
    // The watch's settings are gone and no copy holds them: nothing may be written over them.
    if (damagedSetAside && IsSectorZeroBroken(sectorImage)) {
      AddLog(u"Restore setting FAIL");
      EndWithError(VELLIX_ERR_TIMEOUT);
      return false;
    }
    return true;
  }
  const SectorCopy& chosen = ChooseSectorCopy(candidates);
  savedSectorCopy = chosen.bytes;
  sectorCopyPath = chosen.path;
  sectorCopyTaken = TRUE;
  for (const SectorCopy& copy : candidates)
    if (copy.path != chosen.path) otherCutCopies.push_back(copy.path);
  AddLog(u"Settings saved by an unfinished update found");
  return true;
}

const SectorCopy& CWatchOpDlg::ChooseSectorCopy(std::vector<SectorCopy>& candidates) {
  // A watch that holds some bytes of a copy's own is tied to that copy; several copies could be of a
  // watch whose sector 0 shows nothing of its own, and the newest belongs to the last update that was
  // cut.
  const auto tied = [&](const SectorCopy& c) { return HoldsCopysOwnBytes(sectorImage, c.bytes); };
  const bool blank = std::all_of(sectorImage.begin(), sectorImage.end(), [](std::uint8_t b) { return b == 0xFF; });
  if (!blank && std::any_of(candidates.begin(), candidates.end(), tied))
    std::erase_if(candidates, [&](const SectorCopy& c) { return !tied(c); });
  const auto newest = std::max_element(candidates.begin(), candidates.end(),
                                       [](const SectorCopy& a, const SectorCopy& b) { return a.written < b.written; });
  if (candidates.size() > 1)
    AddLog(utFormat(u"%u saved settings could be this watch's: the newest, %s, applies", unsigned(candidates.size()),
                    FileName(newest->path).c_str()));
  return *newest;
}

void CWatchOpDlg::SetAsideIfOutlived(const SectorCopy& copy, const SectorBytes& watch, const std::u16string& why) {
  const std::u16string name = FileName(copy.path);
  if (!ShowsCopyOutlived(watch, copy.bytes)) {
    AddLog(u"Saved settings " + name + u" kept, not written: " + why +
           u" and shows nothing of them (they may be another watch's)");
    return;
  }
  const std::u16string tie =
      HoldsCopysOwnBytes(watch, copy.bytes) ? u"holds their settings" : u"holds their pairing and sensor bytes";
  AddLog(u"Saved settings " + name + u" set aside as stale: " + why + u" and " + tie);
  if (!SetStaleCopyAside(copy.path)) AddLog(u"Stale saved settings not set aside");
}

void CWatchOpDlg::SetAsideOtherCopies(const SectorBytes& watch) {
  // The read-back matched: the watch is whole. Every other copy of its identity and line that this
  // watch is tied to, as it is now or as it was when the run began (the run's own copy), or that also
  // showed the cut this run mended, is of no further use to it.
  for (const SectorCopy& copy : FindSectorCopies(watchIdentity)) {
    if (!copy.fault.empty() || LineOf(copy.bytes.data()) != LineOf(watch.data())) continue;
    const bool mended = std::find(otherCutCopies.begin(), otherCutCopies.end(), copy.path) != otherCutCopies.end();
    if (mended || ShowsCopyOutlived(savedSectorCopy, copy.bytes)) {
      AddLog(u"Saved settings " + FileName(copy.path) + u" set aside as stale: the watch's settings are back and " +
             (mended ? u"they showed the same cut" : u"they are of the watch as it was"));
      if (!SetStaleCopyAside(copy.path)) AddLog(u"Stale saved settings not set aside");
    } else {
      SetAsideIfOutlived(copy, watch, u"the watch's settings are back");
    }
  }
  otherCutCopies.clear();
}

void CWatchOpDlg::ForgetUnusedSectorCopy() {
  // A copy saved by a run that erased nothing afterwards holds what the watch still holds; kept, it
  // would go stale as soon as the user changes a setting.
  if (!sectorCopySaved || Flash().ErasesSent() != erasesBeforeCopySaved) return;
  sectorCopySaved = FALSE;
  if (RemoveSectorCopy(sectorCopyPath)) AddLog(u"Saved settings removed: nothing was erased");
}

}  // namespace vellix
