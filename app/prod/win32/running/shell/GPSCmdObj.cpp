/*
 * Runs the GPS logger's commands: journals the arguments, stores the scan and port settings, does
 * the device work and turns the code that comes back into a message box and a result record. Zero
 * is the success code. Progress travels the other way: the device work calls one of three
 * callbacks, which words the step through GPSStepText and hands it to the caller, the progress
 * dialog or the main window. Links are built from the stored settings, so a new port has to be
 * stored first. Result records are function statics; the next call of the same method overwrites
 * the one returned before.
 */
#include "app/prod/win32/running/shell/GPSCmdObj.h"

#include <cerrno>
#include <iterator>

#include "app/prod/win32/running/device/GPSDeviceLink.h"
#include "app/prod/win32/running/shell/PDlg.h"
#include "app/prod/win32/running/shell/UiStrings.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "base/DebugLog.h"
#include "base/cmdMgr.h"
#include "base/utStr.h"
#include "base/utUnicode.h"
#include "platform/prompts.h"

namespace {
const cmdTableEntry_S kCommands[] = {
    {u"gpsReadDeviceLog", GpsReadDeviceLogEntry},
    {u"gpsClearDeviceLog", GpsClearDeviceLogEntry},
    {u"gpsConfigDevice", GpsConfigDeviceEntry},
};

// The value is written as a JSON string whatever it means: booleans and numbers come through
// Bool16 and Dec16, so port 3 is journalled as "3".
void AddString(utJsonValue_C& object, const char16_t* key, const std::u16string& value) {
  utJsonValue_C v;
  v.SetString(value.c_str());
  object.AddMember(key, v);
}
std::u16string Bool16(bool on) { return on ? u"true" : u"false"; }
std::u16string Dec16(long long n) { return Utf8ToUtf16(std::to_string(n)); }

// The progress dialog of a device operation: caption and line 1 the step's string, Cancel string 103,
// range 100. The window runs on the user-interface thread, which these commands keep busy with the
// device; the progress callback lets it paint and answer Cancel.
void OpenProgress(CPDlgThread& dialog, UINT captionId) {
  const std::u16string caption = LoadUiString(captionId);
  dialog.SetCaption(caption.c_str());
  dialog.SetCancelText(LoadUiString(103).c_str());
  dialog.SetLineText(1, caption.c_str());
  dialog.SetRangeAndPos(0, 100);
  dialog.Open();
}
}  // namespace

CGPSCmdObj* CGPSCmdObj::GetInstance() {
  // Built on the first call and kept until the process ends; callers must not delete it.
  static CGPSCmdObj instance;
  return &instance;
}

void CGPSCmdObj::RegisterCommands() { RegisterTable(int(std::size(kCommands)), kCommands); }

cmdResult_S* GpsReadDeviceLogEntry(const utJsonValue_C*) {
  static cmdResult_S result;
  result.Reset();
  return &result;
}

// The arguments are ignored: the erase takes its scan and port from the stored settings.
cmdResult_S* GpsClearDeviceLogEntry(const utJsonValue_C*) { return CGPSCmdObj::GetInstance()->gpsClearDeviceLog(); }

cmdResult_S* GpsConfigDeviceEntry(const utJsonValue_C*) {
  static cmdResult_S result;
  result.Reset();
  return &result;
}

// Zero doubles as "no text", so the success code and unlisted codes stay silent. Code 3 gives
// string 129; code 12 gives 0 and ShowGPSErrorMessage shows no box, though the command still
// reports the failure.
unsigned GPSErrorStringId(int code) {
  switch (code) {
    case 1: return 123;
    case 2: return 110;
    case 3: return 129;
    case 10: return 107;
    case 11: return 130;
    case 13: return 109;
    case 14: return 124;
    case 15: return 126;
    case 16: return 105;
    case 17: return 106;
    default: return 0;
  }
}

void ShowGPSErrorMessage(int code) {
  const unsigned id = GPSErrorStringId(code);
  if (id == 0) return;
  CurrentPrompts().MessageBox(nullptr, LoadUiString(id), u"", MB_OK | MB_ICONERROR);
}

