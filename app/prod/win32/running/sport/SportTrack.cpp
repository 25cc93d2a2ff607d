/*
 * Joins the two halves of a track: a record line in the sport project, which holds the summary as
 * text fields, and a point line in a separate track database that is opened on demand. GetLine
 * binds the two, and work on points starts there and gives up when it returns null. UpdateSummary
 * turns the points into statistics and writes them back to the record. Merging and splitting make
 * a new point line, let the owner create a track for it and then recompute. The track list, the
 * used names, the line lookup and the opened databases are process-wide state behind Globals().
 */
#include "app/prod/win32/running/sport/SportTrack.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>
#include <vector>

#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"
#include "base/project/qzvVStyleOps.h"
#include "base/project/qzvWorkspace.h"

namespace {

// Times count in units of 100 ns: 60 seconds times 10,000,000 units is 600,000,000.
constexpr std::uint64_t kTrackTicksPerMinute = 600'000'000ULL;

// The track list and the database entries own what they point at until exit, while names and lines
// are only lookups. The clean-up loop over the tracks ends only if each deleted track takes itself
// out of the list.
struct TrackGlobals {
  utList_C<CSportTrack*> tracks;
  std::map<std::u16string, CSportTrack*> names;
  std::unordered_map<const qzvLine_C*, CSportTrack*> lines;
  std::vector<DBFileStru> databases;
  int defaultBias = 0;
  bool defaultDST = false;
  std::u16string defaultZoneName;

