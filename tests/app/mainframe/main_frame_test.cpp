// The workbench frame: its creation with the status strip and the main page, the UI language, and
// its commands on the sport records and the fake service. Commands that need no page run on a frame
// that was not created, so the browser starts only once.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/prod/win32/running/service/WebBrowser2.h"
#include "app/prod/win32/running/shell/DialogFeedback.h"
#include "app/prod/win32/running/shell/DlgChangeUser.h"
#include "app/prod/win32/running/shell/DlgStatusBar.h"
#include "app/prod/win32/running/shell/TabPageWnds.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/workbench/ChildView.h"
#include "app/prod/win32/running/workbench/MainFrame.h"
#include "app/prod/win32/running/workbench/MainPageBrowser.h"
#include "platform/registry.h"
#include "tests/app/mainframe/frame_fixture.h"

// Chromium's own allocations trip this check once the frame's page starts, as in the other browser tests.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace {

namespace fs = std::filesystem;
using vztest::N;
using vztest::U;

// A GPX file of one minute of track points, one a second.
std::string GpxTrack(int hour) {
  std::string points;
  // Ninety points, s from 0 to 89, so the times run from hh:00:00 to hh:01:29. The latitude gains
  // 0.0003 degrees a step: s = 89 prints 267 after "25." and gives 25.0267. The four-digit padding
  // matters, since 3 without it would read as 25.3.
  for (int s = 0; s < 90; ++s) {
    char point[160];
    std::snprintf(point, sizeof point,
                  "<trkpt lat=\"25.%04d\" lon=\"121.5\"><ele>10</ele><time>2024-05-01T%02d:%02d:%02dZ</time></trkpt>\n",
                  s * 3, hour, s / 60, s % 60);
    points += point;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"test\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><name>run</name><trkseg>\n" +
         points + "</trkseg></trk>\n</gpx>\n";
}

// A TCX activity with the same ninety steps as the GPX track. The hour only moves the track
// points; the activity Id and the lap's StartTime stay at midnight whatever is passed.
std::string TcxActivity(int hour) {
  std::string points;
  for (int s = 0; s < 90; ++s) {
    char point[256];
    std::snprintf(point, sizeof point,
                  "<Trackpoint><Time>2024-05-02T%02d:%02d:%02dZ</Time><Position><LatitudeDegrees>25.%04d</LatitudeDegrees>"
                  "<LongitudeDegrees>121.5</LongitudeDegrees></Position></Trackpoint>\n",
                  hour, s / 60, s % 60, s * 3);
    points += point;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrainingCenterDatabase "
         "xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\"><Activities><Activity Sport=\"Running\">"
         "<Id>2024-05-02T00:00:00Z</Id><Lap StartTime=\"2024-05-02T00:00:00Z\"><Track>\n" +
         points + "</Track></Lap></Activity></Activities></TrainingCenterDatabase>\n";
}

// Matches whole lines, not parts of them, so a log line with anything added before or after the
// text does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Ends the next modal dialog of type T with `result` once it shows.
template <typename T>
void AnswerNextDialog(int result, std::function<void(T*)> before = nullptr) {
  // Call this before the code that opens the dialog: a modal dialog blocks its caller, and only a
  // timer running in the dialog's own event loop can still reach it. The timer has no parent and
  // frees itself once it has answered; if no dialog of type T shows, it keeps polling.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, result, before] {
    // The cast gives null both when no modal window is up and when it is of another type, so a
    // different dialog is left alone and the next tick looks again.
    auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Stopped before the callback and EndDialog, so that no second tick can answer the same
    // dialog. deleteLater leaves the timer alive until its own signal has been handled.
    poll->stop();
    poll->deleteLater();
    // Runs while the dialog is still open, so values set here are in place when the command reads
    // them after the dialog ends.
    if (before) before(dialog);
    dialog->EndDialog(result);
  });
  poll->start(5);
}

class MainFrameTest : public vztest::FrameTest {
 protected:
  int TrackCount(CSportUser* user) { return user->GetTracks().GetCount(); }
};

