// Which saved sector copy an update takes back to the watch. A copy is applied only where everything
// says it is this watch's and that the update it belongs to was cut: it is whole (size, prepared form,
// seal, checksum), named for the watch's identity, of the watch's line where the watch still shows
// one, and the watch shows the cut (sector 0 not whole, or a firmware other than the copy's). A copy
// of a whole watch that runs the copy's own firmware is stale: it is kept and never written.
#include <QString>
#include <algorithm>

#include "base/utFormat.h"
#include "sdk/SavedSectorCopy.h"
#include "sdk/SectorZeroState.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {
namespace {

std::u16string FileName(const std::filesystem::path& path) {
  return QString::fromStdString(path.filename().string()).toStdU16String();
}

}  // namespace

bool CWatchOpDlg::TakeSavedSectorCopy() {
  sectorCopyTaken = FALSE;
  sectorCopyPath.clear();
  bool damagedSetAside = false;
  std::vector<SectorCopy> candidates;
  for (SectorCopy& copy : FindSectorCopies(watchIdentity)) {
    const std::u16string name = FileName(copy.path);
    if (!copy.fault.empty()) {
      AddLog(u"Saved settings " + name + u" damaged (" + copy.fault + u"): set aside, not written");
      if (!SetDamagedCopyAside(copy.path)) AddLog(u"Damaged saved settings not set aside");
      damagedSetAside = true;
    } else if (!IsOfWatchLine(sectorImage, copy.bytes)) {
      AddLog(u"Saved settings " + name + u" are of another line: left alone, not written");
    } else if (!ShowsCutUpdate(sectorImage, copy.bytes)) {
      AddLog(u"Saved settings " + name + u" kept, not written: the watch's settings are whole");
    } else {
      candidates.push_back(std::move(copy));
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
  // Several copies could be of a watch whose sector 0 shows nothing of its own: the newest belongs
  // to the last update that was cut.
  const auto newest = std::max_element(candidates.begin(), candidates.end(),
                                       [](const SectorCopy& a, const SectorCopy& b) { return a.written < b.written; });
  if (candidates.size() > 1)
    AddLog(utFormat(u"%u saved settings could be this watch's: the newest, %s, applies", unsigned(candidates.size()),
                    FileName(newest->path).c_str()));
  savedSectorCopy = newest->bytes;
  sectorCopyPath = newest->path;
  sectorCopyTaken = TRUE;
  AddLog(u"Settings saved by an unfinished update found");
  return true;
}

void CWatchOpDlg::ForgetUnusedSectorCopy() {
  // A copy saved by a run that erased nothing afterwards holds what the watch still holds; kept, it
  // would go stale as soon as the user changes a setting.
  if (!sectorCopySaved || Flash().ErasesSent() != erasesBeforeCopySaved) return;
  sectorCopySaved = FALSE;
  if (RemoveSectorCopy(sectorCopyPath)) AddLog(u"Saved settings removed: nothing was erased");
}

}  // namespace vellix
