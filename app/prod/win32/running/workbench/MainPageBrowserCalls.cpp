// The program's calls of the page's functions. Each takes the control's document afresh, so the calls
// follow the page across navigations.
#include <QEventLoop>
#include <QTimer>

#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/MainPageBrowser.h"
#include "base/DebugLog.h"
#include "base/utFormat.h"
#include "platform/prompts.h"

namespace {

// The format must take six ints in the order year, month, day, hour, minute, second, because all
// six are passed whatever it says.
std::u16string StartText(CSportTrack* track, const char16_t* format) {
  int year, month, day, hour, minute, second;
  FileTimeToLocalFields(track->GetTimeRange(false).start, 0, false, year, month, day, hour, minute, second);
  return utFormat(format, year, month, day, hour, minute, second);
}

// Joins the two 32-bit halves into one number, so that start times compare with plain < and >.
// High 1 with low 0 gives 4294967296, above every time whose high half is 0.
std::uint64_t CallTicks(const FILETIME& time) { return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

}  // namespace

// The JS commands below run this first and give up on false, so the bridge holds the current
// document before a script call is made through it.
bool CMainPageBrowser::HandDocumentToBridge() {
  QWebEnginePage* document = GetDocument();
  // The page gets e-mail and password: only the service's page or the program's own may.
  if (document == nullptr || !FromTrustedPage()) {
    Log(u"get_Document() fail...\n");
    return false;
  }
  page.SetDocument(document);
  return true;
}

void CMainPageBrowser::JSLoginCmd(const std::u16string& email, const std::u16string& password) {
  Log(u"JSLoginCmd +++\n");
  if (!HandDocumentToBridge()) {
    loginRetry = true;  // the page's next "READY" tries again
    return;
  }
  // The page gets a moment to settle after its ready message before it is asked to log in.
  QEventLoop settle;
  // The timer ends the nested loop after 100 ms. Other events are handled in the meantime, a
  // navigation among them, so the origin checked above may no longer hold and is tested again
  // before the password is passed on.
  QTimer::singleShot(100, &settle, &QEventLoop::quit);
  settle.exec();
  if (!FromTrustedPage()) {  // the page went elsewhere meanwhile
    Log(u"get_Document() fail...\n");
    loginRetry = true;
    return;
  }
  page.CallScript2(u"Login", email, password);
  Log(u"JSLoginCmd ---\n");
}

void CMainPageBrowser::JSSignUpCmd(const std::u16string& nickName, const std::u16string& email,
                                   const std::u16string& password, int year, int month, int day, int gender) {
  Log(u"JSSignUpCmd +++\n");
  if (!HandDocumentToBridge()) return;
  // The numbers travel as unpadded text, so 1990, 3, 7 become "1990", "3" and "7". The arguments
  // go by position, so their order has to match the page's function.
  page.CallScriptArgs(u"SignUp", {nickName, email, password, utFormat(u"%d", year), utFormat(u"%d", month),
                                  utFormat(u"%d", day), utFormat(u"%d", gender)});
  Log(u"JSSignUpCmd ---\n");
}

void CMainPageBrowser::JSQueryRecordsDateCmd() {
  Log(u"JSQueryRecordsDateCmd +++\n");
  if (!HandDocumentToBridge()) return;
  CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser();
  if (user == nullptr) {
    Log(u"GetActiveUser() fail...\n");
    return;
  }
  utList_C<CSportTrack*> tracks;
  user->QueryTracks(TrackFilterStru{}, tracks, false);
  CSportTrack* latest = nullptr;
  CSportTrack* earliest = nullptr;
  // GetNext hands out the track and moves pos on, so the continue below can't stall the loop.
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos != nullptr;) {
    CSportTrack* track = tracks.GetNext(pos);
    if (track->IsAnalysisUploaded()) continue;
    const std::uint64_t start = CallTicks(track->GetTimeRange(false).start);
    // Strict comparisons keep the first of several tracks with equal starts. A single track that
    // is not yet uploaded becomes both latest and earliest.
    if (latest == nullptr || start > CallTicks(latest->GetTimeRange(false).start)) latest = track;
    if (earliest == nullptr || start < CallTicks(earliest->GetTimeRange(false).start)) earliest = track;
  }
  // Both pointers are set by the same first track, so testing one covers the other.
  if (latest == nullptr) {
    Log(u"There is no track for query race item!\n");
    CurrentPrompts().MessageBox(nullptr, u"There is no track for query race item!", u"", MB_OK);
    return;
  }
  // The later start goes first. It is sent with slashes, as in "2024/03/05 07:08:09", whereas
  // ProcessQueryRecordsDateResponse compares the page's answer with dashes.
  page.CallScript2(u"QueryRecordsDate", StartText(latest, u"%d/%02d/%02d %02d:%02d:%02d"),
                   StartText(earliest, u"%d/%02d/%02d %02d:%02d:%02d"));
  Log(u"JSQueryRecordsDateCmd ---\n");
}

void CMainPageBrowser::JSCreateRaceRecord(const std::u16string& text) {
  Log(u"JSCreateRaceRecord +++\n");
  if (!HandDocumentToBridge()) return;
  page.CallScript1(u"CreateRecords", text);
  Log(u"JSCreateRaceRecord ---\n");
}

void CMainPageBrowser::JSShowUploadRecord(const std::u16string& text) {
  Log(u"JSShowUploadRecord +++\n");
  if (!HandDocumentToBridge()) return;
  page.CallScript1(u"ShowUploadRecords", text);
  Log(u"JSShowUploadRecord ---\n");
}
