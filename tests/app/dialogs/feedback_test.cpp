// The bug report: which logs go with it, what the dialog refuses, and what reaches the service (the
// fake): fields and parts in order, no secret of the logs, no part above 1 MiB, nothing left behind.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/service/FeedbackReport.h"
#include "app/prod/win32/running/shell/DialogFeedback.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "platform/prompts.h"
#include "tests/app/service/service_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFeedbackPath = "/pc_app/pc_create_feedback_api.php";

// Low byte first. Without the mark the result can be searched for inside a longer UTF-16 file.
std::string Utf16Le(const std::u16string& text, bool bom = true) {
  std::string bytes = bom ? std::string("\xff\xfe") : std::string();
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xff));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

// Sets the age outright, so the picks do not depend on how fast the files were created.
void Touch(const fs::path& file, int minutesAgo) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

// debug.log and the folder get the two newest times, so picking by time alone would return one of
// them. What remains is 30 against 60 minutes.
TEST(FeedbackLogs, TheNewestOtherRegularFileIsPicked) {
  const fs::path logs = vztest::MakeTempDir("logs");
  vztest::WriteFileBytes(logs / "debug.log", "running");
  vztest::WriteFileBytes(logs / "debuglog_20150101.log", "old");
  vztest::WriteFileBytes(logs / "debuglog_current.log", "copy");
  fs::create_directory(logs / "folder");
  Touch(logs / "debuglog_20150101.log", 60);
  Touch(logs / "debuglog_current.log", 30);
  Touch(logs / "debug.log", 1);
  Touch(logs / "folder", 2);
  EXPECT_EQ(fs::path(NewestOtherLog(logs.u16string())), logs / "debuglog_current.log") << "no folder, no debug.log";

  // Needs a file system that tells letter case apart, as this must be a second file beside
  // debug.log. At 5 minutes it is newer than the copy at 30.
  vztest::WriteFileBytes(logs / "Debug.log", "another case");
  Touch(logs / "Debug.log", 5);
  EXPECT_EQ(fs::path(NewestOtherLog(logs.u16string())), logs / "Debug.log") << "only the exact name is skipped";
  EXPECT_EQ(NewestOtherLog((logs / "missing").u16string()), u"");
}

class FeedbackDialog : public vztest::ServiceTest {};

namespace {

TEST_F(FeedbackDialog, AnEmptyDescriptionIsRefusedAndBlanksAreNot) {
  SetWorkspaceLocation(vztest::MakeTempDir("ws").u16string());  // no log folder: no log files
  // Must exist before the click: it takes the message and keeps it for the checks.
  RecordedPrompts prompts;
  CDialogFeedback dialog;
  EXPECT_EQ(dialog.otherLogPath, u"");
  EXPECT_EQ(dialog.currentLogPath, u"");
  dialog.PhoneBox()->setText(QStringLiteral("0912"));
  dialog.OkButton()->click();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].text, u"Please describe your problem.");
  // The refusal leaves the dialog unfinished, so the same dialog can be filled in and confirmed
  // below.
  EXPECT_NE(dialog.result(), IDOK);
  dialog.DescriptionBox()->setPlainText(QStringLiteral("   "));
  dialog.OkButton()->click();
  EXPECT_EQ(dialog.result(), IDOK);
  // Blanks count as a description and are passed on untrimmed.
  EXPECT_EQ(dialog.description, u"   ");
  EXPECT_EQ(dialog.phone, u"0912");
}

}  // namespace

class FeedbackReport : public vztest::ServiceTest {
 protected:
  // Keeps just the requests to the feedback address, in case the fixture records others.
  std::vector<vzfake::RecordedRequest> Sent() { return fake_.RequestsTo(kFeedbackPath); }
};

