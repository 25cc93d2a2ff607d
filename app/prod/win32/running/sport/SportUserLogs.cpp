// The logger-log side of a user: segments of a log buffer become track databases, and buffers read
// from the watch get their missing speeds and terrain heights.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/formats/LogTrack.h"
#include "app/prod/win32/running/sport/ElevationTiles.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/sport/SportUserLogs.h"
#include "base/DebugLog.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"
#include "base/project/qzvWorkspace.h"
#include "base/utGeoMath.h"
#include "base/utTime.h"

namespace fs = std::filesystem;

namespace {

constexpr char16_t kAnalysing[] = u"Analysing files, please wait...";

// The time of a record in 100-ns units.
std::int64_t LogTicks(const GPSLogRecord_S& r) {
  return r.time * 10000000LL + std::int64_t(r.milliseconds) * 10000LL;
}

utTime_S TimeOf(const GPSLogRecord_S& r) {
  utTime_S t{};
  t.SetFromUnixTime(r.time, r.milliseconds);
  return t;
}

// A new track database in its own folder of the sport database folder; null (and nothing left on
// disk) when it cannot be created.
qzvProjDoc_C* NewTrackDatabase(const std::u16string& name, qzvProjFile_C*& file) {
  const fs::path folder = fs::path(qzvWorkspace_C::GetInstance().GetRootFolder()) / name;
  std::error_code error;
  fs::create_directories(folder, error);
  file = new qzvProjFile_C();
  qzvProjDoc_C* doc = file->NewProj((folder.u16string() + u"/").c_str(), 0);
  if (doc == nullptr) {
    delete file;
    file = nullptr;
    fs::remove_all(folder, error);
  }
  return doc;
}

void DropTrackDatabase(const std::u16string& name, qzvProjFile_C* file) {
  file->CloseProj();
  delete file;
  std::error_code error;
  fs::remove_all(fs::path(qzvWorkspace_C::GetInstance().GetRootFolder()) / name, error);
}

}  // namespace

void CSportUser::ImportLogTracks(utList_C<qzvLine_C*>& lines, std::vector<std::u16string>& names,
                                 GPSLogBuffer_C& buffer) {
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->SetProgress(0, kAnalysing);
  manager->HideStatusWindow();
  manager->ShowProgressWindows();

  qzvWorkspace_C& workspace = qzvWorkspace_C::GetInstance();
  const int count = buffer.GetCount();
  int trackCounter = 0;
  int i = 0;
  while (i < count && buffer.GetAt(i).trackStart <= 0) ++i;  // records before the first segment
  while (i < count) {
    const GPSLogRecord_S& start = buffer.GetAt(i);
    std::u16string name;
    for (int n = 1;; ++n) {
      const std::string number = std::to_string(n);
      name = u"TrackFile_" + std::u16string(number.begin(), number.end());
      if (!workspace.IsProjectExist(name) && !fs::exists(fs::path(workspace.GetRootFolder()) / name)) break;
    }
    qzvProjFile_C* file = nullptr;
    qzvProjDoc_C* doc = NewTrackDatabase(name, file);
    if (doc == nullptr) {
      CDebugLog::GetInstance().WriteLine((u"Cannot create the track database " + name + u"\r\n").c_str());
      return;
    }
    qzvLine_C* line =
        CreateLogTrack(doc, qzvWorkspace_C::GetDefaultLineType(doc), name.c_str(), TimeOf(start), trackCounter);
    int j = i;
    do {
      const GPSLogRecord_S& r = buffer.GetAt(j);
      if (r.kind != 2) {
        if (line != nullptr && r.latitude != 0.0 && r.longitude != 0.0) {
          const int fix = r.fixQuality >= 2 ? -int(r.fixQuality) : 0;
          AddLogTrackPoint(doc, line, utGeoPoint_S(r.longitude, r.latitude, r.altitude), TimeOf(r), r.speed, 0.0, 0.0,
                           0.0, 0.0, fix, r.gSensorX, r.gSensorY, r.gSensorZ);
        }
        manager->SetProgress(int(std::int64_t(j) * 100 / count), kAnalysing);
      }
      ++j;
    } while (j < count && buffer.GetAt(j).trackStart <= 0);
    if (line != nullptr) {
      line->BuildZoomLevels(0);
      // A database that could not be saved is not registered: it would name a track without points.
      if (!file->SaveProj() || !doc->Save()) {
        CDebugLog::GetInstance().WriteLine((u"Cannot save the track database " + name + u"\r\n").c_str());
        DropTrackDatabase(name, file);
        return;
      }
      if (!RegisterTrackDBFile(file, doc, name)) {
        CDebugLog::GetInstance().WriteLine((u"Cannot register the track database " + name + u"\r\n").c_str());
        DropTrackDatabase(name, file);
        return;
      }
      lines.AddTail(line);
      names.push_back(name);
    } else {
      DropTrackDatabase(name, file);
    }
    i = j;
  }
}

void FillMissingSpeeds(GPSLogBuffer_C& buffer) {
  const int count = buffer.GetCount();
  for (int i = 0; i < count; ++i)
    if (buffer.GetAt(i).speed > 0.0f) return;
  if (count == 0) return;
  buffer.GetAt(0).speed = 0.0f;
  for (int i = 1; i < count; ++i) {
    const GPSLogRecord_S& previous = buffer.GetAt(i - 1);
    GPSLogRecord_S& r = buffer.GetAt(i);
    const std::int64_t ticks = LogTicks(r) - LogTicks(previous);
    if (ticks <= 0) {
      // No time passed (or the clock went back): the previous speed is the best guess.
      r.speed = previous.speed;
      continue;
    }
    const double km = GreatCircleDistanceKm(previous.longitude, previous.latitude, r.longitude, r.latitude);
    r.speed = float(km * 36000000000.0 / double(ticks));
  }
}

void FillElevations(GPSLogBuffer_C& buffer) {
  const int count = buffer.GetCount();
  for (int i = 0; i < count; ++i) {
    GPSLogRecord_S& r = buffer.GetAt(i);
    const int height = GetAverageElevation(r.latitude, r.longitude);
    // No tile answered: the watch's own altitude is better than sea level.
    if (height != 0) r.altitude = float(height);
  }
}
