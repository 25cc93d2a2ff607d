// The analysis files of new tracks and the GPX copies of the user's tracks.
#include "app/prod/win32/running/workbench/AnalysisUpload.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/sport/SportLapAnalysis.h"
#include "app/prod/win32/running/sport/SportLapPoint.h"
#include "app/prod/win32/running/sport/SportLapValue.h"
#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/prjCmdObj.h"
#include "base/DebugLog.h"
#include "base/project/qzvObj.h"
#include "base/utCodePage.h"
#include "base/utFormat.h"
#include "base/utJsonValue.h"
#include "base/utShellOps.h"
#include "base/utTicks.h"
#include "platform/durable_file.h"
#include "platform/prompts.h"

namespace {

namespace fs = std::filesystem;

// The text goes in unescaped, so it must not contain a quote or backslash of its own.
std::u16string Quoted(const std::u16string& text) { return u"\"" + text + u"\""; }

// A string member written exactly as given (the writer adds no quotes).
void AddText(utJsonValue_C& object, const char16_t* key, const std::u16string& text) {
  utJsonValue_C value(text.c_str());
  object.AddMember(key, value);
}

// The number ends up as a JSON string, such as "300" with its quotes, not as a JSON number.
void AddQuotedInt(utJsonValue_C& object, const char16_t* key, int value) {
  AddText(object, key, Quoted(utFormat(u"%d", value)));
}

std::u16string TextOf(const utJsonValue_C& value) {
  std::u16string text;
  value.WriteText(text, u"", false);
  return text;
}

// Items joined by the separator.
void AppendItem(std::u16string& list, const char16_t* separator, const std::u16string& item) {
  // The separator goes in ahead of an item, so none is left over at the end of the list.
  if (!list.empty()) list += separator;
  list += item;
}

// The waypoint's log time in 100-ns units; 0 without a log record.
std::uint64_t GpsTicks(const qzvWayPoint_C* waypoint) {
  std::uint32_t high = 0, low = 0;
  double speed = 0.0;
  // A missing waypoint and a missing log record look the same to the caller: both give 0.
  if (waypoint == nullptr || !waypoint->GetGPSTime(high, low, speed)) return 0;
  return (std::uint64_t(high) << 32) | low;
}

// 1 h 2 min 3 s gives 3723.
int WholeSeconds(int hours, int minutes, int seconds) { return (hours * 60 + minutes) * 60 + seconds; }

int LapSeconds(CSportLapValue* lap) {
  int h = 0, m = 0, s = 0;
  lap->GetTimeRange().GetDurationHMS(h, m, s);
  return WholeSeconds(h, m, s);
}

// Seconds per km, truncated; a distance that is not positive has no pace and gives 0.
int Pace(int seconds, double km) { return km > 0.0 ? int(seconds / km) : 0; }

// The laps of the analysis after splitting it by `km`, in order.
std::vector<CSportLapValue*> SplitLaps(CSportLapAnalysis* analysis, double km) {
  // The laps are borrowed from the analysis's own list. Callers finish with one split before
  // asking the same analysis for another.
  std::vector<CSportLapValue*> laps;
  // No analysis, or a split that yields nothing, gives an empty vector, and the arrays built from
  // it stay empty.
  if (analysis == nullptr || analysis->SplitByDistance(km) < 1) return laps;
  for (utListNode_S* pos = analysis->GetLaps().GetHeadPosition(); pos;) laps.push_back(analysis->GetLaps().GetNext(pos));
  return laps;
}

// One array of split objects {"split", "time"} of at most `limit` laps.
void AddSplits(utJsonValue_C& array, const std::vector<CSportLapValue*>& laps, size_t limit) {
  // Splits are numbered from 1. The limit cuts off a leftover lap: halves that do not add up
  // exactly to the total could otherwise yield a third.
  for (size_t i = 0; i < laps.size() && i < limit; ++i) {
    utJsonValue_C split(kJsonObject);
    AddQuotedInt(split, u"split", int(i + 1));
    AddQuotedInt(split, u"time", LapSeconds(laps[i]));
    array.Append(split);
  }
}

// Names given out by this process.
std::set<std::u16string>& IssuedNames() {
  static std::set<std::u16string> names;
  return names;
}

// Writes the text in the ANSI code page, without byte-order mark; true only when all of it is on disk.
bool WriteAnsiFile(const std::u16string& path, const std::u16string& text) {
  std::string bytes;
  // The conversion comes before the file is touched, so text that cannot be converted leaves no
  // file behind.
  if (!Utf16ToCodePage(CP_ACP, text, bytes, nullptr)) return false;
  return vz::DurableWriteFile(ToFsPath(path), bytes.data(), bytes.size());
}

}  // namespace

