// The frame's side of race-photo sharing: the dialog, and the walk over the prepared photos.
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/DlgUploadRacePhoto.h"
#include "app/prod/win32/running/workbench/MainFrame.h"
#include "base/DebugLog.h"
#include "platform/prompts.h"

void CMainFrame::OnUploadRacePhoto() {
  Log(u"OnUploadRacePhoto() +++\n");
  // The busy check comes before the skip flag is touched, so a refused call does not use up the
  // one pass without a dialog.
  if (m_bPhotoUploadWorking) {
    Log(u"PhotoUploadIsWorking !!\n");
    CurrentPrompts().MessageBox(nullptr, LoadUiString(232), u"Orbena 0.1", MB_OK);
    return;
  }
  int result = IDOK;
  // The flag starts true, so the first call that gets this far keeps IDOK and shows no dialog;
  // each later call takes its result from the dialog.
  if (m_bSkipRacePhotoDialog) {
    m_bSkipRacePhotoDialog = false;
  } else {
    CDlgUploadRacePhoto dialog(this);
    result = dialog.DoModal();
  }
  // Sending is not settled: the run that would send is only announced.
  if (result == IDOK) Log(u"CreateThread_upload_photo_thread\n");
  Log(u"OnUploadRacePhoto() ---\n");
}

void CMainFrame::UploadPhotos() {
  Log(u"UploadPhotos() +++\n");
  CSportProjMgr* manager = CSportProjMgr::GetInstance();
  manager->HideStatusWindow();
  manager->ShowProgressWindows();
  const CSportUser* user = manager->GetActiveUser();
  // The assignment replaces the earlier list, so repeated calls do not pile up photos, and with no
  // active user the list ends up empty.
  m_pendingPhotos = user != nullptr ? WalkRacePhotoQueue(GetWorkspaceLocation(), user->GetDeviceName())
                                    : std::vector<PendingRacePhoto_S>();
  // Undoes the window swap made above, in reverse order.
  manager->HideProgressWindows();
  manager->ShowStatusWindow();
  Log(u"UploadPhotos() ---\n");
}
