/*
 * Maps each option to one value under the options key of the registry, and the ten GPS log records
 * to the numbered subkeys GPSLogOptions\0 to GPSLogOptions\9. The single-value getters read
 * through ReadValue and the setters write through WriteValue, each with a key object that lives
 * for that one call. The defaults stand in the getters and are not written back, so changing one
 * also changes the result for users who never stored that option. A read whose key does not open
 * yields the fallback, and a write whose key does not open is dropped without a report.
 */
#include "app/prod/win32/running/shell/OptionSettings.h"

#include "app/prod/win32/running/shell/TimeZoneTable.h"
#include "base/Registry.h"
#include "base/utFormat.h"

namespace {

constexpr const char16_t* kOptionsKey = u"Software\\Quillon Applications\\Vantor\\OptionsSetting";

// A null `sub` means the options key itself; "GPSLogOptions\3" gives the options key path with
// that text behind a backslash. The result is returned by value, so a c_str() taken from it in a
// call's argument holds until that call returns.
std::u16string SubKeyPath(const char16_t* sub) {
  if (!sub) return kOptionsKey;
  return std::u16string(kOptionsKey) + u"\\" + sub;
}

// One read: the value when the key held it, else `fallback`. Without a presence test (`test`
// false) an absent value reads as the entry's empty value.
template <class T, class Read>
T ReadValue(const char16_t* name, T fallback, bool test, Read read, const char16_t* sub = nullptr) {
  // Without the create flag a read leaves the registry as it was: an absent key makes Open fail,
  // and the fallback is returned.
  CRegistry key(0);
  if (!key.Open(SubKeyPath(sub).c_str(), HKEY_CURRENT_USER, KEY_QUERY_VALUE | KEY_SET_VALUE)) return fallback;
  CRegEntry& entry = key.GetEntry(name);
  // This test tells a stored 0 or "off" from a missing value. GPSAutoScan stored as off returns
  // false, while a missing GPSAutoScan returns its fallback, true.
  if (test && !entry.IsPresent()) return fallback;
  return read(entry);
}

int ReadInt(const char16_t* name, int fallback, bool test = true, const char16_t* sub = nullptr) {
  return ReadValue(name, fallback, test, [](CRegEntry& e) { return e.GetInt(); }, sub);
}
bool ReadFlag(const char16_t* name, bool fallback, bool test = true, const char16_t* sub = nullptr) {
  return ReadValue(name, fallback, test, [](CRegEntry& e) { return e.GetBool(); }, sub);
}
// An absent text is the same as an empty one here. The characters are copied into a string before
// the key object is destroyed, so the result does not depend on the open key.
std::u16string ReadText(const char16_t* name) {
  return ReadValue(name, std::u16string(), false, [](CRegEntry& e) { return std::u16string(e.GetString()); });
}

// One write through a key opened with the create flag, so the first write makes the key.
template <class Write>
void WriteValue(const char16_t* name, Write write, const char16_t* sub = nullptr) {
  CRegistry key(CRegistry::CREATE);
  if (!key.Open(SubKeyPath(sub).c_str(), HKEY_CURRENT_USER, KEY_QUERY_VALUE | KEY_SET_VALUE)) return;
  write(key.GetEntry(name));
}

void WriteInt(const char16_t* name, int value, const char16_t* sub = nullptr) {
  WriteValue(name, [value](CRegEntry& e) { e.SetInt(value); }, sub);
}
void WriteFlag(const char16_t* name, bool value, const char16_t* sub = nullptr) {
  WriteValue(name, [value](CRegEntry& e) { e.SetBool(value); }, sub);
}
// Capturing `value` by reference holds because WriteValue runs the lambda before it returns.
void WriteText(const char16_t* name, const std::u16string& value) {
  WriteValue(name, [&value](CRegEntry& e) { e.SetString(value.c_str()); });
}

// An empty stored zone counts as none, so storing an empty text puts the option back to following
// the system's zone.
std::u16string ZoneOrSystem(const char16_t* name) {
  std::u16string zone = ReadText(name);
  return zone.empty() ? SystemTimeZoneName() : zone;
}

}  // namespace

const char16_t* GetOptionsKeyPath() { return kOptionsKey; }