// Returns a new folder for one track's files, or an empty string on failure, which
// UploadAnalysisData takes as a reason to skip the track.
std::u16string MakeAnalysisFolder() {
  const char* base = std::getenv("TMPDIR");
  // Only an absolute TMPDIR is used; a relative one would make the folder depend on the current
  // directory.
  std::string pattern = (base != nullptr && base[0] == '/') ? base : "/tmp";
  if (pattern.back() != '/') pattern += '/';
  pattern += "TXTXXXXXX";
  // mkdtemp replaces the six trailing X characters in the buffer itself, so pattern holds the real
  // folder name afterwards. The buffer has to be writable, and the template has to end in those
  // characters.
  if (::mkdtemp(pattern.data()) == nullptr) {
    Log((u"Create Temp Folder Error : " + FromFsPath(fs::path(pattern))).c_str());
    return {};
  }
  return FromFsPath(fs::path(pattern));
}

double GetLineDistance(qzvWayPoint_C* a, qzvWayPoint_C* b) { return DistanceBetweenWaypoints(b, a); }

int GetTrackTimeOffset(CSportTrack* track) {
  // An empty time zone field gives offset 0 without asking the track for its zone.
  if (track == nullptr || track->ReadField(u"FieldTimeZone").empty()) return 0;
  int bias = 0;
  bool dst = false;
  std::u16string name;
  track->GetTimeZone(bias, dst, name);
  // The result is in minutes to add to UTC. The bias has the opposite sign, so it is negated: a
  // bias of -60 with daylight saving gives 60 + 60 = 120.
  return -bias + (dst ? 60 : 0);
}

std::u16string MakeAnalysisFileName(std::int64_t unixMilliseconds) {
  // The fields have no leading zeros, so different times can spell the same name: 11 January 2024
  // and 1 November 2024 both begin 2024111. When a name is taken, the time moves on by a
  // millisecond until a free one turns up.
  for (std::int64_t ms = unixMilliseconds;; ++ms) {
    // Rounds down for times before 1970 too, which keeps the millisecond part between 0 and 999:
    // -1 ms becomes second -1 and 999 ms.
    const std::time_t seconds = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    const std::u16string name =
        utFormat(u"%u%u%u%u%u%u%u", unsigned(fields.tm_year + 1900), unsigned(fields.tm_mon + 1),
                 unsigned(fields.tm_mday), unsigned(fields.tm_hour), unsigned(fields.tm_min), unsigned(fields.tm_sec),
                 unsigned(ms - std::int64_t(seconds) * 1000));
    // insert reports true only for a name that was not in the set, so testing and reserving are
    // one step.
    if (IssuedNames().insert(name).second) return name;
  }
}