TEST_F(FeedbackReport, TheLogsGoMaskedAndCutToTheirNewestLines) {
  const fs::path logs = vztest::MakeTempDir("logs");
  // The running log's copy: UTF-16LE, larger than a part may be, secrets in its newest lines.
  std::u16string current = u"first line\n";
  while (current.size() * 2 < (std::size_t(3) << 19)) current += u"an ordinary line of the debug log\n";
  // The secrets come after the filler because the cut keeps the end of the log. Nearer the start
  // they could vanish with the old lines, and the masking would go untested.
  current += u"Answer: {\"error_type\":\"0\",\"signature\":\"S1gnatureX\"}\n";
  current += u"login pwd=hunter22&email=ann@example.org\n";
  current += u"user Tr0ub4dor! and token EAAB-fbtoken\n";
  current += u"last line\n";
  vztest::WriteFileBytes(logs / "debuglog_current.log", Utf16Le(current));
  // An older log in UTF-8 with the same secrets.
  vztest::WriteFileBytes(logs / "debuglog_20240501.log",
                         "\xef\xbb\xbfstart\n{\"password\" : \"Tr0ub4dor!\", \"FBAccToken\":\"EAAB-fbtoken\"}\nend\n");

  // hunter22 is left out of this list on purpose of the check below: it can be masked only by the
  // "pwd=" in front of it. The others are known values, masked in plain text as well, as in the
  // line "user Tr0ub4dor! and token ...".
  const std::vector<std::u16string> secrets = {u"Tr0ub4dor!", u"EAAB-fbtoken", u"S1gnatureX", u"abc"};
  SendFeedbackReport(u"57", u"0912", u"It stops", (logs / "debuglog_20240501.log").u16string(),
                     (logs / "debuglog_current.log").u16string(), secrets);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const vzfake::RecordedRequest& r = sent[0];
  EXPECT_EQ(r.FieldNames(), (std::vector<std::string>{"user_id", "phone", "description", "CurrName", "PrevName"}));
  EXPECT_EQ(r.FileNames(), (std::vector<std::string>{"Currfile", "Prefile"}));
  // The older log travels as CurrName and Currfile, the running log's copy as PrevName and
  // Prefile. The variables below follow the content, not the part names.
  EXPECT_EQ(r.Part("CurrName")->value, "debuglog_20240501.log");
  EXPECT_EQ(r.Part("PrevName")->value, "debuglog_current.log");
  EXPECT_EQ(r.Part("Currfile")->filename, "debuglog_20240501.log");
  EXPECT_EQ(r.Part("Prefile")->filename, "debuglog_current.log");

  const std::string older = r.Part("Currfile")->value;
  const std::string copy = r.Part("Prefile")->value;
  EXPECT_LE(copy.size(), std::size_t(1) << 20);
  // The cut removes the start of the file, so the byte order mark has to be put back in front. An
  // even size shows that no character was split in half.
  EXPECT_EQ(copy.substr(0, 2), "\xff\xfe");
  EXPECT_EQ(copy.size() % 2, 0u);
  const std::string tail = Utf16Le(u"last line\n", false);
  EXPECT_EQ(copy.substr(copy.size() - tail.size()), tail) << "the newest lines stay";
  EXPECT_EQ(copy.find(Utf16Le(u"first line", false)), std::string::npos) << "the oldest lines go";
  // Directly after the two mark bytes a filler line begins, so a line that the limit ran through
  // was dropped as a whole.
  EXPECT_EQ(copy.substr(2, Utf16Le(u"an ordinary", false).size()), Utf16Le(u"an ordinary", false))
      << "the copy starts on a whole line";
  for (const std::u16string secret : {u"Tr0ub4dor!", u"EAAB-fbtoken", u"S1gnatureX", u"hunter22"}) {
    EXPECT_EQ(copy.find(Utf16Le(secret, false)), std::string::npos) << vztest::N(secret);
    EXPECT_EQ(older.find(vztest::N(secret)), std::string::npos) << vztest::N(secret);
  }
  EXPECT_EQ(older.substr(0, 3), "\xef\xbb\xbf");
  EXPECT_NE(older.find("end\n"), std::string::npos);

  // Relies on TMPDIR being set and on nothing else writing there during the test. The logs folder
  // has to lie outside it.
  const fs::path tmp = std::getenv("TMPDIR");
  EXPECT_TRUE(fs::is_empty(tmp)) << "the prepared copies are removed";
  EXPECT_TRUE(fs::exists(logs / "debuglog_current.log")) << "the logs themselves stay";
}

