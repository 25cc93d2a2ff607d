#pragma once
// The program's serial port: one port of the port table opened through termios, with the calls of the
// original platform's communications API on top. The handle is the file descriptor. Every failing call
// throws a heap CSerialException holding the platform's error code (EACCES is 5, EBUSY 32, EIO and
// ENODEV 31, a time-out 121); the catcher calls Delete. There is no overlapped I/O here: the calls that
// take an OVERLAPPED record complete before they return.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"  // the common error codes
#include "platform/serial_ports_line.h"
#include "platform/win_types.h"

constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD MAXDWORD = 0xFFFFFFFF;

// The closed state of a port handle.
constexpr int INVALID_HANDLE_VALUE = -1;

constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD SETXOFF = 1, SETXON = 2, SETRTS = 3, CLRRTS = 4, SETDTR = 5, CLRDTR = 6, SETBREAK = 8,
                CLRBREAK = 9;
constexpr DWORD PURGE_TXABORT = 0x1, PURGE_RXABORT = 0x2, PURGE_TXCLEAR = 0x4, PURGE_RXCLEAR = 0x8;
constexpr DWORD MS_CTS_ON = 0x10, MS_DSR_ON = 0x20, MS_RING_ON = 0x40, MS_RLSD_ON = 0x80;

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout = 0;
  DWORD ReadTotalTimeoutMultiplier = 0;
  DWORD ReadTotalTimeoutConstant = 0;
  DWORD WriteTotalTimeoutMultiplier = 0;
  DWORD WriteTotalTimeoutConstant = 0;
};

struct COMSTAT {
  DWORD cbInQue = 0;
  DWORD cbOutQue = 0;
};

struct COMMPROP {
  DWORD dwMaxBaud = 0;
  DWORD dwCurrentTxQueue = 0;
  DWORD dwCurrentRxQueue = 0;
};

struct OVERLAPPED {
  std::uintptr_t Internal = 0;
  std::uintptr_t InternalHigh = 0;  // bytes transferred
  DWORD Offset = 0;
  DWORD OffsetHigh = 0;
  void* hEvent = nullptr;
};

// The least of the exception base that the serial exception needs: heap-made, freed by Delete.
class CException {
 public:
  explicit CException(bool autoDelete = true) : m_bAutoDelete(autoDelete) {}
  virtual ~CException() = default;
  void Delete() {
    if (m_bAutoDelete) delete this;
  }
  virtual BOOL GetErrorMessage(char16_t* buffer, UINT maxChars, UINT* helpContext) = 0;

 protected:
  bool m_bAutoDelete;
};

class CSerialException : public CException {
 public:
  // errnoValue, when given, supplies the message text; the code is what callers compare.
  explicit CSerialException(DWORD error, int errnoValue = 0);
  BOOL GetErrorMessage(char16_t* buffer, UINT maxChars, UINT* helpContext) override;
  std::u16string GetErrorMessage();
  DWORD m_dwError;

 private:
  int m_errno;
};

// Throws a new CSerialException with the error; 0 takes the code of the current errno.
[[noreturn]] void RaiseSerialError(DWORD error = 0);
// The platform's code for an errno value.
DWORD Win32ErrorOfErrno(int errnoValue);

enum SerialParity { ParityEven = 0, ParityMark = 1, ParityNone = 2, ParityOdd = 3, ParitySpace = 4 };
enum SerialStopBits { StopBits1 = 0, StopBits1_5 = 1, StopBits2 = 2 };
enum SerialFlowControl { FlowNone = 0, FlowCtsRts, FlowCtsDtr, FlowDsrRts, FlowDsrDtr, FlowXonXoff };

class CSerialPort {
 public:
  CSerialPort();
  virtual ~CSerialPort();
  CSerialPort(const CSerialPort&) = delete;
  CSerialPort& operator=(const CSerialPort&) = delete;

  // A port that cannot be opened leaves the object closed without a throw; settings the line refuses
  // throw with the port left open.
  void Open(int port, DWORD baud = 115200, SerialParity parity = ParityNone, BYTE dataBits = 8,
            SerialStopBits stopBits = StopBits1, SerialFlowControl flowControl = FlowNone, BOOL overlapped = FALSE);
  void Close();
  BOOL IsOpen() const { return m_hComm != INVALID_HANDLE_VALUE; }
  void Attach(int handle);
  int Detach();
  int Handle() const { return m_hComm; }

