/*
 * Keeps a project's photos and media files in two lists that own their objects. Paths come in
 * through AddFile, AddFolder or LoadFromProject; building the object tests the file, and an
 * accepted one goes to the front of its list, a photo also into the name map. Sorting by time is
 * put off: an insertion raises one flag shared by both lists, and the first and last getters sort
 * when it is up. Edits of many photos go one by one and report to a progress callback, which can
 * stop them between photos.
 */
#include "app/prod/win32/running/workbench/PhotoManager.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "app/prod/win32/running/workbench/MediaFile.h"
#include "app/prod/win32/running/workbench/Photo.h"
#include "app/prod/win32/running/workbench/PhotoTurnedCopy.h"
#include "base/EventHub.h"
#include "base/FileInfo.h"
#include "base/project/qzvIconMgr.h"
#include "base/project/qzvMapOps.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvTypeOps.h"
#include "base/project/qzvVStyleOps.h"
#include "base/project/qzvWorkspace.h"
#include "base/utFormat.h"
#include "base/utShellOps.h"
#include "base/utTicks.h"
#include "platform/prompts.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNameMapBuckets = 512;
// One second in ticks of 100 nanoseconds, the unit in which ShiftOffset adds up its parts.
constexpr std::int64_t kSecond = 10000000;

std::atomic<int> gAddedPhotos{0};  // shown only in the progress text of AddFolder
// Milliseconds that ShiftEach waits after showing a failed photo, so that the text can be read
// before the next progress call replaces it.
std::atomic<int> gShiftPauseMs{3000};

// A photo is found by the path it was added under and by its working path, which names it in the
// command journal and changes when the photo is turned.
void MapNames(std::unordered_map<std::u16string, CPhoto*>& names, const std::u16string& path, CPhoto* photo) {
  // Names are only added or pointed at another photo here, never dropped, so a photo may have
  // several entries. RemovePhoto has to clear them all, or FindPhoto would return a deleted photo.
  names[path] = photo;
  names[photo->GetWorkingPath()] = photo;
}

}  // namespace

std::u16string PlaceMarkValue(const qzvPOI_C* poi, const char16_t* name, int valueType) {
  qzvWorkspace_C& workspace = qzvWorkspace_C::GetInstance();
  qzvValD_C* def = poi ? workspace.FindOrCreateValD(workspace.GetPlaceMarkType(), name, valueType, 0) : nullptr;
  const qzvVal_C* value = def ? def->FindValOfPOI(poi) : nullptr;
  return value && value->GetValue() ? std::u16string(value->GetValue()) : std::u16string();
}

// Just the exact text "1" counts; a null place mark or an unset value gives empty text and so
// false.
bool IsAutoBoundPlaceMark(const qzvPOI_C* poi) { return PlaceMarkValue(poi, u"autobind", 3) == u"1"; }

void SetPlaceMarkValue(qzvProjDoc_C* doc, qzvPOI_C* poi, const char16_t* name, int valueType,
                       const std::u16string& text) {
  qzvWorkspace_C& workspace = qzvWorkspace_C::GetInstance();
  qzvValD_C* def = workspace.FindOrCreateValD(workspace.GetPlaceMarkType(), name, valueType, 0);
  if (def == nullptr) return;
  // A place mark that already has a value for this definition gets it overwritten; a new value
  // object is made only when there is none.
  if (qzvVal_C* value = def->FindValOfPOI(poi)) {
    value->SetValue(text.c_str());
    return;
  }
  qzvCreateVal(doc, text.c_str(), poi, def);
}

// ---- life ---------------------------------------------------------------------------------------

CPhotoManager* CPhotoManager::GetInstance() {
  // The photos' shared image cache is built first so that it outlives the manager: the photos the
  // manager deletes at the program's end release their image there.
  static const bool cacheReady = (ReleaseCachedImage(), true);
  (void)cacheReady;
  static CPhotoManager manager;
  return &manager;
}

std::u16string CPhotoManager::ViewerTempFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  fs::path base;
  // Only an absolute path is accepted from either variable. With XDG_CACHE_HOME unset and HOME
  // "/home/u" the base is "/home/u/.cache"; without a usable HOME it is "/tmp/.cache".
  if (cache != nullptr && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr && home[0] == '/' ? home : "/tmp") / ".cache";
  }
  return FromFsPath(base / "Vevoziz" / "GoogleEarth");
}

