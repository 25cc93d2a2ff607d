#pragma once
// CPhotoManager: the photos and media files of the workbench's open project, tied to the map by place
// marks at track points recorded close in time (or at a photo's own stored position), and packed with
// the tracks as KMZ or shown in the desktop's KML viewer.
//
// Everything runs on the calling (UI) thread except the view's photo writer, which works on its own
// copy of what it needs (folder, size, file record ids and paths) and never touches the lists.
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/utList.h"

class CPhoto;
class CMediaFile;
class qzvObj_C;
class qzvPOI_C;
class qzvProjDoc_C;
class qzvValD_C;

// progress(percent, text, user data); false asks the operation to stop.
using PhotoProgress_F = bool (*)(int percent, const char16_t* text, void* userData);

class CPhotoManager {
 public:
  static CPhotoManager* GetInstance();
  virtual ~CPhotoManager();
  CPhotoManager(const CPhotoManager&) = delete;
  CPhotoManager& operator=(const CPhotoManager&) = delete;

  // ---- photos and media files
  void AddFolder(const std::u16string& folder, bool recursive, PhotoProgress_F progress, void* userData);
  CPhoto* AddFile(const std::u16string& path);
  void AddMediaFile(const std::u16string& path);
  CPhoto* FindPhoto(const std::u16string& name) const;
  void RemovePhoto(CPhoto* photo);
  void RemoveMediaFile(CMediaFile* item);
  void ClearPhotos();
  void ClearMediaFiles();
  void ClearAll();
  void LoadFromProject();

  int GetPhotoCount() const { return static_cast<int>(fPhotos.size()); }
  CPhoto* GetFirstPhoto();
  CPhoto* GetLastPhoto();
  CPhoto* GetCurrentPhoto() const { return fCurrentPhoto; }
  void SetCurrentPhoto(CPhoto* photo) { fCurrentPhoto = photo; }
  // The photo after or before one in list order, or none.
  CPhoto* GetNextPhoto(const CPhoto* photo) const;
  CPhoto* GetPrevPhoto(const CPhoto* photo) const;
  int GetMediaCount() const { return static_cast<int>(fMedia.size()); }
  CMediaFile* GetFirstMediaFile();
  CMediaFile* GetLastMediaFile();
  CMediaFile* GetCurrentMediaFile() const { return fCurrentMedia; }
  void SetCurrentMediaFile(CMediaFile* item) { fCurrentMedia = item; }
  void SetMaxTimeGap(int minutes) { fMaxTimeGap = minutes; }
  void SetTimeOffset(int minutes);
  void SetDisplayOffset(int minutes);
  int GetPhotosAtPOI(const qzvPOI_C* poi, utList_C<CPhoto*>& list) const;
  int ListCameraModels(std::vector<std::u16string>& models) const;
  void GetPhotosOfModel(utList_C<CPhoto*>& list, const std::u16string& model) const;
  // The photos, then the media files, in list order (time order after a sort).
  const std::vector<CPhoto*>& Photos() const { return fPhotos; }
  const std::vector<CMediaFile*>& MediaFiles() const { return fMedia; }

  // ---- placement and editing
  void PlaceAll();
  void PlacePhoto(CPhoto* photo);
  void PlaceMediaFile(CMediaFile* item);
  bool ShiftAllTimes(bool forward, int days, int hours, int minutes, int seconds, PhotoProgress_F progress,
                     void* userData);
  bool ShiftTimes(utList_C<CPhoto*>& photos, bool forward, int days, int hours, int minutes, int seconds,
                  PhotoProgress_F progress, void* userData);
  bool RotatePhoto(CPhoto* photo, int transform);
  void StampCaptions(bool withDate, bool withPosition, PhotoProgress_F progress, void* userData);
  void SaveAllPositions(PhotoProgress_F progress, void* userData);

  // ---- KMZ packing, the KML view and page pictures
  bool ExportProjectKMZ(const std::u16string& kmzPath, int photoSize, PhotoProgress_F progress, void* userData,
                        bool view);
  bool ExportKMZ(const std::u16string& kmzPath, utList_C<qzvObj_C*>& tracks, utList_C<CPhoto*>& photos,
                 int photoSize, PhotoProgress_F progress, void* userData, bool view);
  bool ViewInGoogleEarth(int photoSize);
  void CollectExportPlaceMarks(utList_C<CPhoto*>& photos, utList_C<qzvObj_C*>& placeMarks);
  bool WritePagePhotos(const std::u16string& folder, int photoSize, utList_C<CPhoto*>& photos,
                       PhotoProgress_F progress, void* userData, bool withThumbnails, int thumbnailSize);
  // Waits for every photo writer that a view started; afterwards no thread of the manager runs.
  void WaitForPhotoWriters();

  // The manager's own scratch folder (thumbnails), and the folder that stands for the KML viewer's
  // fixed temporary folder.
  const std::u16string& GetTempFolder() const { return fTempFolder; }
  static std::u16string ViewerTempFolder();

  // How long a failed time change is shown before the next photo; tests set 0.
  static void SetShiftPauseForTesting(int milliseconds);

 private:
  CPhotoManager();
  static int OnPhotoEvent(int senderId, int eventId, void* data, void* userData);
  void SortIfNeeded();
  void InsertPhoto(CPhoto* photo);
  void InsertMedia(CMediaFile* item);
  void WriteThumbnail(CPhoto* photo);
  void ApplyPlaceMarkIcon(qzvProjDoc_C* doc, qzvPOI_C* poi, const char16_t* iconName);
  qzvPOI_C* FindNearbyPOI(qzvProjDoc_C* doc, double latitude, double longitude) const;
  qzvPOI_C* NewPlaceMark(qzvProjDoc_C* doc, const std::u16string& name, double latitude, double longitude,
                         double altitude);
  bool ShiftEach(const std::vector<CPhoto*>& photos, std::int64_t offset, PhotoProgress_F progress, void* userData);
  void CopyCaptionsToRecords();
  bool Export(const std::u16string& kmzPath, utList_C<qzvObj_C*>* tracks, utList_C<CPhoto*>* photos, int photoSize,
              PhotoProgress_F progress, void* userData, bool view);
  void StartPhotoWriter(const std::u16string& photoFolder, int photoSize);

  std::vector<CPhoto*> fPhotos;  // list order: newest insertion first until sorted
  CPhoto* fCurrentPhoto = nullptr;
  std::vector<CMediaFile*> fMedia;
  CMediaFile* fCurrentMedia = nullptr;
  bool fNeedsSort = false;
  std::u16string fIconName;
  int fMaxTimeGap = 120;
  int fTimeOffset = 0;
  int fDisplayOffset = 0;
  int fHubId = 0;
  std::u16string fTempFolder;
  std::unordered_map<std::u16string, CPhoto*> fNameMap;
  int fSearchRadius = 50;
  std::vector<std::thread> fWriters;
};

// True when the place mark carries "autobind" = "1": the manager made it.
bool IsAutoBoundPlaceMark(const qzvPOI_C* poi);
// Sets a text value of a place mark, creating its definition under the place-mark type when missing.
void SetPlaceMarkValue(qzvProjDoc_C* doc, qzvPOI_C* poi, const char16_t* name, int valueType,
                       const std::u16string& text);
// The text value of a place mark's "autobind", "manualbind" or "Description" field, empty when unset.
std::u16string PlaceMarkValue(const qzvPOI_C* poi, const char16_t* name, int valueType);
