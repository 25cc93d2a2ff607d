#include "platform/serial_ports_line.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/serial_ports.h"

namespace {

speed_t SpeedOf(DWORD baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
  }
}

bool ApplySettings(int fd, const DCB& dcb) {
  speed_t speed = SpeedOf(dcb.BaudRate);
  if (speed == B0) return false;
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  tio.c_cflag |= CLOCAL | CREAD;
  switch (dcb.ByteSize) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return false;
  }
  if (dcb.Parity == ODDPARITY) tio.c_cflag |= PARENB | PARODD;
  else if (dcb.Parity == EVENPARITY) tio.c_cflag |= PARENB;
  else if (dcb.Parity != NOPARITY) return false;
  if (dcb.StopBits == TWOSTOPBITS) tio.c_cflag |= CSTOPB;
  if (dcb.fOutxCtsFlow) tio.c_cflag |= CRTSCTS;
  if (dcb.fOutX) tio.c_iflag |= IXON;
  if (dcb.fInX) tio.c_iflag |= IXOFF;
  if (dcb.fOutX || dcb.fInX) {
    tio.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  }
  // Reads never wait inside the driver: the caller polls and decides how long silence may last.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Modem lines: pseudo-terminals have none, so a refusal is no failure.
void ApplyModemLines(int fd, const DCB& dcb) {
  int dtr = TIOCM_DTR, rts = TIOCM_RTS;
  ioctl(fd, dcb.fDtrControl == DTR_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &dtr);
  ioctl(fd, dcb.fRtsControl == RTS_CONTROL_DISABLE ? TIOCMBIC : TIOCMBIS, &rts);
}

// The lines this process holds, by descriptor, with the device each one is; one lock serialises opens
// and closes so that two threads cannot both take the same port.
struct OpenLines {
  std::mutex lock;
  std::map<int, dev_t> held;
  SerialOpenFailure last;
};

OpenLines& TheOpenLines() {
  static OpenLines lines;
  return lines;
}

// Whether a held descriptor is that device still. One closed behind the table's back (or its number
// reused for another file) is dropped from the table instead of blocking the port for good.
bool HeldHere(OpenLines& lines, dev_t device) {
  for (auto it = lines.held.begin(); it != lines.held.end();) {
    struct stat st {};
    if (fstat(it->first, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != it->second) {
      it = lines.held.erase(it);
      continue;
    }
    if (it->second == device) return true;
    ++it;
  }
  return false;
}

std::string GroupOf(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0) return std::string();
  char buffer[1024];
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return "gid " + std::to_string(st.st_gid);
}

SerialOpenError ErrorOfOpen(int e) {
  switch (e) {
    case EACCES: case EPERM: return SerialOpenError::kAccessDenied;
    case EBUSY: case EWOULDBLOCK: return SerialOpenError::kBusy;
    case ENOENT: case ENODEV: case ENXIO: case EIO: return SerialOpenError::kGone;
    default: return SerialOpenError::kSettings;
  }
}

// Records why an open failed and returns -1 with errno kept for callers that map it.
int Fail(OpenLines& lines, SerialOpenError error, int number, const std::string& device, int e) {
  SerialOpenFailure failure;
  failure.error = error;
  failure.number = number;
  failure.device = device;
  failure.errnoValue = e;
  if (error == SerialOpenError::kAccessDenied) failure.group = GroupOf(device);
  lines.last = failure;
  errno = e;
  return -1;
}

}  // namespace

bool GetDefaultCommConfig(int number, COMMCONFIG* config) {
  *config = COMMCONFIG{};
  SerialPortInfo info;
  return FindSerialPort(number, &info);
}

int OpenSerialLine(int number, const DCB& settings) {
  OpenLines& lines = TheOpenLines();
  SerialPortInfo info;
  if (number < 1 || !FindSerialPort(number, &info)) {
    std::lock_guard guard(lines.lock);
    return Fail(lines, SerialOpenError::kNoSuchPort, number, std::string(), ENOENT);
  }
  std::lock_guard guard(lines.lock);
  struct stat st {};
  // A second descriptor would fail on the exclusive mode for a user yet pass it for root, and its
  // close would end that mode under the first holder: the holder keeps the port, this open fails.
  if (stat(info.device.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && HeldHere(lines, st.st_rdev))
    return Fail(lines, SerialOpenError::kOpenHere, number, info.device, EBUSY);
  int fd = open(info.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(lines, ErrorOfOpen(errno), number, info.device, errno);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    close(fd);
    return Fail(lines, SerialOpenError::kBusy, number, info.device, e);
  }
  if (ioctl(fd, TIOCEXCL) != 0 || !ApplySettings(fd, settings) || fstat(fd, &st) != 0) {
    int e = errno;
    close(fd);
    return Fail(lines, SerialOpenError::kSettings, number, info.device, e);
  }
  ApplyModemLines(fd, settings);
  lines.held[fd] = st.st_rdev;
  lines.last = SerialOpenFailure{};
  return fd;
}

void CloseSerialLine(int fd) {
  if (fd < 0) return;
  OpenLines& lines = TheOpenLines();
  std::lock_guard guard(lines.lock);
  if (lines.held.erase(fd) != 0) ioctl(fd, TIOCNXCL);
  close(fd);
}

bool SerialLineOpenHere(const std::string& device) {
  struct stat st {};
  if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  OpenLines& lines = TheOpenLines();
  std::lock_guard guard(lines.lock);
  return HeldHere(lines, st.st_rdev);
}

SerialOpenFailure LastSerialOpenFailure() {
  OpenLines& lines = TheOpenLines();
  std::lock_guard guard(lines.lock);
  return lines.last;
}

std::string SerialOpenFailureText(const SerialOpenFailure& failure) {
  std::string port = "COM" + std::to_string(failure.number);
  if (!failure.device.empty()) port += " (" + failure.device + ")";
  switch (failure.error) {
    case SerialOpenError::kNone: return std::string();
    case SerialOpenError::kNoSuchPort: return port + ": no such port";
    case SerialOpenError::kOpenHere: return port + " is already open in this program";
    case SerialOpenError::kBusy: return port + " is in use by another program";
    case SerialOpenError::kAccessDenied:
      return port + ": permission denied; members of the group " +
             (failure.group.empty() ? std::string("of the device") : "'" + failure.group + "'") +
             " may open it (add this user to that group and log in again)";
    case SerialOpenError::kGone: return port + " is gone: " + std::strerror(failure.errnoValue);
    case SerialOpenError::kSettings: return port + " refused the line settings";
  }
  return std::string();
}

bool ApplySerialLineSettings(int fd, const DCB& settings) {
  if (fd < 0 || !ApplySettings(fd, settings)) return false;
  ApplyModemLines(fd, settings);
  return true;
}