  // The manager is built first whoever asks for tracks first: process-wide objects die in the reverse
  // order of their making, and the tracks must go before the users they point at.
  TrackGlobals() { CSportProjMgr::GetInstance(); }
  // At exit, before the manager frees the users and their equipment: each track leaves its
  // equipment and owner on the way.
  ~TrackGlobals() {
    while (tracks.GetCount() > 0) delete tracks.GetHead();
    // The database files go after the tracks, which keep pointers to documents and lines inside
    // them.
    for (DBFileStru& entry : databases) {
      delete entry.file;
      delete entry.name;
    }
  }
};

TrackGlobals& Globals() {
  static TrackGlobals globals;
  return globals;
}

// The index is the sport type number, while records store the text. Reordering changes what a
// number means, and respelling an entry makes records that hold the old text read as type 8.
const char16_t* const kSportTypeNames[] = {u"Cycling", u"Vevoziz",    u"Hiking",     u"MotorCycling", u"Rowing",
                                           u"Skiing",  u"MultiSport", u"Car Racing", u"Others"};
// As above, the index is the racing type number and the text is what records hold. The order is
// relied on elsewhere: 0 to 3 get a lap summary and 4 has drag options.
const char16_t* const kRacingTypeNames[] = {u"Endurance",    u"Sprint",     u"Qualify",
                                            u"CircuitOhter", u"DragRacing", u"RallyRacing"};

// The high half is widened before the shift, since shifting a 32-bit value by 32 bits is
// undefined.
std::uint64_t TrackTicks(const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

FILETIME FromTicks(std::uint64_t t) { return FILETIME{DWORD(t & 0xFFFFFFFFu), DWORD(t >> 32)}; }

// A waypoint with its time as one 64-bit number, the sort key for merging.
struct TimedWayPoint {
  qzvWayPoint_C* wp;
  std::uint64_t time;
};

// Appends a copy of the waypoint (position, geographic point, log record and sensor values) to the line.
qzvWayPoint_C* CopyWayPoint(qzvProjDoc_C* doc, qzvLine_C* line, qzvWayPoint_C* wp, qzvWayPoint_C* after) {
  // A waypoint without a GPS time is inserted without a log record; otherwise time and speed go
  // along. The returned copy is the next call's "after", which keeps the copies in sequence.
  std::uint32_t high = 0, low = 0;
  double speed = 0.0;
  if (!wp->GetGPSTime(high, low, speed))
    return qzvInsertWayPoint(doc, line, wp->GetPos(), wp->GetGeoPoint(), nullptr, after, wp->GetTemperature(),
                             wp->GetMBar(), wp->GetBPM(), wp->GetRPM(), 0, 0, wp->GetMBarAlti(), wp->GetRPMSpeed());
  return qzvInsertWayPointWithLog(doc, line, wp->GetPos(), wp->GetGeoPoint(), nullptr, high, low, speed, after,
                                  wp->GetTemperature(), wp->GetMBar(), wp->GetBPM(), wp->GetRPM(), 0, 0, 0, 0, 0,
                                  wp->GetMBarAlti(), wp->GetRPMSpeed());
}

}  // namespace

// A number outside 0 to 8 gives the last name, u"Others".
std::u16string SportTypeName(int type) {
  return type >= 0 && type <= 8 ? kSportTypeNames[type] : kSportTypeNames[8];
}

// Empty or unknown text gives 8, so a record without the field counts as "Others".
int SportTypeFromName(const std::u16string& name) {
  for (int i = 0; i <= 8; ++i)
    if (name == kSportTypeNames[i]) return i;
  return 8;
}

// Unlike the sport types, a number outside 0 to 5 gives an empty string.
std::u16string RacingTypeName(int type) {
  return type >= 0 && type <= 5 ? kRacingTypeNames[type] : std::u16string();
}

// Empty or unknown text gives 1, "Sprint". A type of -1 is therefore written as empty text and
// reads back as 1.
int RacingTypeFromName(const std::u16string& name) {
  for (int i = 0; i <= 5; ++i)
    if (name == kRacingTypeNames[i]) return i;
  return 1;
}

// Builds the name from the current time, split into its high and low 32 bits. Both halves are
// formatted as signed numbers, so a low half of 0x80000000 enters as -2147483648.
std::u16string MakeTrackLineName() {
  using namespace std::chrono;
  // 100-ns units since 1601, as the stored times.
  const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  // The constant is the span from 1601 to 1970: 11,644,473,600 seconds in units of 100 ns.
  const std::uint64_t now = std::uint64_t(since1970) + 116444736000000000ULL;
  return u"Track_" + SportFormatInt(std::int32_t(now >> 32)) + u"_" + SportFormatInt(std::int32_t(now & 0xFFFFFFFFu));
}

// Uses the record's own style and creates one only when it has none and a project is open. With a
// null record the style keeps its default.
CSportStyle::CSportStyle(qzvLine_C* record) {
  if (record == nullptr) return;
  fVStyle = record->GetVStyle();
  if (fVStyle == nullptr && SportActiveDoc() != nullptr) fVStyle = qzvCreateObjectVStyle(SportActiveDoc(), record);
}

// Opens each database once per process. Later requests for the same name get the document already
// open, so tracks sharing a database also share its lines.
qzvProjDoc_C* OpenTrackDBFile(const std::u16string& name) {
  // The name comes from a stored record: it may only name a folder directly inside the database folder.
  if (!qzvIsSafeProjectName(name)) return nullptr;
  TrackGlobals& g = Globals();
  for (const DBFileStru& entry : g.databases)
    if (*entry.name == name) return entry.doc;
  const std::u16string& root = qzvWorkspace_C::GetInstance().GetRootFolder();
  if (root.empty()) return nullptr;
  const std::u16string path = SetTrailingBackslash(JoinPath(root, name, false), false);
  auto* file = new qzvProjFile_C();
  qzvProjDoc_C* doc = file->Open(path.c_str());
  // A failed open is not remembered, so the next request tries again.
  if (doc == nullptr) {
    delete file;
    return nullptr;
  }
  // From here the table owns the file and the name string and frees both at exit.
  g.databases.push_back(DBFileStru{new std::u16string(name), doc, file});
  return doc;
}

// Enters a database that was opened elsewhere. On true the table takes over the file; on false the
// name is already taken and the file stays with the caller.
bool RegisterTrackDBFile(qzvProjFile_C* file, qzvProjDoc_C* document, const std::u16string& name) {
  TrackGlobals& g = Globals();
  for (const DBFileStru& entry : g.databases)
    if (*entry.name == name) return false;
  g.databases.push_back(DBFileStru{new std::u16string(name), document, file});
  return true;
}

bool SaveTrackDBFiles() {
  bool ok = true;
  // SaveProj stands before && so that it runs for each database even after one has failed.
  for (const DBFileStru& entry : Globals().databases) ok = entry.file->SaveProj() && ok;
  return ok;
}

// Reads the stored fields into members and enters the track in the global list, whose clean-up
// deletes it at exit. A null record is allowed and leaves the fields at what empty text gives.
CSportTrack::CSportTrack(qzvLine_C* record, CSportUser* owner) : fRecord(record), fOwner(owner) {
  if (fRecord != nullptr) {
    // The unique name is written back to the record: when two records are both called "Run", the
    // one loaded second becomes "Run(1)".
    const std::u16string unique = MakeUniqueName(fRecord->GetName() ? fRecord->GetName() : u"", this);
    fRecord->SetName(unique.c_str(), true);
  }
  // The owner's id is only a starting value; a stored user id replaces it below.
  if (fOwner != nullptr) fUserId = fOwner->GetRecordId();
  if (fRecord != nullptr && GetTrackType() != nullptr) {
    const std::u16string user = ReadField(u"FieldUserID");
    if (!user.empty()) fUserId = SportReadInt(user);
    ReadTimes();
  }
  fStyle = std::make_unique<CSportStyle>(fRecord);
  fSportType = SportTypeFromName(ReadField(u"SportType"));
  fRacingType = RacingTypeFromName(ReadField(u"RacingType"));
  fVideoCount = SportReadInt(ReadField(u"VideoNum"));
  fNote = ReadField(u"FieldNote");
  // These two keep their default member values when the field is empty.
  ReadFieldBool(u"MarkedTrack", fMarked);
  ReadFieldBool(u"AnalysisUpload", fAnalysisUploaded);
  fDeviceModel = SportReadInt(ReadField(u"DeviceModel"));
  Globals().tracks.AddTail(this);
}

// The times are cached in members. UpdateSummary sets the members itself, so they need not be read
// again after it.
void CSportTrack::ReadTimes() {
  fStartTime = ReadFieldTime(u"FieldStartTime");
  fEndTime = ReadFieldTime(u"FieldEndTime");
}

// Finds a free name and reserves it for the track in one step. With "Run" and "Run(1)" taken, the
// result is "Run(2)". The test is on the key alone, so the name of a track that has gone stays
// taken.
std::u16string CSportTrack::MakeUniqueName(const std::u16string& name, CSportTrack* track) {
  auto& names = Globals().names;
  std::u16string result = name;
  for (int n = 1; names.count(result) != 0; ++n) result = name + u"(" + SportFormatInt(n) + u")";
  names[result] = track;
  return result;
}

// Gives null for a line that no track has been bound to; GetLine makes the binding.
CSportTrack* CSportTrack::FromLine(const qzvLine_C* line) {
  const auto it = Globals().lines.find(line);
  return it == Globals().lines.end() ? nullptr : it->second;
}

const utList_C<CSportTrack*>& CSportTrack::GetAllTracks() { return Globals().tracks; }

void CSportTrack::SetDefaultTimeZone(int bias, bool dst, const std::u16string& name) {
  Globals().defaultBias = bias;
  Globals().defaultDST = dst;
  Globals().defaultZoneName = name;
}

void SetSportTrackDefaultTimeZone(int bias, bool dst, const std::u16string& name) {
  CSportTrack::SetDefaultTimeZone(bias, dst, name);
}

void CSportTrack::GetDefaultTimeZone(int& bias, bool& dst, std::u16string& name) {
  bias = Globals().defaultBias;
  dst = Globals().defaultDST;
  name = Globals().defaultZoneName;
}

std::u16string CSportTrack::GetName() const {
  return fRecord != nullptr && fRecord->GetName() != nullptr ? fRecord->GetName() : u"";
}

// An unchanged name must return early, because MakeUniqueName would find the track's own entry and
// add "(1)".
void CSportTrack::SetName(const std::u16string& name) {
  if (fRecord == nullptr || name == GetName()) return;
  const std::u16string unique = MakeUniqueName(name, this);
  fRecord->SetName(unique.c_str(), true);
  // GetLine finds the point line by comparing its name with FieldTrackName, so both change
  // together. While the point line is not loaded neither is touched, and they still match later.
  if (fPointLine != nullptr) {
    WriteField(u"FieldTrackName", unique);
    fPointLine->SetName(unique.c_str(), true);
  }
}

// MarkDeleted sets the record to null; after that reads give empty text and writes do nothing.
std::u16string CSportTrack::ReadField(const std::u16string& name) const {
  if (fRecord == nullptr) return {};
  return ReadSportField(fRecord, GetTrackField(name.c_str()));
}

void CSportTrack::WriteField(const std::u16string& name, const std::u16string& text) {
  if (fRecord == nullptr || GetTrackType() == nullptr) return;
  WriteSportField(fRecord, GetTrackField(name.c_str()), text);
}

void CSportTrack::WriteFieldDouble(const std::u16string& name, double value) {
  WriteField(name, SportFormatDouble(value));
}

void CSportTrack::WriteFieldInt(const std::u16string& name, int value) { WriteField(name, SportFormatInt(value)); }

void CSportTrack::WriteFieldBool(const std::u16string& name, bool value) { WriteField(name, value ? u"1" : u"0"); }

// Stores whole milliseconds: one hour, 36,000,000,000 units, is written as 3600000, and any rest
// below a millisecond is dropped. The cap corresponds to about 24.8 days.
void CSportTrack::WriteFieldDuration(const std::u16string& name, std::uint64_t duration) {
  // "%d" of a longer span would read back negative; the longest it can hold is what it keeps.
  const std::uint64_t ms = duration / 10000;
  WriteFieldInt(name, ms >= 0x80000000ULL ? 0x7FFFFFFF : int(ms));
}

void CSportTrack::WriteFieldTime(const std::u16string& name, const FILETIME& time) {
  WriteField(name, SportFormatTime(time.dwHighDateTime, time.dwLowDateTime));
}

// value is both input and output: an empty field keeps what the caller put in, and stored text
// makes it true only for 1. The return is the resulting value, not whether the field was there.
bool CSportTrack::ReadFieldBool(const std::u16string& name, bool& value) const {
  const std::u16string text = ReadField(name);
  if (!text.empty()) value = SportReadInt(text) == 1;
  return value;
}

// A stored -2 is read as 4,294,967,294 ms. The value is widened to 64 bits before the
// multiplication, which would overflow 32 bits.
std::uint64_t CSportTrack::ReadFieldDuration(const std::u16string& name) const {
  // Older files may hold the 32-bit cut of a longer span as a negative number: its unsigned reading.
  return std::uint64_t(std::uint32_t(SportReadInt(ReadField(name)))) * 10000;
}

double CSportTrack::ReadFieldDouble(const std::u16string& name) const { return SportReadDouble(ReadField(name)); }

FILETIME CSportTrack::ReadFieldTime(const std::u16string& name) const {
  std::uint32_t high = 0, low = 0;
  SportReadTime(ReadField(name), high, low);
  // The low half is the first member of FILETIME, hence the reversed order.
  return FILETIME{low, high};
}

double CSportTrack::GetTotalDistance() const { return ReadFieldDouble(u"FieldTotalDistance"); }
std::uint64_t CSportTrack::GetTotalTime() const { return ReadFieldDuration(u"FieldTotalTime"); }
double CSportTrack::GetTotalAscent() const { return ReadFieldDouble(u"TotalAscent"); }
double CSportTrack::GetDBVersion() const { return ReadFieldDouble(u"DBVersion"); }

void CSportTrack::SetTrackFile(const std::u16string& text) { WriteField(u"FieldTrackFile", text); }
std::u16string CSportTrack::GetTrackFile() const { return ReadField(u"FieldTrackFile"); }
void CSportTrack::SetTrackName(const std::u16string& text) { WriteField(u"FieldTrackName", text); }
std::u16string CSportTrack::GetTrackName() const { return ReadField(u"FieldTrackName"); }

// The number is kept in the member and its name in the field; the constructor turns the name back
// into a number.
void CSportTrack::SetSportType(int type) {
  fSportType = type;
  WriteField(u"SportType", SportTypeName(type));
}

void CSportTrack::SetRacingType(int type) {
  fRacingType = type;
  WriteField(u"RacingType", RacingTypeName(type));
}

void CSportTrack::SetNote(const std::u16string& text) {
  fNote = text;
  WriteField(u"FieldNote", text);
}

void CSportTrack::SetAnalysisUploaded(bool uploaded) {
  fAnalysisUploaded = uploaded;
  WriteFieldBool(u"AnalysisUpload", uploaded);
}

void CSportTrack::SetDeviceModel(int model) {
  fDeviceModel = model;
  WriteFieldInt(u"DeviceModel", model);
}

// Does nothing for a track without an owner. If a user with this id exists, the track moves to
// that user's list; if none does, the owner stays.
void CSportTrack::SetUserId(int id) {
  if (fOwner == nullptr) return;
  WriteFieldInt(u"FieldUserID", id);
  utList_C<CSportUser*> users;
  // An empty filter matches every user.
  CSportProjMgr::GetInstance()->FindUsers(u"", users);
  for (utListNode_S* pos = users.GetHeadPosition(); pos;) {
    CSportUser* user = users.GetNext(pos);
    if (user->GetRecordId() != id) continue;
    if (user != fOwner) {
      // The track leaves the old list before it joins the new one, so it is not in both.
      fOwner->RemoveTrack(this);
      user->AddTrack(this);
    }
    fOwner = user;
    break;
  }
  fUserId = id;
}

// Local time is the stored time minus the bias in minutes, plus 60 when daylight saving is on. A
// bias of -60 with daylight saving gives 120 minutes, or 72,000,000,000 units. Without a stored
// zone the shift is 0.
TimeRangeStru CSportTrack::GetTimeRange(bool local) {
  TimeRangeStru range{fStartTime, fEndTime};
  if (!local) return range;
  int bias = 0;
  bool dst = false;
  std::u16string name;
  GetTimeZone(bias, dst, name);
  const std::int64_t shift = (std::int64_t(-bias) + (dst ? 60 : 0)) * std::int64_t(kTrackTicksPerMinute);
  // A negative shift becomes a large unsigned number, and the wrapping addition then works as a
  // subtraction.
  range.start = FromTicks(TrackTicks(range.start) + std::uint64_t(shift));
  range.end = FromTicks(TrackTicks(range.end) + std::uint64_t(shift));
  return range;
}

DateStru CSportTrack::GetStartDate(bool local) { return DateStru::FromFileTime(GetTimeRange(local).start); }

// Without a stored zone the outputs are left alone, so callers must set them first. That case is
// not cached either, so a zone written later is still found.
void CSportTrack::GetTimeZone(int& bias, bool& dst, std::u16string& name) {
  if (!fTimeZoneLoaded) {
    const std::u16string text = ReadField(u"FieldTimeZone");
    if (text.empty()) return;
    fTimeZoneBias = SportReadInt(text);
    // ReadFieldBool keeps the old value on an empty field, so the flag has to start as false.
    fDST = false;
    ReadFieldBool(u"FieldDST", fDST);
    fTimeZoneName = ReadField(u"FieldTimeZoneString");
    fTimeZoneLoaded = true;
  }
  bias = fTimeZoneBias;
  dst = fDST;
  name = fTimeZoneName;
}

// Bias and daylight saving come from the defaults, the name from the caller. The members are set
// along with the fields, so GetTimeZone needs no further read.
void CSportTrack::ApplyDefaultTimeZone(const std::u16string& name) {
  const TrackGlobals& g = Globals();
  WriteFieldInt(u"FieldTimeZone", g.defaultBias);
  WriteFieldBool(u"FieldDST", g.defaultDST);
  WriteField(u"FieldTimeZoneString", name);
  fTimeZoneBias = g.defaultBias;
  fDST = g.defaultDST;
  fTimeZoneName = name;
  fTimeZoneLoaded = true;
}

// Only a successful open is kept; after a failure the next call tries again.
qzvProjDoc_C* CSportTrack::GetTrackDoc() {
  if (fTrackDoc == nullptr) fTrackDoc = OpenTrackDBFile(GetTrackFile());
  return fTrackDoc;
}

// Picks the point line by the stored track name and keeps it, so the search runs once. Null means
// there is no record, no database or no line in it.
qzvLine_C* CSportTrack::GetLine() {
  if (fPointLine != nullptr) return fPointLine;
  if (fRecord == nullptr) return nullptr;
  const std::u16string name = GetTrackName();
  qzvProjDoc_C* doc = GetTrackDoc();
  if (doc == nullptr) return nullptr;
  utList_C<qzvObj_C*> lines;
  // The mask lets only lines through, which is what makes the casts below valid.
  qzvTypeMask_S mask;
  mask.SetAll(0);
  mask.Add(kqzvLine);
  doc->QueryObjects(lines, nullptr, utGeoBox_S(), mask, nullptr, -1);
  qzvLine_C* found = nullptr;
  for (utListNode_S* pos = lines.GetHeadPosition(); pos && found == nullptr;) {
    auto* line = static_cast<qzvLine_C*>(lines.GetNext(pos));
    if (line->GetName() != nullptr && name == line->GetName()) found = line;
  }
  // Several tracks can share one track database; a record without a matching name takes the first line.
  if (found == nullptr) found = static_cast<qzvLine_C*>(lines.GetHead());
  if (found == nullptr) return nullptr;
  // If two tracks end up on the same line, the later one replaces the earlier here, and FromLine
  // returns the later one.
  Globals().lines[found] = this;
  fPointLine = found;
  return fPointLine;
}

// The count is cleared first, so each null return comes with 0. The track owns the table, and the
// pointer is valid only until RebuildPointTable.
TrackPointStru* CSportTrack::GetPointTable(int& count) {
  count = 0;
  qzvLine_C* line = GetLine();
  if (line == nullptr) return nullptr;
  if (!fPointTable) fPointTable = BuildTrackPointTable(line, fPointCount);
  count = fPointCount;
  return fPointTable.get();
}

// Builds at once only when the point line is loaded; otherwise the empty table is filled by the
// next GetPointTable.
void CSportTrack::RebuildPointTable() {
  fPointTable.reset();
  fPointCount = 0;
  if (fPointLine != nullptr) fPointTable = BuildTrackPointTable(fPointLine, fPointCount);
}

// Everything is computed before the first field is written, and an unreadable line or one without
// waypoints leaves the record as it was.
void CSportTrack::UpdateSummary() {
  qzvLine_C* line = GetLine();
  if (line == nullptr) return;
  TrackStatisticsStru st;
  // A point line without waypoints has no summary: the stored one (and the stored times) stay.
  if (!ComputeTrackStatistics(line, st)) return;
  // The unsigned cast tests 0 to 3 in one comparison, since -1 turns into a huge number. The laps
  // are recomputed before their summary is written from them.
  if (unsigned(fRacingType) <= 3) {
    RecomputeLaps();
    WriteLapSummary();
  }
  WriteFieldDouble(u"FieldTotalDistance", st.totalDistance);
  WriteFieldTime(u"FieldStartTime", st.startTime);
  WriteFieldTime(u"FieldEndTime", st.endTime);
  WriteFieldDuration(u"FieldTotalTime", st.totalTime);
  WriteFieldDouble(u"FieldAverageSpeed", st.averageSpeed);
  WriteFieldDouble(u"FieldAverageMovingSpeed", st.averageMovingSpeed);
  WriteFieldDouble(u"FieldMaxSpeed", st.maxSpeed);
  WriteFieldDouble(u"TotalAscent", st.totalAscent);
  WriteFieldDouble(u"TotalDescent", st.totalDescent);
  WriteFieldDuration(u"TotalMovingTime", st.movingTime);
  WriteFieldDuration(u"TotalStoppedTime", st.stoppedTime);
  WriteFieldDouble(u"AscentDist", st.ascentDistance);
  WriteFieldDouble(u"DescentDist", st.descentDistance);
  WriteFieldDouble(u"FlatDist", st.flatDistance);
  WriteFieldDuration(u"AscentTime", st.ascentTime);
  WriteFieldDuration(u"DescentTime", st.descentTime);
  WriteFieldDuration(u"FlatTime", st.flatTime);
  WriteFieldDouble(u"AscentSpeed", st.ascentSpeed);
  WriteFieldDouble(u"DescentSpeed", st.descentSpeed);
  WriteFieldDouble(u"FlatSpeed", st.flatSpeed);
  WriteFieldDouble(u"AverageAscentVerticalSpeed", st.averageAscentVerticalSpeed);
  WriteFieldDouble(u"AverageDescentVerticalSpeed", st.averageDescentVerticalSpeed);
  WriteFieldDouble(u"MaxAscentVerticalSpeed", st.maxAscentVerticalSpeed);
  WriteFieldDouble(u"MaxDescentVerticalSpeed", st.maxDescentVerticalSpeed);
  WriteFieldDouble(u"OverallGrade", st.overallGrade);
  WriteFieldDouble(u"AverageAscentGrade", st.averageAscentGrade);
  WriteFieldDouble(u"AverageDescentGrade", st.averageDescentGrade);
  WriteFieldDouble(u"StartElevation", st.startElevation);
  WriteFieldDouble(u"EndElevation", st.endElevation);
  WriteFieldDouble(u"MaxElevation", st.maxElevation);
  WriteFieldDouble(u"MinElevation", st.minElevation);
  WriteFieldDouble(u"MaxAscentGrade", st.maxAscentGrade);
  WriteFieldDouble(u"MaxDescentGrade", st.maxDescentGrade);
  // This marks the summary as current; LoadTracksAndRecords recomputes those with a lower version.
  WriteFieldDouble(u"DBVersion", kSportSummaryVersion);
  fStartTime = st.startTime;
  fEndTime = st.endTime;
}

// A missing field means a run by distance. The outputs are filled for any racing type, and only
// type 4, "DragRacing", returns true.
bool CSportTrack::ReadDragOptions(double& start, double& end, bool& byDistance) {
  byDistance = true;
  if (!ReadField(u"FieldDragIsDistance").empty()) ReadFieldBool(u"FieldDragIsDistance", byDistance);
  start = ReadFieldDouble(u"FieldDragDistanceStart");
  end = ReadFieldDouble(u"FieldDragDistance");
  return fRacingType == 4;
}

// Gathers the waypoints of all tracks, sorts them by time and copies them into a new line. The
// sources are marked deleted only at the end, so each earlier null return leaves them in place.
CSportTrack* CSportTrack::MergeTracks(const utList_C<CSportTrack*>& tracks, const std::u16string& name,
                                      TrackProgressFn progress, void* data) {
  if (tracks.GetCount() == 0) return nullptr;
  // Every listed track is deleted afterwards: one whose points cannot be read would be lost.
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;)
    if (tracks.GetNext(pos)->GetLine() == nullptr) return nullptr;
  // The first track supplies the owner, the database, the colour and width, the sport type and, if
  // no name is given, the name.
  CSportTrack* base = tracks.GetHead();
  if (base->fOwner == nullptr) return nullptr;
  if (progress != nullptr) progress(1, data);

