#pragma once
// CWebBrowser2: the embedded browser control, a web view whose page reports every navigation before it
// happens, so that a page can talk to the program by navigating to "cmd:" addresses. The scheme must be
// registered (RegisterBrowserSchemes) before the application object exists. Each control browses in a
// profile of its own kept in memory: no cookie, cache or history of a login page reaches the disk.
//
// A "cmd:" address never loads: its request is ended as aborted, so the page shown stays. Whether the
// message may act is decided here, once for every host: the page the main frame shows must be trusted
// (the service host's scheme, host and port of the web base, or for a host that shows the program's own
// pages a file of its web folder), the origin that started the navigation must be trusted, and every
// address the navigation went through on its way to "cmd:" must be trusted, with no trusted page put
// in a frame by another origin (CCommandGate follows each navigation). A frame of any other origin,
// with or without a user's click, and a redirect by or through another site, however late, are refused.
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <string>

#include "app/prod/win32/running/service/CommandGate.h"

class QWebEngineProfile;

// Registers the "cmd" scheme and the shared graphics contexts the browser needs; call it once, before
// the QApplication is constructed.
void RegisterBrowserSchemes();

// The page's editing action of a Ctrl+letter key the hosted pages answer as a text field would
// (A, C, V, X, Y, Z); false for any other key.
bool EditingKeyAction(int key, QWebEnginePage::WebAction* action);

class CWebBrowser2 : public QWebEngineView {
 public:
  explicit CWebBrowser2(QWidget* parent = nullptr);
  ~CWebBrowser2() override;

  void Navigate(const std::u16string& url);
  // The address of the page the main frame shows (empty before the first page has loaded).
  QUrl MainFrameUrl() const;
  // Whether the address is one of the pages this control trusts: the service host's, or a file of the
  // program's web folder where the control shows the program's own pages.
  bool IsTrustedPage(const QUrl& url) const;

 protected:
  // Called before every navigation to an address other than "cmd:"; a handler that sets `cancel` stops it.
  virtual void OnBeforeNavigate2(const QUrl& url, bool isMainFrame, bool& cancel);
  // Called for every "cmd:" navigation, which never loads; `trustedSender` tells whether it may act:
  // a trusted page started it and it came through trusted addresses alone.
  virtual void OnCommandNavigation(const QUrl& url, bool trustedSender);
  virtual void OnNavigateComplete2(const QUrl& url);
  virtual void OnStatusTextChange(const QString& text);
  virtual void OnCommandStateChange();
  // For the host of the program's own pages: the local pages of the program's web folder may send
  // messages too, and so may reach the "cmd:" scheme.
  void TrustProgramPages();

 private:
  class Page;
  class CommandHandler;
  class NavigationWatch;
  friend class Page;
  friend class CommandHandler;
  friend class NavigationWatch;

  // The request of a "cmd:" navigation, with the origin that started it.
  void ReceiveCommand(const QUrl& url, const QUrl& initiator);
  bool IsTrustedSender(const QUrl& initiator) const;
  bool IsTrustedAddress(const QUrl& url) const;

  QWebEngineProfile* profile_;
  bool trustsProgramPages_ = false;
  CCommandGate gate_;
};
