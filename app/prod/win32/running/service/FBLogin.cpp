/*
 * Watches the login page's navigations for cmd: addresses and turns a success message into the
 * active local user. CheckCommand splits the address, ProcessFBLoginResp stores its texts in the
 * members, and CompleteLogin, run later from the event loop, reads them back to fill the user and
 * end the dialog. The members are thus the only link between the two steps. Separately, an event
 * filter on the view and its child widgets supplies editing keys.
 */
#include "app/prod/win32/running/service/FBLogin.h"

#include <QChildEvent>
#include <QPointer>
#include <QTimer>
#include <vector>

#include "app/prod/win32/running/sport/ProfileCmdObj.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/DebugLog.h"
#include "base/EventHub.h"
#include "base/utFormat.h"
#include "base/utReplace.h"
#include "base/utSplitColons.h"
#include "base/utStr.h"
#include "platform/ui/dialog.h"

namespace {

int IgnoreEvent(int, int, void*, void*) { return 0; }

// The limit of nine digits keeps the largest value, 999999999, within a 32-bit int, so the digit
// loop in ProcessFBLoginResp cannot overflow.
bool IsDecimalInt(const std::u16string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

}  // namespace

CFBLogin::CFBLogin(QWidget* parent) : CWebBrowser2(parent) {
  hubId = CEventHub::GetInstance().Register(&IgnoreEvent, nullptr);
  // The keys go to the view's inner widget, which appears only once a page is shown.
  installEventFilter(this);
}

CFBLogin::~CFBLogin() { CEventHub::GetInstance().Unregister(hubId); }

void CFBLogin::OnBeforeNavigate2(const QUrl& url, bool, bool& cancel) {
  // The address as the page wrote it: Chromium hands quotes over as %22, an encoded colon stays encoded.
  currentUrl = url.toString(QUrl::DecodeReserved).toStdU16String();
  // With false for the sender, a success message arriving here is cancelled but logs no one in;
  // only OnCommandNavigation can pass true.
  cancel = CheckCommand(currentUrl, false);
}

void CFBLogin::OnCommandNavigation(const QUrl& url, bool trustedSender) {
  currentUrl = url.toString(QUrl::DecodeReserved).toStdU16String();
  CheckCommand(currentUrl, trustedSender);
}

void CFBLogin::OnNavigateComplete2(const QUrl& url) { currentUrl = url.toString().toStdU16String(); }

void CFBLogin::OnStatusTextChange(const QString& text) {
  // A null string leaves the last text in place, while an empty one clears it.
  if (!text.isNull()) statusText = text.toStdU16String();
}

bool CFBLogin::CheckCommand(const std::u16string& url, bool trustedSender) {
  const std::vector<std::u16string> pieces = SplitAtColons(url);
  if (pieces.empty() || pieces[0] != u"cmd") return false;
  const bool success = pieces.size() == 3 && pieces[1] == u"FBLoginSuccess";
  // Only a page of the service's own origin may log a user in: a message that another site's page or
  // frame started, or that a redirect brought, is not for us.
  if (success && trustedSender && ProcessFBLoginResp(pieces[2])) {
    QPointer<CFBLogin> self(this);
    // Deferred so that the dialog ends after this navigation callback has returned. If the browser
    // is destroyed first, the login is dropped.
    QTimer::singleShot(0, this, [self] {
      if (self) self->CompleteLogin();
    });
    return true;
  }
  if (pieces.size() > 1 && pieces[1] == u"FBLoginFailed") Log(u"FB login fail...\n");
  Log(u"No function is for us.\n");
  return true;
}

bool CFBLogin::ProcessFBLoginResp(const std::u16string& list) {
  Log(u"ProcessFBLoginResp +++\n\n");
  std::vector<std::u16string> texts;
  // The minimum of four characters keeps the opening and closing pairs from overlapping: [""] is
  // the shortest list and yields one empty text.
  const bool framed = list.size() >= 4 && list.compare(0, 2, u"[\"") == 0 && list.compare(list.size() - 2, 2, u"\"]") == 0;
  if (framed) {
    const std::u16string inner = list.substr(2, list.size() - 4);
    size_t from = 0;
    for (size_t at = inner.find(u"\",\""); at != std::u16string::npos; at = inner.find(u"\",\"", from)) {
      texts.push_back(inner.substr(from, at - from));
      // Skips the three characters of the separator, so 42","ab splits into 42 and ab.
      from = at + 3;
    }
    texts.push_back(inner.substr(from));
  }
  bool quoted = texts.size() == 7;
  // A quote left inside a text means the list was not split cleanly, so the whole message is
  // refused.
  for (const std::u16string& text : texts) quoted = quoted && text.find(u'"') == std::u16string::npos;
  if (!quoted || !IsDecimalInt(texts[0])) {
    Log(u"FB login fail...\n");
    return false;
  }
  // Members are written only from here on, after all checks, so a refused list leaves the earlier
  // values whole. The digits build up as 4, then 42.
  serviceUid = 0;
  for (char16_t c : texts[0]) serviceUid = serviceUid * 10 + (c - u'0');
  sessionSignature = texts[1];
  nickName = texts[2];
  fbUid = texts[3];
  fbAccessToken = texts[4];
  fbTokenExpiry = texts[5];
  accountEmail = texts[6];
  Log(u"ProcessFBLoginResp ---\n");
  return true;
}

void CFBLogin::CompleteLogin() {
  const std::u16string uidText = utFormat(u"%d", serviceUid);
  ReplaceAll(nickName, u"%20", u" ");
  CProfileCmdObj* profiles = CProfileCmdObj::GetInstance();
  profiles->profileAddNewUser(u"", accountEmail);
  // Must directly follow the add, as it fetches whichever user was added last. On null the profile
  // steps are skipped, but the signature is still handed on and the dialog still ends.
  CSportUser* user = profiles->GetLastAddedUser();
  if (user != nullptr) {
    user->SetDeviceName(uidText.c_str());
    user->SetNickName(nickName.c_str());
    user->SetPassword((fbUid + fbAccessToken).c_str());
    user->SetFacebookUser();
    user->SetFBUid(fbUid);
    user->SetFBAccessToken(fbAccessToken);
    user->SetFBATExpiry(fbTokenExpiry);
  }
  if (signatureSink) signatureSink(sessionSignature);
  if (user != nullptr) CSportProjMgr::GetInstance()->SetActiveUser(user);
  Log(u"Facebook login [OK]\n");
  if (ownerDialog != nullptr) ownerDialog->EndDialog(IDOK);
}

bool CFBLogin::PreTranslateMessage(const QKeyEvent* event) {
  // Auto-repeat can send releases while the key is still down; those must not clear the flag. The
  // release itself is not consumed here.
  if (event->type() == QEvent::KeyRelease && event->key() == Qt::Key_Delete && !event->isAutoRepeat()) deleteHeld = false;
  if (event->type() != QEvent::KeyPress) return false;
  if (event->key() == Qt::Key_Delete) deleteHeld = true;
  if (deleteHeld) {
    // The page has no delete action of its own; the editing command deletes the selection.
    page()->runJavaScript(QStringLiteral("document.execCommand('forwardDelete')"));
    return true;
  }
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  QWebEnginePage::WebAction action;
  // Without a match, action has no value, so the method must return before using it.
  if (!EditingKeyAction(event->key(), &action)) return false;
  page()->triggerAction(action);
  return true;
}

bool CFBLogin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    // Each child widget gets the same filter, so widgets later added inside it are reported here
    // too and deeper levels are covered.
    if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType()) child->installEventFilter(this);
  } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    // Returning true stops the event, so the page does not also receive a key that was handled
    // here.
    if (PreTranslateMessage(static_cast<QKeyEvent*>(event))) return true;
  }
  return CWebBrowser2::eventFilter(watched, event);
}