// Step 110 brings its own UTF-8 text, and a null there gives an empty string. The other known
// steps pick a format string; an unknown step gives an empty text rather than an error.
std::u16string GPSStepText(int stepCode, long long extra1, long long extra2, const char* text) {
  if (stepCode == 110) return text ? Utf8ToUtf16(text) : std::u16string();
  UINT id = 0;
  switch (stepCode) {
    case 101: id = 108; break;
    case 102: id = 119; break;
    case 103: id = 120; break;
    case 104: id = 125; break;
    case 105: id = 111; break;
    case 106: id = 117; break;
    case 107: id = 118; break;
    case 108: id = 121; break;
    case 109: id = 122; break;
    case 111: id = 155; break;
    case 112: id = 146; break;
    case 113: id = 135; break;
    case 114: id = 134; break;
    default: return std::u16string();
  }
  const std::u16string format = LoadUiString(id);
  utStr_C out;
  // Both extras are passed whatever the string uses, narrowed to int to fit its integer
  // placeholders.
  out.Format(format.c_str(), int(extra1), int(extra2));
  return out.GetBuffer();
}

bool ReadLogProgressText(int position, void* userData, int stepCode, long long extra1, long long extra2,
                         const char* text) {
  auto* params = static_cast<GpsReadLogParams_S*>(userData);
  // True means carry on, so a read without a text callback runs to its end.
  if (params == nullptr || params->callback == nullptr) return true;
  // The text is a temporary that dies when the callback returns; a callback that wants to keep it
  // must copy it.
  return params->callback(position, GPSStepText(stepCode, extra1, extra2, text).c_str(), params->userData);
}

bool ProgressDialogCallback(int position, void* userData, int stepCode, long long extra1, long long extra2,
                            const char* text) {
  auto* dialog = static_cast<CPDlgThread*>(userData);
  if (dialog == nullptr) return true;
  // Returning false is how Cancel reaches the device work. The flag is looked at only here, so a
  // cancel takes effect at the next progress report.
  if (dialog->IsCancelled()) return false;
  dialog->SetLineText(2, GPSStepText(stepCode, extra1, extra2, text).c_str());
  dialog->SetPos(position);
  return true;
}

// Needs no user data, because the main window is reached through the project manager. It always
// returns true, so the operation cannot be cancelled from here.
bool MainWindowProgressCallback(int position, void*, int stepCode, long long extra1, long long extra2,
                                const char* text) {
  CSportProjMgr::GetInstance()->SetProgress(position, GPSStepText(stepCode, extra1, extra2, text).c_str());
  return true;
}

// The record is taken by value, and the request's callback context points at this local copy. It
// therefore lives exactly as long as the read that reports through it.
cmdResult_S* CGPSCmdObj::gpsReadDeviceLog(GpsReadLogParams_S params) {
  static cmdResult_S result;
  utJsonValue_C args;
  args.SetObject();
  BeginCommand(result, u"gpsReadDeviceLog", &args);
  // Preset to a failure, so that the early return without an active user does not leave the
  // caller's variable untouched.
  if (params.resultCode) *params.resultCode = 1;
  if (CSportProjMgr::GetInstance()->GetActiveUser() == nullptr) {
    result.SetReturn(2, false);
    return EndCommand(result);
  }

  CDebugLog::GetInstance().WriteLine(u"SportUserReadLog() -- Start\r\n");
  SportReadLogRequest_S request = ReadLogRequest(params);
  const int code = SportUserReadLog(request);
  // Taken straight after the read, before formatting or logging can change errno.
  const int lastError = errno;
  utStr_C finish;
  finish.Format(u"SportUserReadLog() -- Finish\r\nLastErrorCode : %d\r\n", lastError);
  CDebugLog::GetInstance().WriteLine(finish);

  // The outputs are filled whether or not the read succeeded, so entries for files finished before
  // a failure can still reach the caller.
  if (params.resultCode) *params.resultCode = code;
  if (params.outFlag) *params.outFlag = request.outFlag ? 1 : 0;
  if (params.results) *params.results = std::move(request.results);
  // Only with codes 25 and 26 is outCode shown as a device-link code. Other failures reach the
  // caller through resultCode and the false result, without a box from here.
  if (code == 25 || code == 26) ShowGPSErrorMessage(request.outCode);
  result.SetReturn(1, code == 0);
  return EndCommand(result);
}

// The watch's workout files are read as device type 1; the caller's device code is the model, the
// drive root gets its closing separator, and progress reaches the caller's text callback.
SportReadLogRequest_S CGPSCmdObj::ReadLogRequest(GpsReadLogParams_S& params) {
  SportReadLogRequest_S request;
  request.deviceType = 1;
  request.deviceModel = params.deviceCode;
  request.driveRoot = params.rootPath;
  // An empty root stays empty, since adding the separator would turn it into "/". "E:" becomes
  // "E:/", and "E:/" is left alone.
  if (!request.driveRoot.empty() && request.driveRoot.back() != u'/') request.driveRoot += u'/';
  // Both halves pass through unsigned 32-bit types to prevent sign extension. With timeHigh 0 and
  // timeLow -1 the result is 4294967295; a plain widening of the low half would give -1.
  request.lastUploadTime = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(params.timeHigh)) << 32) |
      static_cast<std::uint32_t>(params.timeLow));
  request.readerName = u"Orbena 0.1";
  request.callback = ReadLogProgressText;
  // The context is a bare pointer to the caller's record, which must outlive the read.
  request.callbackContext = &params;
  return request;
}