void CPhotoManager::SetShiftPauseForTesting(int milliseconds) { gShiftPauseMs.store(milliseconds); }

CPhotoManager::CPhotoManager() {
  DeleteTree(ViewerTempFolder(), true);
  fTempFolder = MakeFreshTempFolder();
  fNameMap.reserve(kNameMapBuckets);
  fHubId = CEventHub::GetPhotoHubInstance().Register(&CPhotoManager::OnPhotoEvent, this);
}

CPhotoManager::~CPhotoManager() {
  // The writers must be finished before the folders go and the members are destroyed: destroying a
  // std::thread that is still joinable ends the program.
  WaitForPhotoWriters();
  DeleteTree(ViewerTempFolder(), true);
  // Unregistering comes before the lists are cleared, so that no photo event can start PlaceAll on
  // a manager that is being taken down.
  CEventHub::GetPhotoHubInstance().Unregister(fHubId);
  ClearAll();
  if (!fTempFolder.empty()) DeleteTree(fTempFolder, true);
}

int CPhotoManager::OnPhotoEvent(int, int eventId, void* data, void* userData) {
  const int* pair = static_cast<const int*>(data);
  // Of event 12 only the kind whose first number is 1 places everything again. RemovePhoto fires
  // the same event with 4 in front, which is ignored here.
  if (eventId == 12 && pair != nullptr && pair[0] == 1) static_cast<CPhotoManager*>(userData)->PlaceAll();
  return 0;
}

// ---- lists --------------------------------------------------------------------------------------

void CPhotoManager::InsertPhoto(CPhoto* photo) {
  // New photos go in front. The later sort is stable, so photos with equal times stay in this
  // order, the newest insertion first.
  fPhotos.insert(fPhotos.begin(), photo);
  if (fCurrentPhoto == nullptr) fCurrentPhoto = photo;
  fNeedsSort = true;
}

void CPhotoManager::InsertMedia(CMediaFile* item) {
  fMedia.insert(fMedia.begin(), item);
  if (fCurrentMedia == nullptr) fCurrentMedia = item;
  fNeedsSort = true;
  // The fPrev and fNext links mirror the vector's order and RemoveMediaFile relies on them, so
  // they are rebuilt after each insertion and again after each sort.
  for (size_t i = 0; i < fMedia.size(); ++i) {
    fMedia[i]->fPrev = i > 0 ? fMedia[i - 1] : nullptr;
    fMedia[i]->fNext = i + 1 < fMedia.size() ? fMedia[i + 1] : nullptr;
  }
}

// Sorts both lists by recorded time, earliest first, and does nothing while the flag is down. Any
// code that adds to a list must raise the flag, or the getters would take the front for the
// earliest.
void CPhotoManager::SortIfNeeded() {
  if (!fNeedsSort) return;
  fNeedsSort = false;
  std::stable_sort(fPhotos.begin(), fPhotos.end(),
                   [](const CPhoto* a, const CPhoto* b) { return a->GetRecordedTime() < b->GetRecordedTime(); });
  std::stable_sort(fMedia.begin(), fMedia.end(), [](const CMediaFile* a, const CMediaFile* b) {
    return a->GetRecordedTime() < b->GetRecordedTime();
  });
  for (size_t i = 0; i < fMedia.size(); ++i) {
    fMedia[i]->fPrev = i > 0 ? fMedia[i - 1] : nullptr;
    fMedia[i]->fNext = i + 1 < fMedia.size() ? fMedia[i + 1] : nullptr;
  }
}

CPhoto* CPhotoManager::GetFirstPhoto() {
  SortIfNeeded();
  return fPhotos.empty() ? nullptr : fPhotos.front();
}

CPhoto* CPhotoManager::GetLastPhoto() {
  SortIfNeeded();
  return fPhotos.empty() ? nullptr : fPhotos.back();
}

CPhoto* CPhotoManager::GetNextPhoto(const CPhoto* photo) const {
  // The list is searched as it stands, without sorting. A walk in time order therefore starts with
  // GetFirstPhoto, which sorts, and must not insert photos on the way. A photo that is not in the
  // list has no neighbour.
  auto it = std::find(fPhotos.begin(), fPhotos.end(), photo);
  return it == fPhotos.end() || it + 1 == fPhotos.end() ? nullptr : *(it + 1);
}

