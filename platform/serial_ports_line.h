#pragma once
// Line settings of a serial port and opening a port of the port table with them. The record keeps the
// shape of the original platform's settings (DCB) so callers fill the same fields; termios carries them
// out: raw 8-bit bytes, no echo, no line editing, the given speed, parity and stop bits.
#include <string>

#include "platform/win_types.h"

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;
constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_TOGGLE = 3;
constexpr DWORD CBR_9600 = 9600;
constexpr DWORD CBR_38400 = 38400;
constexpr DWORD CBR_115200 = 115200;

// Fields without a termios form (DSR flow, DTR handshake, the error and event characters, the limits)
// are kept so that a caller reads back what it set, but they change nothing on the line.
struct DCB {
  DWORD DCBlength = 28;
  DWORD BaudRate = CBR_9600;
  bool fBinary = true;
  bool fParity = false;
  bool fOutxCtsFlow = false;   // hardware flow control (CRTSCTS)
  bool fOutxDsrFlow = false;
  DWORD fDtrControl = DTR_CONTROL_ENABLE;
  bool fDsrSensitivity = false;
  bool fTXContinueOnXoff = false;
  bool fOutX = false;          // XON/XOFF flow control
  bool fInX = false;
  bool fErrorChar = false;
  bool fNull = false;
  DWORD fRtsControl = RTS_CONTROL_ENABLE;
  bool fAbortOnError = false;
  WORD XonLim = 2048;
  WORD XoffLim = 512;
  BYTE ByteSize = 8;
  BYTE Parity = NOPARITY;
  BYTE StopBits = ONESTOPBIT;
  char XonChar = 0x11;
  char XoffChar = 0x13;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
};

struct COMMCONFIG {
  DWORD dwSize = sizeof(COMMCONFIG);
  DCB dcb;
};

// The driver's defaults for a port: 9600 baud, 8N1, no flow control, DTR and RTS on. False when the
// port table has no such port (the record is filled all the same).
bool GetDefaultCommConfig(int number, COMMCONFIG* config);

// Opens the port with the given number for reading and writing, non-blocking, as the only user
// (TIOCEXCL and an exclusive lock, so a second open fails even for a privileged process), and applies
// the settings. Returns the descriptor, or -1 when the port is unknown, busy or refuses the settings;
// LastSerialOpenFailure() then says why. A port this process already holds is never opened a second
// time: that open fails at once (kOpenHere) and leaves the holder's descriptor and its reads alone.
// Close the descriptor with CloseSerialLine.
int OpenSerialLine(int number, const DCB& settings);

// Gives the exclusive use up and closes a descriptor of OpenSerialLine (any other descriptor is only
// closed). The exclusive mode of a terminal outlives a close while another descriptor of it stays
// open, so it is cleared first: otherwise this process's own next open of the port would be refused.
void CloseSerialLine(int fd);

// Whether this process holds the device open through OpenSerialLine: a look for a port's presence
// skips opening it then.
bool SerialLineOpenHere(const std::string& device);

enum class SerialOpenError {
  kNone,
  kNoSuchPort,    // the port table has no such number
  kOpenHere,      // this process holds the port open already
  kBusy,          // another program holds the port
  kAccessDenied,  // the device's mode refuses this user (EACCES/EPERM)
  kGone,          // the device vanished between listing and opening
  kSettings,      // the line refused the settings or is no terminal
};

struct SerialOpenFailure {
  SerialOpenError error = SerialOpenError::kNone;
  int number = 0;       // n of "COMn"
  std::string device;   // the device path, when the table knows it
  std::string group;    // the device's group, by name when it has one
  int errnoValue = 0;
};

// Why the last failed OpenSerialLine of this process failed (kNone when the last open succeeded).
SerialOpenFailure LastSerialOpenFailure();
// One line for the log and the user, naming the port and its device; for kAccessDenied it says that
// members of the device's group may open it. Empty for kNone.
std::string SerialOpenFailureText(const SerialOpenFailure& failure);

// Applies the settings to an open line; false when the line refuses them (an unknown speed, mark or
// space parity, a byte size outside 5..8) or is no terminal. Nothing is changed then.
bool ApplySerialLineSettings(int fd, const DCB& settings);