std::u16string GetWorkspaceLocation() { return ReadText(u"Stridel_Workspace_Location"); }
void SetWorkspaceLocation(const std::u16string& folder) { WriteText(u"Stridel_Workspace_Location", folder); }
// No presence test: the 0 given here is used only when the key cannot be opened.
int GetLastPanel() { return ReadInt(u"LastPanel", 0, false); }
void SetLastPanel(int panel) { WriteInt(u"LastPanel", panel); }
std::u16string GetPresetDispTimeZone() { return ZoneOrSystem(u"PresetDispTimeZone"); }
void SetPresetDispTimeZone(const std::u16string& zone) { WriteText(u"PresetDispTimeZone", zone); }
// A number, not a flag: GetDisplayTimeZoneBias compares it with exactly 1, so a stored 2 comes
// back as 2 and adds no daylight bias.
int GetDaylightSaving() { return ReadInt(u"DaylightSaving", 0); }
void SetDaylightSaving(int daylight) { WriteInt(u"DaylightSaving", daylight); }
bool GetExportGPXTimeFormat() { return ReadFlag(u"ExportGPXTimeFormat", true); }
void SetExportGPXTimeFormat(bool on) { WriteFlag(u"ExportGPXTimeFormat", on); }
bool GetAutoDownloadAGPS() { return ReadFlag(u"AutoDownloadAGPS", true); }
void SetAutoDownloadAGPS(bool on) { WriteFlag(u"AutoDownloadAGPS", on); }
// The value name ends in "_2" in both getter and setter; the two must stay the same, or a stored
// choice is no longer found.
bool GetAutoClearLog() { return ReadFlag(u"AutoClearLog_2", false); }
void SetAutoClearLog(bool on) { WriteFlag(u"AutoClearLog_2", on); }
bool GetSetSegmentation() { return ReadFlag(u"SetSegmentation", false); }
void SetSetSegmentation(bool on) { WriteFlag(u"SetSegmentation", on); }
bool GetSetLapSplit() { return ReadFlag(u"SetLapSplit", false); }
void SetSetLapSplit(bool on) { WriteFlag(u"SetLapSplit", on); }
int GetLogSeconds() { return ReadInt(u"LogSeconds", 1); }
void SetLogSeconds(int seconds) { WriteInt(u"LogSeconds", seconds); }
bool GetGPSAutoScan() { return ReadFlag(u"GPSAutoScan", true); }
void SetGPSAutoScan(bool on) { WriteFlag(u"GPSAutoScan", on); }
int GetGPSComPort() { return ReadInt(u"GPSComPort", 2); }
void SetGPSComPort(int port) { WriteInt(u"GPSComPort", port); }
int GetGPSBaudRate() { return ReadInt(u"GPSBaudRate", 9600); }
void SetGPSBaudRate(int rate) { WriteInt(u"GPSBaudRate", rate); }
// The mask keeps the low 16 bits, the width of a LANGID: a stored 66569 (0x10409) gives 0x0409,
// which is 1033.
LANGID GetDisplayLanguage() { return static_cast<LANGID>(ReadInt(u"DisplayLanguage", 0) & 0xFFFF); }
void SetDisplayLanguage(LANGID language) { WriteInt(u"DisplayLanguage", language); }
bool GetUseChinaGoogleMap() { return ReadFlag(u"UseChinaGoogleMap", false); }
void SetUseChinaGoogleMap(bool on) { WriteFlag(u"UseChinaGoogleMap", on); }
int GetSeparateTrackMinute() { return ReadInt(u"SeparateTrackMinute", 20); }
void SetSeparateTrackMinute(int minutes) { WriteInt(u"SeparateTrackMinute", minutes); }
int GetDefaultSportType() { return ReadInt(u"DefaultSportType", 0); }
void SetDefaultSportType(int type) { WriteInt(u"DefaultSportType", type); }
int GetGPSLogMode() { return ReadInt(u"GPSLogMode", 0); }
void SetGPSLogMode(int mode) { WriteInt(u"GPSLogMode", mode); }
std::u16string GetGoogleApiKey() { return ReadText(u"Google_API_KEY"); }
void SetGoogleApiKey(const std::u16string& key) { WriteText(u"Google_API_KEY", key); }
int GetLapAnalysisMode() { return ReadInt(u"LapAnalysisMode", 2); }
void SetLapAnalysisMode(int mode) { WriteInt(u"LapAnalysisMode", mode); }
double GetLapAnalysisByDistValue() {
  // The fallback's type decides the type read, so it must stay 1.0: with a plain 1 the template
  // would return int and a stored 2.5 would come back as 2.
  return ReadValue(u"LapAnalysisByDistValue", 1.0, true, [](CRegEntry& e) { return e.GetDouble(); });
}
void SetLapAnalysisByDistValue(double km) {
  WriteValue(u"LapAnalysisByDistValue", [km](CRegEntry& e) { e.SetDouble(km); });
}
int GetLapAnalysisByTimeValue() { return ReadInt(u"LapAnalysisByTimeValue", 1); }
void SetLapAnalysisByTimeValue(int value) { WriteInt(u"LapAnalysisByTimeValue", value); }
std::u16string GetPresetScheduleTimeZone() { return ZoneOrSystem(u"PresetScheduleTimeZone"); }
void SetPresetScheduleTimeZone(const std::u16string& zone) { WriteText(u"PresetScheduleTimeZone", zone); }
bool GetScheduleDaylightSaving() { return ReadFlag(u"ScheduleDaylightSaving", false); }
void SetScheduleDaylightSaving(bool on) { WriteFlag(u"ScheduleDaylightSaving", on); }
int GetGoogleMapEngine() { return 1; }
void SetGoogleMapEngine(int engine) { WriteInt(u"GoogleMapEngine", engine); }