CPhoto* CPhotoManager::GetPrevPhoto(const CPhoto* photo) const {
  auto it = std::find(fPhotos.begin(), fPhotos.end(), photo);
  return it == fPhotos.end() || it == fPhotos.begin() ? nullptr : *(it - 1);
}

CMediaFile* CPhotoManager::GetFirstMediaFile() {
  SortIfNeeded();
  return fMedia.empty() ? nullptr : fMedia.front();
}

CMediaFile* CPhotoManager::GetLastMediaFile() {
  SortIfNeeded();
  return fMedia.empty() ? nullptr : fMedia.back();
}

void CPhotoManager::WriteThumbnail(CPhoto* photo) {
  const std::u16string name = photo->MakeFileName(u"p");
  // Without a temporary folder or a file name the thumbnail is simply left out; the photo stays
  // usable.
  if (name.empty() || fTempFolder.empty()) return;
  photo->SaveThumbnail(fTempFolder + u"/" + name);
}

// Returns the photo for a path, whether known already or new, so that adding a file twice makes no
// duplicate. Null means that the file is no photo, though it may have joined the media files.
CPhoto* CPhotoManager::AddFile(const std::u16string& path) {
  if (CPhoto* known = FindPhoto(path)) return known;
  // A turned copy the program made is its photo's working file, not a photo of its own, whichever of
  // the two a folder lists first.
  if (const std::u16string source = TurnedCopySource(path); !source.empty()) return AddFile(source);
  auto* photo = new CPhoto(path, fTimeOffset, fDisplayOffset, nullptr);
  // The object is built first and then asked whether the file was a photo. A rejected one is
  // deleted before it reaches the list or the name map, and the path gets its second chance as a
  // media file.
  if (!photo->IsValid()) {
    delete photo;
    AddMediaFile(path);
    return nullptr;
  }
  ++gAddedPhotos;
  InsertPhoto(photo);
  MapNames(fNameMap, path, photo);
  WriteThumbnail(photo);
  return photo;
}

void CPhotoManager::AddMediaFile(const std::u16string& path) {
  auto* item = new CMediaFile(path, fTimeOffset, fDisplayOffset, nullptr);
  if (!item->IsMediaFile()) {
    delete item;
    return;
  }
  InsertMedia(item);
}

void CPhotoManager::AddFolder(const std::u16string& folder, bool recursive, PhotoProgress_F progress,
                              void* userData) {
  // Taken before anything is added: only a list that started empty gets the earliest photo as its
  // current one at the end. Otherwise the user's current photo is kept.
  const bool wasEmpty = fPhotos.empty();
  std::u16string folderText = folder;
  if (folderText.empty() || folderText.back() != u'/') folderText += u'/';
  CFileInfoArray entries;
  entries.AddDir(folderText, u"*", false, CFileInfoArray::kPathAscending, true, nullptr, nullptr);
  const int n = entries.GetSize();
  for (int i = 0; i < n; ++i) {
    const CFileInfo& entry = entries[i];
    const std::u16string path = entry.GetFilePath();
    // The percentage counts the entries of this folder alone: the third of 8 gives 2 * 100 / 8 =
    // 25, and a subfolder starts again at 0. The number in the text counts photos added since the
    // program started, not those of this call.
    if (progress != nullptr &&
        !progress(i * 100 / n, utFormat(u"%d %s", gAddedPhotos.load(), path.c_str()).c_str(), userData))
      break;
    std::error_code ec;
    // A folder link may lead back to a folder above it: links are never entered.
    const bool isFolder = entry.IsDirectory() || (entry.IsLink() && fs::is_directory(ToFsPath(path), ec));
    // A link to a folder counts as a folder here, so it is passed over instead of being handed to
    // AddFile as if it were a file.
    if (isFolder) {
      if (recursive && !entry.IsLink()) AddFolder(path, recursive, progress, userData);
      continue;
    }
    AddFile(path);
  }
  fNeedsSort = true;
  if (wasEmpty) {
    SortIfNeeded();
    fCurrentPhoto = fPhotos.empty() ? nullptr : fPhotos.front();
  }
}

CPhoto* CPhotoManager::FindPhoto(const std::u16string& name) const {
  auto it = fNameMap.find(name);
  return it == fNameMap.end() ? nullptr : it->second;
}

