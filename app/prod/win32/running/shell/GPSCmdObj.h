#pragma once
// The command object of the GPS logger: read, clear, configure, reconnect and reset. Each method
// journals itself, stores the GPS settings, runs the device work with a progress display, shows
// device-link errors in message boxes and answers with its own result record.
#include <string>
#include <vector>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/GPSProgress.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "app/prod/win32/running/sport/SportUserLogs.h"
#include "base/cmdObj.h"

class CSportUser;

using GpsTextProgress_T = bool (*)(int position, const char16_t* text, void* userData);

// What the caller of a log read hands over. The two values are the caller's own and travel unread.
struct GpsReadLogParams_S {
  int value1 = 0;
  int value2 = 0;
  int deviceCode = 0;  // the device model; only the watch (18) has workout files to read
  int timeLow = 0;     // the last upload, seconds since 1970 UTC, split in two 32-bit halves
  int timeHigh = 0;
  int* outFlag = nullptr;                       // receives the read's out flag (0 or 1)
  std::vector<SportLogResult_S>* results = nullptr;  // receives one entry per GPX file written whole
  GpsTextProgress_T callback = nullptr;
  void* userData = nullptr;
  int* resultCode = nullptr;
  std::u16string rootPath;  // the watch's drive
};

struct GpsConfigParams_S {
  GpsConfigParams_S() = default;

  uint8_t scan = 0;
  int portNumber = 0;
  int logMode = 0;
  int logFullMode = 0;
  DataLogOption_S* logOptions = nullptr;
  uint8_t apply = 0;
  uint8_t autoHotStart = 0;
  uint8_t deviceNameSupported = 0;
  std::string deviceName;
  uint8_t speedAdaptive = 0;
  int lowSpeed = 0, highSpeed = 0;
  uint8_t fiveHz = 255, setting004 = 255, setting003 = 255;
  const ScheduleList_C* schedules = nullptr;
  uint8_t loggingOff = 0;
  uint8_t setting020On = 0;
  int setting020First = 0, setting020Second = 0;
};

class CGPSCmdObj : public cmdObj_V {
 public:
  static CGPSCmdObj* GetInstance();
  void RegisterCommands() override;

  cmdResult_S* gpsReadDeviceLog(GpsReadLogParams_S params);
  cmdResult_S* gpsClearDeviceLog();
  cmdResult_S* gpsConfigGPS(const GpsConfigParams_S& params);
  cmdResult_S* gpsReconnect();
  cmdResult_S* gpsResetDevice(bool scan, int portNumber, bool* done);
  bool ConnectDevice(GPSDeviceInfo_S* info);

  // The info record that gpsConfigGPS writes, as it fills it (for the dialog's checks and the tests).
  static void FillConfiguration(const GpsConfigParams_S& params, GPSDeviceInfo_S* info);
  // The journalled argument object of gpsConfigGPS.
  static void ConfigArguments(const GpsConfigParams_S& params, utJsonValue_C* args);

 private:
  // The sport records' read request for the caller's record; progress goes back through `params`.
  static SportReadLogRequest_S ReadLogRequest(GpsReadLogParams_S& params);
};

cmdResult_S* GpsReadDeviceLogEntry(const utJsonValue_C* args);
cmdResult_S* GpsClearDeviceLogEntry(const utJsonValue_C* args);
cmdResult_S* GpsConfigDeviceEntry(const utJsonValue_C* args);

// Erases the logger of `user`: device type 1 is the GPS logger of the device link; other types have
// nothing to erase here. 0 or the device-link result code.
int SportUserClearLog(CSportUser& user, int productLine, int deviceType, bool scan, int portNumber,
                      GPSProgressCallback callback, void* userData);

// The message box of a device-link result code; codes without a text show nothing.
void ShowGPSErrorMessage(int code);
// The text of the string id of a device-link result code; 0 when the code has none.
unsigned GPSErrorStringId(int code);
// The step text of a progress report, formatted with its extra values.
std::u16string GPSStepText(int stepCode, long long extra1, long long extra2, const char* text);

bool ReadLogProgressText(int position, void* userData, int stepCode, long long extra1, long long extra2,
                         const char* text);
bool ProgressDialogCallback(int position, void* userData, int stepCode, long long extra1, long long extra2,
                            const char* text);
bool MainWindowProgressCallback(int position, void* userData, int stepCode, long long extra1, long long extra2,
                                const char* text);
