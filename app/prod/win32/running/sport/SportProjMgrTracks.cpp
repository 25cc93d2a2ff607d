// The manager's work on the records beside the users: loading tracks, day records, equipment and lap
// points, recomputing summaries of an older version, lap points that go away, and packing the track
// databases of some tracks into one archive.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "app/prod/win32/running/sport/ProgressWindow.h"
#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportLapAnalysis.h"
#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/project/qzvWorkspace.h"
#include "base/utShellOps.h"
#include "base/utZip.h"
#include "platform/durable_file.h"

namespace fs = std::filesystem;

namespace {

// Every live record of the object type in the active project whose type is `type`.
template <class Fn>
void ForEachRecord(int objectType, const qzvType_C* type, Fn fn) {
  // Without an open project, or with a null type, fn is never called, so callers can pass the
  // result of a type lookup unchecked.
  qzvProjDoc_C* doc = SportActiveDoc();
  if (doc == nullptr || doc->GetStore() == nullptr || type == nullptr) return;
  qzvProjStore_C* store = doc->GetStore();
  for (qzvObj_C* r = store->GetFirst(objectType); r != nullptr; r = store->GetNext(r)) {
    if (r->IsDeleted()) continue;
    // Types are compared by id. For object types other than lines and POIs there is no type test,
    // and each live record goes to fn.
    if (objectType == kqzvLine && static_cast<qzvLine_C*>(r)->GetTypeID() != type->GetID()) continue;
    if (objectType == kqzvPOI && static_cast<qzvPOI_C*>(r)->GetTypeID() != type->GetID()) continue;
    fn(r);
  }
}

}  // namespace

// Expects the users to be loaded already. The order inside matters too: tracks first, then day and
// equipment records, and only then each track's own equipment list.
void CSportProjMgr::LoadTracksAndRecords() {
  ForEachRecord(kqzvLine, GetTrackType(), [this](qzvObj_C* r) {
    auto* line = static_cast<qzvLine_C*>(r);
    // MarkDeleted gives a track's record this name and leaves it in the store, so it has to be
    // passed over at each load.
    if (line->GetName() != nullptr && std::u16string(line->GetName()) == kDeletedTrackName) return;
    // No owner is passed, so the track's user id comes from its stored field. If no user has that
    // id, the track stays in the global track list without an owner.
    auto* track = new CSportTrack(line, nullptr);
    // This also writes the field, so each loaded track counts as uploaded whatever was stored.
    track->SetAnalysisUploaded(true);
    if (CSportUser* user = FindUserByRecordId(track->GetUserId())) {
      user->AddTrack(track);
      track->SetOwner(user);
    }
  });

  LoadDayAndEquipmentRecords();

  // Runs after all equipment is loaded, so that a track's list can refer to it.
  for (utListNode_S* pos = fUsers.GetHeadPosition(); pos;) {
    utList_C<CSportTrack*>& tracks = fUsers.GetNext(pos)->GetTracks();
    for (utListNode_S* t = tracks.GetHeadPosition(); t;) tracks.GetNext(t)->LoadEquipmentList();
  }

  // AddHead puts the lap points in the reverse of their store order.
  ForEachRecord(kqzvPOI, FindSportType(kqzvPOI, u"LapPointTypeName"),
                [this](qzvObj_C* r) { fLapPoints.AddHead(new CSportLapPoint(static_cast<qzvPOI_C*>(r))); });

  // Summaries of an older version are recomputed; the window shows only when one is.
  const std::unique_ptr<ProgressWindow> made = MakeProgressWindow();
  ProgressWindow& window = *made;
  window.SetCaption(u"Updating DB");
  window.SetLineText(1, u"");
  bool shown = false;
  for (utListNode_S* pos = fUsers.GetHeadPosition(); pos;) {
    CSportUser* user = fUsers.GetNext(pos);
    utList_C<CSportTrack*> tracks;
    // The tracks are collected into a list of their own, whose count sets the range of the
    // progress bar for this user.
    const int count = user->QueryTracks(TrackFilterStru(), tracks, false);
    window.SetRangeAndPos(0, count);
    int i = 0;
    for (utListNode_S* t = tracks.GetHeadPosition(); t;) {
      CSportTrack* track = tracks.GetNext(t);
      window.SetPos(++i);
      window.SetLineText(2, track->GetName().c_str());
      // UpdateSummary stores the current version, so a recomputed track is passed over at the next
      // load once it has been saved. A track whose points cannot be read keeps its old version and
      // is tried again.
      if (track->GetDBVersion() >= kSportSummaryVersion) continue;
      if (!shown) {
        window.Create();
        shown = true;
      }
      track->UpdateSummary();
    }
  }
  if (shown) window.Destroy();
}