// A stored language is decided on its own: 2052 becomes 1033 although the system says zh_TW, and
// 1028 stays although the system is German. The system language is consulted only for a stored 0,
// and that path logs step 3-1 instead of 3-2.
TEST_F(MainFrameTest, LanguageIsTraditionalChineseOrEnglish) {
  const struct {
    LANGID stored;
    const char* system;
    LANGID chosen;
    const char* line;
  } cases[] = {
      {2052, "zh_TW", 1033, "CMainFrame_OnCreate (3-2)"},
      {1028, "de_DE", 1028, "CMainFrame_OnCreate (3-2)"},
      {0, "zh_TW", 1028, "CMainFrame_OnCreate (3-1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " " + c.system);
    setenv("LANGUAGE", c.system, 1);
    SetDisplayLanguage(c.stored);
    EXPECT_EQ(CMainFrame::ChooseDisplayLanguage(), c.chosen);
    EXPECT_EQ(GetDisplayLanguage(), c.chosen);
    // The log lines pile up over the cases, as the start mark is set once in SetUp. Only the last
    // line belongs to the case at hand.
    const std::vector<std::string> lines = NewLogLines();
    EXPECT_EQ(lines.empty() ? "" : lines.back(), c.line);
  }
  // The environment variable belongs to the whole process and would carry over into later tests.
  unsetenv("LANGUAGE");
  SetDisplayLanguage(0);
}

// Both imports in one workspace: track databases are named by number within the process.
TEST_F(MainFrameTest, ImportsStopAtTheFirstFailureAndGoOnAfterACancelledDevice) {
  CSportUser* user = AddUser(u"57", u"ann@example.org");
  const fs::path folder = vztest::MakeTempDir("gpx");
  vztest::WriteFileBytes(folder / "a.gpx", GpxTrack(6));
  // The first 300 characters end inside the second track point, so every closing tag after it is
  // missing and the parser must fail.
  vztest::WriteFileBytes(folder / "b.gpx", GpxTrack(7).substr(0, 300));  // cut short: not well-formed
  vztest::WriteFileBytes(folder / "c.gpx", GpxTrack(8));
  // One inner list is the answer to one file dialog: here a single dialog returns three files. The
  // broken one stands in the middle, so a count of 1 afterwards shows both that a.gpx was kept and
  // that c.gpx was not reached.
  prompts_.fileChoices = {{U((folder / "a.gpx").string()), U((folder / "b.gpx").string()),
                           U((folder / "c.gpx").string())}};
  CMainFrame frame;
  AnswerNextDialog<CDlgChangeUser>(IDOK);
  frame.OnCmdMsg(CMainFrame::kCmdUploadGpx);
  EXPECT_EQ(TrackCount(user), 1) << "the first file stays imported";
  EXPECT_FALSE(user->GetTracks().GetHead()->IsAnalysisUploaded());
  EXPECT_EQ(frame.CurrentUser(), user);
  std::vector<std::string> log = NewLogLines();
  EXPECT_TRUE(Has(log, "objGPX.parseFile() Fail..."));
  EXPECT_FALSE(Has(log, "OnUploadGpx() ---")) << "no analysis upload after a failure";

  // Cancel in the change-user dialog ends the import before any file is read.
  prompts_.fileChoices = {{U((folder / "c.gpx").string())}};
  // The choice offered is c.gpx, which is well-formed, so an unchanged count comes from the cancel
  // and not from a bad file.
  AnswerNextDialog<CDlgChangeUser>(IDCANCEL);
  frame.OnUploadGpx();
  EXPECT_EQ(TrackCount(user), 1);

  // Garmin devices: the first device's file dialog is cancelled, the second one's file is read.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The device folder is looked up under the XDG data folder, with .local/share in the home folder
  // as the fallback when the variable is unset. The test has to build the tree in the same place
  // as the code reads it.
  const fs::path root = (xdg ? fs::path(xdg) : vztest::TestHome() / ".local" / "share") / "GARMIN" / "Devices";
  fs::create_directories(root / "1111" / "History");
  fs::create_directories(root / "2222" / "History");
  vztest::WriteFileBytes(root / "2222" / "History" / "run.TCX", TcxActivity(6));
  // The empty inner list is a cancelled dialog, the second one picks the TCX file. Assigning the
  // whole list also drops any choice left over from the cancelled import above.
  prompts_.fileChoices = {{}, {U((root / "2222" / "History" / "run.TCX").string())}};
  AnswerNextDialog<CDlgChangeUser>(IDOK);
  frame.OnReadLogFromGarmin();
  // One track from a.gpx and one from run.TCX. Stopping at the cancelled first device would leave
  // the count at 1.
  EXPECT_EQ(TrackCount(user), 2);
  log = NewLogLines();
  EXPECT_TRUE(Has(log, "OnReadLogFromGarmin() ---"));
  // The data folder outlives this test, so devices left in it would be found by a later Garmin
  // import.
  fs::remove_all(root);
}

TEST_F(MainFrameTest, LogOutRemovesTheActiveUserItselfAndSkipsTheNextPhotoDialog) {
  // Two local users of one e-mail: the active one is the second.
  CSportUser* first = AddUser(u"56", u"ann@example.org", false);
  // Both users share an e-mail, so a log-out that searched by e-mail could hit the first one. The
  // list must end up holding exactly the first user, which shows that the active user itself was
  // removed.
  CSportUser* second = AddUser(u"57", u"ann@example.org", true);
  CMainFrame frame;
  frame.OnUploadRacePhoto();  // the first upload skips its dialog
  // The skip is used up by one upload; logging out sets it again, as checked further down.
  EXPECT_FALSE(frame.IsSkippingRacePhotoDialog());
  frame.OnCmdMsg(CMainFrame::kCmdLogOut);
  std::vector<CSportUser*> users;
  for (utListNode_S* pos = CSportProjMgr::GetInstance()->GetUsers().GetHeadPosition(); pos;)
    users.push_back(CSportProjMgr::GetInstance()->GetUsers().GetNext(pos));
  EXPECT_EQ(users, std::vector<CSportUser*>{first});
  (void)second;
  EXPECT_EQ(frame.CurrentUser(), nullptr);
  EXPECT_TRUE(frame.IsSkippingRacePhotoDialog());
  frame.OnUploadRacePhoto();  // no dialog shows: nothing waits here
  // With an upload marked as working, the next call ends at message 232. It logs its +++ line but
  // no --- line, which is why the expected list below ends with the "PhotoUploadIsWorking" line.
  frame.SetPhotoUploadWorking(true);
  frame.OnUploadRacePhoto();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], LoadUiString(232));

  const std::vector<std::string> log = NewLogLines();
  const std::vector<std::string> expected = {
      "OnUploadRacePhoto() +++", "CreateThread_upload_photo_thread", "OnUploadRacePhoto() ---",
      "++++ OnLogOut", "Found Cur User", "Cur User remove", "---- OnLogOut",
      "OnUploadRacePhoto() +++", "CreateThread_upload_photo_thread", "OnUploadRacePhoto() ---",
      "OnUploadRacePhoto() +++", "PhotoUploadIsWorking !!"};
  // Keeps the listed lines in the order they were logged, repeats included. Unrelated log lines do
  // no harm, while a missing, doubled or reordered step fails the comparison.
  std::vector<std::string> ours;
  for (const std::string& line : log)
    if (std::find(expected.begin(), expected.end(), line) != expected.end()) ours.push_back(line);
  EXPECT_EQ(ours, expected);
}

