#pragma once
// CWebBrowser2: the embedded browser control, a web view whose page reports every navigation before it
// happens, so that a page can talk to the program by navigating to "cmd:" addresses. The scheme must be
// registered (RegisterBrowserSchemes) before the application object exists. Each control browses in a
// profile of its own kept in memory: no cookie, cache or history of a login page reaches the disk.
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <string>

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

 protected:
  // Called before every navigation; a handler that sets `cancel` stops it.
  virtual void OnBeforeNavigate2(const QUrl& url, bool isMainFrame, bool& cancel);
  virtual void OnNavigateComplete2(const QUrl& url);
  virtual void OnStatusTextChange(const QString& text);
  virtual void OnCommandStateChange();

 private:
  class Page;
  friend class Page;
  QWebEngineProfile* profile_;
};
