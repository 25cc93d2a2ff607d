/*
 * Checks how UI texts, dialog captions and the manual path follow the chosen language, with
 * English as the fallback. The language given to SetUiLanguage stays in force for later lookups,
 * so the tests that change it end on English. The one kept by SetDisplayLanguage is what
 * ChooseUiLanguage fills on a first start and what GetUserManualPath goes by, together with the
 * bundle entries in the registry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <string>

#include "app/prod/win32/running/shell/AboutDlg.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/shell/VEvozaraVod.h"
#include "base/Registry.h"
#include "base/yqSys/yqSys.h"
#include "platform/prompts.h"
#include "tests/support/qt_app.h"

namespace {

TEST(UiStrings, EachLanguageGivesItsOwnTextAndFallsBackToEnglish) {
  SetUiLanguage(kLangEnglish);
  EXPECT_EQ(LoadUiString(217), u"Read Log");
  EXPECT_EQ(LoadUiString(109), u"No data in device.");
  EXPECT_EQ(LoadUiString(197), u"About Vantor PC");
  // Starts non-empty, so a lookup that merely left the string alone would fail the check.
  std::u16string out = u"old";
  LoadUiString(99, out);
  EXPECT_EQ(out, u"") << "an unknown id is empty";

  SetUiLanguage(kLangChineseTraditional);
  EXPECT_EQ(LoadUiString(217), u"讀取記錄");
  EXPECT_EQ(LoadUiString(102), u"確定");

  // Languages the program has no table of read English rather than nothing.
  for (LANGID language : {2052, 1041, 1031, 1042}) {
    SetUiLanguage(language);
    EXPECT_EQ(LoadUiString(218), u"Upload GPX File") << language;
  }
  SetUiLanguage(kLangEnglish);
}

TEST(UiStrings, TraditionalChineseCoversEveryEnglishId) {
  for (std::size_t t = 0; t < kUiStringTableCount; ++t) {
    if (kUiStringTables[t].language != kLangEnglish) continue;
    for (std::size_t i = 0; i < kUiStringTables[t].count; ++i) {
      const unsigned id = kUiStringTables[t].entries[i].id;
      SetUiLanguage(kLangChineseTraditional);
      // An id without Chinese text reads as English, so equal texts reveal a gap. An entry worded
      // the same in both languages would fail too. The language is switched before each lookup
      // because LoadUiString takes the one set last.
      const std::u16string chinese = LoadUiString(id);
      SetUiLanguage(kLangEnglish);
      EXPECT_NE(chinese, LoadUiString(id)) << id;
    }
  }
  EXPECT_EQ(UiStringLanguages().size(), 2u);
}

TEST(UiStrings, TheLanguagesTextWinsUnlessEmptyAndOnlyTheFirstLineCounts) {
  // The choice comes before the cut to the first line: u"\nTip" is not empty, so it wins over
  // u"Read", and its first line then gives the empty result.
  const struct {
    std::u16string_view own, english, expected;
  } cases[] = {
      {u"Lesen", u"Read", u"Lesen"},
      {u"", u"Read", u"Read"},
      {u"Lesen\nTip", u"Read", u"Lesen"},
      {u"", u"Read\nTip\nMore", u"Read"},
      {u"\nTip", u"Read", u""},
      {u"", u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(PickUiString(c.own, c.english), c.expected);
}

TEST(UiStrings, SystemLocalesMapToTheirLanguageIds) {
  // Script or region decides for Chinese: zh-Hans-CN gives 2052, zh-HK and zh-Hant give 1028. A
  // locale without an id here, such as sv-SE or the empty one, gives 1033.
  const struct {
    std::u16string locale;
    LANGID id;
  } cases[] = {
      {u"zh-CN", 2052}, {u"zh_CN", 2052}, {u"zh-Hans-CN", 2052}, {u"zh-TW", 1028}, {u"zh-HK", 1028},
      {u"zh-Hant", 1028}, {u"ja-JP", 1041}, {u"de-DE", 1031}, {u"ko", 1042},   {u"es-ES", 3082},
      {u"fr-CA", 1036}, {u"pt-BR", 1046}, {u"en-GB", 1033}, {u"sv-SE", 1033}, {u"", 1033},
  };
  for (const auto& c : cases) EXPECT_EQ(LanguageIdOfLocale(c.locale), c.id) << std::string(c.locale.begin(), c.locale.end());
}

TEST(UiLanguage, TheFirstStartStoresTheSystemLanguageAndLaterStartsKeepTheStoredOne) {
  // The test needs a store that holds no language yet, which reads as 0; a value left behind would
  // be kept instead of the system language.
  ASSERT_EQ(GetDisplayLanguage(), 0);
  const LANGID system = SystemUiLanguage();
  EXPECT_EQ(ChooseUiLanguage(), system);
  EXPECT_EQ(GetDisplayLanguage(), system);
  SetDisplayLanguage(1028);
  EXPECT_EQ(ChooseUiLanguage(), 1028);
}

TEST(AboutDialog, ShowsTheBuildDateRightAfterItsLabel) {
  // Qt needs the application object before the first widget, and it must outlive the dialogs
  // below.
  auto app = vztest::MakeTestApplication();
  for (LANGID language : {kLangEnglish, kLangChineseTraditional}) {
    SetUiLanguage(language);
    CAboutDlg dialog;
    EXPECT_EQ(dialog.windowTitle().toStdU16String(), LoadUiString(197));
    EXPECT_EQ(dialog.Control(1050)->text(), QStringLiteral("Orbena 0.1"));
    EXPECT_EQ(dialog.Control(1067)->text().toStdU16String(), LoadUiString(216) + u"Apr 20 2015");
    EXPECT_EQ(dialog.OkButton()->text().toStdU16String(), LoadUiString(102));
  }
  SetUiLanguage(kLangEnglish);
  CAboutDlg dialog;
  EXPECT_EQ(dialog.Control(1067)->text(), QStringLiteral("Build Date:Apr 20 2015"));
}

TEST(UserManual, TheLanguagesManualElseTheEnglishOneElseTheProgramsPdf) {
  auto app = vztest::MakeTestApplication();
  const std::u16string programPdf = std::u16string(GetProgramFolder()) + u"Vurezuv_Izor_Eraduz.pdf";
  const char16_t* bundle = u"Software\\Quillon Applications\\Vantor\\Bundle";
  // ASSERT_TRUE returns from the enclosing void function, so a failed open leaves this lambda but
  // not the test.
  auto store = [bundle](const char16_t* name, const char16_t* value) {
    CRegistry key(CRegistry::CREATE);
    ASSERT_TRUE(key.Open(bundle, HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS));
    key.GetEntry(name).SetString(value);
  };
  // The entries are added one at a time, from the least to the most fitting for 1041, so each
  // check shows which one takes over.
  SetDisplayLanguage(1041);
  EXPECT_EQ(GetUserManualPath(), programPdf) << "no bundle key";
  store(u"SP_UsersManual_TC", u"/opt/manuals/tc.pdf");
  EXPECT_EQ(GetUserManualPath(), programPdf) << "another language's manual is not taken";
  store(u"SP_UsersManual_EN", u"/opt/manuals/en.pdf");
  EXPECT_EQ(GetUserManualPath(), u"/opt/manuals/en.pdf");
  store(u"SP_UsersManual_Japanese", u"/opt/manuals/ja.pdf");
  EXPECT_EQ(GetUserManualPath(), u"/opt/manuals/ja.pdf");
  SetDisplayLanguage(1028);
  EXPECT_EQ(GetUserManualPath(), u"/opt/manuals/tc.pdf");
  SetDisplayLanguage(1037);  // a language without a manual of its own
  EXPECT_EQ(GetUserManualPath(), u"/opt/manuals/en.pdf");

  // Must exist before the command runs, so that the request to open the manual is recorded in it.
  RecordedPrompts prompts;
  EXPECT_TRUE(theApp.OnCmdMsg(VEvozaraVod::kCmdUserManual));
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].kind, RecordedPrompts::Question::kUrl);
  EXPECT_EQ(prompts.asked[0].text, u"/opt/manuals/en.pdf");
  EXPECT_FALSE(theApp.OnCmdMsg(32771)) << "commands of the main dialog are not the application's";
}

}  // namespace