void CPhotoManager::RemovePhoto(CPhoto* photo) {
  auto it = std::find(fPhotos.begin(), fPhotos.end(), photo);
  if (photo == nullptr || it == fPhotos.end()) return;
  // The same photo can stand under its added path, its working path and working paths from before
  // a turn, so the whole map is searched by photo and not by name.
  for (auto entry = fNameMap.begin(); entry != fNameMap.end();) {
    entry = entry->second == photo ? fNameMap.erase(entry) : std::next(entry);
  }
  // The neighbour must be found while the photo is still in the list, since both lookups search
  // for it there. The next photo is preferred, then the previous one.
  if (fCurrentPhoto == photo) {
    CPhoto* next = GetNextPhoto(photo);
    fCurrentPhoto = next != nullptr ? next : GetPrevPhoto(photo);
  }
  fPhotos.erase(it);
  // Read now, because the photo is deleted before the place mark is dealt with.
  qzvPOI_C* placeMark = photo->GetPOI();
  if (qzvFileD_C* record = photo->GetFileRecord()) {
    // LoadFromProject stores the photo's address in the record; it is cleared so that the record
    // cannot lead to the deleted photo.
    record->SetUserData(nullptr);
    record->Delete();
  }
  delete photo;
  if (placeMark == nullptr || placeMark->IsDeleted()) return;
  utList_C<qzvObj_C*> files;
  // The place mark goes only when no file record is left on it and it carries the autobind value.
  // One shared with another file, or made by the user, stays.
  if (placeMark->ListFileDs(files, 0) > 0 || !IsAutoBoundPlaceMark(placeMark)) return;
  // The number is taken before the deletion, as listeners are told which place mark went only
  // after it is gone.
  int event[2] = {4, placeMark->GetID()};
  placeMark->Delete();
  CEventHub::GetPhotoHubInstance().Fire(fHubId, 12, event);
}

void CPhotoManager::RemoveMediaFile(CMediaFile* item) {
  auto it = std::find(fMedia.begin(), fMedia.end(), item);
  if (item == nullptr || it == fMedia.end()) return;
  // As with photos, the next item becomes current, or the previous one at the end of the list;
  // removing the only item leaves none.
  if (fCurrentMedia == item) fCurrentMedia = item->fNext != nullptr ? item->fNext : item->fPrev;
  if (item->fPrev != nullptr) item->fPrev->fNext = item->fNext;
  if (item->fNext != nullptr) item->fNext->fPrev = item->fPrev;
  fMedia.erase(it);
  qzvPOI_C* placeMark = item->GetPOI();
  if (qzvFileD_C* record = item->GetFileRecord()) {
    record->SetUserData(nullptr);
    record->Delete();
  }
  delete item;
  if (placeMark == nullptr || placeMark->IsDeleted()) return;
  utList_C<qzvObj_C*> files;
  if (placeMark->ListFileDs(files, 0) == 0 && IsAutoBoundPlaceMark(placeMark)) placeMark->Delete();
}

// Deletes the photo objects and empties the name map with them, as its entries point to those
// objects. Unlike RemovePhoto, it deletes no project record and no place mark.
void CPhotoManager::ClearPhotos() {
  for (CPhoto* photo : fPhotos) delete photo;
  fPhotos.clear();
  fCurrentPhoto = nullptr;
  fNameMap.clear();
  fNeedsSort = false;
}

void CPhotoManager::ClearMediaFiles() {
  for (CMediaFile* item : fMedia) delete item;
  fMedia.clear();
  fCurrentMedia = nullptr;
}

void CPhotoManager::ClearAll() {
  ClearPhotos();
  ClearMediaFiles();
}