TEST_F(MainFrameTest, ClearLogNeverClearsAndBugReportIsSent) {
  AddUser(u"57", u"ann@example.org");
  CMainFrame frame;
  frame.OnCmdMsg(CMainFrame::kCmdClearLog);
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_EQ(prompts_.asked[0].text, LoadUiString(132));
  frame.SetAutoClearLog();
  frame.OnCmdMsg(CMainFrame::kCmdClearLog);
  // The count stays at the one question from the first call, as the recorded prompts are not reset
  // in between.
  EXPECT_EQ(prompts_.asked.size(), 1u) << "after SetAutoClearLog it does not even ask";

  AnswerNextDialog<CDialogFeedback>(IDOK, [](CDialogFeedback* dialog) {
    dialog->description = u"The map stays grey";
  });
  frame.OnCmdMsg(CMainFrame::kCmdBugReport);
  const auto reports = fake_.RequestsTo("/pc_app/pc_create_feedback_api.php");
  ASSERT_EQ(reports.size(), 1u);
  // Must be an ASSERT: Part gives null for a missing field, and the next line dereferences it.
  ASSERT_NE(reports[0].Part("user_id"), nullptr);
  EXPECT_EQ(reports[0].Part("user_id")->value, "57");
  EXPECT_EQ(reports[0].Part("description")->value, "The map stays grey");
}