int SportUserClearLog(CSportUser& /*user*/, int productLine, int deviceType, bool scan, int portNumber,
                      GPSProgressCallback callback, void* userData) {
  if (deviceType != 1) return 0;
  GPSDeviceLink_C link(productLine, scan, portNumber, callback, userData);
  return link.EraseLog();
}

cmdResult_S* CGPSCmdObj::gpsClearDeviceLog() {
  static cmdResult_S result;
  utJsonValue_C args;
  args.SetObject();
  result.Reset();
  cmdMgr_C::GetInstance().Journal(u"gpsClearDeviceLog", &args);
  int code = 0;
  if (CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser()) {
    {
      // The inner block destroys the progress dialog before either message box below opens.
      CPDlgThread progress;
      OpenProgress(progress, 145);
      code = SportUserClearLog(*user, 3, 1, GetGPSAutoScan(), GetGPSComPort(), ProgressDialogCallback, &progress);
      progress.EndNow();
    }
    if (code != 0) ShowGPSErrorMessage(code);
    else CurrentPrompts().MessageBox(nullptr, LoadUiString(141), u"", MB_OK | MB_ICONINFORMATION);
  }
  result.SetReturn(code != 0 ? 2 : 1, code == 0);
  return &result;
}

// Journals only what takes effect: the port for a manual connection, and the ticked criteria of
// the chosen mode's row. A row with the period ticked at 5 and the rest unticked adds just minTime
// "5".
void CGPSCmdObj::ConfigArguments(const GpsConfigParams_S& p, utJsonValue_C* args) {
  args->SetObject();
  AddString(*args, u"autoScan", Bool16(p.scan != 0));
  if (p.scan == 0) AddString(*args, u"comPort", Dec16(p.portNumber));
  AddString(*args, u"logMode", u"General");
  AddString(*args, u"logFullMode", p.logFullMode == 0 ? u"overwrite" : u"stop");
  if (p.logOptions != nullptr && p.logMode >= 0 && p.logMode < 10) {
    const DataLogOption_S& o = p.logOptions[p.logMode];
    if (o.periodChecked) AddString(*args, u"minTime", Dec16(o.period));
    if (o.distanceChecked) AddString(*args, u"minDist", Dec16(o.distance));
    if (o.speedChecked) AddString(*args, u"minSpeed", Dec16(o.speed));
  }
  AddString(*args, u"autoHotStart", Bool16(p.autoHotStart != 0));
  AddString(*args, u"supportDeviceName", Bool16(p.deviceNameSupported != 0));
  if (p.deviceNameSupported) AddString(*args, u"deviceName", Utf8ToUtf16(p.deviceName));
}

void CGPSCmdObj::FillConfiguration(const GpsConfigParams_S& p, GPSDeviceInfo_S* info) {
  DataLogOption_S o;
  // Without options, or with a mode outside 0 to 9, the default-constructed record is used instead
  // of reading past the ten rows.
  if (p.logOptions != nullptr && p.logMode >= 0 && p.logMode < 10) o = p.logOptions[p.logMode];
  // An unticked criterion is written as 0, whatever number its row still holds.
  info->timeInterval = o.periodChecked ? o.period : 0;
  info->distanceInterval = o.distanceChecked ? o.distance : 0;
  info->speedInterval = o.speedChecked ? o.speed : 0;
  info->timeIntervalAux = info->distanceIntervalAux = info->speedIntervalAux = 0;
  info->flags.logFullOverwrite = p.logFullMode == 0 ? 1 : 0;
  if (p.deviceNameSupported) {
    info->deviceName = utStrA_C(p.deviceName.c_str());
    info->flags.deviceNameState = 1;
  }
  // Three states: 255 when speed-adaptive logging is not available, 1 when mode 9 selects it, 0
  // when it is available but another mode is chosen. The two speeds are filled only for state 1.
  if (!p.speedAdaptive) {
    info->flags.speedAdaptiveState = 255;
  } else if (p.logMode == 9) {
    info->flags.speedAdaptiveState = 1;
    info->adaptiveLowSpeed = p.lowSpeed;
    info->adaptiveHighSpeed = p.highSpeed;
  } else {
    info->flags.speedAdaptiveState = 0;
  }
  info->flags.fiveHzLogging = p.fiveHz;
  info->flags.setting004 = p.setting004;
  info->flags.setting003 = p.setting003;
  // Must follow the assignments above, because it overrides them: -1 in all six intervals stands
  // for logging off, as distinct from 0 for an unticked criterion.
  if (p.loggingOff) {
    info->flags.fiveHzLogging = 255;
    info->timeInterval = info->distanceInterval = info->speedInterval = -1;
    info->timeIntervalAux = info->distanceIntervalAux = info->speedIntervalAux = -1;
  }
  info->flags.setting020State = p.setting020On ? 1 : 0;
  if (p.setting020On) {
    info->setting020First = p.setting020First;
    info->setting020Second = p.setting020Second;
  }
  if (p.schedules != nullptr) info->schedules.CopyFrom(*p.schedules);
}

