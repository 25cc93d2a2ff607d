#pragma once
// Finding the watch's ports in the port table and connecting an operation to the watch: the candidate
// ports, the line settings, the link, and the version handshake with its retries on every port.
//
// Two kinds of USB-serial bridge are candidates: the device 04FC:0201, and Silicon Labs CP210x
// bridges (their kernel driver "cp210x" or the vendor id 10C4), at most 32 of them.
#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"
#include "sdk/WatchConnector.h"

namespace vellix {

constexpr WORD kWatchBridgeVendor = 0x04FC;
constexpr WORD kWatchBridgeProduct = 0x0201;
constexpr WORD kCp210xVendor = 0x10C4;
constexpr int kMaxCp210xPorts = 32;

constexpr UINT kVersionTimeoutMs = 3000;
constexpr int kVersionTries = 3;
constexpr DWORD kPortSwitchPauseMs = 250;

// The number read from a text of the form "COM%d" ("COM7x" gives 7); false when none is read.
bool ParseComPort(const std::u16string& text, int* number);

int FindUsbBridgePort();  // the first port of the 04FC:0201 device, or 0
int FindCp210xPort();     // the first CP210x port, or 0
int FindWatchPort();      // the bridge, else a CP210x; 0 = none
// The names of every candidate port, sorted as text without regard to case (COM10 before COM3); a
// preferred port number (-1: none) is moved to the front.
std::vector<std::u16string> EnumerateWatchPorts(int preferred = -1);
// Append the names of the 04FC:0201 ports, and of at most 32 CP210x ports.
void AddUsbBridgePorts(std::vector<std::u16string>& names);
void AddCp210xPorts(std::vector<std::u16string>& names);
// The number of the port at `index`: 0 for an empty list, -1 for a negative index, -2 for one past
// the end, 0 for an entry that does not parse.
int ChoosePort(const std::vector<std::u16string>& names, int index);

class CWatchOpDlg;

// The serial side of the operations: the connection start of every operation, the version time-out
// (the dialog's timer kTimerVersion) and the move to the next port.
class SerialConnector : public WatchConnector {
 public:
  bool FindWatchPort() override;
  std::vector<std::u16string> ListWatchPorts() override;
  void StartOperation(CWatchOpDlg& dialog, int letter) override;

  // 0 connected; -1 no port; -2 bad port index; -3 the port did not open.
  static int OpenLink(CWatchOpDlg& dialog);
  static BOOL SendVersionRequest(CWatchOpDlg& dialog, int letter);
  static BOOL RepeatVersionRequest(CWatchOpDlg& dialog);
  // Called when the version request went unanswered for kVersionTimeoutMs.
  void OnVersionTimeout(CWatchOpDlg& dialog) override;
  bool ReopenWatchLink(CWatchOpDlg& dialog) override;
  static void ReconnectNextPort(CWatchOpDlg& dialog);
  // Deletes the dialog's link, if any (which stops its thread and closes the port). Returns 1.
  static int DeleteLink(CWatchOpDlg& dialog);

 private:
  // Opens the link on the dialog's current port and asks the watch; a port that cannot be had, or a
  // request that cannot be sent, ends the operation.
  static void ConnectAndAsk(CWatchOpDlg& dialog, const std::function<BOOL(CWatchOpDlg&)>& ask);
};

}  // namespace vellix
