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

// Every step of every frame's navigation, "cmd:" requests included, with the kind of the navigation it
// belongs to and the origin that started it: what the command gate needs to follow a navigation.
class CWebBrowser2::NavigationWatch : public QWebEngineUrlRequestInterceptor {
 public:
  NavigationWatch(CWebBrowser2* browser, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), browser_(browser) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
    if (!mainFrame && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeSubFrame) return;
    browser_->gate_.Requested(info.requestUrl(), mainFrame, info.navigationType(), info.initiator(),
                              browser_->IsTrustedAddress(info.requestUrl()),
                              browser_->IsTrustedSender(info.initiator()),
                              browser_->IsTrustedPage(browser_->MainFrameUrl()));
  }

 private:
  CWebBrowser2* browser_;
};
static_assert(CCommandGate::kRedirectKind == QWebEngineUrlRequestInfo::NavigationTypeRedirect);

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
    // A "cmd:" navigation goes on to its request, where it is judged and ended; the page shown stays.
    bool cancel = false;
    if (!CCommandGate::IsCommandUrl(url)) browser_->OnBeforeNavigate2(url, isMainFrame, cancel);
    if (!cancel) browser_->gate_.Announced(url, isMainFrame, type == NavigationTypeRedirect);
    return !cancel;
  }

 private:
  CWebBrowser2* browser_;
};

CWebBrowser2::CWebBrowser2(QWidget* parent) : QWebEngineView(parent), profile_(new QWebEngineProfile(this)) {
  profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
  profile_->installUrlSchemeHandler(kCommandScheme, new CommandHandler(this, profile_));
  profile_->setUrlRequestInterceptor(new NavigationWatch(this, profile_));
  // The control shows no page icon, so it asks the site for none.
  profile_->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
  auto* page = new Page(profile_, this);
  setPage(page);
  connect(page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { OnNavigateComplete2(url); });
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (ok) gate_.MainPageLoaded();
  });
  connect(page, &QWebEnginePage::linkHovered, this, [this](const QString& text) { OnStatusTextChange(text); });
}

CWebBrowser2::~CWebBrowser2() {
  // The page must go before the profile it browses in.
  delete page();
  delete profile_;
}

void CWebBrowser2::Navigate(const std::u16string& url) {
  gate_.ProgramLoadStarted();
  load(QUrl(QString::fromStdU16String(url)));
}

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

// A blob: address is its creator's: it is trusted where the page that made it is.
bool CWebBrowser2::IsTrustedAddress(const QUrl& url) const {
  if (url.scheme() == QLatin1String("blob")) return IsTrustedPage(QUrl(url.path()));
  return IsTrustedPage(url);
}

// A command acts only when the page the main frame shows is trusted, the origin that started the
// navigation is trusted, and every navigation the request may continue went through trusted addresses
// alone, with no trusted page put in a frame by another origin (the gate).
void CWebBrowser2::ReceiveCommand(const QUrl& url, const QUrl& initiator) {
  const bool chainTrusted = gate_.ChainTrusted(url, initiator);
  OnCommandNavigation(url, chainTrusted && IsTrustedSender(initiator) && IsTrustedPage(MainFrameUrl()));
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
