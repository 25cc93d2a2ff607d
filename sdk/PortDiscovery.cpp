/*
 * Turns the serial port table into a list of candidate names and drives an operation's connection
 * along it. StartOperation stores the list in the dialog, then ConnectAndAsk opens the port at
 * portIndex and sends a version request under a timer. When the timer runs out, OnVersionTimeout
 * asks again, and after the last try it moves portIndex on and goes through ConnectAndAsk once
 * more. The methods share their progress through the dialog, which holds the link, the port list
 * and index, the baud selector and the retry count.
 */
#include "sdk/PortDiscovery.h"

#include <algorithm>

#include "platform/serial_ports.h"
#include "platform/qt_text.h"
#include "platform/serial_ports_line.h"
#include "sdk/DebugTrace.h"
#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtils.h"
#include "base/utFormat.h"
#include "sdk/Vellix.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"

namespace vellix {

namespace {

bool IsWatchBridge(const SerialPortInfo& port) {
  return port.vendorId == kWatchBridgeVendor && port.productId == kWatchBridgeProduct;
}

bool IsCp210x(const SerialPortInfo& port) { return port.driver == "cp210x" || port.vendorId == kCp210xVendor; }

// The order of the port table is kept, so a limit of 1 gives its first match; SIZE_MAX means no
// practical limit.
std::vector<int> PortsWhere(bool (*match)(const SerialPortInfo&), size_t limit) {
  std::vector<int> numbers;
  for (const SerialPortInfo& port : ListSerialPorts())
    if (match(port) && numbers.size() < limit) numbers.push_back(port.number);
  return numbers;
}

bool SameTextIgnoringCase(const std::u16string& a, const std::u16string& b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  // The sizes are compared first because this form of std::equal reads as many characters from b
  // as a has. Only A to Z are folded; other letters must match exactly.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

bool ParseComPort(const std::u16string& text, int* number) {
  if (text.rfind(u"COM", 0) != 0) return false;
  size_t at = 3;
  while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
  bool negative = at < text.size() && text[at] == u'-';
  if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) ++at;
  if (at >= text.size() || text[at] < u'0' || text[at] > u'9') return false;
  long long value = 0;
  // Capping at 2^31 after each digit keeps the next multiplication from overflowing however long
  // the number is, and still lets the lowest int through: "COM-2147483648" is read exactly, while
  // "COM2147483648" gives 2147483647.
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
    value = std::min<long long>(value * 10 + (text[at] - u'0'), 1LL << 31);
  *number = int(negative ? -value : std::min<long long>(value, 0x7FFFFFFF));
  return true;
}

int FindUsbBridgePort() {
  std::vector<int> ports = PortsWhere(IsWatchBridge, 1);
  return ports.empty() ? 0 : ports.front();
}

int FindCp210xPort() {
  std::vector<int> ports = PortsWhere(IsCp210x, 1);
  return ports.empty() ? 0 : ports.front();
}

int FindWatchPort() {
  int port = FindUsbBridgePort();
  return port ? port : FindCp210xPort();
}

std::vector<std::u16string> EnumerateWatchPorts(int preferred) {
  StringList names;
  AddUsbBridgePorts(names);
  AddCp210xPorts(names);
  SortStringArray(&names, 0);
  if (preferred >= 0 && names.size() > 1) {
    std::u16string wanted = SerialPortName(preferred);
    auto it = std::find_if(names.begin(), names.end(), [&](auto& n) { return SameTextIgnoringCase(n, wanted); });
    // This is a swap, not a rotation: COM10, COM3, COM7 with 7 preferred becomes COM7, COM3,
    // COM10, so the rest need not stay sorted.
    if (it != names.end() && it != names.begin()) std::iter_swap(names.begin(), it);
  }
  return names;
}

void AddUsbBridgePorts(std::vector<std::u16string>& names) {
  for (int number : PortsWhere(IsWatchBridge, SIZE_MAX)) names.push_back(SerialPortName(number));
}

void AddCp210xPorts(std::vector<std::u16string>& names) {
  for (int number : PortsWhere(IsCp210x, kMaxCp210xPorts)) names.push_back(SerialPortName(number));
}

int ChoosePort(const std::vector<std::u16string>& names, int index) {
  if (names.empty()) return 0;
  if (index < 0) return -1;
  if (size_t(index) >= names.size()) return -2;
  int number = 0;
  return ParseComPort(names[size_t(index)], &number) ? number : 0;
}

// ---- the connection of an operation ----

bool SerialConnector::FindWatchPort() { return vellix::FindWatchPort() != 0; }

std::vector<std::u16string> SerialConnector::ListWatchPorts() { return EnumerateWatchPorts(); }

void SerialConnector::StartOperation(CWatchOpDlg& dialog, int letter) {
  dialog.busy = TRUE;
  dialog.state = letter;
  dialog.ClearLog();
  dialog.portNames = EnumerateWatchPorts();
  dialog.portIndex = 0;
  std::u16string line = u"COM PORT : ";
  for (const auto& name : dialog.portNames) line += name + u" ";
  dialog.AddLog(line);
  dialog.ProgressBar().SetPos(0);
  dialog.BeginOperation();
  dialog.CompactWindow();
  dialog.state = letter;
  dialog.baudSelector = 0;
  ConnectAndAsk(dialog, [letter](CWatchOpDlg& d) { return SendVersionRequest(d, letter); });
}

void SerialConnector::ConnectAndAsk(CWatchOpDlg& dialog, const std::function<BOOL(CWatchOpDlg&)>& ask) {
  switch (OpenLink(dialog)) {
    case 0:
      // OpenLink has stored the link before returning 0, so the request can use it. Once the
      // request is sent, the operation stays open and waits for the answer or the time-out.
      if (!ask(dialog)) dialog.Finish();
      return;
    case -3:
      dialog.PostError(VELLIX_ERR_PORT_OPEN);
      return dialog.Finish();
    default:
      dialog.PostError(VELLIX_ERR_NO_PORT);
      return dialog.Finish();
  }
}

int SerialConnector::DeleteLink(CWatchOpDlg& dialog) {
  dialog.link.reset();
  return 1;
}

int SerialConnector::OpenLink(CWatchOpDlg& dialog) {
  // The old link goes first, which closes its port so that the same port can be opened again
  // below. Every failure return therefore leaves the dialog without a link.
  DeleteLink(dialog);
  int number = ChoosePort(dialog.portNames, dialog.portIndex);
  if (number <= 0) {
    Trace(utFormat(u"GetCOMPort error = %d", number), 2);
    return number == 0 ? -1 : -2;
  }
  COMMCONFIG config;
  GetDefaultCommConfig(number, &config);
  DCB& dcb = config.dcb;
  // A selector other than 0 or 1 keeps the rate that GetDefaultCommConfig supplied.
  if (dialog.baudSelector == 0) dcb.BaudRate = CBR_115200;
  else if (dialog.baudSelector == 1) dcb.BaudRate = CBR_38400;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dialog.AddLog(utFormat(u"COM=%u, Baud=%u", unsigned(number), unsigned(dcb.BaudRate)));
  auto link = std::make_unique<CWatchLink>(dialog.GetSafeHwnd(), LinkMessaging::Windows());
  if (!link->Open(number, dcb)) {
    Trace(u"Open COM Error", 2);
    // Which port and why, for the log and the user: a user outside the port's group learns which
    // group may open it.
    const std::u16string why =
        QString::fromStdString(SerialOpenFailureText(LastSerialOpenFailure())).toStdU16String();
    if (!why.empty()) {
      Trace(why, 2);
      dialog.AddLog(why);
    }
    return -3;
  }
  // The dialog takes ownership only of a link that has opened; one that failed is destroyed on
  // return.
  dialog.link = std::move(link);
  return 0;
}

BOOL SerialConnector::SendVersionRequest(CWatchOpDlg& dialog, int letter) {
  // Kept in the dialog because later ports are asked through RepeatVersionRequest, which is given
  // no letter.
  dialog.commandLetter = letter;
  return RepeatVersionRequest(dialog);
}

BOOL SerialConnector::RepeatVersionRequest(CWatchOpDlg& dialog) {
  CWatchLink* link = dialog.WatchLink();
  if (!link) return FALSE;
  dialog.versionRetries = 0;
  dialog.SetTimer(kTimerVersion, kVersionTimeoutMs);
  {
    // The flag is set under the lock and before the request goes out, so that a quick answer
    // already finds it pending.
    std::lock_guard guard(dialog.operationLock);
    dialog.versionPending = TRUE;
  }
  link->RequestVersion();
  return TRUE;
}

void SerialConnector::OnVersionTimeout(CWatchOpDlg& dialog) {
  dialog.AddLog(u"GetVer Fail");
  // Counts time-outs, not resends: with three tries, the first request and two repeats go out,
  // about 9 seconds in all, before the port is given up. RepeatVersionRequest resets the count for
  // the next port.
  if (++dialog.versionRetries < kVersionTries) {
    dialog.SetTimer(kTimerVersion, kVersionTimeoutMs);
    if (CWatchLink* link = dialog.WatchLink()) link->RequestVersion();
    return;
  }
  dialog.KillTimer(kTimerVersion);
  // Every port has failed. The full progress goes first, so that the error is the last message.
  if (size_t(++dialog.portIndex) >= dialog.portNames.size()) return dialog.EndWithError(VELLIX_ERR_NO_VERSION);
  dialog.baudSelector = 0;
  DeleteLink(dialog);
  WaitMilliseconds(kPortSwitchPauseMs);
  ReconnectNextPort(dialog);
}

bool SerialConnector::ReopenWatchLink(CWatchOpDlg& dialog) {
  DeleteLink(dialog);
  dialog.portNames = EnumerateWatchPorts();
  dialog.portIndex = 0;
  dialog.baudSelector = 0;
  // Tries just the first port of the fresh list, and sends no version request.
  return OpenLink(dialog) == 0;
}

void SerialConnector::ReconnectNextPort(CWatchOpDlg& dialog) { ConnectAndAsk(dialog, RepeatVersionRequest); }

}  // namespace vellix