int GetDisplayTimeZoneBias() {
  const std::u16string zone = GetPresetDispTimeZone();
  const TimeZoneTable table;
  const TIME_ZONE_RECORD* record = table.FindByStandardName(zone);
  if (!record) return 0;
  // With a Bias of -60 and a DaylightBias of -60, DaylightSaving 1 gives -120, so 14:00 local is
  // 12:00 UTC; with any other setting the result is -60.
  return record->Bias + (GetDaylightSaving() == 1 ? record->DaylightBias : 0);
}

// ---- GPS log option sets ----------------------------------------------------------------------

void SetDefaultGPSLogOptions(DataLogOptions& options) {
  // Each row holds the period, distance and speed switches, then the three values in the same
  // order. Row 1, for example, logs by period 5 and distance 10 with the speed criterion off.
  static const DataLogOption_S kDefaults[9] = {
      {true, false, false, 1, 0, 0}, {true, true, false, 5, 10, 0}, {true, true, false, 5, 10, 0},
      {true, false, false, 1, 0, 0}, {true, false, false, 3, 0, 0}, {true, false, false, 1, 0, 0},
      {true, false, false, 5, 0, 0}, {true, false, false, 1, 0, 0}, {true, false, false, 5, 0, 0},
  };
  for (int i = 0; i < 9; ++i) options[i] = kDefaults[i];
}

// The returned reference is to one static array that each call refills, so a reference kept from
// an earlier call sees the new contents, and unsaved changes made through it are lost.
DataLogOptions& LoadGPSLogOptions() {
  static DataLogOptions options;
  // Record 9 gets no defaults below, so without this reset it would keep the values of the
  // previous call when its subkey is absent.
  options = DataLogOptions{};
  SetDefaultGPSLogOptions(options);
  for (int i = 0; i < 10; ++i) {
    const std::u16string sub = utFormat(u"GPSLogOptions\\%d", i);
    CRegistry key(0);
    if (!key.Open(SubKeyPath(sub.c_str()).c_str(), HKEY_CURRENT_USER, KEY_QUERY_VALUE | KEY_SET_VALUE)) continue;
    // A set that exists reads every value, so a value it lacks is off or 0, not the default.
    DataLogOption_S& o = options[i];
    o.periodChecked = key.GetEntry(u"GPSLogPeriodChecked").GetBool();
    o.distanceChecked = key.GetEntry(u"GPSLogDistanceChecked").GetBool();
    o.speedChecked = key.GetEntry(u"GPSLogSpeedChecked").GetBool();
    o.period = key.GetEntry(u"GPSLogPeriod").GetInt();
    o.distance = key.GetEntry(u"GPSLogDistance").GetInt();
    o.speed = key.GetEntry(u"GPSLogSpeed").GetInt();
  }
  return options;
}

// All six values of a set are written together because LoadGPSLogOptions takes a missing one as
// off or 0. A set whose key does not open is skipped and the others are still saved.
void SaveGPSLogOptions(const DataLogOptions& options) {
  for (int i = 0; i < 10; ++i) {
    const std::u16string sub = utFormat(u"GPSLogOptions\\%d", i);
    CRegistry key(CRegistry::CREATE);
    if (!key.Open(SubKeyPath(sub.c_str()).c_str(), HKEY_CURRENT_USER, KEY_QUERY_VALUE | KEY_SET_VALUE)) continue;
    const DataLogOption_S& o = options[i];
    key.GetEntry(u"GPSLogPeriodChecked").SetInt(o.periodChecked ? 1 : 0);
    key.GetEntry(u"GPSLogDistanceChecked").SetInt(o.distanceChecked ? 1 : 0);
    key.GetEntry(u"GPSLogSpeedChecked").SetInt(o.speedChecked ? 1 : 0);
    key.GetEntry(u"GPSLogPeriod").SetInt(o.period);
    key.GetEntry(u"GPSLogDistance").SetInt(o.distance);
    key.GetEntry(u"GPSLogSpeed").SetInt(o.speed);
  }
}