cmdResult_S* CGPSCmdObj::gpsConfigGPS(const GpsConfigParams_S& p) {
  static cmdResult_S result;
  utJsonValue_C args;
  ConfigArguments(p, &args);
  BeginCommand(result, u"gpsConfigGPS", &args);
  // The settings are stored before the device is contacted, so they persist even if the write
  // fails or is not asked for.
  SetGPSAutoScan(p.scan != 0);
  if (p.scan == 0) SetGPSComPort(p.portNumber);
  SetGPSLogMode(p.logMode);
  if (p.logOptions != nullptr) {
    DataLogOptions options;
    // A non-null logOptions must point at ten rows or more.
    for (int i = 0; i < 10; ++i) options[i] = p.logOptions[i];
    SaveGPSLogOptions(options);
  }
  bool ok = true;
  if (p.apply) {
    // Declared before the link, so the link is destroyed first and its callback never points at a
    // dead dialog.
    CPDlgThread progress;
    OpenProgress(progress, 143);
    GPSDeviceLink_C link(3, GetGPSAutoScan(), GetGPSComPort(), ProgressDialogCallback, &progress);
    GPSDeviceInfo_S info;
    FillConfiguration(p, &info);
    const int code = link.WriteConfiguration(&info);
    if (code != 0) {
      ok = false;
      ShowGPSErrorMessage(code);
    }
  }
  // A device error is a failure of the command, as for a reset.
  result.SetReturn(ok ? 1 : 2, ok);
  return EndCommand(result);
}

// Journals the request and reports success without touching the device; the connection itself is
// made by ConnectDevice, which the dialog calls next.
cmdResult_S* CGPSCmdObj::gpsReconnect() {
  static cmdResult_S result;
  utJsonValue_C args;
  args.SetObject();
  BeginCommand(result, u"gpsReconnect", &args);
  result.SetReturn(1, true);
  return EndCommand(result);
}

bool CGPSCmdObj::ConnectDevice(GPSDeviceInfo_S* info) {
  CPDlgThread progress;
  OpenProgress(progress, 143);
  GPSDeviceLink_C link(3, GetGPSAutoScan(), GetGPSComPort(), ProgressDialogCallback, &progress);
  const int code = link.ReadDeviceInfo(info);
  if (code != 0) {
    // The progress window is still open here, so it is moved out of the way of the message box.
    progress.MoveAway();
    ShowGPSErrorMessage(code);
  }
  progress.Close();
  return code == 0;
}

cmdResult_S* CGPSCmdObj::gpsResetDevice(bool scan, int portNumber, bool* done) {
  static cmdResult_S result;
  utJsonValue_C args;
  args.SetObject();
  AddString(args, u"autoScan", Bool16(scan));
  if (!scan) AddString(args, u"comPort", Dec16(portNumber));
  BeginCommand(result, u"gpsResetDevice", &args);
  SetGPSAutoScan(scan);
  if (!scan) SetGPSComPort(portNumber);
  // Progress goes to the main window, so no progress dialog is opened. The link reads back the
  // settings stored just above.
  GPSDeviceLink_C link(3, GetGPSAutoScan(), GetGPSComPort(), MainWindowProgressCallback, nullptr);
  const int code = link.ResetDevice();
  if (done) *done = code == 0;
  if (code != 0) ShowGPSErrorMessage(code);
  result.SetReturn(code == 0 ? 1 : 2, code == 0);
  return EndCommand(result);
}