void CPhotoManager::LoadFromProject() {
  // The old lists go first, so when no document is active the manager is left empty and does not
  // keep another project's photos.
  ClearAll();
  qzvProjDoc_C* doc = qzvWorkspace_C::GetInstance().GetActiveDocument();
  if (doc == nullptr) return;
  utList_C<qzvObj_C*> records;
  // Records listed under 5 are loaded as photos, those listed under 7 further down as media files.
  doc->ListFileDs(records, 5);
  for (utListNode_S* pos = records.GetHeadPosition(); pos;) {
    auto* record = static_cast<qzvFileD_C*>(records.GetNext(pos));
    const std::u16string path = record->GetDescription() ? record->GetDescription() : u"";
    // A file that cannot be read now (an unmounted card, a folder renamed) keeps its record: only a
    // file that reads and is no photo loses it.
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(ToFsPath(path), ec) || ::access(ToFsPath(path).c_str(), R_OK) != 0)
      continue;
    auto* photo = new CPhoto(path, fTimeOffset, fDisplayOffset, record);
    if (!photo->IsValid()) {
      delete photo;
      record->Delete();
      continue;
    }
    // Ties the record to its photo only once the file has proved valid; the rejected photo above
    // was deleted before any record could point to it.
    record->SetUserData(photo);
    photo->SetCaption(record->GetUserText() ? record->GetUserText() : u"");
    if (qzvPOI_C* poi = record->GetFirstPOI()) {
      photo->SetPOI(poi, false);
      // A photo bound to a place mark takes over that place mark's coordinates and altitude.
      photo->SetPosition(poi->GetRealLati(), poi->GetRealLong(), poi->GetAltitude());
    }
    InsertPhoto(photo);
    MapNames(fNameMap, path, photo);
    WriteThumbnail(photo);
  }
  records.RemoveAll();
  doc->ListFileDs(records, 7);
  for (utListNode_S* pos = records.GetHeadPosition(); pos;) {
    auto* record = static_cast<qzvFileD_C*>(records.GetNext(pos));
    const std::u16string path = record->GetDescription() ? record->GetDescription() : u"";
    auto* item = new CMediaFile(path, fTimeOffset, fDisplayOffset, record);
    if (!item->IsMediaFile()) {
      delete item;
      record->Delete();
      continue;
    }
    if (qzvPOI_C* poi = record->GetFirstPOI()) {
      item->SetPOI(poi);
      item->SetPosition(poi->GetRealLati(), poi->GetRealLong(), poi->GetAltitude());
    }
    InsertMedia(item);
  }
  SortIfNeeded();
  // InsertPhoto made the first record's photo current; after sorting, the earliest one takes its
  // place, and the media files follow the same rule.
  fCurrentPhoto = fPhotos.empty() ? nullptr : fPhotos.front();
  fCurrentMedia = fMedia.empty() ? nullptr : fMedia.front();
}

void CPhotoManager::SetTimeOffset(int minutes) {
  // The value is kept as well as passed on, because photos and media files added later are built
  // with it.
  fTimeOffset = minutes;
  for (CPhoto* photo : fPhotos) photo->SetTimeOffset(minutes);
  for (CMediaFile* item : fMedia) item->SetTimeOffset(minutes);
}

void CPhotoManager::SetDisplayOffset(int minutes) {
  fDisplayOffset = minutes;
  for (CPhoto* photo : fPhotos) photo->SetDisplayOffset(minutes);
  for (CMediaFile* item : fMedia) item->SetDisplayOffset(minutes);
}

int CPhotoManager::GetPhotosAtPOI(const qzvPOI_C* poi, utList_C<CPhoto*>& list) const {
  if (poi == nullptr) return 0;
  for (CPhoto* photo : fPhotos)
    if (photo->GetPOI() == poi) list.AddTail(photo);
  // The matches are appended and the whole list is counted, so a caller who wants only this place
  // mark's number must pass an empty list.
  return list.GetCount();
}

int CPhotoManager::ListCameraModels(std::vector<std::u16string>& models) const {
  for (const CPhoto* photo : fPhotos) {
    const std::u16string model = photo->GetModel();
    // Each model is listed once, in the order of the photos, and photos without a model are
    // skipped. Names already in the vector are kept and counted too.
    if (!model.empty() && std::find(models.begin(), models.end(), model) == models.end()) models.push_back(model);
  }
  return static_cast<int>(models.size());
}

void CPhotoManager::GetPhotosOfModel(utList_C<CPhoto*>& list, const std::u16string& model) const {
  for (CPhoto* photo : fPhotos)
    if (photo->GetModel() == model) list.AddTail(photo);
}

// ---- editing ------------------------------------------------------------------------------------

bool CPhotoManager::ShiftEach(const std::vector<CPhoto*>& photos, std::int64_t offset, PhotoProgress_F progress,
                              void* userData) {
  const int count = static_cast<int>(photos.size());
  int done = 0;
  // ShiftAllTimes passes fPhotos itself, so the progress callback must not add or remove photos
  // while this loop runs.
  for (CPhoto* photo : photos) {
    // A photo whose time cannot be changed does not end the run: it is reported, shown for the
    // pause, and then counted like the others. False is returned only when progress asks to stop,
    // and photos already shifted keep their new time.
    if (!photo->SetTime(offset) && progress != nullptr) {
      const std::u16string text = utFormat(u"Can not change time of %s", photo->GetFileName().c_str());
      if (!progress(done * 100 / count, text.c_str(), userData)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(gShiftPauseMs.load()));
    }
    if (progress != nullptr && !progress(++done * 100 / count, photo->GetFileName().c_str(), userData)) return false;
  }
  return true;
}