// The request has the same file parts whatever is found on disk. With no usable other log, the
// running log's copy fills both places; with no log at all, both parts are sent empty.
TEST_F(FeedbackReport, MissingLogsLeaveNoPartOut) {
  const fs::path logs = vztest::MakeTempDir("logs");
  vztest::WriteFileBytes(logs / "debuglog_current.log", Utf16Le(u"only line\n"));
  fs::create_directory(logs / "a-folder");

  struct Case {
    const char* name;
    fs::path other, current;
    std::string currName, prevName, currBytes, prevBytes;
  } cases[] = {
      {"no other log: the copy goes twice", "", logs / "debuglog_current.log", "debuglog_current.log",
       "debuglog_current.log", Utf16Le(u"only line\n"), Utf16Le(u"only line\n")},
      {"a folder is no log", logs / "a-folder", logs / "debuglog_current.log", "debuglog_current.log",
       "debuglog_current.log", Utf16Le(u"only line\n"), Utf16Le(u"only line\n")},
      {"no log at all: empty parts", "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    // The fixture's record spans the whole test, so it is emptied for each case to count exactly
    // one request.
    fake_.ClearRequests();
    SendFeedbackReport(u"57", u"", u"d", c.other.u16string(), c.current.u16string(), {});
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    const vzfake::RecordedRequest& r = sent[0];
    const vzfake::RecordedPart* currName = r.Part("CurrName");
    const vzfake::RecordedPart* prevName = r.Part("PrevName");
    // A name field that is absent and one that is empty are both accepted here, whereas the two
    // file parts must be present even when they hold nothing.
    EXPECT_EQ(currName ? currName->value : "", c.currName) << c.name;
    EXPECT_EQ(prevName ? prevName->value : "", c.prevName) << c.name;
    ASSERT_NE(r.Part("Currfile"), nullptr) << c.name;
    ASSERT_NE(r.Part("Prefile"), nullptr) << c.name;
    EXPECT_EQ(r.Part("Currfile")->value, c.currBytes) << c.name;
    EXPECT_EQ(r.Part("Prefile")->value, c.prevBytes) << c.name;
  }
}

// The last argument is the size limit in bytes. The single 300-character line does not fit in 100,
// and since no part of a line is kept, the copy is empty, yet the call succeeds.
TEST(FeedbackLogCopy, ALineLongerThanTheLimitLeavesAnEmptyCopy) {
  const fs::path dir = vztest::MakeTempDir("cut");
  vztest::WriteFileBytes(dir / "one.log", "head\n" + std::string(300, 'x') + "\n");
  ASSERT_TRUE(PrepareFeedbackLog((dir / "one.log").u16string(), (dir / "copy.log").u16string(), {}, 100));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "copy.log"), "");
  vztest::WriteFileBytes(dir / "lines.log", "a=1\nb=2\nc=3\n");
  // The last 9 of the 12 bytes begin at the line end of "a=1", so the copy starts at the next
  // whole line and holds 8 bytes.
  ASSERT_TRUE(PrepareFeedbackLog((dir / "lines.log").u16string(), (dir / "copy.log").u16string(), {}, 9));
  EXPECT_EQ(vztest::ReadFileBytes(dir / "copy.log"), "b=2\nc=3\n");
  // A log that is not there is the failing case, and it must not leave an empty copy behind.
  EXPECT_FALSE(PrepareFeedbackLog((dir / "none.log").u16string(), (dir / "copy2.log").u16string(), {}, 9));
  EXPECT_FALSE(fs::exists(dir / "copy2.log"));
}

}  // namespace