  DWORD Read(void* buffer, DWORD count);
  BOOL Read(void* buffer, DWORD count, OVERLAPPED* overlapped, DWORD* bytesRead = nullptr);
  DWORD Write(const void* buffer, DWORD count);
  BOOL Write(const void* buffer, DWORD count, OVERLAPPED* overlapped, DWORD* bytesWritten = nullptr);
  BOOL ReadWithCompletion(void* buffer, DWORD count);
  BOOL WriteWithCompletion(const void* buffer, DWORD count);
  void GetOverlappedResult(OVERLAPPED* overlapped, DWORD* bytes, BOOL wait);
  // True when a byte is waiting or arrives within the time-out; false on time-out, on a hung-up line
  // and when Close or CancelIo interrupts the wait.
  BOOL WaitForReceivedChar(DWORD timeoutMs);
  // Wakes a read or wait in progress on another thread.
  BOOL CancelIo();

  DWORD GetInQueueCount();
  BOOL TransmitCommChar(char c);
  BOOL GetCommConfig(COMMCONFIG* config);
  BOOL SetCommConfig(COMMCONFIG* config);
  static void GetDefaultCommConfig(int port, COMMCONFIG* config);
  static void SetDefaultCommConfig(int port, COMMCONFIG* config);
  BOOL SetCommBreak();
  BOOL ClearCommBreak();
  BOOL ClearCommError(DWORD* errors);
  BOOL GetCommStatus(COMSTAT* status);
  BOOL GetCommState(DCB* dcb);
  BOOL SetCommState(DCB* dcb);
  BOOL EscapeCommFunction(DWORD function);
  BOOL ClearDtr() { return EscapeCommFunction(CLRDTR); }
  BOOL ClearRts() { return EscapeCommFunction(CLRRTS); }
  BOOL SetDtr() { return EscapeCommFunction(SETDTR); }
  BOOL SetRts() { return EscapeCommFunction(SETRTS); }
  BOOL SetXoff() { return EscapeCommFunction(SETXOFF); }
  BOOL SetXon() { return EscapeCommFunction(SETXON); }
  BOOL GetCommProperties(COMMPROP* properties);
  BOOL GetCommModemStatus(DWORD* status);
  BOOL SetCommMask(DWORD mask);
  BOOL GetCommMask(DWORD* mask);
  BOOL WaitCommEvent(DWORD* mask);
  BOOL WaitCommEvent(DWORD* mask, OVERLAPPED* overlapped);
  BOOL FlushBuffers();
  BOOL PurgeComm(DWORD flags);
  BOOL PurgeTxAbort() { return PurgeComm(PURGE_TXABORT); }
  BOOL PurgeRxAbort() { return PurgeComm(PURGE_RXABORT); }
  BOOL PurgeTxClear() { return PurgeComm(PURGE_TXCLEAR); }
  BOOL PurgeRxClear() { return PurgeComm(PURGE_RXCLEAR); }
  // The driver's queues are its own; the sizes are accepted and change nothing.
  BOOL SetupComm(DWORD inQueue, DWORD outQueue);
  BOOL SetCommTimeouts(COMMTIMEOUTS* timeouts);
  BOOL GetCommTimeouts(COMMTIMEOUTS* timeouts);
  BOOL SetNoWaitTimeouts();
  BOOL SetNoWriteTimeout();
  BOOL SetNoWaitReads();

 protected:
  // Called once for every finished ReadWithCompletion or WriteWithCompletion; frees the record.
  virtual void OnCompletion(DWORD errorCode, DWORD bytesTransferred, OVERLAPPED* overlapped);

 private:
  void RequireOpen() const;
  void DrainCancel();
  ssize_t ReadSome(void* buffer, DWORD count);

  int m_hComm = INVALID_HANDLE_VALUE;
  int m_cancelFd = -1;  // an eventfd that Close and CancelIo signal
  DCB m_dcb;
  COMMTIMEOUTS m_timeouts;
  DWORD m_mask = 0;
};

BOOL IsPortNumberText(const char16_t* text, BOOL allowColon);
BOOL EnumPortsByOpening(std::vector<UINT>& ports);
BOOL EnumPortsByDosDevices(std::vector<UINT>& ports);
BOOL EnumPortsByDefaultConfig(std::vector<UINT>& ports);
BOOL EnumPortsByInterface(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions);
BOOL EnumPortsByPortsClass(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions);
BOOL EnumPortsBySpooler(std::vector<UINT>& ports);
BOOL EnumPortsByWmi(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions);
int EnumPortsBySetupApi(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions);
int FindPortsByDescription(const char16_t* text, std::vector<UINT>& ports);
int FindPortsInAllSources(const char16_t* text, std::vector<UINT>& ports);
// The description a port list reports: the text of the port's known driver, else its USB product text.
std::u16string SerialPortDescription(const std::string& driver, WORD vendorId, const std::string& product);
