#pragma once
// CMainPageBrowser: the browser of the workbench's main page and the bridge between that page and the
// program. The page talks by navigating to "cmd:<message>:<arguments>"; the host cancels every such
// navigation and acts on the message, and calls the page's global functions through CWebPage.
//
// A message acts only when the browser found its sender trusted: a page of the service's own origin
// (scheme, host and port of the web base setting) or of the program's page folder started the
// navigation. Any other page or frame could otherwise set the user's service id or have the user's
// e-mail and password sent to it. The calls into the page go only to such a page shown.
//
// The member `page` is the script bridge; it hides the view's page(), which this class reaches as
// GetDocument().
#include <QKeyEvent>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "app/prod/win32/running/service/WebBrowser2.h"
#include "app/prod/win32/running/service/WebPage.h"
#include "base/utList.h"
#include "base/utStr.h"

class CSportTrack;
class CSportUser;
class qzvWayPoint_C;
class QWebEnginePage;

class CMainPageBrowser : public CWebBrowser2 {
 public:
  explicit CMainPageBrowser(QWidget* parent = nullptr);
  ~CMainPageBrowser() override;

  void Navigate(const std::u16string& url);
  // The control's document: the page it shows (null only while the control is torn down).
  QWebEnginePage* GetDocument() const;

  // Reads one navigation: true when it was a message that a handler took. `cancel` is set for every
  // "cmd" address, taken or not.
  bool ProcessCommandUrl(const std::u16string& url, bool& cancel);

  // Page-to-program messages; each takes the tokens of the address and answers whether it handled it.
  bool ProcessGetDocumentReady(const std::vector<std::u16string>& tokens);
  bool ProcessLoginResponse(const std::vector<std::u16string>& tokens);
  bool ProcessSignUpResponse(const std::vector<std::u16string>& tokens);
  bool ProcessQueryRecordsDateResponse(const std::vector<std::u16string>& tokens);

  // Program-to-page calls.
  void JSLoginCmd(const std::u16string& email, const std::u16string& password);
  void JSSignUpCmd(const std::u16string& nickName, const std::u16string& email, const std::u16string& password,
                   int year, int month, int day, int gender);
  void JSQueryRecordsDateCmd();
  void JSCreateRaceRecord(const std::u16string& text);
  void JSShowUploadRecord(const std::u16string& text);

  // The control's events this host handles, in binding order: navigate-complete (252, on a finished
  // load), before-navigate (250), command-state-change (105) and status-text-change (102, on a hovered
  // link).
  struct EventSinkEntry {
    int controlId;
    int dispatchId;
    const char* handler;
  };
  virtual const std::vector<EventSinkEntry>& GetEventSinkMap() const;

  // The event hub's callback (event 349: the chosen track ids of the track setting dialog).
  static int OnHubEvent(int senderId, int eventId, void* data, void* userData);
  // The editing keys run as browser commands; true when the key was consumed.
  bool PreTranslateMessage(const QKeyEvent* event);

  // Writes a GPX file of each of the active user's tracks under the workspace's GPX folder.
  void ExportGPX(bool skip);
  // Writes the analysis files of the active user's new tracks and names them in analysisFilesText.
  void UploadAnalysisData(bool afterRead, bool gpxImport, bool unused, bool tcxImport);

  // Minutes of the track's local time ahead of UTC; 0 when the track has no stored zone.
  static int GetTrackTimeOffset(CSportTrack* track);
  // Km along the common line from a to b; 0 when either is missing or the lines differ.
  static double GetLineDistance(qzvWayPoint_C* a, qzvWayPoint_C* b);

  const std::u16string& CurrentUrl() const { return currentUrl; }
  const utStr_C& StatusText() const { return statusText; }
  const std::vector<std::u16string>* SelectedTrackIds() const { return selectedTrackIds.get(); }
  int HubId() const { return hubId; }

  // Requests the page's next "READY" acts on, each cleared when it does.
  bool loginRequested = false;
  bool signUpRequested = false;
  bool loginRetry = false;
  bool importDone = false;  // set by the frame after an import; not read here
  bool createRecordsRequested = false;
  bool showRecordsRequested = false;
  std::u16string recordIdsText;
  // Comma-separated names of the data files of the last analysis upload.
  std::u16string analysisFilesText;
  // Tracks whose analysis files were written (not owned).
  utList_C<CSportTrack*> uploadedTracks;

 protected:
  void OnBeforeNavigate2(const QUrl& url, bool isMainFrame, bool& cancel) override;
  void OnCommandNavigation(const QUrl& url, bool trustedSender) override;
  void OnNavigateComplete2(const QUrl& url) override;
  void OnStatusTextChange(const QString& text) override;
  void OnCommandStateChange() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether the main frame now shows a page that may talk to the program.
  bool FromTrustedPage() const;
  // Hands the control's document to the bridge; false (logged) when there is none or it shows
  // another page than the service's or the program's.
  bool HandDocumentToBridge();
  void WatchFocusProxy();

  std::unique_ptr<std::vector<std::u16string>> selectedTrackIds;
  CWebPage page;
  std::u16string currentUrl;
  utStr_C statusText;
  int hubId = 0;
  // True only while a message is read whose navigation a trusted page started.
  bool senderTrusted = false;
  bool deleteHeld = false;
  QPointer<QObject> watchedProxy;
};
