// The GPX files of the active user's tracks, named by each track's start in its own time zone, and
// the time helpers they share with the analysis upload.
#include <filesystem>
#include <system_error>

#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/MainPageBrowser.h"
#include "app/prod/win32/running/workbench/prjCmdObj.h"
#include "base/DebugLog.h"
#include "base/project/qzvObj.h"
#include "base/utFormat.h"

namespace {

void Log(const char16_t* line) { CDebugLog::GetInstance().WriteLine(line); }

void MakeFolder(const std::u16string& folder) {
  std::error_code ec;
  std::filesystem::create_directory(std::filesystem::path(folder), ec);  // an existing folder is no error
}

}  // namespace

int CMainPageBrowser::GetTrackTimeOffset(CSportTrack* track) {
  if (track == nullptr) return 0;
  int bias = 0;
  bool dst = false;
  std::u16string name;
  track->GetTimeZone(bias, dst, name);  // leaves 0 and false when no zone is stored
  return -bias + (dst ? 60 : 0);
}

double CMainPageBrowser::GetLineDistance(qzvWayPoint_C* a, qzvWayPoint_C* b) {
  if (a == nullptr || b == nullptr) return 0.0;
  qzvLine_C* line = a->GetLine();
  if (line == nullptr || line != b->GetLine()) return 0.0;
  return line->GetDistanceTo(b) - line->GetDistanceTo(a);
}

void CMainPageBrowser::ExportGPX(bool skip) {
  Log(u"ExportGPX +++++\n");
  CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser();
  if (user != nullptr) {
    utList_C<CSportTrack*> tracks;
    user->QueryTracks(TrackFilterStru{}, tracks, false);
    int counter = 1;
    for (utListNode_S* pos = tracks.GetHeadPosition(); pos != nullptr;) {
      CSportTrack* track = tracks.GetNext(pos);
      if (skip) continue;
      int year, month, day, hour, minute, second;
      FileTimeToLocalFields(track->GetTimeRange(true).start, 0, false, year, month, day, hour, minute, second);
      std::u16string folder = GetWorkspaceLocation() + u"/GPX";
      MakeFolder(folder);
      folder += utFormat(u"/%d_%d", year, month);
      MakeFolder(folder);
      const std::u16string fileName =
          utFormat(u"/%d-%d-%d_%d-%d-%d.gpx", year, month, day, hour, minute, second);
      qzvLine_C* line = track->GetLine();
      if (line == nullptr) continue;
      utList_C<qzvObj_C*> lines;
      lines.AddTail(line);
      const int offset = GetTrackTimeOffset(track);
      prjCmdObj_C::GetInstance()->exportTrack(u"gpx", folder + fileName, lines, offset, 0,
                                              GetExportGPXTimeFormat() ? 0 : offset);
      if (uploadedTracks.Contains(track) && user->GetDeviceName().empty()) user->SetDeviceName(u"0");
      CDebugLog::GetInstance().WriteLine(utFormat(u"Export GPX (%d)[%s]  OK \n", counter, fileName.c_str()).c_str());
      ++counter;
    }
  }
  Log(u"ExportGPX -----\n");
}

void CMainPageBrowser::UploadAnalysisData(bool afterRead, bool gpxImport, bool unused, bool tcxImport) {
  (void)afterRead;
  (void)gpxImport;
  (void)unused;
  (void)tcxImport;
  Log(u"UploadAnalysisData +++++\n");
  Log(u"UploadAnalysisData -----\n");
}
