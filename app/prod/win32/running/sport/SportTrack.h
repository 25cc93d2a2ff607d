#pragma once
// CSportTrack: one recorded workout of a user. It lives twice: as a "TypeTrack" line record of the
// sport database, which carries its named values (times, sport type, the summary figures, time zone,
// note, equipment), and as a point line in a track database of its own folder (the waypoints with
// their log times and speeds). Tracks cut off by merging and splitting share the track database of
// the track they came from.
//
// Track databases are opened on demand and stay open for the life of the process; a stored database
// name is a single folder name and never leaves the sport database folder.
#include <cstdint>
#include <memory>
#include <string>

#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/TrackStatistics.h"
#include "base/utList.h"

class qzvLine_C;
class qzvProjDoc_C;
class qzvProjFile_C;
class qzvVStyle_C;
class qzvWayPoint_C;
class CSportUser;
class CSportEquipment;
class CSportLapAnalysis;

// The current version of the stored summary; older summaries are recomputed at load.
constexpr double kSportSummaryVersion = 0.108;

// The name a deleted track's record takes; the loader skips such records.
inline constexpr const char16_t* kDeletedTrackName = u"___Deleted_Track___";

// Adds nothing to CSportObj: the common root of the sport documents.
class CSportDoc : public CSportObj {
 protected:
  ~CSportDoc() = default;
};

// The line style of a track's record, made for the record in the active document when it has none.
class CSportStyle final : public CSportObj {
 public:
  explicit CSportStyle(qzvLine_C* record);
  int GetTypeId() override { return kSportStyleTypeId; }
  qzvVStyle_C* GetVStyle() const { return fVStyle; }

 private:
  qzvVStyle_C* fVStyle = nullptr;
};

// One open track database.
struct DBFileStru {
  std::u16string* name;
  qzvProjDoc_C* doc;
  qzvProjFile_C* file;
};

// The open track database of that folder name in the sport database folder, opened on first request;
// null when it cannot be opened or the name is not a plain folder name (separator, "." or "..").
qzvProjDoc_C* OpenTrackDBFile(const std::u16string& name);
// Registers an already open track database under the name; false when the name is taken.
bool RegisterTrackDBFile(qzvProjFile_C* file, qzvProjDoc_C* document, const std::u16string& name);

// Saves every open track database (merges and splits write their points there); false when one fails.
bool SaveTrackDBFiles();

// Progress of a merge: a percentage and the caller's data.
using TrackProgressFn = void (*)(int percent, void* data);

class CSportTrack final : public CSportDoc {
 public:
  CSportTrack(qzvLine_C* record, CSportUser* owner);
  ~CSportTrack();
  CSportTrack(const CSportTrack&) = delete;
  CSportTrack& operator=(const CSportTrack&) = delete;

  int GetTypeId() override { return kSportTrackTypeId; }

  // The name itself when free, else the first free "%s(%d)" from 1 on; the result is kept for the track.
  static std::u16string MakeUniqueName(const std::u16string& name, CSportTrack* track);
  // The track whose point line this is, or null.
  static CSportTrack* FromLine(const qzvLine_C* line);
  // Every track constructed in this process, in order of construction.
  static const utList_C<CSportTrack*>& GetAllTracks();
  // The zone given to new tracks (bias in minutes, UTC minus local).
  static void SetDefaultTimeZone(int bias, bool dst, const std::u16string& name);
  static void GetDefaultTimeZone(int& bias, bool& dst, std::u16string& name);

  std::u16string GetName() const;
  void SetName(const std::u16string& name);

  // Named values of the record; reads give "" and writes do nothing without record or track type.
  std::u16string ReadField(const std::u16string& name) const;
  void WriteField(const std::u16string& name, const std::u16string& text);
  void WriteFieldDouble(const std::u16string& name, double value);
  void WriteFieldInt(const std::u16string& name, int value);
  void WriteFieldBool(const std::u16string& name, bool value);
  // Whole milliseconds; 2^31 ms or more is written as 2147483647.
  void WriteFieldDuration(const std::u16string& name, std::uint64_t duration);
  void WriteFieldTime(const std::u16string& name, const FILETIME& time);
  // True only for the number 1; `value` stays as it is when the field is missing.
  bool ReadFieldBool(const std::u16string& name, bool& value) const;
  std::uint64_t ReadFieldDuration(const std::u16string& name) const;
  double ReadFieldDouble(const std::u16string& name) const;
  FILETIME ReadFieldTime(const std::u16string& name) const;

  double GetTotalDistance() const;     // km
  std::uint64_t GetTotalTime() const;  // 100-ns units
  double GetTotalAscent() const;       // m
  double GetDBVersion() const;

