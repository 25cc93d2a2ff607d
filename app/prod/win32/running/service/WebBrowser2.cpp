#include "app/prod/win32/running/service/WebBrowser2.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

const QByteArray kCommandScheme = QByteArrayLiteral("cmd");

// A "cmd:" address never loads: the page's navigation is the message, and it is cancelled before any
// request; this handler answers whatever still arrives.
class CommandSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

}  // namespace

void RegisterBrowserSchemes() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QWebEngineUrlScheme scheme(kCommandScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
  QWebEngineUrlScheme::registerScheme(scheme);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

class CWebBrowser2::Page : public QWebEnginePage {
 public:
  Page(QWebEngineProfile* profile, CWebBrowser2* browser) : QWebEnginePage(profile, browser), browser_(browser) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    bool cancel = false;
    browser_->OnBeforeNavigate2(url, isMainFrame, cancel);
    return !cancel;
  }

 private:
  CWebBrowser2* browser_;
};

CWebBrowser2::CWebBrowser2(QWidget* parent) : QWebEngineView(parent), profile_(new QWebEngineProfile(this)) {
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->installUrlSchemeHandler(kCommandScheme, new CommandSchemeHandler(profile_));
  // The control shows no page icon, so it asks the site for none.
  profile_->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  auto* page = new Page(profile_, this);
  setPage(page);
  connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { OnNavigateComplete2(url); });
  connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& text) { OnStatusTextChange(text); });
}

CWebBrowser2::~CWebBrowser2() {
  // The page must go before the profile it browses in.
  delete page();
  delete profile_;
}

void CWebBrowser2::Navigate(const std::u16string& url) { load(QUrl(QString::fromStdU16String(url))); }

QUrl CWebBrowser2::MainFrameUrl() const { return page() != nullptr ? page()->url() : QUrl(); }

void CWebBrowser2::OnBeforeNavigate2(const QUrl&, bool, bool&) {}
void CWebBrowser2::OnNavigateComplete2(const QUrl&) {}
void CWebBrowser2::OnStatusTextChange(const QString&) {}
void CWebBrowser2::OnCommandStateChange() {}

bool EditingKeyAction(int key, QWebEnginePage::WebAction* action) {
  switch (key) {
    case Qt::Key_A: *action = QWebEnginePage::SelectAll; return true;
    case Qt::Key_C: *action = QWebEnginePage::Copy; return true;
    case Qt::Key_V: *action = QWebEnginePage::Paste; return true;
    case Qt::Key_X: *action = QWebEnginePage::Cut; return true;
    case Qt::Key_Y: *action = QWebEnginePage::Redo; return true;
    case Qt::Key_Z: *action = QWebEnginePage::Undo; return true;
    default: return false;
  }
}
