#pragma once
// CMediaFile: a video, sound or playlist file of the photo manager. It carries no tags of its own, so
// it is matched to tracks by the file's last-write time; it is positioned only by placement or by the
// place mark it had in the project.
#include <cstdint>
#include <string>

class qzvFileD_C;
class qzvPOI_C;
class qzvWayPoint_C;

class CMediaFile {
 public:
  // Stores the path and offsets; a file with a media extension takes its last-write time, its name
  // and, without `record`, a new file record (object type 7) in the active project.
  CMediaFile(const std::u16string& path, int timeOffset, int displayOffset, qzvFileD_C* record);
  CMediaFile(const CMediaFile&) = delete;
  CMediaFile& operator=(const CMediaFile&) = delete;

  // The extension (without its dot) is one the manager keeps, compared without case.
  static bool IsMediaExtension(const std::u16string& extension);
  bool IsMediaFile() const { return IsMediaExtension(fExtension); }
  bool IsMovie() const;
  // The media file stored in the first type-7 file record linked to the place mark, or none.
  static CMediaFile* FindMediaOfPOI(const qzvPOI_C* poi);

  const std::u16string& GetPath() const { return fPath; }
  const std::u16string& GetExtension() const { return fExtension; }
  const std::u16string& GetFileName() const { return fFileName; }
  // 100-ns units since 1601 (UTC); 0 when the file could not be read.
  std::uint64_t GetRecordedTime() const { return fRecordedTime; }
  void SetRecordedTime(std::uint64_t time) { fRecordedTime = time; }
  void SetTimeOffset(int minutes) { fTimeOffset = minutes; }
  void SetDisplayOffset(int minutes) { fDisplayOffset = minutes; }
  int GetTimeOffset() const { return fTimeOffset; }
  int GetDisplayOffset() const { return fDisplayOffset; }

  qzvFileD_C* GetFileRecord() const { return fFileRecord; }
  void SetFileRecord(qzvFileD_C* record) { fFileRecord = record; }
  qzvPOI_C* GetPOI() const { return fPlaceMark; }
  void SetPOI(qzvPOI_C* poi) { fPlaceMark = poi; }
  bool GetPosition(double& latitude, double& longitude, double& altitude) const;
  bool HasPosition() const { return fHasPosition; }
  void SetPosition(double latitude, double longitude, double altitude);
  qzvWayPoint_C* GetMatchedPoint() const { return fMatchedPoint; }
  void SetMatchedPoint(qzvWayPoint_C* point) { fMatchedPoint = point; }

  CMediaFile* fNext = nullptr;
  CMediaFile* fPrev = nullptr;

 private:
  std::u16string fPath;
  std::u16string fExtension;
  int fTimeOffset;
  int fDisplayOffset;
  std::uint64_t fRecordedTime = 0;
  qzvFileD_C* fFileRecord = nullptr;
  std::u16string fFileName;
  qzvPOI_C* fPlaceMark = nullptr;
  bool fHasPosition = false;
  double fLatitude = 0.0;
  double fLongitude = 0.0;
  double fAltitude = 0.0;
  qzvWayPoint_C* fMatchedPoint = nullptr;
};

// A file's last-write time in 100-ns units since 1601 (UTC); 0 when it cannot be opened for reading.
std::uint64_t FileWriteTime(const std::u16string& path);