  std::u16string notes;
  std::vector<TimedWayPoint> points;
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) {
    CSportTrack* track = tracks.GetNext(pos);
    notes += track->fNote;
    utList_C<qzvObj_C*> list;
    track->GetLine()->GetWayPointsEx(list, false, -1);
    for (utListNode_S* p = list.GetHeadPosition(); p;) {
      auto* wp = static_cast<qzvWayPoint_C*>(list.GetNext(p));
      // The halves start at 0, so a waypoint for which the call sets no time sorts to the front.
      std::uint32_t high = 0, low = 0;
      double speed = 0.0;
      wp->GetGPSTime(high, low, speed);
      points.push_back({wp, (std::uint64_t(high) << 32) | low});
    }
  }
  // The stable sort keeps waypoints of equal time in track order, and in their order within a
  // track.
  std::stable_sort(points.begin(), points.end(),
                   [](const TimedWayPoint& a, const TimedWayPoint& b) { return a.time < b.time; });
  if (progress != nullptr) progress(5, data);

  const std::u16string newName = name.empty() ? base->GetName() : name;
  qzvLine_C* baseLine = base->GetLine();
  qzvProjDoc_C* doc = base->GetTrackDoc();
  // The line starts under a generated name; the wanted one is set once the track exists.
  qzvLine_C* line = qzvCreateLine(doc, MakeTrackLineName().c_str(), baseLine->GetType(), nullptr, nullptr);
  if (line == nullptr) return nullptr;
  qzvVStyle_C* baseStyle = baseLine->GetVStyle();
  qzvVStyle_C* style = qzvCreateObjectVStyle(doc, line);
  if (style == nullptr) {
    // Without a style the new line is taken back, so no empty line stays in the database.
    line->Delete(0);
    return nullptr;
  }
  if (baseStyle != nullptr) {
    std::uint8_t r, g, b, a;
    baseStyle->GetFColor(r, g, b, a);
    style->SetFColor(r, g, b, 255);
    style->SetVSWidth(baseStyle->GetVSWidth());
  } else {
    style->SetFColor(0, 255, 0, 0);
    style->SetVSWidth(5);
  }
  style->SetVSPattern(0);

  // The first waypoint is the earliest after sorting. Its time is passed as high and low halves,
  // the second cast cutting off the upper bits.
  if (!points.empty()) line->SetTimeRange(std::uint32_t(points[0].time >> 32), std::uint32_t(points[0].time));
  qzvWayPoint_C* after = nullptr;
  int reported = 5;
  const size_t n = points.size();
  for (size_t i = 0; i < n; ++i) {
    after = CopyWayPoint(doc, line, points[i].wp, after);
    if (progress != nullptr) {
      // Runs from 5 to at most 94: with 200 points, number 100 gives 90 * 100 / 200 + 5 = 50. The
      // callback runs only when the percentage rises, and 100 is reported after the sources are
      // gone.
      const int percent = int(90 * i / n + 5);
      if (percent > reported) {
        reported = percent;
        progress(percent, data);
      }
    }
  }
  // Built once, after all waypoints are in the line.
  line->BuildZoomLevels(0);
  points.clear();

  CSportTrack* merged = base->fOwner->CreateTrack(line, base->GetTrackFile(), base->fSportType);
  if (merged == nullptr) return nullptr;
  // The first track still holds its name at this point, so merging "Run" without a new name gives
  // "Run(1)".
  merged->SetName(newName);
  merged->UpdateSummary();
  if (!notes.empty()) merged->SetNote(notes);
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) tracks.GetNext(pos)->MarkDeleted();
  if (progress != nullptr) progress(100, data);
  return merged;
}

