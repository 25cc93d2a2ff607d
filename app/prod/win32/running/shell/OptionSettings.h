#pragma once
// The program's persistent options: one getter and one setter per named value under the options key
// of the current user. Nothing is cached: every call opens the key, reads or writes one value and
// closes it again, so a value written anywhere is seen by the next read from any thread.
//
// Values are written as REG_SZ texts in the C form ("%d", "0"/"1", "%f") whatever the user's locale;
// readers also take REG_DWORD numbers and REG_BINARY texts, so values stored by hand read back.
#include <array>
#include <string>

#include "platform/win_types.h"

using LANGID = WORD;

// The options key under HKEY_CURRENT_USER.
const char16_t* GetOptionsKeyPath();

std::u16string GetWorkspaceLocation();
void SetWorkspaceLocation(const std::u16string& folder);
int GetLastPanel();
void SetLastPanel(int panel);
// A time-zone standard name; when none is stored, the system's current zone.
std::u16string GetPresetDispTimeZone();
void SetPresetDispTimeZone(const std::u16string& zone);
int GetDaylightSaving();
void SetDaylightSaving(int daylight);
bool GetExportGPXTimeFormat();
void SetExportGPXTimeFormat(bool on);
bool GetAutoDownloadAGPS();
void SetAutoDownloadAGPS(bool on);
bool GetAutoClearLog();
void SetAutoClearLog(bool on);
bool GetSetSegmentation();
void SetSetSegmentation(bool on);
bool GetSetLapSplit();
void SetSetLapSplit(bool on);
int GetLogSeconds();
void SetLogSeconds(int seconds);
bool GetGPSAutoScan();
void SetGPSAutoScan(bool on);
int GetGPSComPort();
void SetGPSComPort(int port);
int GetGPSBaudRate();
void SetGPSBaudRate(int rate);
// 0 means that no language was chosen.
LANGID GetDisplayLanguage();
void SetDisplayLanguage(LANGID language);
bool GetUseChinaGoogleMap();
void SetUseChinaGoogleMap(bool on);
int GetSeparateTrackMinute();
void SetSeparateTrackMinute(int minutes);
int GetDefaultSportType();
void SetDefaultSportType(int type);
int GetGPSLogMode();
void SetGPSLogMode(int mode);
std::u16string GetGoogleApiKey();
void SetGoogleApiKey(const std::u16string& key);
int GetLapAnalysisMode();
void SetLapAnalysisMode(int mode);
double GetLapAnalysisByDistValue();
void SetLapAnalysisByDistValue(double km);
int GetLapAnalysisByTimeValue();
void SetLapAnalysisByTimeValue(int value);
std::u16string GetPresetScheduleTimeZone();
void SetPresetScheduleTimeZone(const std::u16string& zone);
bool GetScheduleDaylightSaving();
void SetScheduleDaylightSaving(bool on);
// Always 1: the stored value is not read.
int GetGoogleMapEngine();
void SetGoogleMapEngine(int engine);

// Minutes with UTC = local time + bias, of the stored display zone: its bias, plus its daylight bias
// when "DaylightSaving" is exactly 1; 0 when the zone is unknown.
int GetDisplayTimeZoneBias();

// The logger's option record of one logging mode.
struct DataLogOption_S {
  bool periodChecked = false;
  bool distanceChecked = false;
  bool speedChecked = false;
  int period = 0;
  int distance = 0;
  int speed = 0;
};
using DataLogOptions = std::array<DataLogOption_S, 10>;

// The process-wide ten records, reloaded from the stored sets (defaults where a set's key is absent).
DataLogOptions& LoadGPSLogOptions();
void SaveGPSLogOptions(const DataLogOptions& options);
// Records 0 to 8 get the defaults of their logging modes; record 9 is left as it is.
void SetDefaultGPSLogOptions(DataLogOptions& options);
