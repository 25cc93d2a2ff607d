// The Options dialog: a picked language takes effect at once and is announced; OK records the options
// in the journal, whose replay restores them; the tool-options record written and read back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/OptionsDlg.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/shell/toolCmdObj.h"
#include "base/EventHub.h"
#include "base/cmdMgr.h"
#include "base/utUnicode.h"
#include "platform/prompts.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The tests work COptionsDlg through its controls and watch state shared by the whole process: the
// display language, the interface language, the event hub and the command journal. A picked row
// changes both languages and raises a hub event, which RecordHubEvent appends to events_. OK
// writes a toolOptions line to the journal file, and replaying that file sets the display language
// again. Because this state outlives a test, the fixture starts from English with a fresh journal
// and lets go of the journal and the hub at the end.
struct HubEvent {
  int sender, event, language;
};

// The hub hands back the pointer given at registration, here the fixture's events_. The number
// behind data is copied during the call, so the record does not depend on the sender's storage; -1
// stands for an event without data.
int RecordHubEvent(int sender, int event, void* data, void* user) {
  static_cast<std::vector<HubEvent>*>(user)->push_back({sender, event, data ? *static_cast<int*>(data) : -1});
  return 0;
}

// The journal as text (it is written in UTF-16LE).
std::string JournalText(const fs::path& file) {
  const std::string bytes = vztest::ReadFileBytes(file);
  std::u16string text;
  // Each pair of bytes is joined low byte first: 0x78 0x90 gives 0x9078. The casts to std::uint8_t
  // stop bytes from 0x80 up from being sign-extended. A single byte left at the end is dropped,
  // and an empty file gives an empty text.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(char16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8));
  // The byte order mark is removed, so a journal holding nothing else reads as empty, which the
  // Cancel test relies on.
  if (!text.empty() && text[0] == 0xfeff) text.erase(0, 1);
  return Utf16ToUtf8(text);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search resumes one character after each hit, so overlapping hits count as well.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class OptionsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs the application object before any widget is made, and TearDown releases it last.
    app_ = vztest::MakeTestApplication();
    SetDisplayLanguage(kLangEnglish);
    SetUiLanguage(kLangEnglish);
    hubId_ = CEventHub::GetInstance().Register(&RecordHubEvent, &events_);
    dir_ = vztest::MakeTempDir("journal");
    cmdMgr_C::GetInstance().OpenLogs((dir_ / "cmdLog.cmd").u16string().c_str(), nullptr);
  }
  void TearDown() override {
    cmdMgr_C::GetInstance().OpenLogs(nullptr, nullptr);
    // The hub holds a pointer to events_, so the registration must end before the fixture is
    // destroyed.
    CEventHub::GetInstance().Unregister(hubId_);
    SetUiLanguage(kLangEnglish);
    app_.reset();
  }

  std::unique_ptr<QApplication> app_;
  std::vector<HubEvent> events_;
  int hubId_ = 0;
  fs::path dir_;
};

TEST_F(OptionsDialog, APickedLanguageTakesEffectAtOnceAndCancelKeepsIt) {
  COptionsDlg dialog;
  EXPECT_EQ(dialog.LanguageList()->currentText(), QStringLiteral("English"));
  EXPECT_TRUE(dialog.Control(1349)->isHidden()) << "the workspace row is kept hidden";
  // Changing the row by code goes the same way as a user's pick, and all its effects are complete
  // when the call returns.
  dialog.LanguageList()->setCurrentIndex(1);
  EXPECT_EQ(dialog.LanguageList()->currentText(), QString::fromUtf16(u"正體中文 / Traditional Chinese"));
  EXPECT_EQ(GetDisplayLanguage(), kLangChineseTraditional) << "stored at once";
  EXPECT_EQ(GetUiLanguage(), kLangChineseTraditional);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf16(u"選項")) << "its own texts reloaded";
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].event, 307);
  EXPECT_EQ(events_[0].language, 1028);
  EXPECT_EQ(events_[0].sender, dialog.HubId());
  // Control 2 is Cancel and control 1, used further down, is OK, as in the Win32 numbering of
  // dialog buttons.
  static_cast<QPushButton*>(dialog.Control(2))->click();
  // Cancel does not roll the language back, because it was stored at the pick and not held until
  // OK.
  EXPECT_EQ(GetDisplayLanguage(), kLangChineseTraditional);
  EXPECT_EQ(JournalText(dir_ / "cmdLog.cmd"), "") << "Cancel records nothing";
}

TEST_F(OptionsDialog, TheCheckBoxIsStoredOnEachClick) {
  // Set before the dialog is built, since the box takes its first state from the stored option.
  SetAutoClearLog(false);
  COptionsDlg dialog;
  auto* box = static_cast<QCheckBox*>(dialog.Control(1058));
  EXPECT_FALSE(box->isChecked());
  box->click();
  EXPECT_TRUE(GetAutoClearLog());
  box->click();
  EXPECT_FALSE(GetAutoClearLog());
}

