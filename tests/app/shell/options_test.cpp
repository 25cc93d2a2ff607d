/*
 * Checks the program's options against the registry store from both sides: values planted by hand
 * are read through the getters, and values written by the setters are read back raw. This way a
 * getter and setter that share a mistake cannot confirm each other. The later tests cover the log
 * option sets kept in numbered subkeys, and the time zone table from which the display bias is
 * worked out.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/shell/TimeZoneTable.h"
#include "base/Registry.h"
#include "tests/support/test_locale.h"

namespace {

constexpr const char16_t* kKey = u"Software\\Quillon Applications\\Vantor\\OptionsSetting";

// Values stored by hand, as another program or the user would leave them.
void StoreRaw(const char16_t* sub, const char16_t* name, DWORD type, const void* data, DWORD bytes) {
  std::u16string path = kKey;
  if (sub) path = path + u"\\" + sub;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}
void StoreText(const char16_t* name, const std::u16string& text, const char16_t* sub = nullptr) {
  // The size is in bytes and includes the closing zero: "abc" takes (3 + 1) * 2 = 8.
  StoreRaw(sub, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

// What is stored, read apart from the accessors: its type and its text.
std::pair<DWORD, std::u16string> Stored(const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {REG_NONE, u""};
  // Zeroed, so that a value stored without a closing zero still ends. A text too long for the 256
  // units makes the query fail and reads as not stored.
  char16_t buffer[256] = {};
  DWORD type = 0, bytes = sizeof buffer;
  const LSTATUS rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::pair{type, std::u16string(buffer)} : std::pair{REG_NONE, std::u16string()};
}

TEST(OptionSettings, AbsentKeyGivesTheDefaultsAndTheFirstSetterCreatesIt) {
  // The defaults below mean something just while nothing is stored, so this test needs a store
  // without the key.
  ASSERT_FALSE(RegistryKeyExists(kKey, HKEY_CURRENT_USER));
  EXPECT_EQ(GetWorkspaceLocation(), u"");
  EXPECT_EQ(GetLastPanel(), 0);
  EXPECT_EQ(GetPresetDispTimeZone(), SystemTimeZoneName());
  EXPECT_EQ(GetPresetScheduleTimeZone(), SystemTimeZoneName());
  EXPECT_EQ(GetDaylightSaving(), 0);
  EXPECT_TRUE(GetExportGPXTimeFormat());
  EXPECT_TRUE(GetAutoDownloadAGPS());
  EXPECT_FALSE(GetAutoClearLog());
  EXPECT_FALSE(GetSetSegmentation());
  EXPECT_FALSE(GetSetLapSplit());
  EXPECT_EQ(GetLogSeconds(), 1);
  EXPECT_TRUE(GetGPSAutoScan());
  EXPECT_EQ(GetGPSComPort(), 2);
  EXPECT_EQ(GetGPSBaudRate(), 9600);
  EXPECT_EQ(GetDisplayLanguage(), 0);
  EXPECT_FALSE(GetUseChinaGoogleMap());
  EXPECT_EQ(GetSeparateTrackMinute(), 20);
  EXPECT_EQ(GetDefaultSportType(), 0);
  EXPECT_EQ(GetGPSLogMode(), 0);
  EXPECT_EQ(GetGoogleApiKey(), u"");
  EXPECT_EQ(GetLapAnalysisMode(), 2);
  EXPECT_EQ(GetLapAnalysisByDistValue(), 1.0);
  EXPECT_EQ(GetLapAnalysisByTimeValue(), 1);
  EXPECT_FALSE(GetScheduleDaylightSaving());
  EXPECT_EQ(GetGoogleMapEngine(), 1);
  EXPECT_FALSE(RegistryKeyExists(kKey, HKEY_CURRENT_USER)) << "reading creates nothing";

  SetAutoClearLog(true);
  EXPECT_TRUE(RegistryKeyExists(kKey, HKEY_CURRENT_USER));
  // A switch is stored as the text "1", not as a number, and under a name that differs from the
  // accessor's.
  EXPECT_EQ(Stored(u"AutoClearLog_2"), (std::pair<DWORD, std::u16string>{REG_SZ, u"1"}));
  EXPECT_TRUE(GetAutoClearLog());
}

TEST(OptionSettings, ReadersTakeNumbersTextsAndBinaryTextsAsTheyWereStored) {
  const DWORD five = 5;
  StoreRaw(nullptr, u"GPSComPort", REG_DWORD, &five, sizeof five);
  EXPECT_EQ(GetGPSComPort(), 5);
  StoreText(u"LogSeconds", u"abc");
  EXPECT_EQ(GetLogSeconds(), 0) << "a present value of letters is 0, not the default";
  // Any number other than 0 counts as true, not just 1.
  StoreText(u"SetLapSplit", u"2");
  EXPECT_TRUE(GetSetLapSplit());
  // UTF-16 text under a binary type: the 7 and its closing zero, four bytes in all.
  const char16_t binary[] = u"7";
  StoreRaw(nullptr, u"SeparateTrackMinute", REG_BINARY, binary, sizeof binary);
  EXPECT_EQ(GetSeparateTrackMinute(), 7);
  StoreText(u"DisplayLanguage", u"66564");  // 0x10404: only the low 16 bits are a language
  EXPECT_EQ(GetDisplayLanguage(), 1028);

  // The 0 does reach the store, but the getter still answers 1.
  SetGoogleMapEngine(0);
  EXPECT_EQ(Stored(u"GoogleMapEngine").second, u"0");
  EXPECT_EQ(GetGoogleMapEngine(), 1);
  SetPresetDispTimeZone(u"");
  EXPECT_EQ(GetPresetDispTimeZone(), SystemTimeZoneName()) << "an empty zone is the system's";
}

TEST(OptionSettings, NumbersCrossTheStoreInTheCFormUnderACommaLocale) {
  const vztest::TestLocale locale;
  // Without a comma locale the checks below would pass for the wrong reason.
  ASSERT_TRUE(locale.Switched());
  // Formatting by the locale would store "1,500000", and parsing by it would stop at the point of
  // "2.25" and give 2.
  SetLapAnalysisByDistValue(1.5);
  EXPECT_EQ(Stored(u"LapAnalysisByDistValue").second, u"1.500000");
  EXPECT_EQ(GetLapAnalysisByDistValue(), 1.5);
  StoreText(u"LapAnalysisByDistValue", u"2.25");
  EXPECT_EQ(GetLapAnalysisByDistValue(), 2.25);
  SetDisplayLanguage(1028);
  EXPECT_EQ(Stored(u"DisplayLanguage").second, u"1028");
  std::setlocale(LC_ALL, "C");
}

TEST(OptionSettings, LogOptionSetsLoadDefaultsAndWhatAnExistingSubkeyHolds) {
  // Just one value is put into subkey 3. Because the subkey exists, its other values read as 0 or
  // unchecked; the built-in defaults apply to sets without a subkey, such as set 1 with a period
  // of 5 and a distance of 10.
  StoreText(u"GPSLogPeriod", u"7", u"GPSLogOptions\\3");
  DataLogOptions& loaded = LoadGPSLogOptions();
  const DataLogOption_S& three = loaded[3];
  EXPECT_FALSE(three.periodChecked || three.distanceChecked || three.speedChecked);
  EXPECT_EQ(three.period, 7);
  EXPECT_EQ(three.distance, 0);
  EXPECT_TRUE(loaded[1].periodChecked && loaded[1].distanceChecked && !loaded[1].speedChecked);
  EXPECT_EQ(loaded[1].period, 5);
  EXPECT_EQ(loaded[1].distance, 10);
  EXPECT_EQ(loaded[4].period, 3);
  EXPECT_FALSE(loaded[9].periodChecked);
  EXPECT_EQ(loaded[9].period, 0);

  // A copy, since loaded refers to the shared array itself and a change there would show up
  // without any saving.
  DataLogOptions changed = loaded;
  changed[9] = {true, false, true, 11, 22, 33};
  SaveGPSLogOptions(changed);
  const DataLogOptions& again = LoadGPSLogOptions();
  EXPECT_TRUE(again[9].periodChecked && !again[9].distanceChecked && again[9].speedChecked);
  EXPECT_EQ(again[9].speed, 33);
  EXPECT_EQ(again[3].period, 7);
  EXPECT_EQ(&again, &loaded) << "one process-wide array";
}

// The bias is in minutes and is what must be added to local time to get UTC, so zones east of
// Greenwich are negative: Taipei, at UTC+8, gives -480. Daylight time comes from the stored
// option, not from today's date: Berlin gives -60, or -60 - 60 = -120 with the option at 1. An
// unknown zone counts as UTC.
TEST(OptionSettings, DisplayTimeZoneBiasOfTheStoredZone) {
  // A zone without daylight time, one with it, one that does not exist.
  SetPresetDispTimeZone(u"Asia/Taipei");
  EXPECT_EQ(GetDisplayTimeZoneBias(), -480);
  SetPresetDispTimeZone(u"Europe/Berlin");
  EXPECT_EQ(GetDisplayTimeZoneBias(), -60);
  SetDaylightSaving(1);
  EXPECT_EQ(GetDisplayTimeZoneBias(), -120);
  SetDaylightSaving(2);
  EXPECT_EQ(GetDisplayTimeZoneBias(), -60) << "only exactly 1 adds the daylight bias";
  SetPresetDispTimeZone(u"Nowhere/Atlantis");
  EXPECT_EQ(GetDisplayTimeZoneBias(), 0);

  // Nothing stored: the system's zone, from TZ.
  ::setenv("TZ", "America/New_York", 1);
  SetPresetDispTimeZone(u"");
  // The option still holds 2 from above; 0 gives the plain standard bias, 300 for UTC-5.
  SetDaylightSaving(0);
  EXPECT_EQ(GetPresetDispTimeZone(), u"America/New_York");
  EXPECT_EQ(GetDisplayTimeZoneBias(), 300);
  ::unsetenv("TZ");
}

TEST(TimeZoneTable, RecordsInTheWindowsLayout) {
  const TimeZoneTable table;
  const TIME_ZONE_RECORD* taipei = table.FindByStandardName(u"Asia/Taipei");
  ASSERT_NE(taipei, nullptr);
  EXPECT_EQ(taipei->Bias, -480);
  EXPECT_EQ(taipei->DaylightBias, 0);
  // Month 0 is the Windows mark for a zone that has no change of clocks.
  EXPECT_EQ(taipei->DaylightDate.wMonth, 0);
  EXPECT_EQ(table.FindByStandardName(u"asia/taipei"), nullptr) << "names are compared exactly";

  const TIME_ZONE_RECORD* berlin = table.FindByStandardName(u"Europe/Berlin");
  ASSERT_NE(berlin, nullptr);
  // Added on top of the standard bias, not used in its place.
  EXPECT_EQ(berlin->DaylightBias, -60);
  EXPECT_EQ(berlin->DaylightDate.wMonth, 3);  // this year's last Sunday of March, at 02:00
  EXPECT_EQ(berlin->DaylightDate.wDayOfWeek, 0);
  EXPECT_EQ(berlin->DaylightDate.wHour, 2);
  EXPECT_EQ(berlin->StandardDate.wMonth, 10);
  // The clocks go back at 03:00 as read in daylight time, hence one hour later than the 2 of
  // spring.
  EXPECT_EQ(berlin->StandardDate.wHour, 3);

  // Stays false when the zone is absent, so a missing entry fails just like a wrong display name.
  bool shown = false;
  for (const TimeZoneTable::Entry& entry : table.Entries())
    if (entry.standardName == u"Asia/Kolkata") shown = entry.displayName == u"(UTC+05:30) Asia/Kolkata";
  EXPECT_TRUE(shown);
}

}  // namespace
