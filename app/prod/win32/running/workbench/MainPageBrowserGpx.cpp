// The host's share of the track files: the GPX files of the active user's tracks and the analysis
// files of the new ones, written by the workbench's analysis upload into the host's own lists.
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/workbench/AnalysisUpload.h"
#include "app/prod/win32/running/workbench/MainPageBrowser.h"

int CMainPageBrowser::GetTrackTimeOffset(CSportTrack* track) { return ::GetTrackTimeOffset(track); }

double CMainPageBrowser::GetLineDistance(qzvWayPoint_C* a, qzvWayPoint_C* b) { return ::GetLineDistance(a, b); }

void CMainPageBrowser::ExportGPX(bool skip) { ::ExportGPX(uploadedTracks, skip); }

void CMainPageBrowser::UploadAnalysisData(bool afterRead, bool gpxImport, bool unused, bool tcxImport) {
  ::UploadAnalysisData(CSportProjMgr::GetInstance()->GetActiveUser(), uploadedTracks, analysisFilesText, afterRead,
                       gpxImport, unused, tcxImport);
}
