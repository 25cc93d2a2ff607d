// The page's messages: reading a "cmd:" navigation, the origin check, and the four handlers.
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <climits>
#include <exception>
#include <memory>

#include "app/prod/win32/running/service/MaskSecrets.h"
#include "app/prod/win32/running/shell/DlgCreateNewUser.h"
#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/MainPageBrowser.h"
#include "base/DebugLog.h"
#include "base/EventHub.h"
#include "base/utFormat.h"
#include "base/utJsonReader.h"
#include "base/utJsonValue.h"
#include "base/utReplace.h"
#include "base/utSplitColons.h"
#include "base/yqSys/yqSys.h"

namespace {

// The service id names a folder of the user's uploads: only a plain decimal number may become one.
bool IsServiceUid(const std::u16string& text) {
  // The loop below would accept an empty text, so it is refused here. "123" passes, while "12a",
  // "-5" and "../7" fail at their first character that is not a digit.
  if (text.empty() || text.size() > 20) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Refuses control characters and names above 64 UTF-16 units. Letters of other scripts pass, and
// so does an empty name.
bool IsPlainNickName(const std::u16string& text) {
  if (text.size() > 64) return false;
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// Optional blanks and sign, then the leading digits; 0 without digits; clamped to the int range.
int LeadingInt(const std::u16string& text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  bool negative = false;
  // One sign at most is read: "-5" gives -5, but "+-5" gives 0, since the digits must follow at
  // once.
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
  long long value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + (text[at] - u'0');
    // Clamping after each digit keeps value * 10 from overflowing, however long the text is. The
    // limit lies one above INT_MAX so that -2147483648 stays exact: "99999999999" stops at
    // 2147483648 and returns 2147483647, or -2147483648 with a minus.
    if (value > 1LL + INT_MAX) value = 1LL + INT_MAX;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return int(value);
}

}  // namespace

void CMainPageBrowser::OnBeforeNavigate2(const QUrl& url, bool, bool&) {
  // The address as the page wrote it: quotes arrive decoded, an encoded colon or blank stays encoded.
  currentUrl = url.toString(QUrl::DecodeReserved).toStdU16String();
}

void CMainPageBrowser::OnCommandNavigation(const QUrl& url, bool trustedSender) {
  currentUrl = url.toString(QUrl::DecodeReserved).toStdU16String();
  // The message is read once the browser has its answer: its handlers call into the page and wait
  // for it, which must not happen inside the browser's own navigation step.
  QPointer<CMainPageBrowser> self(this);
  // The message and its origin verdict are copied into the lambda, because another navigation may
  // replace currentUrl before the timer fires.
  QTimer::singleShot(0, this, [self, message = currentUrl, trustedSender] {
    if (!self) return;
    self->senderTrusted = trustedSender;
    try {
      bool stays = true;
      self->ProcessCommandUrl(message, stays);
    } catch (const std::exception&) {
      // The rest of the message's handling is dropped.
    }
    // Handlers may run a nested event loop or a dialog, during which the browser can be destroyed,
    // so the pointer is tested again. Standing after the try block, the reset also happens when a
    // handler throws a std::exception, and the next message starts without this one's trust.
    if (self) self->senderTrusted = false;
  });
}

bool CMainPageBrowser::FromTrustedPage() const { return IsTrustedPage(MainFrameUrl()); }

// Offers the message to the handlers in turn until one returns true. They tell their messages
// apart by the second token, so at most one of them acts. An address that doesn't start with "cmd"
// leaves cancel as it was.
bool CMainPageBrowser::ProcessCommandUrl(const std::u16string& url, bool& cancel) {
  const std::vector<std::u16string> tokens = SplitAtColons(url);
  if (tokens.empty() || tokens[0] != u"cmd") return false;
  CDebugLog::GetInstance().WriteLine((MaskSecrets(url) + u"\n").c_str());
  cancel = true;
  // A command from another origin is still logged and cancelled, but it reaches no handler.
  if (senderTrusted) {
    if (ProcessGetDocumentReady(tokens)) {
      Log(u"ProcessGetDocumentReady [OK]\n");
      return true;
    }
    if (ProcessLoginResponse(tokens)) {
      Log(u"ProcessLoginResponse [OK]\n");
      return true;
    }
    if (ProcessSignUpResponse(tokens)) {
      Log(u"ProcessSignUpResponse [OK]\n");
      return true;
    }
    if (ProcessQueryRecordsDateResponse(tokens)) {
      Log(u"ProcessQueryRecordsDateResponse [OK]\n");
      return true;
    }
  }
  Log(u"No function is for us.\n");
  return false;
}

// Runs the requests that were waiting for the page to be ready. A state other than "READY" is
// consumed without effect, and the waiting requests stay set.
bool CMainPageBrowser::ProcessGetDocumentReady(const std::vector<std::u16string>& tokens) {
  if (tokens.size() != 3 || tokens[1] != u"GetDocumentReady") return false;
  Log(u"ProcessGetDocumentReady +++\n");
  if (tokens[2] == u"READY") {
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    if (loginRetry) {
      // Cleared before the call, because JSLoginCmd sets the flag again when the page can't be
      // reached; clearing it afterwards would lose that retry.
      loginRetry = false;
      CSportUser* user = manager->GetActiveUser();
      if (user == nullptr) return false;
      JSLoginCmd(user->GetEmail(), user->GetPassword());
    }
    if (loginRequested) {
      // The login waits in a nested event loop and the dialog is modal, so another "READY" may be
      // handled meanwhile. With the flag already cleared, the request doesn't run twice.
      loginRequested = false;
      if (CSportUser* user = manager->GetActiveUser()) {
        JSLoginCmd(user->GetEmail(), user->GetPassword());
      } else {
        Log(u"Create new user dialog +++\n");
        CDlgCreateNewUser dialog;
        dialog.ClearCalledByUserDialog();
        dialog.DoModal();
        Log(u"Create new user dialog ---\n");
      }
    }
    if (signUpRequested) {
      signUpRequested = false;
      if (CSportUser* user = manager->GetActiveUser()) {
        const DateStru birth = user->GetBirthDate();
        JSSignUpCmd(user->GetNickName(), user->GetEmail(), user->GetPassword(), birth.year, birth.month, birth.day,
                    user->IsFemale() ? 1 : 0);
      }
    }
    // The text sent here is the one UploadAnalysisData was given to write to, so it shows the
    // state of the last upload run.
    if (createRecordsRequested) {
      createRecordsRequested = false;
      JSCreateRaceRecord(analysisFilesText);
    }
    if (showRecordsRequested) {
      showRecordsRequested = false;
      JSShowUploadRecord(recordIdsText);
    }
  }
  Log(u"ProcessGetDocumentReady ---\n");
  return true;
}

// The parts after the name are the id or "FAIL", the nick name and the time difference.
// "cmd:LoginResponse:123:Ann:-60" stores 123 through SetDeviceName, then Ann and -60. Further
// parts are ignored, and an id or nick name that fails its check leaves the user unchanged, yet
// the message counts as handled.
bool CMainPageBrowser::ProcessLoginResponse(const std::vector<std::u16string>& tokens) {
  if (tokens.size() < 3 || tokens[1] != u"LoginResponse") return false;
  Log(u"Process LoginResp +++\n");
  if (tokens[2] != u"FAIL") {
    // The id becomes part of a folder path and the nick name is shown: anything else changes nothing.
    const bool plain = IsServiceUid(tokens[2]) && (tokens.size() < 4 || IsPlainNickName(tokens[3]));
    if (plain) {
      Log(u"Login_Success\n");
      if (CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser()) {
        user->SetDeviceName(tokens[2].c_str());
        if (tokens.size() > 3 && tokens[3] != user->GetNickName()) user->SetNickName(tokens[3].c_str());
        if (tokens.size() > 4) {
          // LeadingInt has no failure result: "30min" gives 30, and a text without digits gives 0,
          // the same value as a missing part.
          user->SetTimeDiff(LeadingInt(tokens[4]));
        } else {
          user->SetTimeDiff(0);
          Log(u"LoginResp_TimeDiff_Error\n");
        }
      }
    }
  } else {
    Log(u"Login_Fail\n");
    // A failed sign-up fires the same event with the same arguments, so listeners can't tell the
    // two apart by it.
    CEventHub::GetInstance().Fire(-1, 346, nullptr);
  }
  Log(u"Process LoginResp ---\n");
  return true;
}

bool CMainPageBrowser::ProcessSignUpResponse(const std::vector<std::u16string>& tokens) {
  if (tokens.size() != 3 || tokens[1] != u"SignUpFail") return false;
  Log(u"ProcessSignUpResponse +++\n");
  if (tokens[2] == u"FAIL") {
    Log(u"strResp == SIGNUP_FAIL\n");
    CEventHub::GetInstance().Fire(-1, 346, nullptr);
  }
  Log(u"ProcessSignUpResponse ---\n");
  return true;
}

bool CMainPageBrowser::ProcessQueryRecordsDateResponse(const std::vector<std::u16string>& tokens) {
  if (tokens.size() < 2 || tokens[1] != u"QueryRecordsDateResponse") return false;
  Log(u"ProcessQueryRecordsDateResponse +++\n");
  std::u16string json;
  // Splitting the address also cut the JSON at its own colons, so the parts from the third on are
  // joined with colons again before parsing.
  for (size_t i = 2; i < tokens.size(); ++i) {
    if (i > 2) json += u':';
    json += tokens[i];
  }
  std::vector<std::u16string> dates;
  utJsonReader_C reader;
  std::unique_ptr<utJsonValue_C> answer(reader.ParseText(json.c_str(), int(json.size())));
  // An answer that doesn't parse, or isn't an array, leaves dates empty: no track gets marked, and
  // the upload below still runs.
  if (answer != nullptr && answer->GetType() == kJsonArray) {
    // The loop tests i + 1 < size because the size is unsigned: size - 1 would wrap round for an
    // empty array.
    const utJsonArray_T& elements = *answer->GetArray();
    // The last element counts the race records; every other one holds a record's date.
    for (size_t i = 0; i + 1 < elements.size(); ++i) {
      utJsonValue_C* date = elements[i] != nullptr ? elements[i]->Member(u"date") : nullptr;
      // An element without a date adds an empty text, which equals no track's start.
      std::unique_ptr<utStr_C> text(date != nullptr ? date->ToText(u"", false) : nullptr);
      std::u16string shown = text != nullptr ? std::u16string(text->GetBuffer(), text->GetLength()) : u"";
      // The address keeps its blanks encoded, but the comparison below needs a plain one between
      // date and time.
      ReplaceAll(shown, u"%20", u" ");
      dates.push_back(std::move(shown));
    }
  }
  CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser();
  if (user == nullptr) return false;
  utList_C<CSportTrack*> tracks;
  user->QueryTracks(TrackFilterStru{}, tracks, false);
  for (utListNode_S* pos = tracks.GetHeadPosition(); pos != nullptr;) {
    CSportTrack* track = tracks.GetNext(pos);
    int year, month, day, hour, minute, second;
    FileTimeToLocalFields(track->GetTimeRange(false).start, 0, false, year, month, day, hour, minute, second);
    // The match is by exact text, so padding and separators must agree with the page's, as in
    // "2024-03-05 07:08:09". Fractions of a second don't count, and tracks that start in the same
    // second are all marked.
    const std::u16string start =
        utFormat(u"%d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    for (const std::u16string& date : dates) {
      if (date != start) continue;
      track->SetAnalysisUploaded(true);
      break;
    }
  }
  // The marks have to be set before this call, which works on the same user's tracks. It is also
  // handed uploadedTracks, the list ExportGPX uses next, so the two calls keep this order.
  UploadAnalysisData(true, false, false, false);
  ExportGPX(false);
  Log(u"ProcessQueryRecordsDateResponse ---\n");
  return true;
}