// Builds the three JSON texts of one track from its totals, point table, lap analysis and
// waypoints. Returns false for a track shorter than a minute, before out is touched. A track
// without waypoints still succeeds, with an empty map text.
bool BuildAnalysisTexts(CSportTrack* track, AnalysisTexts& out) {
  Log(u"track_for_upload: begin\n");
  const int model = track->GetDeviceModel();
  Log(u"track_for_upload: get device model\n");

  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // A zero offset without daylight saving leaves the start unshifted, as the name utcDateTime
  // promises.
  FileTimeToLocalFields(track->GetTimeRange(false).start, 0, false, year, month, day, hour, minute, second);
  const std::u16string utcDateTime =
      Quoted(utFormat(u"%d-%d-%d %02d:%02d:%02d", year, month, day, hour, minute, second));
  Log(u"track_for_upload: get track time\n");

  int h = 0, m = 0, s = 0;
  SplitDurationHMS(std::int64_t(track->GetTotalTime()), h, m, s);
  const int totalSeconds = WholeSeconds(h, m, s);
  if (totalSeconds <= 59) return false;
  Log(u"track_for_upload: get total time\n");
  const double totalDistance = track->GetTotalDistance();
  // 3000 s over 10 km gives 300 seconds per km.
  const int averagePace = Pace(totalSeconds, totalDistance);
  Log(u"track_for_upload: get average pace\n");

  qzvLine_C* line = track->GetLine();
  qzvWayPoint_C* firstWayPoint = line != nullptr ? line->GetFirstWayPoint() : nullptr;
  std::u16string lat, lon;
  if (firstWayPoint != nullptr) {
    lat = Quoted(utFormat(u"%f", firstWayPoint->GetLatitude()));
    lon = Quoted(utFormat(u"%f", firstWayPoint->GetLongitude()));
  }
  Log(u"track_for_upload: get lat, lon of first wp\n");

  // Lap points: the distances come from the rows' cumulative distances along the line, which is the
  // same sum GetLineDistance gives step by step, without walking the line again for each row.
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  int rowCount = 0;
  TrackPointStru* rows = track->GetPointTable(rowCount);
  // Without a table the count is forced to 0, so the checks on rowCount further down also guard
  // rows.
  if (rows == nullptr) rowCount = 0;
  std::u16string lapTime, lapDist;
  if (rowCount > 0) {
    std::uint64_t lastTime = GpsTicks(rows[0].waypoint);
    double sum = 0.0;
    for (int i = 1; i < rowCount; ++i) {
      sum += rows[i].distance - rows[i - 1].distance;
      // Only whether the map has an entry for the waypoint matters here, hence the null for its
      // value. Rows without an entry just add to the distance of the current lap.
      if (!manager->LookupObjectValue(rows[i].waypoint, nullptr)) continue;
      const std::uint64_t time = GpsTicks(rows[i].waypoint);
      // Both times become signed before the subtraction, so a row without a log time gives a
      // negative number instead of a wrapped one. Each entry starts with the separator, the first
      // included: laps of 400 s and 380 s give ;400;380. The stretch after the last lap point is
      // not listed.
      lapTime += utFormat(u";%d", int((std::int64_t(time) - std::int64_t(lastTime)) / std::int64_t(kTicksPerSecond)));
      lapDist += utFormat(u";%f", sum);
      sum = 0.0;
      lastTime = time;
    }
  }
  Log(u"track_for_upload: get lap analysis\n");

  utJsonValue_C kCal;  // no value unless the object map holds one for the line
  void* calories = nullptr;
  if (line != nullptr && manager->LookupObjectValue(line, &calories)) {
    // The map keeps the number itself in the pointer, so it is cast back and must never be
    // dereferenced.
    kCal.SetString(Quoted(utFormat(u"%d", int(reinterpret_cast<std::intptr_t>(calories)))).c_str());
  }
  Log(u"track_for_upload: get calorie\n");

  CSportLapAnalysis* analysis = track->GetLapAnalysis();
  utJsonValue_C lapTimeKM(kJsonArray), lapTimeMile(kJsonArray), lapTimeHalf(kJsonArray), lapTimeQuarter(kJsonArray);
  // The same analysis is cut anew for each array, and each result is written out before the next
  // cut.
  AddSplits(lapTimeKM, SplitLaps(analysis, 1.0), SIZE_MAX);
  Log(u"track_for_upload: get pace (1 km)\n");
  AddSplits(lapTimeMile, SplitLaps(analysis, 1.609344), SIZE_MAX);
  Log(u"track_for_upload: get pace (1 mile)\n");
  // The length of a half depends on the total distance, and at most two laps are taken; the
  // quarters below work the same way with four.
  AddSplits(lapTimeHalf, SplitLaps(analysis, totalDistance / 2), 2);
  Log(u"track_for_upload: get pace (half)\n");
  AddSplits(lapTimeQuarter, SplitLaps(analysis, totalDistance / 4), 4);
  Log(u"track_for_upload: get pace (quarter)\n");

  utJsonValue_C data(kJsonObject);
  // Ascent and distance go in as JSON numbers, while pace and total time are quoted strings, so a
  // reader has to expect both. The members are in character-code order, which is why the capital T
  // comes first.
  data.AddMember(u"TotalAscent", utJsonValue_C(track->GetTotalAscent()));
  AddQuotedInt(data, u"averagePace", averagePace);
  AddText(data, u"lapDist", Quoted(lapDist));
  AddText(data, u"lapTime", Quoted(lapTime));
  data.AddMember(u"lapTimeHalf", lapTimeHalf);
  data.AddMember(u"lapTimeKM", lapTimeKM);
  data.AddMember(u"lapTimeMile", lapTimeMile);
  data.AddMember(u"lapTimeQuarter", lapTimeQuarter);
  AddText(data, u"lat", lat);
  AddText(data, u"lon", lon);
  data.AddMember(u"totalDistance", utJsonValue_C(totalDistance));
  AddQuotedInt(data, u"totalTime", totalSeconds);
  AddText(data, u"utcDateTime", utcDateTime);
  AddText(data, u"versionNumber", u"1");
  out.data = TextOf(data);

  // Heart rate by the minute, for the model whose points carry one.
  bool heartRateValid = false;
  std::u16string minBpm;
  int avgBpm = 0;
  if (model == 5 && rowCount > 0) {
    std::uint64_t windowStart = GpsTicks(rows[0].waypoint);
    double windowSum = 0.0, trackSum = 0.0;
    int windowCount = 0, minutes = 0, lowMinutes = 0;
    for (int i = 1; i < rowCount; ++i) {
      const double bpm = rows[i].waypoint->GetBPM();
      windowSum += bpm;
      trackSum += bpm;
      ++windowCount;
      const std::uint64_t time = GpsTicks(rows[i].waypoint);
      // A minute closes at the first row 60 s or more after its start, and that row still counts
      // in it. Rows at 0, 20, 45 and 70 s give one average over the last three, and the next
      // minute starts at 70. A time before the start also closes it; testing that first keeps the
      // unsigned subtraction from wrapping. An unfinished minute at the end is not listed.
      if (time >= windowStart && time - windowStart < 60 * kTicksPerSecond) continue;
      const int average = int(windowSum / windowCount);
      AppendItem(minBpm, u";", utFormat(u"%d", average));
      ++minutes;
      if (average <= 30) ++lowMinutes;
      windowSum = 0.0;
      windowCount = 0;
      windowStart = time;
    }
    // At most a fifth of the minutes may average 30 or less: 2 of 10 pass, 3 of 10 do not. Testing
    // minutes first avoids a division by zero.
    heartRateValid = minutes > 0 && lowMinutes * 100 / minutes <= 20;
    avgBpm = int(trackSum / rowCount);
    Log(u"track_for_upload: get heart beat (min)\n");
  }
  const bool withHeartRate = heartRateValid && model == 5;

  // Laps of 100 m serve the heart rate per lap and the waypoint lists alike.
  const std::vector<CSportLapValue*> laps = SplitLaps(analysis, 0.1);
  std::u16string kmBpm;
  if (withHeartRate) {
    for (CSportLapValue* lap : laps) {
      qzvWayPoint_C* start = lap->GetStartWayPoint();
      qzvWayPoint_C* end = lap->GetEndWayPoint();
      double sum = 0.0;
      int count = 0;
      // The end waypoint is left out, since the next lap may begin with it. The null test ends the
      // walk if the line runs out first.
      for (qzvWayPoint_C* w = start; w != nullptr && w != end; w = w->GetNext(-1)) {
        sum += w->GetBPM();
        ++count;
      }
      // A lap without a start waypoint still gets an entry, 0, so the nth value keeps belonging to
      // the nth lap.
      AppendItem(kmBpm, u";", utFormat(u"%d", start != nullptr ? int(sum / (count + 1)) : 0));
    }
    Log(u"track_for_upload: get heart beat (100 m)\n");
  }

  std::u16string coordinates, distances, paces, altitudes, elapsedTimes;
  int elapsed = 0;
  // Fills five parallel lists with one entry per lap, so position n means the same lap in each. A
  // missing start waypoint is therefore written as 0,0 instead of being skipped.
  for (CSportLapValue* lap : laps) {
    qzvWayPoint_C* start = lap->GetStartWayPoint();
    const double startLat = start != nullptr ? start->GetLatitude() : 0.0;
    const double startLon = start != nullptr ? start->GetLongitude() : 0.0;
    const double distance = lap->GetDistance();
    const int seconds = LapSeconds(lap);
    // A running sum of whole seconds: laps of 30, 32 and 29 s are listed as 30;62;91.
    elapsed += seconds;
    AppendItem(coordinates, u";", utFormat(u"%f,%f", startLat, startLon));
    AppendItem(distances, u";", utFormat(u"%f", distance));
    AppendItem(paces, u";", utFormat(u"%d", Pace(seconds, distance)));
    // Looked up by coordinate, not taken from the waypoint's own altitude.
    AppendItem(altitudes, u";", utFormat(u"%d", GetAverageElevation(startLat, startLon)));
    AppendItem(elapsedTimes, u";", utFormat(u"%d", elapsed));
  }
  utJsonValue_C waypoints(kJsonObject);
  // Without a usable heart rate these members are absent altogether, the calories among them, so a
  // reader cannot count on finding them.
  if (withHeartRate) {
    AddQuotedInt(waypoints, u"avgBpm", avgBpm);
    // The key is added even when no calorie value is known; the next line fills it only if the map
    // held one.
    waypoints.AddMemberOwned(u"kCal", new utJsonValue_C());
    if (kCal.GetType() != kJsonNone) waypoints.Member(u"kCal")->CopyFrom(kCal);
    AddText(waypoints, u"kmBpm", Quoted(kmBpm));
    AddText(waypoints, u"minBpm", Quoted(minBpm));
  }
  AddText(waypoints, u"wptAltitude", Quoted(altitudes));
  AddText(waypoints, u"wptCoordinate", Quoted(coordinates));
  AddText(waypoints, u"wptDistance", Quoted(distances));
  AddText(waypoints, u"wptElapsedTime", Quoted(elapsedTimes));
  AddText(waypoints, u"wptPace", Quoted(paces));
  AddText(waypoints, u"wptVersion", u"2");
  out.waypoints = TextOf(waypoints);
  Log(u"track_for_upload: generate wpt file\n");

  // The map text is assigned only when there is a waypoint, so an old one in out has to go first.
  out.map.clear();
  if (firstWayPoint != nullptr) {
    // The bounds start from the first waypoint even if its zoom level keeps it out of the
    // coordinate list.
    double minLat = firstWayPoint->GetLatitude(), maxLat = minLat;
    double minLon = firstWayPoint->GetLongitude(), maxLon = minLon;
    std::u16string coor;
    for (qzvWayPoint_C* w = firstWayPoint; w != nullptr; w = w->GetNext(-1)) {
      // Waypoints with a negative zoom level count neither for the list nor for widening the
      // bounds.
      if (w->GetZoomLevel() < 0) continue;
      minLat = std::min(minLat, w->GetLatitude());
      maxLat = std::max(maxLat, w->GetLatitude());
      minLon = std::min(minLon, w->GetLongitude());
      maxLon = std::max(maxLon, w->GetLongitude());
      // A comma separates the pairs as well as the two values in a pair, so the list reads
      // lat,lon,lat,lon and has to be taken two at a time.
      AppendItem(coor, u",", utFormat(u"%f,%f", w->GetLatitude(), w->GetLongitude()));
    }
    utJsonValue_C map(kJsonObject);
    AddText(map, u"mapBound", Quoted(utFormat(u"%f,%f;%f,%f", minLat, minLon, maxLat, maxLon)));
    AddText(map, u"mapCoor", Quoted(coor));
    out.map = TextOf(map);
  }
  Log(u"track_for_upload: generate map file\n");
  return true;
}

