#pragma once
// CFBLogin: the browser of the Facebook login dialog. The service's login page reports back by
// navigating to cmd:<function>:<arguments>; every such navigation is cancelled and, when it is a
// success message that a page of the service's own origin started (the browser judges the sender), the
// local Facebook user is created and made active and the dialog ends with OK. The
// colon splits the address, so an argument holding a colon is never taken as a success, and the seven
// texts of a success must all be there, the first a decimal user id.
#include <QKeyEvent>
#include <functional>
#include <string>

#include "app/prod/win32/running/service/WebBrowser2.h"

class CDialog;

class CFBLogin : public CWebBrowser2 {
 public:
  explicit CFBLogin(QWidget* parent = nullptr);
  ~CFBLogin() override;

  void SetOwnerDialog(CDialog* dialog) { ownerDialog = dialog; }
  // Where the session signature of a successful login goes (the main window's).
  void SetSignatureSink(std::function<void(const std::u16string&)> sink) { signatureSink = std::move(sink); }
  void Navigate(const std::u16string& url) { CWebBrowser2::Navigate(url); }
  // The editing keys a page does not get by itself inside a dialog; true when the key was handled.
  bool PreTranslateMessage(const QKeyEvent* event);

  // The command check of one navigation, started by a trusted page or not; true when it is cancelled.
  bool CheckCommand(const std::u16string& url, bool trustedSender);

  const std::u16string& CurrentUrl() const { return currentUrl; }
  const std::u16string& StatusText() const { return statusText; }

 protected:
  void OnBeforeNavigate2(const QUrl& url, bool isMainFrame, bool& cancel) override;
  void OnCommandNavigation(const QUrl& url, bool trustedSender) override;
  void OnNavigateComplete2(const QUrl& url) override;
  void OnStatusTextChange(const QString& text) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Reads the seven texts of a success message; false, with nothing changed, when the list is malformed.
  bool ProcessFBLoginResp(const std::u16string& list);
  void CompleteLogin();

  std::u16string currentUrl;
  std::u16string statusText;
  int serviceUid = 0;
  std::u16string fbUid;
  std::u16string sessionSignature;
  std::u16string nickName;
  std::u16string fbAccessToken;
  std::u16string fbTokenExpiry;
  std::u16string accountEmail;
  CDialog* ownerDialog = nullptr;
  int hubId = 0;
  bool deleteHeld = false;
  std::function<void(const std::u16string&)> signatureSink;
};