namespace {
std::int64_t ShiftOffset(bool forward, int days, int hours, int minutes, int seconds) {
  // One hour and 30 seconds give 36000000000 + 30 * 10000000 = 36300000000 ticks, negative when
  // shifting back. The LL constants keep the day and hour products in 64 bits.
  const std::int64_t offset = days * 864000000000LL + hours * 36000000000LL + minutes * kTicksPerMinute + seconds * kSecond;
  return forward ? offset : -offset;
}
}  // namespace

bool CPhotoManager::ShiftAllTimes(bool forward, int days, int hours, int minutes, int seconds,
                                  PhotoProgress_F progress, void* userData) {
  const std::int64_t offset = ShiftOffset(forward, days, hours, minutes, seconds);
  // False means only that there was nothing to shift; a run stopped halfway still returns true,
  // since some times may have changed.
  if (offset == 0) return false;
  if (!ShiftEach(fPhotos, offset, progress, userData)) return true;  // stopped: the media files stay
  // A negative offset turns into a huge unsigned number, but the sum wraps round to the right
  // time: 100 plus an offset of -30 gives 70.
  for (CMediaFile* item : fMedia) item->SetRecordedTime(item->GetRecordedTime() + std::uint64_t(offset));
  return true;
}

bool CPhotoManager::ShiftTimes(utList_C<CPhoto*>& photos, bool forward, int days, int hours, int minutes,
                               int seconds, PhotoProgress_F progress, void* userData) {
  const std::int64_t offset = ShiftOffset(forward, days, hours, minutes, seconds);
  if (offset == 0) return false;
  // Copying the list into a vector drops null entries and gives ShiftEach the total it needs for
  // its percentages.
  std::vector<CPhoto*> chosen;
  for (utListNode_S* pos = photos.GetHeadPosition(); pos;)
    if (CPhoto* photo = photos.GetNext(pos)) chosen.push_back(photo);
  ShiftEach(chosen, offset, progress, userData);
  return true;
}

bool CPhotoManager::RotatePhoto(CPhoto* photo, int transform) {
  if (photo == nullptr || !photo->Rotate(transform)) return false;
  // The turn may have given the photo a new working path, so that name is added. The earlier names
  // stay in the map, and journal entries that use them still find the photo.
  MapNames(fNameMap, photo->GetWorkingPath(), photo);
  const std::u16string name = photo->MakeFileName(u"p");
  if (!name.empty() && !fTempFolder.empty()) {
    std::error_code ec;
    // A thumbnail under this name would show the picture before the turn, so it is removed before
    // the new one is written. The error code keeps a failed removal from throwing.
    fs::remove(ToFsPath(fTempFolder + u"/" + name), ec);
  }
  WriteThumbnail(photo);
  return true;
}

void CPhotoManager::StampCaptions(bool withDate, bool withPosition, PhotoProgress_F progress, void* userData) {
  const int count = static_cast<int>(fPhotos.size());
  int done = 0;
  for (CPhoto* photo : fPhotos) {
    photo->StampCaption(withDate, withPosition);
    // Progress is reported after each photo, so 4 photos give 25, 50, 75 and 100. Stopping leaves
    // the photos done so far stamped.
    if (progress != nullptr && !progress(++done * 100 / count, photo->GetFileName().c_str(), userData)) return;
  }
}

void CPhotoManager::SaveAllPositions(PhotoProgress_F progress, void* userData) {
  const int count = static_cast<int>(fPhotos.size());
  int done = 0;
  for (CPhoto* photo : fPhotos) {
    // A photo that cannot be saved is reported in a message and the loop goes on with the rest;
    // only the progress callback can end it early.
    if (!photo->SaveGPS()) {
      CurrentPrompts().MessageBox(nullptr, utFormat(u"Can not save GPS data to %s", photo->GetFileName().c_str()),
                                  u"", MB_OK | MB_ICONERROR);
    }
    if (progress != nullptr && !progress(++done * 100 / count, photo->GetFileName().c_str(), userData)) return;
  }
}