// Writes three files for each track not yet marked, each set in a folder of its own, then marks
// the track and adds it to uploadedTracks. analysisFilesText receives the bare .txt names joined
// by commas, without their folders. For a null user both outputs stay as they were.
void UploadAnalysisData(CSportUser* user, utList_C<CSportTrack*>& uploadedTracks, std::u16string& analysisFilesText,
                        bool /*afterRead*/, bool /*gpxImport*/, bool /*unused*/, bool /*tcxImport*/) {
  Log(u"UploadAnalysisData +++++\n");
  if (user == nullptr) return;
  utList_C<CSportTrack*> tracks;
  user->QueryTracks(TrackFilterStru(), tracks, false);
  if (user->GetDeviceName().empty()) user->SetDeviceName(u"0");

  // Counted beforehand for the percentage. It includes tracks that are skipped later, so the
  // progress can end below 100.
  int total = 0;
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) {
    if (!tracks.GetNext(pos)->IsAnalysisUploaded()) ++total;
  }
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->HideStatusWindow();
  manager->ShowProgressWindows();

  int written = 0;
  std::u16string names;
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) {
    CSportTrack* track = tracks.GetNext(pos);
    if (track->IsAnalysisUploaded()) continue;
    AnalysisTexts texts;
    // A track that is too short is passed over without being marked, so the next run looks at it
    // again.
    if (!BuildAnalysisTexts(track, texts)) continue;

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::u16string name =
        MakeAnalysisFileName(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    // A track without a folder of its own is not written at all: its files never go to a shared place.
    const std::u16string folder = MakeAnalysisFolder();
    if (folder.empty()) continue;
    const std::u16string stem = folder + u"/" + name;
    const bool dataOk = WriteAnsiFile(stem + u".txt", texts.data);
    if (!dataOk) Log(u"track_for_upload: save Data file failed\n");
    // Each file is attempted even after an earlier one failed, so the log names every failure.
    const bool waypointsOk = WriteAnsiFile(stem + u".wpt", texts.waypoints);
    if (!waypointsOk) Log(u"track_for_upload: save wpt file failed\n");
    const bool mapOk = WriteAnsiFile(stem + u".map", texts.map);
    if (!mapOk) Log(u"track_for_upload: save map file failed\n");
    if (!dataOk || !waypointsOk || !mapOk) {
      // Offered again next run; what was written of it goes, so no partial set is left behind.
      std::error_code ignored;
      // The error_code overload reports a failed removal there instead of throwing, so the
      // remaining tracks still get their turn.
      fs::remove_all(ToFsPath(folder), ignored);
      continue;
    }

    AppendItem(names, u",", name + u".txt");
    ++written;
    // total cannot be 0 here: reaching this line takes an unmarked track, and those were counted
    // above.
    manager->SetProgress(written * 100 / total, utFormat(u"Uploading... %d / %d", written, total).c_str());
    // The note ties the track to its file name. It and the mark are set only once all three files
    // are written, so a marked track has a full set.
    track->SetNote(name);
    track->SetAnalysisUploaded(true);
    uploadedTracks.AddTail(track);
    Log(u"track_for_upload: end\n");
  }

  // Undoes the switch of windows made before the loop; an early return added in between would
  // leave the progress windows showing.
  manager->HideProgressWindows();
  manager->ShowStatusWindow();

  analysisFilesText.clear();
  if (written == 0) {
    CurrentPrompts().MessageBox(nullptr, u"There is no new GPS record uploaded.",
                                QCoreApplication::applicationName().toStdU16String(), MB_OK);
    Log(u"No tracks for uploading...\n");
  } else {
    analysisFilesText = names;
    Log(u"Create records OK\n");
  }
  Log(u"UploadAnalysisData -----\n");
}