TEST_F(MainFrameTest, CreationBuildsTheStripAndThePageAndKeepsTheBarState) {
  CSportUser* user = AddUser(u"57", u"ann@example.org");
  // A stored value that is neither 0 nor 1028, so creation has to turn it into English and log
  // step 3-2, which the expected log below relies on.
  SetDisplayLanguage(2052);
  {
    // The frame lives in its own block, so it is closed and destroyed before the log and the
    // stored bar state are examined.
    CMainFrame frame;
    ASSERT_EQ(frame.OnCreate(), 0);
    EXPECT_EQ(GetDisplayLanguage(), kLangEnglish);
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Orbena 0.1"));
    EXPECT_EQ(CSportProjMgr::GetInstance()->GetActiveUser(), user) << "the only user logs in";
    EXPECT_EQ(frame.View()->Users().GetCount(), 1);

    CMySplitterWnd* splitter = frame.Splitter();
    ASSERT_EQ(splitter->count(), 2);
    auto* strip = dynamic_cast<CTabPageWnds*>(splitter->widget(0));
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->tabText(0), QStringLiteral("StatusBarControl"));
    EXPECT_EQ(strip->widget(0), static_cast<QWidget*>(frame.StatusDialog()));
    EXPECT_EQ(splitter->widget(1), static_cast<QWidget*>(frame.View()));
    EXPECT_EQ(frame.View()->tabText(0), QStringLiteral("MainPageBrowser"));
    EXPECT_NE(frame.View()->Browser(), nullptr);
    EXPECT_EQ(splitter->handleWidth(), 1);
    EXPECT_EQ(strip->minimumHeight(), 32);
    for (UINT id : {32771u, 32779u, 32777u, 32778u, 32774u, 32775u, 32776u, 32772u, 32798u, 32806u, 32810u, 32812u})
      EXPECT_NE(frame.MenuBar()->FindCommand(id), nullptr) << id;

    // Timer 1 waits while a reading runs.
    frame.StartReadLog();
    EXPECT_TRUE(frame.Timer(CMainFrame::kUploadTimer)->isActive());
    // The tick is delivered by hand instead of waiting for it. The timer still being active
    // afterwards means the upload was put off, not started and the timer dropped.
    frame.OnTimer(CMainFrame::kUploadTimer);
    EXPECT_TRUE(frame.Timer(CMainFrame::kUploadTimer)->isActive());
    // Closing is what writes the bar state, so this has to come before the registry is read below.
    frame.close();

  }
  std::vector<std::string> expected;
  for (const char* step : {"1", "2", "3-2", "4", "5", "6", "7"}) expected.push_back(std::string("CMainFrame_OnCreate (") + step + ")");
  for (const char* line : {"CChildView_OnCreate +++++", "Create SUCCESS!", "Initialize browser +++",
                           "Initialize browser ---"})
    expected.push_back(line);
  const std::vector<std::string> log = NewLogLines();
  std::vector<std::string> ours;
  for (const std::string& line : log)
    if (line.rfind("CMainFrame_OnCreate", 0) == 0 || line.rfind("CChildView", 0) == 0 || line.rfind("Create SUCCESS", 0) == 0 ||
        line.rfind("Initialize browser", 0) == 0 || line.rfind("Auto-Login", 0) == 0)
      ours.push_back(line);
  // The child view is created between steps 7 and 8 of the frame, and the auto-login runs inside
  // the view's creation, after its browser. The comparison pins this nesting as well as the steps
  // themselves.
  for (const char* line : {"Auto-Login +++", "Auto-Login ---", "CChildView_OnCreate -----"}) expected.push_back(line);
  for (const char* step : {"8", "9", "10", "11", "12", "13", "14", "15", "16", "17"})
    expected.push_back(std::string("CMainFrame_OnCreate (") + step + ")");
  EXPECT_EQ(ours, expected);

  // Closing stored the bar state as binary under the command profile.
  HKEY key = nullptr;
  const std::u16string path = u"Software\\Quillon - Vantor: 1.0\\VantorApp-command-manager-profile: 1.0";
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD type = 0, bytes = 0;
  // With a null data pointer the call returns only the type and the size in bytes, which is all
  // that is checked.
  EXPECT_EQ(RegQueryValueExW(key, u"BarState", nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_GT(bytes, 0u);
  RegCloseKey(key);
  {
    // Without a date of the last records the step succeeds and the page host is asked for the rest.
    CMainFrame frame;
    frame.OnCreate();
    // Creating this second frame adds to the same log, so the current length is noted and only
    // what follows it is compared.
    const std::size_t from = NewLogLines().size();
    frame.StartUploadTrackProcess();
    const std::vector<std::string> lines = NewLogLines();
    const std::vector<std::string> tail(lines.begin() + std::ptrdiff_t(from), lines.end());
    // The lines below index up to tail[3], so a shorter log must stop the test here. tail[2],
    // logged inside the query, is left uncompared.
    ASSERT_GE(tail.size(), 4u);
    EXPECT_EQ(tail[0], "StartUploadTrackProcess() +++");
    EXPECT_EQ(tail[1], "QueryLastRecordsDate() +++");
    EXPECT_EQ(tail[3], "QueryLastRecordsDate() ---");
    EXPECT_EQ(tail.back(), "StartUploadTrackProcess() ---");
  }
  SetDisplayLanguage(0);
}

}  // namespace