TEST_F(OptionsDialog, OkJournalsOneLineWhoseReplayRestoresTheLanguage) {
  RecordedPrompts prompts;
  {
    COptionsDlg dialog;
    dialog.LanguageList()->setCurrentIndex(1);
    static_cast<QPushButton*>(dialog.Control(1))->click();
    EXPECT_TRUE(prompts.asked.empty()) << "an unchanged workspace asks for no restart";
  }
  const std::string journal = JournalText(dir_ / "cmdLog.cmd");
  EXPECT_EQ(Count(journal, "toolOptions("), 1u) << journal;
  EXPECT_NE(journal.find("\"displayLanguage\" : \"1028\""), std::string::npos) << journal;

  // A later run replays the journal into a language set otherwise meanwhile.
  fs::copy_file(dir_ / "cmdLog.cmd", dir_ / "earlier.cmd");
  // The journal moves to another file first, so anything written during the replay stays out of
  // the one being read.
  cmdMgr_C::GetInstance().OpenLogs((dir_ / "replay.cmd").u16string().c_str(), nullptr);
  // Without this the language would still be 1028 from the pick, and the last check would pass
  // even if the replay did nothing.
  SetDisplayLanguage(kLangEnglish);
  // The commands are registered before the replay, which has to find toolOptions by its name.
  toolCmdObj_C::GetInstance()->RegisterCommands();
  cmdMgr_C::GetInstance().Replay((dir_ / "earlier.cmd").u16string().c_str());
  EXPECT_EQ(GetDisplayLanguage(), kLangChineseTraditional);
}

TEST(ToolOptions, RecordsWhatItKnowsAndReadsNumbersInEitherForm) {
  const fs::path dir = vztest::MakeTempDir("tool");
  cmdMgr_C::GetInstance().OpenLogs((dir / "cmdLog.cmd").u16string().c_str(), nullptr);
  SetDisplayLanguage(kLangEnglish);
  toolOptions_S options;
  // A unit of 2 is left out of the journal, whereas latlng 1 is written as the word "deg".
  options.unit = 2;
  options.latlng = 1;
  options.separateTrackInterval = 45;
  options.displayLanguage = kLangEnglish;
  const cmdResult_S* result = toolCmdObj_C::GetInstance()->toolOptions(options);
  EXPECT_EQ(result->status, 1);
  const std::string journal = JournalText(dir / "cmdLog.cmd");
  EXPECT_EQ(journal.find("\"unit\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("\"latlng\" : \"deg\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("\"separateTrackInterval\" : \"45\""), std::string::npos) << journal;

  struct Case {
    const char* name;
    bool asText;
  } cases[] = {{"journalled as text", true}, {"written as a number", false}};
  for (const Case& c : cases) {
    // Set back for each case, or the second would find the language left by the first.
    SetDisplayLanguage(kLangEnglish);
    utJsonValue_C args;
    args.SetObject();
    utJsonValue_C language, interval, unit;
    if (c.asText) {
      language.SetString(u"1028");
      interval.SetString(u"30");
    } else {
      language.SetInt(1028);
      interval.SetInt(30);
    }
    // The word is read back as unit 1.
    unit.SetString(u"imperial");
    args.AddMember(u"displayLanguage", language);
    args.AddMember(u"separateTrackInterval", interval);
    args.AddMember(u"unit", unit);
    toolOptionsFromJson(&args);
    EXPECT_EQ(GetDisplayLanguage(), kLangChineseTraditional) << c.name;
    EXPECT_EQ(toolCmdObj_C::GetInstance()->LastOptions().separateTrackInterval, 30) << c.name;
    EXPECT_EQ(toolCmdObj_C::GetInstance()->LastOptions().unit, 1) << c.name;
  }
  // This test has no fixture, so it lets go of the journal and resets the languages itself.
  cmdMgr_C::GetInstance().OpenLogs(nullptr, nullptr);
  SetDisplayLanguage(kLangEnglish);
  SetUiLanguage(kLangEnglish);
}

TEST(ToolOptions, TheDisplayLanguageOfAUserLanguageGoesByItsPrimaryLanguage) {
  const struct {
    // The low ten bits of a Windows language id hold the primary language: 0x0404 and 0x0804 both
    // give 0x04 and so share 1028. 0x0416 gives 0x16, which has no display language here, and
    // falls back to 1033, as 0x0000 does.
    WORD user, display;
  } cases[] = {{0x0404, 1028}, {0x0804, 1028}, {0x0409, 1033}, {0x0809, 1033}, {0x040A, 3082},
               {0x0411, 1041}, {0x0419, 1049}, {0x041E, 1054}, {0x0416, 1033}, {0x0000, 1033}};
  for (const auto& c : cases) EXPECT_EQ(DisplayLanguageOfUserLanguage(c.user), c.display) << c.user;
}

TEST_F(OptionsDialog, WithNoStoredLanguageOpeningStoresNothing) {
  // Zero means no stored language. The list still selects a row, and that first selection must
  // neither store a language nor raise an event.
  SetDisplayLanguage(0);
  COptionsDlg dialog;
  EXPECT_GE(dialog.LanguageList()->currentIndex(), 0);
  EXPECT_EQ(GetDisplayLanguage(), 0) << "stored only when the user picks a row";
  EXPECT_TRUE(events_.empty());
}

TEST(BrowseForFolder, AnswersTheChosenFolderOrNothing) {
  RecordedPrompts prompts;
  // The answers are used in order; the empty one plays a cancelled pick.
  prompts.folders = {u"/home/ann/runs", u""};
  std::u16string path = u"old";
  EXPECT_TRUE(BrowseForFolder(path, u"Select Folder:", nullptr, nullptr, u"/home/ann"));
  EXPECT_EQ(path, u"/home/ann/runs");
  EXPECT_FALSE(BrowseForFolder(path, u"Select Folder:", nullptr, nullptr, nullptr));
  EXPECT_EQ(path, u"") << "a cancelled pick empties the path";
}

}  // namespace