namespace {

// The user's tracks in record-id order: ties of the start time then fall the same way on every run,
// so a rerun hands each track the name it had before.
std::vector<CSportTrack*> TracksByRecordId(const utList_C<CSportTrack*>& tracks) {
  std::vector<CSportTrack*> ordered;
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos;) ordered.push_back(tracks.GetNext(pos));
  // A track without a record sorts as id 0. The stable sort leaves such tracks in the start-time
  // order they came in.
  const auto id = [](CSportTrack* t) { return t->GetRecord() ? t->GetRecord()->GetID() : 0; };
  std::stable_sort(ordered.begin(), ordered.end(), [&](CSportTrack* a, CSportTrack* b) { return id(a) < id(b); });
  return ordered;
}

// Two tracks that start in the same second share a name; the later one gets "(2)", "(3)"... before
// the extension instead of overwriting the first one's file.
std::u16string UnusedGpxName(const std::u16string& folder, const std::u16string& stem,
                             std::set<std::u16string>& written) {
  std::u16string name = stem + u".gpx";
  // Only names from this run are in the set, so files left by an earlier export do not push the
  // number up. The first track keeps the plain name, and the second gets (2).
  for (int n = 2; written.count(folder + name) != 0; ++n) name = utFormat(u"%s(%d).gpx", stem.c_str(), n);
  written.insert(folder + name);
  return name;
}

}  // namespace