// Moves part of the point line to a new line and gives that a track with the same owner and
// database. Both tracks are recomputed, because each now covers only part of the points.
CSportTrack* CSportTrack::SplitAt(qzvWayPoint_C* waypoint) {
  if (GetLine() == nullptr || waypoint == nullptr || fOwner == nullptr) return nullptr;
  // Taken before the split, after which the waypoint may belong to the new line.
  qzvLine_C* cutLine = waypoint->GetLine();
  qzvLine_C* newLine = nullptr;
  if (!qzvSplitLineAtWayPoint(waypoint, &newLine) || newLine == nullptr) return nullptr;
  newLine->BuildZoomLevels(0);
  newLine->SetName(MakeTrackLineName().c_str(), true);
  CSportTrack* split = fOwner->CreateTrack(newLine, GetTrackFile(), fSportType);
  if (split == nullptr) return nullptr;
  // Splitting "Run" gives "Run_split"; if that name is taken, it becomes "Run_split(1)".
  split->SetName(GetName() + u"_split");
  split->UpdateSummary();
  split->RebuildPointTable();
  if (CSportTrack* cut = FromLine(cutLine)) {
    // The moved waypoints are gone from the cut line: its table and laps must not be reused.
    cut->RebuildPointTable();
    cut->InvalidateLaps();
    cut->UpdateSummary();
  }
  fSplitTracks.AddTail(split);
  return split;
}

// The equipment is released while the record is still there. The record is renamed, not removed,
// and the next load skips it by that name. The object itself is not freed here, but with its
// pointers null it no longer reads or writes fields.
void CSportTrack::MarkDeleted() {
  ReleaseEquipment();
  if (fRecord != nullptr) fRecord->SetName(kDeletedTrackName, true);
  fRecord = nullptr;
  fPointLine = nullptr;
  if (fOwner != nullptr) fOwner->RemoveTrack(this);
}

// Clears the track from the global lookups. The line table is searched by track, since MarkDeleted
// may already have cleared the point line that would be the key.
void CSportTrack::ForgetTrack() {
  TrackGlobals& g = Globals();
  g.tracks.Remove(this);
  for (auto it = g.lines.begin(); it != g.lines.end();) {
    if (it->second == this) it = g.lines.erase(it);
    else ++it;
  }
  // The name stays as a key with a null track, so MakeUniqueName still treats it as taken.
  for (auto& [name, track] : g.names)
    if (track == this) track = nullptr;
}
