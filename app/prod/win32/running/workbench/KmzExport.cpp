// The KMZ packing and the KML view of the photo manager. Each run builds its document and pictures in a
// scratch folder of its own; the archive is built whole beside it and only then put at the chosen
// path, so a cancel or a failed write leaves no archive and no scratch folder behind.
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <stdlib.h>

#include <QString>
#include <QUrl>

#include "app/prod/win32/running/formats/ProjExport.h"
#include "app/prod/win32/running/formats/TrackExport.h"
#include "app/prod/win32/running/workbench/KmzPhotoWriter.h"
#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoManager.h"
#include "base/project/qzvIconMgr.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utFormat.h"
#include "base/utShellOps.h"
#include "base/utZip.h"
#include "platform/durable_file.h"
#include "platform/prompts.h"

namespace fs = std::filesystem;

namespace {

// A fresh scratch folder made by mkdtemp under `parent`; empty when it cannot be made.
std::u16string MakeScratchFolder(const std::u16string& parent) {
  // mkdtemp replaces the six X's in place, so the pattern must be a writable string, and the same
  // string then holds the real folder name. The parent has to exist already.
  std::string pattern = ToFsPath(parent + u"/TMPXXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return FromFsPath(fs::path(pattern));
}

// The icon pool's files (not its links) into `target`.
bool CopyIconPool(const std::u16string& target) {
  // The target is created before the pool is looked at, so a missing pool still leaves an empty
  // icon folder and counts as success.
  std::error_code ec;
  fs::create_directories(ToFsPath(target), ec);
  if (ec) return false;
  const std::u16string pool = SystemPoolIconMgr::GetInstance().GetFolder();
  if (pool.empty() || !fs::is_directory(ToFsPath(pool), ec)) return true;
  fs::copy(ToFsPath(pool), ToFsPath(target), fs::copy_options::recursive | fs::copy_options::skip_symlinks, ec);
  return !ec;
}

// Builds the archive in the scratch folder, then puts a whole copy at the KMZ path.
bool PackArchive(const std::u16string& scratch, const std::u16string& kmzPath) {
  const std::u16string archive = scratch + u"/archive.kmz";
  zipFile zip = ZipCreate(archive);
  if (zip == nullptr) return false;
  // From here each step stands before "&& ok", so it runs even after an earlier one has failed.
  // Written the other way round, a failure would skip ZipClose and leave the archive open.
  bool ok = ZipAddFile(zip, u"track.kml", scratch + u"/track.kml");
  ok = ZipAddFolderEntry(zip, u"photo") && ok;
  ok = ZipAddFolderTree(zip, scratch + u"/photo/", u"photo", 1) && ok;
  ok = ZipAddFolderEntry(zip, u"icon") && ok;
  ok = ZipAddFolderTree(zip, scratch + u"/icon/", u"icon", 1) && ok;
  ok = ZipClose(zip) && ok;
  // The chosen path is touched only here, once the archive has been closed without error.
  return ok && vz::DurableCopyFile(ToFsPath(archive), ToFsPath(kmzPath));
}

// False means that the callback asked to stop. Without a callback the run goes on.
bool Report(PhotoProgress_F progress, void* userData, int percent, const std::u16string& text) {
  return progress == nullptr || progress(percent, text.c_str(), userData);
}

}  // namespace

// Photos without a file record are passed over. Export calls this before it writes the document,
// so that the records carry the current captions by then.
void CPhotoManager::CopyCaptionsToRecords() {
  for (CPhoto* photo : fPhotos)
    if (qzvFileD_C* record = photo->GetFileRecord()) record->SetUserText(photo->GetCaption().c_str());
}

// Place marks come from two sources: those of the given photos, then those of the active document
// that are not bound automatically. An automatically bound one therefore gets in only through a
// photo in the list. The Contains checks keep a place mark shared by several photos from being
// added twice.
void CPhotoManager::CollectExportPlaceMarks(utList_C<CPhoto*>& photos, utList_C<qzvObj_C*>& placeMarks) {
  for (utListNode_S* pos = photos.GetHeadPosition(); pos;) {
    CPhoto* photo = photos.GetNext(pos);
    qzvPOI_C* poi = photo ? photo->GetPOI() : nullptr;
    if (poi != nullptr && !placeMarks.Contains(poi)) placeMarks.AddTail(poi);
  }
  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  // Without an open document the photos' own place marks are still a valid result.
  if (doc == nullptr) return;
  utList_C<qzvObj_C*> pois;
  doc->ListPOIs(pois, nullptr, utGeoBox_S());
  for (utListNode_S* pos = pois.GetHeadPosition(); pos;) {
    auto* poi = static_cast<qzvPOI_C*>(pois.GetNext(pos));
    if (!IsAutoBoundPlaceMark(poi) && !placeMarks.Contains(poi)) placeMarks.AddTail(poi);
  }
}

bool CPhotoManager::ExportProjectKMZ(const std::u16string& kmzPath, int photoSize, PhotoProgress_F progress,
                                     void* userData, bool view) {
  // Null lists stand for the whole project, which is not the same as empty lists.
  return Export(kmzPath, nullptr, nullptr, photoSize, progress, userData, view);
}

bool CPhotoManager::ExportKMZ(const std::u16string& kmzPath, utList_C<qzvObj_C*>& tracks, utList_C<CPhoto*>& photos,
                              int photoSize, PhotoProgress_F progress, void* userData, bool view) {
  return Export(kmzPath, &tracks, &photos, photoSize, progress, userData, view);
}

bool CPhotoManager::ViewInGoogleEarth(int photoSize) {
  std::error_code ec;
  // MakeScratchFolder needs this folder to exist. A folder that is already there is no error.
  fs::create_directories(ToFsPath(ViewerTempFolder()), ec);
  if (ec) return false;
  // The KMZ path can be empty because a view returns before anything is packed.
  return ExportProjectKMZ(u"", photoSize, nullptr, nullptr, true);
}

// tracks and photos are null for the whole project.
bool CPhotoManager::Export(const std::u16string& kmzPath, utList_C<qzvObj_C*>* tracks, utList_C<CPhoto*>* photos,
                           int photoSize, PhotoProgress_F progress, void* userData, bool view) {
  // The view's folders live under the viewer's folder, which the manager empties at its start and end;
  // a packing's folder is removed by the run itself.
  std::u16string scratch;
  if (view) {
    scratch = MakeScratchFolder(ViewerTempFolder());
  } else {
    scratch = MakeFreshTempFolder();
  }
  if (scratch.empty()) return false;
  // Once the scratch folder exists, each failing exit goes through here so that the folder is
  // removed.
  auto fail = [&]() {
    DeleteTree(scratch, true);
    return false;
  };
  const std::u16string photoFolder = scratch + u"/photo";
  const std::u16string kmlPath = scratch + u"/track.kml";
  std::error_code ec;
  // The scratch folder is new, so a false answer means the folder could not be made, not that it
  // was there before.
  if (!fs::create_directory(ToFsPath(photoFolder), ec)) return fail();

  // The answers to the fixed steps at 5, 10, 98 and 100 percent are not looked at. A cancel takes
  // effect in the photo loop.
  Report(progress, userData, 5, u"Preparing kml file");
  CopyCaptionsToRecords();
  Report(progress, userData, 10, u"Packing icons");
  if (!CopyIconPool(scratch + u"/icon")) return fail();

  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  if (doc == nullptr) return fail();
  bool written = false;
  if (photos == nullptr) {
    // The names "photo" and "icon" are also used for the scratch folders and in PackArchive. All
    // of these have to change together, or the document would point at folders the archive does
    // not have.
    written = ExportProjectKML(*doc, kmlPath.c_str(), u"photo", u"icon");
  } else {
    KmlExportOptions_S options(0);
    options.outputPath = kmlPath;
    options.photoFolder = u"photo";
    options.iconFolder = u"icon";
    utList_C<qzvObj_C*> files;
    for (utListNode_S* pos = photos->GetHeadPosition(); pos;) {
      CPhoto* photo = photos->GetNext(pos);
      // Only photos with a file record can be passed to the exporter, since it takes records and
      // not photos.
      if (photo != nullptr && photo->GetFileRecord() != nullptr) files.AddTail(photo->GetFileRecord());
    }
    utList_C<qzvObj_C*> placeMarks;
    CollectExportPlaceMarks(*photos, placeMarks);
    qzvProjExportKML_C exporter(*doc, options, *tracks, placeMarks, &files);
    written = exporter.Export();
  }
  // The exporter's own answer is not enough; the file must really be there before it is opened or
  // packed.
  if (!written || !fs::is_regular_file(ToFsPath(kmlPath), ec)) return fail();

  // The viewer is opened first and the pictures follow from a background thread. The scratch
  // folder stays behind on success, because the viewer and the writer both still need it.
  if (view) {
    const QString url = QUrl::fromLocalFile(QString::fromStdString(ToFsPath(kmlPath).string())).toString();
    if (!CurrentPrompts().OpenUrl(url.toStdU16String())) return fail();
    StartPhotoWriter(photoFolder, photoSize);
    return true;
  }

  std::vector<CPhoto*> chosen;
  if (photos == nullptr) {
    chosen = fPhotos;
  } else {
    for (utListNode_S* pos = photos->GetHeadPosition(); pos;)
      if (CPhoto* photo = photos->GetNext(pos)) chosen.push_back(photo);
  }
  // A count of 0 does no harm to the division below, because the loop then never runs.
  const int count = static_cast<int>(chosen.size());
  int done = 0;
  // Pictures take the share from 10 to 95 percent. Four photos report 31, 52, 73 and 95, as the
  // multiplication comes before the integer division.
  for (CPhoto* photo : chosen) {
    const std::u16string name = photo->MakeFileName(u"p");
    // The document already names this picture: an archive without it would show a broken photo, so a
    // copy that cannot be written fails the whole export.
    if (!name.empty() && !WriteScaledJpeg(photo->GetFilePath(), photoFolder + u"/" + name, photoSize)) return fail();
    ++done;
    if (!Report(progress, userData, 10 + 85 * done / count, utFormat(u"Packing %s", photo->GetFileName().c_str())))
      return fail();
  }

  // A cancel or failure before this point leaves a file that already exists at the KMZ path as it
  // was.
  if (!PackArchive(scratch, kmzPath)) return fail();
  Report(progress, userData, 98, u"Cleaning temp files");
  DeleteTree(scratch, true);
  Report(progress, userData, 100, u"Done");
  return true;
}

// Everything the thread needs is copied here, on the caller's thread, and the job is moved into
// the lambda. The thread never reads fPhotos, so the list may change while it runs.
void CPhotoManager::StartPhotoWriter(const std::u16string& photoFolder, int photoSize) {
  // Sorting first puts the pictures into the job in time order.
  SortIfNeeded();
  KmzPhotoJob_S job;
  job.folder = photoFolder;
  job.size = photoSize;
  for (const CPhoto* photo : fPhotos)
    if (const qzvFileD_C* record = photo->GetFileRecord()) job.photos.emplace_back(record->GetID(), photo->GetFilePath());
  // The thread is kept in fWriters, not detached. It must be joined through WaitForPhotoWriters
  // before the list goes away, since destroying a joinable std::thread ends the program.
  fWriters.emplace_back([job = std::move(job)]() {
    ::pthread_setname_np(::pthread_self(), "vz-kmz-photos");
    RunKmzPhotoJob(job);
  });
}

// Blocks until every started writer has finished its whole job. Calling it again is harmless, as
// the list is empty by then.
void CPhotoManager::WaitForPhotoWriters() {
  for (std::thread& writer : fWriters)
    if (writer.joinable()) writer.join();
  fWriters.clear();
}

// Answers false only when the callback cancels. Unlike in Export, a picture that cannot be written
// does not stop the run.
bool CPhotoManager::WritePagePhotos(const std::u16string& folder, int photoSize, utList_C<CPhoto*>& photos,
                                    PhotoProgress_F progress, void* userData, bool withThumbnails,
                                    int thumbnailSize) {
  CopyCaptionsToRecords();
  // The count includes null entries, which the loop skips without advancing, so a list with nulls
  // ends below 100 percent. Three real photos report 33, 66 and 100, each before its picture is
  // written.
  const int count = photos.GetCount();
  int done = 0;
  for (utListNode_S* pos = photos.GetHeadPosition(); pos;) {
    CPhoto* photo = photos.GetNext(pos);
    if (photo == nullptr) continue;
    ++done;
    if (!Report(progress, userData, done * 100 / count, utFormat(u"Preparing %s", photo->GetFileName().c_str())))
      return false;
    // A photo without a record is still counted and reported, but gets no picture.
    if (photo->GetFileRecord() == nullptr) continue;
    WriteScaledJpeg(photo->GetFilePath(), folder + u"/" + photo->MakeFileName(u"p"), photoSize);
    if (withThumbnails) WriteScaledJpeg(photo->GetFilePath(), folder + u"/" + photo->MakeFileName(u"t"), thumbnailSize);
  }
  return true;
}