// Writes all tracks of the active user, not just uploadedTracks, which matters only for the device
// name. With skip set, no file or folder is made.
void ExportGPX(const utList_C<CSportTrack*>& uploadedTracks, bool skip) {
  Log(u"ExportGPX +++++\n");
  CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser();
  utList_C<CSportTrack*> tracks;
  // Without an active user the list stays empty and the loop never runs, so user needs no further
  // check inside it.
  if (user != nullptr) user->QueryTracks(TrackFilterStru(), tracks, false);
  int counter = 1;
  std::set<std::u16string> written;
  for (CSportTrack* track : TracksByRecordId(tracks)) {
    if (skip) break;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    FileTimeToLocalFields(track->GetTimeRange(true).start, 0, false, year, month, day, hour, minute, second);
    std::u16string folder = GetWorkspaceLocation() + u"/GPX";
    // The parent folder is created before the month folder inside it. A track from May 2024 goes
    // to GPX/2024_5.
    CreateFolder(folder.c_str());
    folder += utFormat(u"/%d_%d", year, month);
    CreateFolder(folder.c_str());
    qzvLine_C* line = track->GetLine();
    // Tested before a name is chosen, so a track without a line uses up no number.
    if (line == nullptr) continue;
    const std::u16string fileName =
        UnusedGpxName(folder, utFormat(u"/%d-%d-%d_%d-%d-%d", year, month, day, hour, minute, second), written);
    utList_C<qzvObj_C*> lines;
    lines.AddTail(line);
    const int offset = GetTrackTimeOffset(track);
    prjCmdObj_C::GetInstance()->exportTrack(u"gpx", folder + fileName, lines, offset, false,
                                            GetExportGPXTimeFormat() ? 0 : offset);
    if (uploadedTracks.Contains(track) && user->GetDeviceName().empty()) user->SetDeviceName(u"0");
    Log(utFormat(u"Export GPX (%d)[%s]  OK \n", counter, fileName.c_str()).c_str());
    ++counter;
  }
  Log(u"ExportGPX -----\n");
}

