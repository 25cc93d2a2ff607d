// The main page host on real pages: the messages of the service's page in order with their log lines,
// the one-shot requests, the login answers, the date answer that marks tracks and writes their GPX
// files; messages of any other page or frame refused; the editing keys taken from the page.
#include <unistd.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/sport/SportObj.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "base/yqSys/yqSys.h"
#include "tests/app/mainpage/mainpage_fixture.h"
#include "tests/app/sport/sport_child.h"

namespace vztest {
namespace {

namespace fs = std::filesystem;

std::uint64_t FileTimeOf(int year, int month, int day, int hour, int minute, int second) {
  FILETIME time{};
  EXPECT_TRUE(FieldsToFileTime(year, month, day, hour, minute, second, time));
  return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Three points 20 s apart from `start` (100-ns units since 1601, UTC): under a minute, so the analysis
// upload that follows a date answer marks none of them itself.
std::vector<TrackRow> RowsFrom(std::uint64_t start) {
  std::vector<TrackRow> rows;
  for (int i = 0; i < 3; ++i) rows.push_back({121.5 + 0.001 * i, 25.0, 10.0, start + 20ULL * i * kSecond, 5.0});
  return rows;
}

std::string Ready(const std::string& middle) {
  return "cmd:GetDocumentReady:READY\nProcessGetDocumentReady +++\n" + middle +
         "ProcessGetDocumentReady ---\nProcessGetDocumentReady [OK]\n";
}

class MainPageHost : public MainPageTest {
 protected:
  static int CountFailures(int, int eventId, void*, void* count) {
    if (eventId == 346) ++*static_cast<int*>(count);
    return 0;
  }
};

TEST_F(MainPageHost, MessagesOfTheServicePage) {
  int failures = 0;
  const int listener = CEventHub::GetInstance().Register(&MainPageHost::CountFailures, &failures);
  ServeMainPage(fake_, RecordingPage());
  CSportUser* ann = AddUser(u"ann@example.org", u"secret1", true);
  ann->SetNickName(u"Ann");
  CMainPageBrowser browser;

  // Before its first page the control has no document: the login waits for the page's next READY.
  browser.JSLoginCmd(u"ann@example.org", u"secret1");
  EXPECT_TRUE(browser.loginRetry);
  EXPECT_NE(DebugLog().find("JSLoginCmd +++\nget_Document() fail...\n"), std::string::npos);
  Load(browser, U(fake_.BaseUrl()) + U(kMainPagePath));

  struct Case {
    const char* url;
    std::string log;
  };
  const Case cases[] = {
      {"cmd:GetDocumentReady:READY", Ready("JSLoginCmd +++\nJSLoginCmd ---\n")},
      {"cmd:GetDocumentReady:READY", Ready("")},
      {"cmd:GetDocumentReady:BUSY",
       "cmd:GetDocumentReady:BUSY\nProcessGetDocumentReady +++\nProcessGetDocumentReady ---\n"
       "ProcessGetDocumentReady [OK]\n"},
      {"cmd::GetDocumentReady::READY",
       "cmd::GetDocumentReady::READY\nProcessGetDocumentReady +++\nProcessGetDocumentReady ---\n"
       "ProcessGetDocumentReady [OK]\n"},
      {"cmd:GetDocumentReady:READY:more", "cmd:GetDocumentReady:READY:more\nNo function is for us.\n"},
      {"cmd:Unknown", "cmd:Unknown\nNo function is for us.\n"},
      {"cmd:Unknown:pwd=secret1&token=tok-1", "cmd:Unknown:pwd=***&token=***\nNo function is for us.\n"},
      {"cmd:SignUpFail:OK",
       "cmd:SignUpFail:OK\nProcessSignUpResponse +++\nProcessSignUpResponse ---\nProcessSignUpResponse [OK]\n"},
      {"cmd:SignUpFail:FAIL",
       "cmd:SignUpFail:FAIL\nProcessSignUpResponse +++\nstrResp == SIGNUP_FAIL\nProcessSignUpResponse ---\n"
       "ProcessSignUpResponse [OK]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(PageSends(browser, c.url), c.log);
  }
  EXPECT_EQ(Calls(browser), R"([["Login","ann@example.org","secret1"]])");
  EXPECT_FALSE(browser.loginRetry);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(browser.MainFrameUrl().path(), QLatin1String(kMainPagePath));  // every message was cancelled

  // The login answers: the id becomes a folder name of the user's uploads, so only a plain number is
  // taken, and with it nothing else of a malformed answer.
  struct Login {
    std::string url;
    const char* uid;
    const char* nick;
    int diff;
    const char* lines;
  };
  const Login logins[] = {
      {"cmd:LoginResponse:FAIL", "", "Ann", 0, "Login_Fail\n"},
      {"cmd:LoginResponse:12345", "12345", "Ann", 0, "Login_Success\nLoginResp_TimeDiff_Error\n"},
      {"cmd:LoginResponse:77:Bob:-30", "77", "Bob", -30, "Login_Success\n"},
      {"cmd:LoginResponse:78:Bob:+99999999999x", "78", "Bob", INT_MAX, "Login_Success\n"},
      {"cmd:LoginResponse:79:Bob:-99999999999", "79", "Bob", INT_MIN, "Login_Success\n"},
      {"cmd:LoginResponse:80:Bob:x", "80", "Bob", 0, "Login_Success\n"},
      {"cmd:LoginResponse:../x:Eve:5", "80", "Bob", 0, ""},
      {"cmd:LoginResponse:123456789012345678901:Eve:5", "80", "Bob", 0, ""},
      {"cmd:LoginResponse:81:" + std::string(65, 'n') + ":5", "80", "Bob", 0, ""},
      {"cmd:LoginResponse:12345678901234567890:" + std::string(64, 'n') + ":5", "12345678901234567890",
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", 5, "Login_Success\n"},
  };
  for (const Login& l : logins) {
    SCOPED_TRACE(l.url);
    EXPECT_EQ(PageSends(browser, l.url),
              l.url + "\nProcess LoginResp +++\n" + l.lines + "Process LoginResp ---\nProcessLoginResponse [OK]\n");
    EXPECT_EQ(N(ann->GetDeviceName()), l.uid);
    EXPECT_EQ(N(ann->GetNickName()), l.nick);
    EXPECT_EQ(ann->GetTimeDiff(), l.diff);
  }
  EXPECT_EQ(failures, 2);

  // Every request is acted on at the next READY, once.
  ann->SetNickName(u"Bob");
  ann->SetBirthDate(DateStru(1990, 5, 7));
  ann->SetFemale(true);
  browser.loginRequested = browser.signUpRequested = browser.showRecordsRequested = true;
  browser.recordIdsText = u"r1,r2";
  browser.analysisFilesText = u"1.txt,2.txt";
  std::vector<std::u16string> chosen = {u"11", u"12"};
  CEventHub::GetInstance().Fire(-1, 349, &chosen);
  EXPECT_TRUE(browser.createRecordsRequested);
  ASSERT_NE(browser.SelectedTrackIds(), nullptr);
  EXPECT_EQ(*browser.SelectedTrackIds(), chosen);
  std::vector<std::u16string> own = {u"99"};
  CEventHub::GetInstance().Fire(browser.HubId(), 349, &own);  // the host's own event is not for it
  EXPECT_EQ(*browser.SelectedTrackIds(), chosen);
  EXPECT_EQ(PageSends(browser, "cmd:GetDocumentReady:READY"),
            Ready("JSLoginCmd +++\nJSLoginCmd ---\nJSSignUpCmd +++\nJSSignUpCmd ---\nJSCreateRaceRecord +++\n"
                  "JSCreateRaceRecord ---\nJSShowUploadRecord +++\nJSShowUploadRecord ---\n"));
  EXPECT_EQ(Calls(browser),
            R"([["Login","ann@example.org","secret1"],["SignUp","Bob","ann@example.org","secret1","1990","5","7","1"],)"
            R"(["CreateRecords","1.txt,2.txt"],["ShowUploadRecords","r1,r2"]])");
  EXPECT_EQ(PageSends(browser, "cmd:GetDocumentReady:READY"), Ready(""));
  EXPECT_EQ(Calls(browser), "[]");

  // The date query: no track yet, then the latest and the earliest start of the tracks not uploaded.
  browser.JSQueryRecordsDateCmd();
  EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"There is no track for query race item!"});
  CSportTrack::SetDefaultTimeZone(-480, false, u"Taipei Standard Time");
  const std::uint64_t early = FileTimeOf(2015, 3, 7, 0, 5, 9);
  CSportTrack* a = MakeSportTrack(ann, u"TrackFile_1", RowsFrom(early), 1);
  CSportTrack* b = MakeSportTrack(ann, u"TrackFile_2", RowsFrom(early), 1);
  CSportTrack* c = MakeSportTrack(ann, u"TrackFile_3", RowsFrom(FileTimeOf(2015, 3, 8, 10, 0, 0)), 1);
  CSportTrack* d = MakeSportTrack(ann, u"TrackFile_4", RowsFrom(FileTimeOf(2014, 1, 1, 0, 0, 0)), 1);
  for (CSportTrack* t : {a, b, c, d}) {
    ASSERT_NE(t, nullptr);
    t->UpdateSummary();
  }
  d->SetAnalysisUploaded(true);
  browser.JSQueryRecordsDateCmd();
  EXPECT_EQ(Calls(browser), R"([["QueryRecordsDate","2015/03/08 10:00:00","2015/03/07 00:05:09"]])");

  // The page's answer as it makes it: an array of dates and, last, the count of race records.
  const auto answer = [&](const std::string& array) {
    const std::string before = DebugLog();
    Js(browser.QWebEngineView::page(),
       "location.href = 'cmd:QueryRecordsDateResponse:' + JSON.stringify(" + array + "); 0");
    EXPECT_TRUE(WaitFor([&] { return Verdicts(DebugLog()) > Verdicts(before); })) << array;
    return DebugLog().substr(before.size());
  };
  std::string log = answer(R"([{"date": "2015-03-07 00:05:09"}])");  // only the count object
  EXPECT_NE(log.find("ProcessQueryRecordsDateResponse [OK]\n"), std::string::npos);
  EXPECT_FALSE(a->IsAnalysisUploaded());
  log = answer(R"([{"date": "2015-03-07 00:05:10"}, {"date": "2015-03-07 00:05:09"}, {"cntRaceRecord": 2}])");
  EXPECT_TRUE(a->IsAnalysisUploaded());
  EXPECT_TRUE(b->IsAnalysisUploaded());
  EXPECT_FALSE(c->IsAnalysisUploaded());

  // The GPX files are named by each track's start in its own zone (UTC+8 here), in record-id order; the
  // second track of the same second gets a file of its own instead of overwriting the first one's.
  const std::string exported =
      "ExportGPX +++++\n"
      "Export GPX (1)[/2015-3-7_8-5-9.gpx]  OK \n"
      "Export GPX (2)[/2015-3-7_8-5-9(2).gpx]  OK \n"
      "Export GPX (3)[/2015-3-8_18-0-0.gpx]  OK \n"
      "Export GPX (4)[/2014-1-1_8-0-0.gpx]  OK \n"
      "ExportGPX -----\n";
  const size_t from = log.find("ExportGPX +++++\n");
  ASSERT_NE(from, std::string::npos) << log;
  EXPECT_EQ(log.substr(from), exported + "ProcessQueryRecordsDateResponse ---\nProcessQueryRecordsDateResponse [OK]\n");
  const fs::path gpx = fs::path(GetWorkspaceLocation()) / "GPX";
  const auto files = [&] {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(gpx))
      if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), gpx).generic_string());
    return names;
  };
  const std::set<std::string> expected = {"2014_1/2014-1-1_8-0-0.gpx", "2015_3/2015-3-7_8-5-9.gpx",
                                          "2015_3/2015-3-7_8-5-9(2).gpx", "2015_3/2015-3-8_18-0-0.gpx"};
  EXPECT_EQ(files(), expected);
  for (const std::string& file : expected) {
    SCOPED_TRACE(file);
    EXPECT_NE(ReadFileBytes(gpx / file).find("<trkpt"), std::string::npos);
  }
  // A rerun rewrites the same files under the same names and adds none.
  const std::string beforeRerun = DebugLog();
  browser.ExportGPX(false);
  EXPECT_EQ(DebugLog().substr(beforeRerun.size()), exported);
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(CMainPageBrowser::GetTrackTimeOffset(a), 480);
  EXPECT_EQ(CMainPageBrowser::GetTrackTimeOffset(nullptr), 0);

  // The analysis files of a new track go to the page by name once a track selection has arrived.
  std::vector<TrackRow> rows = RowsFrom(FileTimeOf(2015, 4, 1, 6, 0, 0));
  rows.push_back({121.51, 25.01, 10.0, FileTimeOf(2015, 4, 1, 6, 5, 0), 5.0});
  CSportTrack* e = MakeSportTrack(ann, u"TrackFile_5", rows, 1);
  ASSERT_NE(e, nullptr);
  e->UpdateSummary();
  browser.UploadAnalysisData(true, false, false, false);
  EXPECT_TRUE(e->IsAnalysisUploaded());
  EXPECT_TRUE(browser.uploadedTracks.Contains(e));
  const std::u16string names = browser.analysisFilesText;
  ASSERT_TRUE(names.ends_with(u".txt")) << N(names);
  CEventHub::GetInstance().Fire(-1, 349, &chosen);
  PageSends(browser, "cmd:GetDocumentReady:READY");
  EXPECT_EQ(Calls(browser), "[[\"CreateRecords\",\"" + N(names) + "\"]]");
  CEventHub::GetInstance().Unregister(listener);
}

}  // namespace
}  // namespace vztest