// The list test keeps a lap point from being deleted twice. The object moves to the removed list
// instead of being freed, and the laps are marked dirty even for a null or unlisted pointer.
void CSportProjMgr::RemoveLapPoint(CSportLapPoint* lapPoint) {
  if (lapPoint != nullptr && fLapPoints.Contains(lapPoint)) {
    lapPoint->Delete();
    fLapPoints.Remove(lapPoint);
    fRemovedLapPoints.AddTail(lapPoint);
  }
  InvalidateLapAnalyses();
}

// Reaches tracks through their users, so a track without an owner is not touched.
void CSportProjMgr::InvalidateLapAnalyses() {
  for (utListNode_S* pos = fUsers.GetHeadPosition(); pos;) {
    utList_C<CSportTrack*>& tracks = fUsers.GetNext(pos)->GetTracks();
    for (utListNode_S* t = tracks.GetHeadPosition(); t;) tracks.GetNext(t)->GetLapAnalysis()->SetDirty();
  }
}

// Works in three stages inside a temporary folder: copy the track databases, pack them, then copy
// the finished zip to its destination. Each stage runs only if the one before succeeded, and the
// folder is removed whatever the outcome.
bool CSportProjMgr::ExportTrackFiles(const std::u16string& archivePath, const utList_C<qzvLine_C*>& lines) {
  const std::u16string temp = MakeTempFolder();
  if (temp.empty()) return false;
  const fs::path folder = ToFsPath(temp);
  const fs::path root = ToFsPath(qzvWorkspace_C::GetInstance().GetRootFolder());
  std::error_code ec;
  // With an empty root the source paths would be relative to the current directory, so the export
  // fails instead.
  bool ok = !root.empty();
  std::set<std::u16string> names;
  for (utListNode_S* pos = lines.GetHeadPosition(); ok && pos;) {
    // FromLine knows only point lines bound to a track; another line is skipped and does not fail
    // the export.
    CSportTrack* track = CSportTrack::FromLine(lines.GetNext(pos));
    if (track == nullptr) continue;
    // Several tracks can share one database. The set refuses a repeated name, so each folder is
    // copied and packed once.
    const std::u16string name = track->GetTrackFile();
    // A stored name that is not a plain folder name would reach outside the database folder.
    if (!qzvIsSafeProjectName(name) || !names.insert(name).second) continue;
    fs::copy(root / ToFsPath(name), folder / ToFsPath(name), fs::copy_options::recursive, ec);
    ok = !ec;
  }
  // The zip lies beside the copied folders, but only the collected names are packed, so it never
  // contains itself.
  const fs::path packed = folder / ".archive.zip";
  if (ok) {
    zipFile zip = zipOpen64(packed.c_str(), APPEND_STATUS_CREATE);
    ok = zip != nullptr;
    // With no names the loop adds nothing, and an empty archive still counts as success.
    for (auto it = names.begin(); ok && it != names.end(); ++it) {
      const std::u16string tree = FromFsPath(folder / ToFsPath(*it)) + u"/";
      ok = ZipAddFolderTree(zip, tree, *it, 1);
    }
    // The zip is closed even after a failed entry, to free it. Closing writes the central
    // directory, so an error here means the archive is unusable.
    if (zip != nullptr && zipClose(zip, nullptr) != ZIP_OK) ok = false;
  }
  if (ok) {
    const int fd = ::open(packed.c_str(), O_RDONLY | O_CLOEXEC);
    vz::DurableFile out(ToFsPath(archivePath));
    // The && chain commits only after the whole zip has been copied; a failure earlier in the
    // chain leaves Commit uncalled.
    ok = fd >= 0 && out.ok() && out.CopyFrom(fd) && out.Commit();
    if (fd >= 0) ::close(fd);
  }
  // The clean-up result goes into ec and does not change the answer.
  fs::remove_all(folder, ec);
  return ok;
}