  void SetTrackFile(const std::u16string& text);
  std::u16string GetTrackFile() const;
  void SetTrackName(const std::u16string& text);
  std::u16string GetTrackName() const;

  int GetSportType() const { return fSportType; }
  void SetSportType(int type);
  int GetRacingType() const { return fRacingType; }
  void SetRacingType(int type);
  int GetVideoCount() const { return fVideoCount; }
  bool IsMarked() const { return fMarked; }
  void SetNote(const std::u16string& text);
  std::u16string GetNote() const { return fNote; }
  void SetAnalysisUploaded(bool uploaded);
  bool IsAnalysisUploaded() const { return fAnalysisUploaded; }
  void SetDeviceModel(int model);
  int GetDeviceModel() const { return fDeviceModel; }
  int GetUserId() const { return fUserId; }
  void SetUserId(int id);
  CSportUser* GetOwner() const { return fOwner; }
  // Only for the manager's loader and for a user that goes away (null).
  void SetOwner(CSportUser* owner) { fOwner = owner; }

  TimeRangeStru GetTimeRange(bool local);
  DateStru GetStartDate(bool local);
  // Leaves the outputs alone when the record has no stored zone.
  void GetTimeZone(int& bias, bool& dst, std::u16string& name);
  void ApplyDefaultTimeZone(const std::u16string& name);

  qzvProjDoc_C* GetTrackDoc();
  qzvLine_C* GetLine();
  TrackPointStru* GetPointTable(int& count);
  void RebuildPointTable();
  CSportLapAnalysis* GetLapAnalysis();
  qzvLine_C* GetRecord() const { return fRecord; }
  CSportStyle* GetStyle() const { return fStyle.get(); }
  const utList_C<CSportTrack*>& GetSplitTracks() const { return fSplitTracks; }

  void UpdateSummary();
  void WriteLapSummary();
  // True for drag racing (racing type 4).
  bool ReadDragOptions(double& start, double& end, bool& byDistance);
  void LoadIgnoredLaps();

  void SetEquipmentList(const utList_C<CSportEquipment*>& list);
  void LoadEquipmentList();
  const utList_C<CSportEquipment*>& GetEquipmentList() const { return fEquipment; }
  // Drops the equipment from the list without writing the stored list.
  void ForgetEquipment(CSportEquipment* equipment) { fEquipment.Remove(equipment); }

  // The new track, or null: for an empty list, when any listed track has no point line, or when the
  // new line's style cannot be made. Equal log times keep list order.
  static CSportTrack* MergeTracks(const utList_C<CSportTrack*>& tracks, const std::u16string& name,
                                  TrackProgressFn progress, void* data);
  CSportTrack* SplitAt(qzvWayPoint_C* waypoint);
  void MarkDeleted();

 private:
  void ReadTimes();
  // Lap analysis and equipment links (SportTrackLinks.cpp).
  void RecomputeLaps();
  void InvalidateLaps();
  void ReleaseEquipment();
  // Leaves the process-wide lists (destructor).
  void ForgetTrack();

  qzvLine_C* fRecord = nullptr;
  qzvLine_C* fPointLine = nullptr;
  qzvProjDoc_C* fTrackDoc = nullptr;
  int fUserId = 0;
  FILETIME fStartTime{};
  FILETIME fEndTime{};
  std::unique_ptr<CSportStyle> fStyle;
  CSportUser* fOwner = nullptr;
  int fPointCount = 0;
  int fSportType = 0;
  int fRacingType = 0;
  int fVideoCount = 0;
  std::unique_ptr<TrackPointStru[]> fPointTable;
  utList_C<CSportTrack*> fSplitTracks;
  bool fTimeZoneLoaded = false;
  int fTimeZoneBias = 0;
  bool fDST = false;
  std::u16string fTimeZoneName;
  utList_C<CSportEquipment*> fEquipment;
  CSportLapAnalysis* fLapAnalysis = nullptr;
  std::u16string fNote;
  bool fMarked = false;
  bool fAnalysisUploaded = false;
  int fDeviceModel = 0;
};

// CSportTrack::SetDefaultTimeZone for the start-up steps of the shell.
void SetSportTrackDefaultTimeZone(int bias, bool dst, const std::u16string& name);
// The name of a new point line: "Track_%d_%d" of the current time, high word then low word.
std::u16string MakeTrackLineName();
// The stored names of the sport and racing types, and the numbers they read back as.
std::u16string SportTypeName(int type);
int SportTypeFromName(const std::u16string& name);
std::u16string RacingTypeName(int type);
int RacingTypeFromName(const std::u16string& name);
