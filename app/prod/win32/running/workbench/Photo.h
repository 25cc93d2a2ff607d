#pragma once
// CPhoto: one photo file of the workbench's photo manager. It reads the photo's camera data (recorded
// time, GPS position, orientation, camera settings), keeps the photo's link to the project (its file
// record and its place mark) and edits the file: a new recorded time, a GPS position, quarter turns,
// a stamped caption, thumbnails and scaled copies.
//
// Every edit rewrites the photo's working file (the path it was added under, or its turned copy)
// durably: a crash leaves the old or the new file whole, never a scratch copy in its place.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <string>

class qzvFileD_C;
class qzvPOI_C;
class qzvWayPoint_C;

class CPhoto {
 public:
  // Reads the photo; valid when its camera data could be read. A valid photo gets a file record in the
  // active project when none is given, and a photo stored turned (orientation 6 or 8, stored wider than
  // high) is shown upright through its turned copy beside it (see Rotate), reused as it stands when the
  // program made it from the picture the photo holds now (its tags, time and folder aside).
  CPhoto(const std::u16string& path, int timeOffset, int displayOffset, qzvFileD_C* record);
  virtual ~CPhoto();
  CPhoto(const CPhoto&) = delete;
  CPhoto& operator=(const CPhoto&) = delete;

  void SetTimeOffset(int minutes) { fTimeOffset = minutes; }
  void SetDisplayOffset(int minutes) { fDisplayOffset = minutes; }
  bool IsValid() const { return fValid; }
  std::int64_t GetRecordedTime() const { return fRecordedTime; }
  // Recorded time + time offset in 100-ns units.
  std::int64_t GetTrackTime() const;
  // The recorded time moved by (time offset - display offset) in the system's time format; the recorded
  // time itself in the short date format. Empty when the time cannot be formatted.
  std::u16string GetTimeText() const;
  std::u16string GetDateText() const;

  bool GetPosition(double* latitude, double* longitude, double* altitude) const;
  void SetPosition(double latitude, double longitude, double altitude);
  bool HasFilePosition() const { return fPositionFromFile; }
  bool IsPositionChanged() const { return fPositionChanged; }
  const std::u16string& GetModel() const { return fModel; }
  const std::u16string& GetMake() const { return fMake; }
  qzvFileD_C* GetFileRecord() const { return fFileRecord; }
  void SetFileName(const std::u16string& name) { fFileName = name; }
  const std::u16string& GetFileName() const { return fFileName; }
  const std::u16string& GetFilePath() const { return fFilePath; }
  const std::u16string& GetWorkingPath() const { return fWorkingPath; }

  void SetPOI(qzvPOI_C* poi, bool manual);
  qzvPOI_C* GetPOI() const { return fPOI; }
  bool IsManual() const { return fManual; }
  qzvWayPoint_C* GetMatchedPoint() const { return fMatchedPoint; }
  void SetMatchedPoint(qzvWayPoint_C* point) { fMatchedPoint = point; }
  void SetPOITexts(const std::u16string& title, const std::u16string& description);
  const std::u16string& GetTitle() const { return fTitle; }
  const std::u16string& GetDescription() const { return fDescription; }
  void ClearPOITexts();
  void SetCaption(const std::u16string& caption);
  const std::u16string& GetCaption() const { return fCaption; }
  void SetServicePhoto(const std::u16string& id, const std::u16string& link, const std::u16string& thumbLink);
  bool GetServicePhoto(std::u16string* id, std::u16string* link, std::u16string* thumbLink) const;
  // prefix + the file record's id + ".jpg"; empty without a file record.
  std::u16string MakeFileName(const std::u16string& prefix) const;

  int GetOrientation() const { return fOrientation; }
  bool IsFlashFired() const { return fFlashFired; }
  double GetFocalLength() const { return fFocalLength; }
  int GetExposureTimeCode() const { return fExposureTimeCode; }
  double GetFNumber() const { return fFNumber; }
  int GetISO() const { return fISO; }
  double GetExposureCompensation() const { return fExposureCompensation; }

  // A copy whose longer side is at most size (0: the file unchanged), tags kept. Touches no shared
  // state, so the export's writer thread may call it.
  bool WriteScaledCopy(const std::u16string& path, int size) const;
  // A thumbnail of the given height (cached until the next turn or stamp); null for a picture with a
  // side of 0 or a height below 1.
  QImage GetThumbnail(int height);
  // The thumbnail of height 120 saved at quality 100; 0 when saved.
  int SaveThumbnail(const std::u16string& path);
  // Moves the recorded time by offset (100-ns units) and writes it into the file.
  bool SetTime(std::int64_t offset);
  // Writes a changed position into the file; true at once when there is nothing to write.
  bool SaveGPS();
  // 13: a quarter turn clockwise, 15: counter-clockwise, into the copy "<title>.r<ext>" beside the
  // working file, which becomes the working file; its orientation tag becomes 1. A file of the user's
  // at the copy's name is never replaced: the turn then fails and the log says why.
  bool Rotate(int transform);
  // Draws the date/time and position caption into the picture; the first stamp keeps the untouched
  // file as path + "_original".
  bool StampCaption(bool withDate, bool withPosition);

  // The photo of the first photo file record (object type 5) linked to the place mark, or none.
  static CPhoto* FindPhotoOfPOI(const qzvPOI_C* poi);

  CPhoto* fNext = nullptr;  // the manager's photo list
  CPhoto* fPrev = nullptr;

 private:
  bool ReadExif(const std::u16string& path);
  bool ReadExifBroad(const std::u16string& path, bool wider);
  // reuse: a current turned copy of the program's is taken as it stands (loading) instead of made anew.
  bool Turn(int transform, bool reuse);
  bool TurnedBytes(bool clockwise, std::string* out) const;
  // Logs why the turned copy was not written; false.
  bool KeepUnturned(const std::u16string& turnedPath, const std::u16string& why) const;
  void TakeOrientation(int orientation, bool wider);
  void ReleaseImages();

  std::u16string fFilePath;
  std::u16string fFileName;
  std::u16string fWorkingPath;
  std::int64_t fRecordedTime = 0;
  double fLatitude = 0;
  double fLongitude = 0;
  double fAltitude = 0;
  qzvPOI_C* fPOI = nullptr;
  bool fHasPosition = false;
  bool fPositionFromFile = false;
  bool fPositionChanged = false;
  qzvFileD_C* fFileRecord = nullptr;
  int fOrientation = 0;
  std::u16string fMake;
  std::u16string fModel;
  bool fFlashFired = false;
  double fFocalLength = 0;
  int fExposureTimeCode = 0;
  double fFNumber = 0;
  int fISO = 0;
  double fExposureCompensation = 0;
  int fTimeOffset = 0;
  int fDisplayOffset = 0;
  std::u16string fCaption;
  bool fValid = false;
  QImage fThumbnail;
  QByteArray fThumbnailFormat;
  qzvWayPoint_C* fMatchedPoint = nullptr;
  bool fManual = false;
  std::u16string fTitle;
  std::u16string fDescription;
};

// The decoded picture of the photo's file, shared with the last caller that asked for the same photo;
// a null image when it cannot be read. Safe from any thread.
QImage GetCachedImage(const CPhoto* photo);
void ReleaseCachedImage();

// The user-data word of the first file record of the given object type (5 photo, 7 media file)
// linked to the place mark; null when there is none.
void* FindFileObjectOfPOI(const qzvPOI_C* poi, int objectType);