CAnalysisUploadHelper::CAnalysisUploadHelper(CDlgStatusBar* ownerWindow) : owner(ownerWindow) {}

CAnalysisUploadHelper::~CAnalysisUploadHelper() = default;

// The track list grows with each call because nothing here empties it, while the names are rebuilt
// each time there is an active user. The leading :: picks the free function, which the member of
// the same name would otherwise hide.
void CAnalysisUploadHelper::UploadAnalysisData(bool afterRead, bool gpxImport, bool unused, bool tcxImport) {
  ::UploadAnalysisData(CSportProjMgr::GetInstance()->GetActiveUser(), uploadedTracks, analysisFilesText, afterRead,
                       gpxImport, unused, tcxImport);
}

// Works with the list filled by UploadAnalysisData, so that call should come first if its tracks
// are to count here.
void CAnalysisUploadHelper::ExportGPX(bool skip) { ::ExportGPX(uploadedTracks, skip); }

// Without the leading :: this would call itself without end; the same goes for GetLineDistance and
// MakeAnalysisFolder below.
int CAnalysisUploadHelper::GetTrackTimeOffset(CSportTrack* track) { return ::GetTrackTimeOffset(track); }

double CAnalysisUploadHelper::GetLineDistance(qzvWayPoint_C* a, qzvWayPoint_C* b) {
  return ::GetLineDistance(a, b);
}

std::u16string CAnalysisUploadHelper::MakeAnalysisFolder() { return ::MakeAnalysisFolder(); }

void CAnalysisUploadHelper::OpenWithShell(const std::u16string& target) { OpenUrl(target); }
