// The watch's workout files into GPX files: every new workout of RECORDS/*.BIN on the watch's drive
// becomes GPX/<year>_<month>/<start>.gpx beside the sport database, with speeds and terrain heights
// completed, and the watch file itself is kept as BIN/<year>_<month>/<start>.bin.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/formats/GpxWriter.h"
#include "app/prod/win32/running/formats/WatchRecordFile.h"
#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportUserLogs.h"
#include "base/DebugLog.h"
#include "base/project/qzvWorkspace.h"
#include "base/utStr.h"
#include "platform/durable_file.h"

namespace fs = std::filesystem;

namespace {

// The 18, 25 and 26 values are returned to the caller, while 13 and 11 only ever go into the
// request's outCode.
constexpr int kNoSportDatabase = 18;
constexpr int kNothingRead = 25;
constexpr int kReadFailed = 26;
constexpr int kNothingNew = 13;
constexpr int kWriteFailed = 11;

// A folder beside the sport database folder: only the database folder's own name is replaced, so a
// "db.v5" higher up in the path stays as it is.
fs::path BesideDatabase(const std::u16string& root, const char* name) {
  // A trailing separator leaves the path without a file name, so it is stripped first: both
  // "x/db.v5/" and "x/db.v5" give "x/GPX" for "GPX". Without that step the first form would give
  // "x/db.v5/GPX".
  fs::path folder(root);
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder.parent_path() / name;
}

// The drive's RECORDS folder and its *.BIN files, whatever their case, in name order.
std::vector<fs::path> ListWatchFiles(const std::u16string& driveRoot) {
  std::u16string root = driveRoot;
  std::replace(root.begin(), root.end(), u'\\', u'/');
  std::vector<fs::path> files;
  std::error_code error;
  fs::path records;
  // With the error code passed in, a drive that cannot be opened gives an empty loop, and so an
  // empty list, instead of an exception.
  for (const auto& entry : fs::directory_iterator(fs::path(root), error)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    if (name == "RECORDS" && entry.is_directory(error)) {
      records = entry.path();
      break;
    }
  }
  if (records.empty()) return files;
  for (const auto& entry : fs::directory_iterator(records, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (extension == ".BIN") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting fixes the order of the results and which failure
  // counts as the first.
  std::sort(files.begin(), files.end());
  return files;
}

struct WorkoutName {
  std::string month;  // "<year>_<month>"
  std::string file;   // "<year><month><day><hour><minute><second>" without extension
};

// Works in UTC, so names do not depend on the PC's time zone. The month is unpadded in the folder
// but padded in the file name: 1700000000 gives "2023_11" and "20231114221320", and 0 gives
// "1970_1" and "19700101000000".
WorkoutName NameOf(std::int32_t startTime) {
  const std::time_t t = startTime;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char month[32];
  char file[64];
  std::snprintf(month, sizeof month, "%d_%d", tm.tm_year + 1900, tm.tm_mon + 1);
  std::snprintf(file, sizeof file, "%d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return {month, file};
}

// The answer goes into the GPX header and also switches off the position check, so points of such
// workouts are kept whatever their coordinates.
bool IsIndoor(const WatchWorkoutSummary_S& s) {
  const int mode = s.totals.sportMode;
  const int sub = s.totals.subSport;
  return (mode == 0 && sub == 8) || (mode == 1 && sub == 4) || (mode == 2 && sub != 2);
}

void LogLine(const std::u16string& text) {
  CDebugLog::GetInstance().WriteLine(utStr_C((text + u"\r\n").c_str()));
}

}  // namespace

int SportUserReadLog(SportReadLogRequest_S& request) {
  request.outFlag = false;
  if (SportActiveDoc() == nullptr) return kNoSportDatabase;

  const std::u16string& root = qzvWorkspace_C::GetInstance().GetRootFolder();
  const fs::path gpxRoot = BesideDatabase(root, "GPX");
  const fs::path binRoot = BesideDatabase(root, "BIN");
  std::error_code error;
  fs::create_directories(gpxRoot, error);
  fs::create_directories(binRoot, error);

  if (!((request.deviceType == 1 || request.deviceType == 3) && request.deviceModel == 18)) {
    request.outCode = kNothingNew;
    return kNothingRead;
  }
  const std::vector<fs::path> files = ListWatchFiles(request.driveRoot);
  if (files.empty()) {
    request.outCode = kNothingNew;
    return kNothingRead;
  }

  int filesRead = 0;
  int firstFailure = 0;
  for (const fs::path& file : files) {
    const utStr_C watchPath(file.u16string().c_str());
    CWatchRecordFile reader;
    WatchWorkoutSummary_S* table = nullptr;
    const int summaries = reader.ReadSummaries(watchPath, &table);
    if (summaries <= 0 || table == nullptr) continue;
    // The table is the reader's per-thread buffer: keep a copy before the records are read.
    std::vector<WatchWorkoutSummary_S> summary(table, table + CWatchRecordFile::kSummaryCount);

    // The first summary decides for the whole file: later workouts in it are not compared with
    // lastUploadTime on their own. A start equal to lastUploadTime counts as already uploaded.
    if (summary[0].totals.duration < 60 || std::int64_t(summary[0].startTime) <= request.lastUploadTime) continue;
    WorkoutName name = NameOf(summary[0].startTime);
    fs::create_directories(gpxRoot / name.month, error);
    fs::create_directories(binRoot / name.month, error);
    // The copy keeps the workout's name; a failed copy is not a reason to drop the conversion.
    vz::DurableCopyFile(file, binRoot / name.month / (name.file + ".bin"));

    GPSLogBuffer_C buffer(false);
    const int code = reader.ReadTrackPoints(watchPath, buffer);
    // One unreadable file does not end the run; the remaining files are still converted.
    if (code != 0) {
      if (firstFailure == 0) firstFailure = code;
      continue;
    }
    FillMissingSpeeds(buffer);
    FillElevations(buffer);
    ++filesRead;

    CGpxWriter gpx(request.readerName);
    // Index of the summary that describes the current run of records; it moves on by one at each
    // change of kind.
    int slot = 0;
    bool headerWritten = false;
    bool stop = false;
    const int n = buffer.GetCount();
    // Grows by 100 per record, skipped ones included, so percent / n is the share done: with 250
    // records the third gives 300 / 250 = 1 and the last 100. Starting lastReported at -1 lets 0
    // be reported too.
    long long percent = 0;
    long long lastReported = -1;
    // Captures by reference and reads slot and name when called, so it must run before either
    // moves on to the next workout.
    auto save = [&] {
      const WatchWorkoutSummary_S& s = summary[slot];
      const fs::path path = gpxRoot / name.month / (name.file + ".gpx");
      if (gpx.SaveAndClose(path.u16string())) {
        request.results.push_back({s.totals.mainSport, s.totals.sportMode, path.u16string()});
      } else {
        LogLine(u"SportUserReadLog: cannot write " + path.u16string());
        if (firstFailure == 0) firstFailure = kWriteFailed;
      }
    };
    for (int j = 0; j < n && !stop; ++j) {
      percent += 100;
      const GPSLogRecord_S& r = buffer.GetAt(j);
      if (r.kind == 7) continue;
      // Compares with the raw previous record, even one that was skipped. Kinds 1, 1, 7, 1
      // therefore make two workouts, on slots 0 and 1, because the last record differs from the 7
      // before it.
      if (j > 0 && r.kind != buffer.GetAt(j - 1).kind) {
        if (headerWritten) {
          gpx.EndTrack();
          save();
        }
        headerWritten = false;
        ++slot;
        // A kind change with no summary left would name a file from an empty slot: the file ends here.
        if (slot >= CWatchRecordFile::kSummaryCount || summary[slot].startTime == 0) {
          LogLine(u"SportUserReadLog: more workouts than summaries in " + file.u16string());
          stop = true;
          break;
        }
        name = NameOf(summary[slot].startTime);
        fs::create_directories(gpxRoot / name.month, error);
      }
      const WatchWorkoutSummary_S& s = summary[slot];
      const bool indoor = IsIndoor(s);
      // Runs before the header is written, so an outdoor workout without a single position in
      // range produces no GPX file. The limits themselves, such as longitude 180, are accepted.
      if (!indoor && (r.longitude < -180.0 || r.longitude > 180.0 || r.latitude < -90.0 || r.latitude > 90.0)) {
        continue;
      }
      // Written at the first usable record of a workout rather than at the kind change. The
      // summary distance is divided by 10000 in all: 52340 becomes 5.234.
      if (!headerWritten) {
        gpx.WriteHeader(s.recordingMode, s.version, s.totals.distance / 10.0 / 1000.0, s.totals.calories, indoor,
                        s.totals.mainSport, s.totals.sportMode);
        utStr_C trackName;
        trackName.Format(u"Track_%d", j);
        gpx.BeginTrack(trackName.GetBuffer());
        headerWritten = true;
      }
      if (percent / n != lastReported) {
        lastReported = percent / n;
        if (request.callback != nullptr) {
          request.callback(int(lastReported), request.callbackContext, 104, filesRead, 0, nullptr);
        }
      }
      // Records of kind 5 are thinned to one per lap distance: with lapStart 1 throughout and
      // distances 0, 400, 400, 800 from record 0 on, the second 400 is dropped.
      if (r.kind == 5) {
        const bool lapChanged = j == 0 || r.lapDistance != buffer.GetAt(j - 1).lapDistance;
        if (r.lapStart != 1 || !lapChanged) continue;
      }
      gpx.AddTrackPoint(u"", u"", r.lapStart != 0, r.pause != 0, r);
    }
    // No kind change follows the last workout, so it is closed here. After a stop headerWritten is
    // already false, which prevents a second save.
    if (headerWritten) {
      gpx.EndTrack();
      save();
    }
  }

  // A failure outranks success: the call returns 26 even when other files were converted, and
  // their entries stay in results.
  if (firstFailure != 0) {
    request.outCode = firstFailure;
    return kReadFailed;
  }
  if (filesRead == 0) {
    request.outCode = kNothingNew;
    return kNothingRead;
  }
  return 0;
}
