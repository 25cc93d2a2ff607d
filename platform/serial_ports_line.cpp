#include "platform/serial_ports_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

}  // namespace

bool GetDefaultCommConfig(int number, COMMCONFIG* config) {
  *config = COMMCONFIG{};
  SerialPortInfo info;
  return FindSerialPort(number, &info);
}

int OpenSerialLine(int number, const DCB& settings) {
  SerialPortInfo info;
  if (number < 1 || !FindSerialPort(number, &info)) return -1;
  int fd = open(info.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0 || !ApplySettings(fd, settings)) {
    close(fd);
    return -1;
  }
  ApplyModemLines(fd, settings);
  return fd;
}

bool ApplySerialLineSettings(int fd, const DCB& settings) {
  if (fd < 0 || !ApplySettings(fd, settings)) return false;
  ApplyModemLines(fd, settings);
  return true;
}
