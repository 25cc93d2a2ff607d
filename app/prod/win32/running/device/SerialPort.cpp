/*
 * Provides Win32-style serial port calls on a Linux descriptor, and lists the ports present.
 * CSerialPort holds the descriptor, the last accepted DCB, the time-outs and an eventfd through
 * which another thread can end a waiting Read or WaitForReceivedChar. Open or Attach supplies the
 * descriptor, and the calls that need one throw without it. Failures are thrown as pointers to
 * CSerialException, which the catcher has to release. The port list functions at the end stand
 * apart from the class and share one filtered table of ports.
 */
#include "app/prod/win32/running/device/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/DebugLog.h"
#include "base/utUnicode.h"
#include "platform/serial_ports.h"

namespace {

using Clock = std::chrono::steady_clock;

// A deadline already passed gives 0 and never a negative number, which poll would take as "wait
// for ever". The upper limit keeps the result inside an int.
int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

DWORD Win32ErrorOfErrno(int e) {
  switch (e) {
    case 0: return 0;
    case EACCES: case EPERM: return DWORD(ERROR_ACCESS_DENIED);
    case EBUSY: case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
    case EIO: case ENODEV: case ENXIO: return ERROR_GEN_FAILURE;
    case ETIMEDOUT: return ERROR_SEM_TIMEOUT;
    case ENOENT: return DWORD(ERROR_FILE_NOT_FOUND);
    case EBADF: return DWORD(ERROR_INVALID_HANDLE);
    case EINVAL: case ENOTTY: return DWORD(ERROR_INVALID_PARAMETER);
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    // An unlisted errno still becomes an error, so a failed call cannot be reported as code 0.
    default: return ERROR_GEN_FAILURE;
  }
}

CSerialException::CSerialException(DWORD error, int errnoValue) : CException(true), m_dwError(error), m_errno(errnoValue) {}

// The errno text wins over the fixed texts for Win32 codes. Without either, the buffer becomes an
// empty string and the result is FALSE.
BOOL CSerialException::GetErrorMessage(char16_t* buffer, UINT maxChars, UINT* helpContext) {
  if (!buffer || maxChars == 0) return FALSE;
  if (helpContext) *helpContext = 0;
  std::string text;
  if (m_errno != 0) text = std::strerror(m_errno);
  else if (m_dwError == ERROR_SEM_TIMEOUT) text = "The semaphore timeout period has expired.";
  else if (m_dwError == ERROR_CALL_NOT_IMPLEMENTED) text = "This function is not supported on this system.";
  else if (m_dwError == DWORD(ERROR_INVALID_PARAMETER)) text = "The parameter is incorrect.";
  else if (m_dwError == DWORD(ERROR_FILE_NOT_FOUND)) text = "The system cannot find the file specified.";
  if (text.empty()) {
    buffer[0] = 0;
    return FALSE;
  }
  std::u16string wide = Utf8ToUtf16(text);
  // One place is kept for the terminator: with maxChars 5, "The parameter is incorrect." is cut to
  // "The " and a zero.
  size_t n = std::min<size_t>(wide.size(), maxChars - 1);
  std::copy_n(wide.begin(), n, buffer);
  buffer[n] = 0;
  return TRUE;
}

std::u16string CSerialException::GetErrorMessage() {
  std::u16string buffer(4096, u'\0');
  GetErrorMessage(buffer.data(), 4096, nullptr);
  // Cuts the string at the terminator; when no text was found that leaves it empty.
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  return buffer;
}

void RaiseSerialError(DWORD error) {
  // Read before the allocation below can change it. With error 0 this errno decides the code, so
  // the call must directly follow the one that failed.
  int e = errno;
  if (error == 0) throw new CSerialException(Win32ErrorOfErrno(e), e);
  throw new CSerialException(error);
}

// Non-blocking, so DrainCancel returns at once when nothing was signalled. If the creation fails,
// poll ignores the negative descriptor and reads still work, only without cancelling.
CSerialPort::CSerialPort() { m_cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CSerialPort::~CSerialPort() {
  Close();
  if (m_cancelFd >= 0) close(m_cancelFd);
}

// The two failures differ: a line that cannot be opened is logged and leaves the port closed
// without an exception, while refused settings throw from SetCommState with the descriptor still
// open. Callers therefore check IsOpen and also catch.
void CSerialPort::Open(int port, DWORD baud, SerialParity parity, BYTE dataBits, SerialStopBits stopBits,
                       SerialFlowControl flowControl, BOOL /*overlapped*/) {
  Close();
  DCB defaults;
  m_hComm = OpenSerialLine(port, defaults);
  if (m_hComm < 0) {
    m_hComm = INVALID_HANDLE_VALUE;
    // The caller sees a closed port; the log says which port and why (a user outside its group, say).
    CDebugLog::GetInstance().WriteLine(Utf8ToUtf16(SerialOpenFailureText(LastSerialOpenFailure()) + "\n").c_str());
    return;
  }
  m_dcb = defaults;
  m_timeouts = COMMTIMEOUTS{};
  // Close leaves the event signalled; without this the first Read on the new line would end at
  // once.
  DrainCancel();

  DCB dcb;
  // Starting from the line's defaults keeps the settings that are not assigned below.
  GetCommState(&dcb);
  dcb.BaudRate = baud;
  // Indexed by the enum value, so the order must follow SerialParity; a value outside the table
  // keeps the default.
  static const BYTE kParity[] = {EVENPARITY, MARKPARITY, NOPARITY, ODDPARITY, SPACEPARITY};
  if (parity >= 0 && parity <= 4) dcb.Parity = kParity[parity];
  dcb.ByteSize = dataBits;
  static const BYTE kStop[] = {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS};
  if (stopBits >= 0 && stopBits <= 2) dcb.StopBits = kStop[stopBits];
  dcb.fDsrSensitivity = false;
  if (flowControl >= FlowNone && flowControl <= FlowXonXoff) {
    // The first half of each mode's name is the input that holds back our output, the second half
    // the output line that holds back the other side. FlowCtsDtr thus watches CTS and drives DTR.
    dcb.fOutxCtsFlow = flowControl == FlowCtsRts || flowControl == FlowCtsDtr;
    dcb.fOutxDsrFlow = flowControl == FlowDsrRts || flowControl == FlowDsrDtr;
    if (flowControl == FlowCtsRts || flowControl == FlowDsrRts) dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    if (flowControl == FlowCtsDtr || flowControl == FlowDsrDtr) dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fOutX = dcb.fInX = flowControl == FlowXonXoff;
    if (flowControl == FlowXonXoff) {
      dcb.XonChar = 0x11;
      dcb.XoffChar = 0x13;
      dcb.XonLim = 100;
      dcb.XoffLim = 100;
    }
  }
  SetCommState(&dcb);
}

void CSerialPort::Close() {
  if (!IsOpen()) return;
  // Ends a Read or wait in another thread, but does not wait for that thread to leave. The caller
  // must join it before the descriptor number can be reused.
  if (m_cancelFd >= 0) eventfd_write(m_cancelFd, 1);
  CloseSerialLine(m_hComm);
  m_hComm = INVALID_HANDLE_VALUE;
}

// Takes over the handle, even on failure: it is stored before the check so that Close releases it.
// The stored DCB and time-outs stay as they were.
void CSerialPort::Attach(int handle) {
  Close();
  m_hComm = handle;
  if (m_cancelFd < 0) {
    int e = errno;
    Close();
    throw new CSerialException(Win32ErrorOfErrno(e), e);
  }
  DrainCancel();
}

// The caller now owns the descriptor and has to close it; this object is left as a closed port.
int CSerialPort::Detach() {
  int handle = m_hComm;
  m_hComm = INVALID_HANDLE_VALUE;
  return handle;
}

void CSerialPort::RequireOpen() const {
  if (!IsOpen()) throw new CSerialException(DWORD(ERROR_INVALID_HANDLE), EBADF);
}

void CSerialPort::DrainCancel() {
  eventfd_t value;
  // One read resets the whole counter, so several cancels made before it count as one.
  if (m_cancelFd >= 0) eventfd_read(m_cancelFd, &value);
}

ssize_t CSerialPort::ReadSome(void* buffer, DWORD count) {
  ssize_t n = read(m_hComm, buffer, count);
  // No data yet is 0 here, not an error; the waiting Read instead takes 0 from a ready line as a
  // hang-up.
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (n < 0) RaiseSerialError();
  return n;
}

// Time-outs as the original platform counts them: a total of multiplier x count + constant, an
// interval between bytes once one has come, both 0 for no limit, and an interval of MAXDWORD with no
// totals for "what is there now".
DWORD CSerialPort::Read(void* buffer, DWORD count) {
  RequireOpen();
  if (count == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // A copy, so the whole call works with one set of limits.
  const COMMTIMEOUTS t = m_timeouts;
  const bool noWait = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                      t.ReadTotalTimeoutConstant == 0;
  if (noWait) return DWORD(ReadSome(bytes, count));
  // Computed in 64 bits so the product cannot overflow. A multiplier of 2, a constant of 100 and a
  // count of 50 allow 200 ms for the whole call.
  const uint64_t total = uint64_t(t.ReadTotalTimeoutMultiplier) * count + t.ReadTotalTimeoutConstant;
  const bool hasTotal = total > 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(hasTotal ? total : 0);
  DWORD done = 0;
  while (done < count) {
    // For poll, -1 means no limit.
    int wait = -1;
    if (hasTotal) wait = RemainingMs(deadline);
    // The interval applies only after the first byte. With 300 ms of the total left and an
    // interval of 20, the next wait is 20 ms.
    if (done > 0 && t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD)
      wait = wait < 0 ? int(t.ReadIntervalTimeout) : std::min<int>(wait, int(t.ReadIntervalTimeout));
    // With this interval and a total set, the call waits for the first bytes and returns with
    // whatever they were.
    if (done > 0 && t.ReadIntervalTimeout == MAXDWORD) break;
    pollfd p[2] = {{m_hComm, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
    int r = poll(p, 2, wait);
    if (r < 0) {
      // The deadline is absolute, so a wait interrupted by a signal resumes with only the time
      // that remains.
      if (errno == EINTR) continue;
      RaiseSerialError();
    }
    if (r == 0) break;  // time-out: what has come so far
    // Checked before the data, so a cancel wins when both are ready. The caller gets the bytes
    // read so far, possibly 0, and no exception.
    if (p[1].revents & POLLIN) {
      DrainCancel();
      break;
    }
    // Hang-up and error also go to read, which delivers any remaining bytes first or tells what
    // failed.
    if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = read(m_hComm, bytes + done, count - done);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n < 0) RaiseSerialError();
      if (n == 0) RaiseSerialError(ERROR_GEN_FAILURE);  // the other end is gone
      done += DWORD(n);
    }
  }
  return done;
}

BOOL CSerialPort::Read(void* buffer, DWORD count, OVERLAPPED* overlapped, DWORD* bytesRead) {
  DWORD n = Read(buffer, count);
  // The transfer is already finished here; the count is stored where GetOverlappedResult looks for
  // it.
  if (overlapped) overlapped->InternalHigh = n;
  if (bytesRead) *bytesRead = n;
  return TRUE;
}

// Returns fewer bytes than asked when the time-out passes, so the result has to be compared with
// count. The cancel event is not watched here, so CancelIo does not end a write.
DWORD CSerialPort::Write(const void* buffer, DWORD count) {
  RequireOpen();
  auto* bytes = static_cast<const uint8_t*>(buffer);
  const uint64_t total = uint64_t(m_timeouts.WriteTotalTimeoutMultiplier) * count + m_timeouts.WriteTotalTimeoutConstant;
  const auto deadline = Clock::now() + std::chrono::milliseconds(total);
  DWORD done = 0;
  while (done < count) {
    ssize_t n = write(m_hComm, bytes + done, count - done);
    if (n > 0) {
      done += DWORD(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) RaiseSerialError();
    // A total of 0 means no limit.
    int wait = total > 0 ? RemainingMs(deadline) : -1;
    if (wait == 0) break;  // the write time-out passed: the bytes written so far
    pollfd p = {m_hComm, POLLOUT, 0};
    if (poll(&p, 1, wait) < 0 && errno != EINTR) RaiseSerialError();
    // After an interrupted poll revents is still 0, so the loop simply tries the write again.
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) RaiseSerialError(ERROR_GEN_FAILURE);
  }
  return done;
}

BOOL CSerialPort::Write(const void* buffer, DWORD count, OVERLAPPED* overlapped, DWORD* bytesWritten) {
  DWORD n = Write(buffer, count);
  if (overlapped) overlapped->InternalHigh = n;
  if (bytesWritten) *bytesWritten = n;
  return TRUE;
}

// Completes before it returns, calling OnCompletion on the caller's own thread. This function
// deletes the record if Read throws; otherwise OnCompletion takes it over and has to delete it.
BOOL CSerialPort::ReadWithCompletion(void* buffer, DWORD count) {
  auto* record = new OVERLAPPED{};
  record->hEvent = this;
  DWORD n;
  try {
    n = Read(buffer, count);
  } catch (CSerialException*) {
    delete record;
    throw;
  }
  static_cast<CSerialPort*>(record->hEvent)->OnCompletion(0, n, record);
  return TRUE;
}

// The record changes hands as in ReadWithCompletion.
BOOL CSerialPort::WriteWithCompletion(const void* buffer, DWORD count) {
  auto* record = new OVERLAPPED{};
  record->hEvent = this;
  DWORD n;
  try {
    n = Write(buffer, count);
  } catch (CSerialException*) {
    delete record;
    throw;
  }
  static_cast<CSerialPort*>(record->hEvent)->OnCompletion(0, n, record);
  return TRUE;
}

void CSerialPort::OnCompletion(DWORD, DWORD, OVERLAPPED* overlapped) { delete overlapped; }

// Nothing can still be pending, since transfers finish inside Read and Write, so the wait flag is
// ignored.
void CSerialPort::GetOverlappedResult(OVERLAPPED* overlapped, DWORD* bytes, BOOL) {
  RequireOpen();
  if (bytes) *bytes = overlapped ? DWORD(overlapped->InternalHigh) : 0;
}

BOOL CSerialPort::WaitForReceivedChar(DWORD timeoutMs) {
  RequireOpen();
  pollfd p[2] = {{m_hComm, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
  int r = poll(p, 2, timeoutMs == MAXDWORD ? -1 : int(std::min<DWORD>(timeoutMs, 1u << 30)));
  // An interrupted or failed poll is reported like a time-out, as no byte.
  if (r <= 0) return FALSE;
  if (p[1].revents & POLLIN) {
    DrainCancel();
    return FALSE;
  }
  // A line that has hung up gives FALSE even with bytes left, so callers should not loop on this
  // without a pause.
  return (p[0].revents & POLLIN) && !(p[0].revents & (POLLHUP | POLLERR)) ? TRUE : FALSE;
}

BOOL CSerialPort::CancelIo() {
  RequireOpen();
  // The event stays set until something drains it, so a cancel made while nobody waits ends the
  // next Read or wait.
  eventfd_write(m_cancelFd, 1);
  return TRUE;
}

DWORD CSerialPort::GetInQueueCount() {
  RequireOpen();
  int n = 0;
  if (ioctl(m_hComm, TIOCINQ, &n) != 0) RaiseSerialError();
  return DWORD(n < 0 ? 0 : n);
}

BOOL CSerialPort::TransmitCommChar(char c) {
  RequireOpen();
  if (write(m_hComm, &c, 1) != 1) RaiseSerialError();
  return TRUE;
}

BOOL CSerialPort::GetCommConfig(COMMCONFIG* config) {
  RequireOpen();
  config->dwSize = sizeof(COMMCONFIG);
  config->dcb = m_dcb;
  return TRUE;
}

BOOL CSerialPort::SetCommConfig(COMMCONFIG* config) { return SetCommState(&config->dcb); }

void CSerialPort::GetDefaultCommConfig(int port, COMMCONFIG* config) {
  // Without the :: the name would find this member and not the free function.
  if (!::GetDefaultCommConfig(port, config)) throw new CSerialException(DWORD(ERROR_FILE_NOT_FOUND));
}

void CSerialPort::SetDefaultCommConfig(int, COMMCONFIG*) { throw new CSerialException(ERROR_CALL_NOT_IMPLEMENTED); }

BOOL CSerialPort::SetCommBreak() {
  RequireOpen();
  if (ioctl(m_hComm, TIOCSBRK) != 0) RaiseSerialError();
  return TRUE;
}

BOOL CSerialPort::ClearCommBreak() {
  RequireOpen();
  if (ioctl(m_hComm, TIOCCBRK) != 0) RaiseSerialError();
  return TRUE;
}

BOOL CSerialPort::ClearCommError(DWORD* errors) {
  // Called for its exceptions only: a closed or failing line throws, and otherwise no errors are
  // reported.
  GetInQueueCount();
  if (errors) *errors = 0;
  return TRUE;
}

BOOL CSerialPort::GetCommStatus(COMSTAT* status) {
  status->cbInQue = GetInQueueCount();
  int out = 0;
  // A failed output count is reported as 0, whereas a failed input count throws.
  status->cbOutQue = ioctl(m_hComm, TIOCOUTQ, &out) == 0 ? DWORD(out) : 0;
  return TRUE;
}

BOOL CSerialPort::GetCommState(DCB* dcb) {
  RequireOpen();
  *dcb = m_dcb;
  return TRUE;
}

BOOL CSerialPort::SetCommState(DCB* dcb) {
  RequireOpen();
  if (!ApplySerialLineSettings(m_hComm, *dcb)) throw new CSerialException(DWORD(ERROR_INVALID_PARAMETER), EINVAL);
  // Stored only after the line accepted the settings, so GetCommState reports the last set that
  // took effect.
  m_dcb = *dcb;
  return TRUE;
}

BOOL CSerialPort::EscapeCommFunction(DWORD function) {
  RequireOpen();
  int bits = 0, ok = 0;
  switch (function) {
    case SETXOFF: ok = tcflow(m_hComm, TCIOFF); break;
    case SETXON: ok = tcflow(m_hComm, TCION); break;
    // TIOCMBIS and TIOCMBIC change only the given bits, so the other modem lines keep their level.
    case SETRTS: bits = TIOCM_RTS; ok = ioctl(m_hComm, TIOCMBIS, &bits); break;
    case CLRRTS: bits = TIOCM_RTS; ok = ioctl(m_hComm, TIOCMBIC, &bits); break;
    case SETDTR: bits = TIOCM_DTR; ok = ioctl(m_hComm, TIOCMBIS, &bits); break;
    case CLRDTR: bits = TIOCM_DTR; ok = ioctl(m_hComm, TIOCMBIC, &bits); break;
    case SETBREAK: ok = ioctl(m_hComm, TIOCSBRK); break;
    case CLRBREAK: ok = ioctl(m_hComm, TIOCCBRK); break;
    default: throw new CSerialException(DWORD(ERROR_INVALID_PARAMETER));
  }
  if (ok != 0) RaiseSerialError();
  return TRUE;
}

BOOL CSerialPort::GetCommProperties(COMMPROP* properties) {
  RequireOpen();
  *properties = COMMPROP{};
  properties->dwMaxBaud = 921600;
  return TRUE;
}

BOOL CSerialPort::GetCommModemStatus(DWORD* status) {
  RequireOpen();
  int bits = 0;
  if (ioctl(m_hComm, TIOCMGET, &bits) != 0) RaiseSerialError();
  *status = (bits & TIOCM_CTS ? MS_CTS_ON : 0) | (bits & TIOCM_DSR ? MS_DSR_ON : 0) |
            (bits & TIOCM_RNG ? MS_RING_ON : 0) | (bits & TIOCM_CAR ? MS_RLSD_ON : 0);
  return TRUE;
}

BOOL CSerialPort::SetCommMask(DWORD mask) {
  RequireOpen();
  // Only stored; WaitCommEvent looks at EV_RXCHAR and no other bit.
  m_mask = mask;
  return TRUE;
}

BOOL CSerialPort::GetCommMask(DWORD* mask) {
  RequireOpen();
  *mask = m_mask;
  return TRUE;
}

BOOL CSerialPort::WaitCommEvent(DWORD* mask) {
  RequireOpen();
  if (!(m_mask & EV_RXCHAR)) throw new CSerialException(DWORD(ERROR_INVALID_PARAMETER));
  // Waits without limit. A cancel or hang-up also ends it, which the caller sees as TRUE with a
  // mask of 0.
  BOOL got = WaitForReceivedChar(MAXDWORD);
  if (mask) *mask = got ? EV_RXCHAR : 0;
  return TRUE;
}

// The record is ignored and the call blocks like the plain one.
BOOL CSerialPort::WaitCommEvent(DWORD* mask, OVERLAPPED*) { return WaitCommEvent(mask); }

BOOL CSerialPort::FlushBuffers() {
  RequireOpen();
  // Blocks until the output has been transmitted; the write time-outs do not apply.
  if (tcdrain(m_hComm) != 0) RaiseSerialError();
  return TRUE;
}

BOOL CSerialPort::PurgeComm(DWORD flags) {
  RequireOpen();
  // Both abort flags signal the one event that Read and WaitForReceivedChar watch.
  if (flags & (PURGE_RXABORT | PURGE_TXABORT)) eventfd_write(m_cancelFd, 1);
  int which = -1;
  bool rx = flags & PURGE_RXCLEAR, tx = flags & PURGE_TXCLEAR;
  if (rx && tx) which = TCIOFLUSH;
  else if (rx) which = TCIFLUSH;
  else if (tx) which = TCOFLUSH;
  if (which >= 0 && tcflush(m_hComm, which) != 0) RaiseSerialError();
  return TRUE;
}

// The requested buffer sizes are accepted without effect; only a closed port fails.
BOOL CSerialPort::SetupComm(DWORD, DWORD) {
  RequireOpen();
  return TRUE;
}

BOOL CSerialPort::SetCommTimeouts(COMMTIMEOUTS* timeouts) {
  RequireOpen();
  m_timeouts = *timeouts;
  return TRUE;
}

BOOL CSerialPort::GetCommTimeouts(COMMTIMEOUTS* timeouts) {
  RequireOpen();
  *timeouts = m_timeouts;
  return TRUE;
}

// Starts from a fresh record, so the current write time-outs are replaced too; SetNoWaitReads
// keeps them.
BOOL CSerialPort::SetNoWaitTimeouts() {
  COMMTIMEOUTS t;
  t.ReadIntervalTimeout = MAXDWORD;
  return SetCommTimeouts(&t);
}

BOOL CSerialPort::SetNoWriteTimeout() {
  COMMTIMEOUTS t;
  GetCommTimeouts(&t);
  // With both at 0, Write waits as long as the line needs.
  t.WriteTotalTimeoutMultiplier = 0;
  t.WriteTotalTimeoutConstant = 0;
  return SetCommTimeouts(&t);
}

BOOL CSerialPort::SetNoWaitReads() {
  COMMTIMEOUTS t;
  GetCommTimeouts(&t);
  // These three values together are what Read recognises as "do not wait".
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = 0;
  t.ReadTotalTimeoutConstant = 0;
  return SetCommTimeouts(&t);
}

// ---- Port lists. Every source reads the port table; the numbers the original platform could name
// (1..255) are the ones listed.

BOOL IsPortNumberText(const char16_t* text, BOOL allowColon) {
  // Empty text is no number. "12:" passes only with allowColon.
  if (!text || !*text) return FALSE;
  for (; *text; ++text)
    if (!((*text >= u'0' && *text <= u'9') || (allowColon && *text == u':'))) return FALSE;
  return TRUE;
}

std::u16string SerialPortDescription(const std::string& driver, WORD vendorId, const std::string& product) {
  if (driver == "cp210x") return u"Silicon Labs CP210x USB to UART Bridge";
  if (driver == "pl2303") return u"Prolific USB-to-Serial Comm Port";
  // Another vendor's cdc_acm device falls through to its own product text.
  if (driver == "cdc_acm" && vendorId == 0x0483) return u"STM Virtual COM Port";
  return Utf8ToUtf16(product);
}

namespace {

std::vector<SerialPortInfo> ListedPorts() {
  std::vector<SerialPortInfo> ports;
  for (auto& info : ListSerialPorts())
    if (info.number >= 1 && info.number <= 255) ports.push_back(info);
  return ports;
}

// Both vectors are replaced and filled in step: index i names the same port in each.
BOOL ListWithDescriptions(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions) {
  ports.clear();
  descriptions.clear();
  for (auto& info : ListedPorts()) {
    ports.push_back(UINT(info.number));
    descriptions.push_back(SerialPortDescription(info.driver, info.vendorId, info.product));
  }
  return TRUE;
}

BOOL ListNumbers(std::vector<UINT>& ports) {
  ports.clear();
  for (auto& info : ListedPorts()) ports.push_back(UINT(info.number));
  return TRUE;
}

// A null part matches every text; the comparison is case-sensitive.
bool Contains(const std::u16string& text, const char16_t* part) {
  return !part || text.find(part) != std::u16string::npos;
}

}  // namespace

BOOL EnumPortsByOpening(std::vector<UINT>& ports) {
  ports.clear();
  for (auto& info : ListedPorts()) {
    // A port this program holds is present; a second descriptor of it is never made.
    if (SerialLineOpenHere(info.device)) {
      ports.push_back(UINT(info.number));
      continue;
    }
    // O_NONBLOCK keeps open from waiting for a carrier, and O_NOCTTY keeps the port from becoming
    // the controlling terminal.
    int fd = open(info.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Saved before close can change it.
    int e = errno;
    if (fd >= 0) close(fd);
    // A port held by another program is present all the same.
    if (fd >= 0 || e == EACCES || e == EBUSY || e == EIO || e == EPERM || e == ETIMEDOUT) ports.push_back(UINT(info.number));
  }
  return TRUE;
}

BOOL EnumPortsByDosDevices(std::vector<UINT>& ports) { return ListNumbers(ports); }

BOOL EnumPortsByDefaultConfig(std::vector<UINT>& ports) {
  ports.clear();
  for (int n = 1; n <= 255; ++n) {
    COMMCONFIG config;
    if (::GetDefaultCommConfig(n, &config)) ports.push_back(UINT(n));
  }
  return TRUE;
}

BOOL EnumPortsByInterface(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions) {
  return ListWithDescriptions(ports, descriptions);
}

BOOL EnumPortsByPortsClass(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions) {
  return ListWithDescriptions(ports, descriptions);
}

BOOL EnumPortsBySpooler(std::vector<UINT>& ports) { return ListNumbers(ports); }

BOOL EnumPortsByWmi(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions) {
  return ListWithDescriptions(ports, descriptions);
}

// Appends to both vectors without clearing them. A port that both methods report is added and
// counted twice.
int EnumPortsBySetupApi(std::vector<UINT>& ports, std::vector<std::u16string>& descriptions) {
  int added = 0;
  for (auto method : {&EnumPortsByInterface, &EnumPortsByPortsClass}) {
    std::vector<UINT> own;
    std::vector<std::u16string> ownDescriptions;
    if (!method(own, ownDescriptions)) continue;
    ports.insert(ports.end(), own.begin(), own.end());
    descriptions.insert(descriptions.end(), ownDescriptions.begin(), ownDescriptions.end());
    added += int(own.size());
  }
  return added;
}

// Appends matching ports that the caller does not have yet, and asks the second source only if the
// first added none. A result of 0 can therefore also mean that all matches were already in the
// list.
int FindPortsByDescription(const char16_t* text, std::vector<UINT>& ports) {
  int added = 0;
  for (auto method : {&EnumPortsByInterface, &EnumPortsByPortsClass}) {
    std::vector<UINT> own;
    std::vector<std::u16string> descriptions;
    if (method(own, descriptions)) {
      for (size_t i = 0; i < own.size() && added < 256; ++i) {
        if (!Contains(descriptions[i], text)) continue;
        if (std::find(ports.begin(), ports.end(), own[i]) != ports.end()) continue;
        ports.push_back(own[i]);
        ++added;
      }
    }
    if (added > 0) break;
  }
  return added;
}

// Merges the sources through one flag per number, so each is added once and in ascending order: 7
// and 3 from one source and 3 from another append 3, 7 and return 2. Numbers already in ports are
// not checked.
int FindPortsInAllSources(const char16_t* text, std::vector<UINT>& ports) {
  bool flags[256] = {};
  for (auto method : {&EnumPortsByInterface, &EnumPortsByPortsClass, &EnumPortsByWmi}) {
    std::vector<UINT> own;
    std::vector<std::u16string> descriptions;
    if (!method(own, descriptions)) continue;
    for (size_t i = 0; i < own.size(); ++i)
      if (own[i] < 256 && Contains(descriptions[i], text)) flags[own[i]] = true;
  }
  int added = 0;
  for (UINT n = 0; n < 256; ++n)
    if (flags[n]) {
      ports.push_back(n);
      ++added;
    }
  return added;
}
