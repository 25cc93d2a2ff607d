/*
 * Exercises the library's small helpers one at a time, with no watch and no dialog: the trace
 * switches, the INI readers and writers, path and list texts, hex text, folders and the progress
 * label. Many checks put a known value into the output first, so a failing call that touches it
 * shows. The INI tests work on files in temporary folders. The trace test alone changes shared
 * state, the switches in the registry and the sink, and it sets both afresh for each case.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <vector>

#include "platform/registry.h"
#include "sdk/DebugTrace.h"
#include "sdk/IniFile.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkIniSettings.h"
#include "sdk/SdkUtils.h"
#include "tests/support/test_env.h"
#include "tests/support/qt_app.h"

namespace {

using namespace vellix;

std::u16string U(const std::filesystem::path& p) { return p.u16string(); }

// Replaces the trace switches under the current user's key with the given names and texts.
using Switches = std::vector<std::pair<const char16_t*, const char16_t*>>;

// The key is deleted first, so no switch from an earlier case survives; an empty list leaves the
// key present but without values. A failed ASSERT returns from this helper only, not from the test
// that called it.
void SetTraceSwitches(const Switches& values) {
  // The result is ignored because the key need not exist yet.
  RegDeleteKeyW(HKEY_CURRENT_USER, u"SOFTWARE\\Corvane");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Corvane", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  for (auto [name, text] : values) {
    const std::u16string data(text);
    // REG_SZ data is counted in bytes with its closing zero: "1" is two UTF-16 units, so 4 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   DWORD((data.size() + 1) * sizeof(char16_t)));
  }
  RegCloseKey(key);
}

// The plain Trace call, made with 2, needs both switches; the formatted one needs DebugView alone.
// With DebugView at "0" neither gets through, whatever DebugViewExtra says.
TEST(DebugTrace, SwitchesDecideWhatIsWritten) {
  struct Case {
    Switches switches;
    bool masked, formatted;
  } cases[] = {
      {{{u"DebugView", u"1"}}, false, true},
      {{{u"DebugView", u"1"}, {u"DebugViewExtra", u"3"}}, true, true},
      {{{u"DebugView", u"0"}, {u"DebugViewExtra", u"3"}}, false, false},
      {{{u"DebugView", u"12345"}, {u"DebugViewExtra", u"3"}}, false, false},  // too long: counts as missing
      {{}, false, false},
  };
  for (const Case& c : cases) {
    SetTraceSwitches(c.switches);
    std::u16string out;
    SetTraceSink([&](std::u16string_view text) { out += text; });
    Trace(u"masked", 2);
    EXPECT_EQ(out == u"masked", c.masked) << c.switches.size();
    out.clear();
    // TraceFormat adds the line end itself, while the text given to Trace arrives unchanged.
    TraceFormat(u"%d , %s (%d wp)", 1, u"Path", 99);
    EXPECT_EQ(out == u"1 , Path (99 wp)\r\n", c.formatted) << c.switches.size();
    // The sink holds a reference to `out`, which dies with this pass of the loop, so it has to be
    // taken out here.
    SetTraceSink(nullptr);
  }
  // The last case left the key empty. The read then reports failure, yet it still sets the level
  // to 0 instead of leaving the 7.
  int level = 7;
  EXPECT_FALSE(ReadDebugLevel(level));
  EXPECT_EQ(level, 0);
}

// A null target is refused, but an empty file name is not a failure: the call succeeds and fills
// in the defaults 0, 0, 0 and 40.
TEST(IniSettings, MissingKeysAndFilesTakeTheDefaults) {
  SdkIniSettings s{};
  EXPECT_FALSE(ReadIniSettings(u"", nullptr));
  EXPECT_TRUE(ReadIniSettings(u"", &s));
  EXPECT_EQ((std::array{s.TimeFormat, s.UnitFormat, s.Language, s.Timezone}), (std::array{0, 0, 0, 40}));
  const auto dir = vztest::MakeTempDir();
  // Section and key names match in any case, and a number stops at the first character that is not
  // a digit, so "3x" gives 3. An empty value takes the default, Timezone 40, whereas text without
  // digits gives 0, as "abc" does. The third section name lacks its space, so it is a different
  // section and all four keys count as missing.
  const struct {
    const char* text;
    std::array<int, 4> expected;
  } cases[] = {
      {"[VELLIX 09059]\r\nTimeFormat = 1\r\nUnitFormat=-2\r\nLanguage=3x\r\nTimezone=\r\n", {1, -2, 3, 40}},
      {"[Vellix 09059]\nTimezone=abc\nlanguage=5\n", {0, 0, 5, 0}},
      {"[Vellix09059]\nTimeFormat=1\n", {0, 0, 0, 40}},
  };
  for (const auto& c : cases) {
    vztest::WriteFileBytes(dir / "fw.ini", c.text);
    // `s` is carried from case to case: the second leaves Timezone at 0, so the 40 expected in the
    // third shows that missing keys are overwritten too.
    ASSERT_TRUE(ReadIniSettings(U(dir / "fw.ini"), &s));
    EXPECT_EQ((std::array{s.TimeFormat, s.UnitFormat, s.Language, s.Timezone}), c.expected) << c.text;
  }
}

// Numbers past the int range read as the key's default, as a missing key does, never wrapped.
TEST(IniSettings, NumbersBeyondTheIntRangeTakeTheDefault) {
  const struct {
    const char* value;
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus applies.
    int timezone;  // the default is 40
  } cases[] = {
      {"4294967336", 40},         // 2^32 + 40: used to wrap to 40 by chance
      {"2147483648", 40},         // INT_MAX + 1
      {"-2147483649", 40},        // INT_MIN - 1
      {"99999999999999999999999", 40},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"+8", 8},
      {"-8", -8},
      {"  \t 12", 12},
      {" -0012x", -12},
      {"000000000000000000045", 45},
      {"- 5", 0},  // a sign apart from its digits is no number
  };
  const auto file = vztest::MakeTempDir() / "fw.ini";
  for (const auto& c : cases) {
    // The same text goes to two keys with different defaults, 0 and 40, so a refused number shows
    // as each key's own default.
    vztest::WriteFileBytes(file, std::string("[Vellix 09059]\nTimeFormat=") + c.value + "\nTimezone=" + c.value + "\n");
    SdkIniSettings s{};
    ASSERT_TRUE(ReadIniSettings(U(file), &s));
    EXPECT_EQ(s.Timezone, c.timezone) << c.value;
    // None of the texts is a genuine 40, so 40 in the table can stand for "default taken", which
    // for TimeFormat means 0.
    EXPECT_EQ(s.TimeFormat, c.timezone == 40 ? 0 : c.timezone) << c.value;
    const std::string text(c.value);
    EXPECT_EQ(LeadingDecimal(std::u16string(text.begin(), text.end()), 40), c.timezone) << c.value;
  }
}

// Names match without regard to case and keep their first spelling: writing to "main" and "NOTES"
// adds no section, and the second write to key 1 replaces "second".
TEST(IniFile, ReadsWritesAndListsWithTheProfileRules) {
  const auto file = U(vztest::MakeTempDir() / "index.ini");
  std::u16string value = u"kept";
  EXPECT_EQ(ReadIniString(file, u"s", u"k", value), -1);
  ASSERT_TRUE(WriteIniString(file, u"Notes", u"0", u"first"));
  ASSERT_TRUE(WriteIniString(file, u"Notes", u"1", u"second"));
  // Key 2 is left out on purpose: the numbered lines are read from 0 up to the first gap, so "gap"
  // must not appear in the list.
  ASSERT_TRUE(WriteIniString(file, u"Notes", u"3", u"gap"));
  ASSERT_TRUE(WriteIniString(file, u"Main", u"Empty", u""));
  ASSERT_TRUE(WriteIniInt(file, u"main", u"Count", 12));
  ASSERT_TRUE(WriteIniString(file, u"NOTES", u"1", u"Second"));
  // An empty value reads like a missing key: -1, with the caller's text untouched.
  EXPECT_EQ(ReadIniString(file, u"Main", u"empty", value), -1);
  EXPECT_EQ(value, u"kept");
  int count = 0;
  EXPECT_EQ(ReadIniInt(file, u"MAIN", u"count", count), 0);
  EXPECT_EQ(count, 12);
  std::vector<std::u16string> lines{u"old"};
  // Lines are appended behind what the list already holds, each with "- " in front.
  ReadIniNumberedLines(file, u"notes", lines);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"old", u"- first", u"- Second"}));
  std::vector<std::u16string> sections;
  // The result is a success mark and not a count: it is 1 although two names come back.
  EXPECT_EQ(ReadIniSectionNames(sections, file), 1);
  EXPECT_EQ(sections, (std::vector<std::u16string>{u"Notes", u"Main"}));
}

TEST(SdkUtils, PathTextsSplitAtTheLastSeparator) {
  EXPECT_EQ(StripExtension(u"file.tar.gz"), u"file.tar");
  EXPECT_EQ(FileExtension(u"name"), u"");
  EXPECT_EQ(FileExtension(u"x.FW2"), u"FW2");
  EXPECT_EQ(FileNameOfPath(u"plain"), u"plain");
  EXPECT_EQ(FolderOfPath(u"plain"), u"");
  EXPECT_EQ(FileTitleOfPath(u"/a/b/fw.v2.bin"), u"fw.v2");
  // Neither the last separator nor the dot ends up in any of the three parts.
  std::u16string folder, title, ext;
  SplitPathParts(u"/data/pkg.zip", folder, title, ext);
  EXPECT_EQ(folder + u"|" + title + u"|" + ext, u"/data|pkg|zip");
  EXPECT_FALSE(IsUncPath(u"/"));
  EXPECT_TRUE(IsUncPath(u"//server"));
  EXPECT_FALSE(IsValidFileName(u"a:b"));
  // An empty name passes, so this check alone does not prove that there is a name.
  EXPECT_TRUE(IsValidFileName(u""));
}

TEST(SdkUtils, StringListsSplitFindAndSortWithoutRegardToCase) {
  StringList list{u"old"};
  // Empty text leaves the list alone, while any other text replaces its contents; a trailing
  // separator yields an empty last item.
  EXPECT_EQ(SplitText(u"", list, u','), -1);
  EXPECT_EQ(list, StringList{u"old"});
  EXPECT_EQ(SplitText(u"a,b,", list, u','), 0);
  EXPECT_EQ(list, (StringList{u"a", u"b", u""}));
  StringList ports{u"com3", u"COM10", u"Com1"};
  EXPECT_EQ(SortStringArray(&ports, 0), 0);
  // The order is by text and not by number, so COM10 comes before com3. A second argument of 1
  // turns the order round.
  EXPECT_EQ(ports, (StringList{u"Com1", u"COM10", u"com3"}));
  EXPECT_EQ(SortStringArray(&ports, 1), 0);
  EXPECT_EQ(ports, (StringList{u"com3", u"COM10", u"Com1"}));
  EXPECT_EQ(SortStringArray(nullptr, 0), -1);
  // The last argument decides about case: 0 ignores it, 1 demands an exact match.
  EXPECT_EQ(FindInStringArray(&ports, u"com10", 0), 1);
  EXPECT_EQ(FindInStringArray(&ports, u"com10", 1), -1);
  std::u16string text = u"a<LF>b";
  ExpandLineBreaks(text);
  EXPECT_EQ(text, u"a\r\nb");
}

TEST(SdkUtils, HexTextBothWays) {
  const BYTE bytes[] = {0x01, 0xAB};
  char out[8] = "xxxxxxx";
  // The size must cover the closing zero: two bytes with a separator need 4 + 1 + 1 = 6, without
  // one 5. At 4 the call fails and leaves the buffer as it was.
  EXPECT_EQ(BytesToHex(out, 6, bytes, 2, '-'), 1);
  EXPECT_STREQ(out, "01-AB");
  EXPECT_EQ(BytesToHex(out, 5, bytes, 2, 0), 1);
  EXPECT_STREQ(out, "01AB");
  std::strcpy(out, "keep");
  EXPECT_EQ(BytesToHex(out, 4, bytes, 2, 0), 0);
  EXPECT_STREQ(out, "keep");
  BYTE back[4] = {};
  // A last argument of 1 accepts a space between the pairs, but not a dash. Characters that are
  // not hex digits fail, and so does text that needs more bytes than the target has.
  EXPECT_EQ(HexToBytes(back, 4, "01 ab", 5, 1), 1);
  EXPECT_EQ(back[0], 0x01);
  EXPECT_EQ(back[1], 0xAB);
  EXPECT_EQ(HexToBytes(back, 4, "01-ab", 5, 1), 0);
  EXPECT_EQ(HexToBytes(back, 4, "0g", 2, 0), 0);
  EXPECT_EQ(HexToBytes(back, 1, "0102", 4, 0), 0);
}

TEST(SdkUtils, FoldersFilesAndLibraries) {
  const auto dir = vztest::MakeTempDir();
  EXPECT_TRUE(EnsureFolder(U(dir), u"Vellix"));
  // The second call finds the folder already there, which counts as success.
  EXPECT_TRUE(EnsureFolder(U(dir), u"Vellix"));
  EXPECT_TRUE(PathExists(U(dir / "Vellix")));
  EXPECT_FALSE(PathExists(u""));
  EXPECT_FALSE(EnterSubfolder(u"", u"x"));
  EXPECT_FALSE(EnterSubfolder(U(dir / "missing"), u"x"));
  std::chrono::system_clock::time_point when{};
  EXPECT_EQ(GetFileModifiedTime(u"", when), -1);
  EXPECT_EQ(GetFileModifiedTime(U(dir), when), TRUE);
  EXPECT_GT(when.time_since_epoch().count(), 0);
  EXPECT_EQ(GetDllVersion(u"libc.so.6"), 0u);
  EXPECT_FALSE(ProgramPath().empty());
  const auto before = std::chrono::steady_clock::now();
  WaitMilliseconds(20);
  EXPECT_GT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
}

TEST(LabelProgressCtrl, KeepsItsRangePositionAndText) {
  const auto app = vztest::MakeTestApplication();
  CLabelProgressCtrl bar;
  bar.SetPos(50);
  bar.SetWindowText(QStringLiteral("Load"));
  EXPECT_EQ(bar.DrawnText(), QStringLiteral("Load 50%"));
  bar.SetWindowText(QString());
  EXPECT_EQ(bar.DrawnText(), QStringLiteral(" 50%"));
  // SetPos returns the position before the call and holds the new one within the range, so 150
  // becomes 100.
  EXPECT_EQ(bar.SetPos(150), 50);
  EXPECT_EQ(bar.GetPos(), 100);
  bar.SetPos(95);
  // A step past the upper end wraps round to 5 instead of stopping at 100.
  bar.StepIt();
  EXPECT_EQ(bar.GetPos(), 5);
  EXPECT_EQ(bar.SetRange(5, 5), (std::pair{0, 100}));
  EXPECT_EQ(bar.SetTextColor(QColor(255, 0, 0)), QColor());
  EXPECT_EQ(bar.TextColor(), QColor(255, 0, 0));
  bar.resize(100, 20);
  QImage image(100, 20, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // DrawChildren alone leaves out the window background, so any colour in the image would come
  // from the bar's own painting.
  bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // an empty range draws nothing
  EXPECT_EQ(image.pixel(50, 10), QColor(Qt::transparent).rgba());
}

}  // namespace
