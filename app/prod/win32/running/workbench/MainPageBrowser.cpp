// The host's life, its control events, the hub event of the track setting dialog and the editing keys.
#include "app/prod/win32/running/workbench/MainPageBrowser.h"

#include <QWebEnginePage>

#include "app/prod/win32/running/sport/SportTrack.h"
#include "base/EventHub.h"

CMainPageBrowser::CMainPageBrowser(QWidget* parent) : CWebBrowser2(parent) {
  hubId = CEventHub::GetInstance().Register(&CMainPageBrowser::OnHubEvent, this);
  TrustProgramPages();
  // A navigation is complete when its page has loaded, not when the address changes.
  QWebEnginePage* document = QWebEngineView::page();
  QObject::disconnect(document, &QWebEnginePage::urlChanged, this, nullptr);
  connect(document, &QWebEnginePage::loadFinished, this,
          [this](bool) { OnNavigateComplete2(QWebEngineView::page()->url()); });
  // The keys reach the widget that renders the page, which exists only once a page is shown.
  connect(document, &QWebEnginePage::loadStarted, this, [this] { WatchFocusProxy(); });
  connect(document, &QWebEnginePage::loadFinished, this, [this] { WatchFocusProxy(); });
  WatchFocusProxy();
}

CMainPageBrowser::~CMainPageBrowser() {
  uploadedTracks.RemoveAll();
  CEventHub::GetInstance().Unregister(hubId);
}

const std::vector<CMainPageBrowser::EventSinkEntry>& CMainPageBrowser::GetEventSinkMap() const {
  static const std::vector<EventSinkEntry> events = {
      {102, 252, "OnNavigateComplete2"},
      {102, 250, "OnBeforeNavigate2"},
      {102, 105, "OnCommandStateChange"},
      {102, 102, "OnStatusTextChange"},
  };
  return events;
}

void CMainPageBrowser::Navigate(const std::u16string& url) { CWebBrowser2::Navigate(url); }

QWebEnginePage* CMainPageBrowser::GetDocument() const {
  QWebEnginePage* document = QWebEngineView::page();
  // Before its first page the control has no document to script.
  return document != nullptr && !document->url().isEmpty() ? document : nullptr;
}

void CMainPageBrowser::OnNavigateComplete2(const QUrl& url) { currentUrl = url.toString().toStdU16String(); }

void CMainPageBrowser::OnStatusTextChange(const QString& text) {
  if (!text.isNull()) statusText = utStr_C(text.toStdU16String().c_str());
}

void CMainPageBrowser::OnCommandStateChange() {}

int CMainPageBrowser::OnHubEvent(int senderId, int eventId, void* data, void* userData) {
  auto* host = static_cast<CMainPageBrowser*>(userData);
  if (eventId != 349 || host == nullptr || senderId == host->hubId) return 0;
  host->createRecordsRequested = true;
  auto ids = std::make_unique<std::vector<std::u16string>>();
  if (data != nullptr) *ids = *static_cast<const std::vector<std::u16string>*>(data);
  host->selectedTrackIds = std::move(ids);
  return 0;
}

bool CMainPageBrowser::PreTranslateMessage(const QKeyEvent* event) {
  // Delete counts as held from its press to its release, whatever other key comes in between.
  if (event->type() == QEvent::KeyRelease && event->key() == Qt::Key_Delete && !event->isAutoRepeat())
    deleteHeld = false;
  if (event->type() != QEvent::KeyPress) return false;
  if (event->key() == Qt::Key_Delete) deleteHeld = true;
  QWebEnginePage* document = QWebEngineView::page();
  if (document == nullptr) return false;
  if (deleteHeld) {
    document->runJavaScript(QStringLiteral("document.execCommand('delete')"));
    return true;
  }
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  QWebEnginePage::WebAction action;
  if (!EditingKeyAction(event->key(), &action)) return false;
  document->triggerAction(action);
  return true;
}

void CMainPageBrowser::WatchFocusProxy() {
  QObject* proxy = focusProxy();
  if (proxy == nullptr || proxy == watchedProxy) return;
  if (watchedProxy) watchedProxy->removeEventFilter(this);
  proxy->installEventFilter(this);
  watchedProxy = proxy;
}

bool CMainPageBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedProxy && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
      PreTranslateMessage(static_cast<QKeyEvent*>(event)))
    return true;
  return CWebBrowser2::eventFilter(watched, event);
}
