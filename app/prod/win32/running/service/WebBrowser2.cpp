#include "app/prod/win32/running/service/WebBrowser2.h"

#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <filesystem>

#include "app/prod/win32/running/formats/ServiceSettings.h"
#include "base/yqSys/yqSys.h"

namespace {

const QByteArray kCommandScheme = QByteArrayLiteral("cmd");

bool IsCommandUrl(const QUrl& url) {
  return url.scheme().compare(QLatin1String(kCommandScheme), Qt::CaseInsensitive) == 0;
}

int DefaultPort(const QString& scheme) {
  return scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// Scheme, host and port equal to the service's web host.
bool IsServiceOrigin(const QUrl& url) {
  const QUrl service(QString::fromStdU16String(GetWebBase()));
  return url.isValid() && !url.host().isEmpty() && !service.host().isEmpty() &&
         url.scheme().compare(service.scheme(), Qt::CaseInsensitive) == 0 &&
         url.host().compare(service.host(), Qt::CaseInsensitive) == 0 &&
         url.port(DefaultPort(url.scheme())) == service.port(DefaultPort(service.scheme()));
}

// Whether the file lies inside the folder, links and ".." resolved first.
bool IsUnder(const std::filesystem::path& file, const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::path f = std::filesystem::weakly_canonical(file, ec);
  if (ec) return false;
  const std::filesystem::path d = std::filesystem::weakly_canonical(folder, ec);
  if (ec || d.empty()) return false;
  const std::filesystem::path inside = f.lexically_relative(d);
  return !inside.empty() && inside != "." && *inside.begin() != "..";
}

bool IsProgramPage(const QUrl& url) {
  if (!url.isLocalFile()) return false;
  const std::u16string folder = std::u16string(GetProgramFolder()) + u"web";
  return IsUnder(std::filesystem::path(url.toLocalFile().toStdString()), std::filesystem::path(folder));
}

}  // namespace

// A "cmd:" request never loads: it ends as aborted, so the page shown stays, and the browser judges the
// origin that started it.
class CWebBrowser2::CommandHandler : public QWebEngineUrlSchemeHandler {
 public:
  CommandHandler(CWebBrowser2* browser, QObject* parent) : QWebEngineUrlSchemeHandler(parent), browser_(browser) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    const QUrl initiator = job->initiator();
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
    browser_->ReceiveCommand(url, initiator);
  }

 private:
  CWebBrowser2* browser_;
};

// The page reports a navigation to "cmd:" made by a page's script while it loads and one reached through
// a server's redirect both as a redirect; the request itself keeps the kind of the navigation it
// continues, which only for the script's is a redirect.
class CWebBrowser2::RedirectWatch : public QWebEngineUrlRequestInterceptor {
 public:
  RedirectWatch(CWebBrowser2* browser, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), browser_(browser) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (IsCommandUrl(info.requestUrl()) && browser_->redirectTyped_.contains(info.requestUrl()) &&
        info.navigationType() != QWebEngineUrlRequestInfo::NavigationTypeRedirect)
      browser_->serverRedirected_.append(info.requestUrl());
  }

 private:
  CWebBrowser2* browser_;
};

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
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    if (IsCommandUrl(url)) return browser_->AdmitCommandNavigation(url, type == NavigationTypeRedirect, isMainFrame);
    bool cancel = false;
    browser_->OnBeforeNavigate2(url, isMainFrame, cancel);
    if (!cancel) browser_->lastStarted_[isMainFrame ? 1 : 0] = url;
    return !cancel;
  }

 private:
  CWebBrowser2* browser_;
};

CWebBrowser2::CWebBrowser2(QWidget* parent) : QWebEngineView(parent), profile_(new QWebEngineProfile(this)) {
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->installUrlSchemeHandler(kCommandScheme, new CommandHandler(this, profile_));
  profile_->setUrlRequestInterceptor(new RedirectWatch(this, profile_));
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

void CWebBrowser2::TrustProgramPages() {
  trustsProgramPages_ = true;
  // A local page reaches the "cmd:" scheme, which is no local one, only with this setting.
  page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
}

bool CWebBrowser2::IsTrustedPage(const QUrl& url) const {
  return IsServiceOrigin(url) || (trustsProgramPages_ && IsProgramPage(url));
}

bool CWebBrowser2::IsTrustedSender(const QUrl& initiator) const {
  if (IsServiceOrigin(initiator)) return true;
  // A local page's origin names no file: it is trusted while the main frame shows a program page, which
  // alone can hold another local page in a frame.
  return trustsProgramPages_ && initiator.scheme() == QLatin1String("file") && IsProgramPage(MainFrameUrl());
}

bool CWebBrowser2::AdmitCommandNavigation(const QUrl& url, bool redirect, bool isMainFrame) {
  if (!redirect) return true;
  // A redirect in a frame whose last navigation went to another site may be that site's answer.
  if (!IsTrustedPage(lastStarted_[isMainFrame ? 1 : 0])) {
    OnCommandNavigation(url, false);
    return false;
  }
  redirectTyped_.append(url);
  return true;
}

void CWebBrowser2::ReceiveCommand(const QUrl& url, const QUrl& initiator) {
  redirectTyped_.removeOne(url);
  const bool redirected = serverRedirected_.removeOne(url);
  OnCommandNavigation(url, !redirected && IsTrustedSender(initiator));
}

void CWebBrowser2::OnBeforeNavigate2(const QUrl&, bool, bool&) {}
void CWebBrowser2::OnCommandNavigation(const QUrl&, bool) {}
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
