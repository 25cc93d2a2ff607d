#include "tests/sim/PtySimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "platform/serial_ports.h"
#include "tests/support/wait_for.h"

namespace vzsim {

namespace {

long BaudOf(speed_t speed) {
  switch (speed) {
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    default: return 115200;
  }
}

// The last chunk of a write ends it: the program's turnaround is counted from there, so a timer's
// usual lateness (tens of microseconds even with no slack) would be counted as the program's. The
// earlier chunks need no such care: a late one is made up for by the next.
void SleepUntilExactly(std::chrono::steady_clock::time_point due) {
  std::this_thread::sleep_until(due - std::chrono::microseconds(100));
  while (std::chrono::steady_clock::now() < due) {
  }
}

}  // namespace

PtySimulator::PtySimulator() {
  m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
      ptsname_r(m_master, name, sizeof name) != 0)
    throw std::runtime_error("no pseudo-terminal");
  m_devicePath = name;
  m_slaveKeep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios tio{};
  if (m_slaveKeep < 0 || tcgetattr(m_slaveKeep, &tio) != 0) throw std::runtime_error("terminal");
  cfmakeraw(&tio);
  cfsetspeed(&tio, B115200);
  tcsetattr(m_slaveKeep, TCSANOW, &tio);
  m_stopFd = eventfd(0, EFD_CLOEXEC);
}

PtySimulator::~PtySimulator() {
  Stop();
  CloseDeviceSide();
  close(m_stopFd);
  if (m_portNumber) RemoveSerialPortEntry(m_portNumber);
}

void PtySimulator::Start() {
  m_running.store(true, std::memory_order_release);
  m_thread = std::thread(&PtySimulator::Run, this);
}

void PtySimulator::Stop() {
  if (!m_thread.joinable()) return;
  eventfd_write(m_stopFd, 1);
  m_thread.join();
}

int PtySimulator::RegisterPort(uint16_t vendorId, uint16_t productId, int number, const std::string& driver,
                               const std::string& product, const std::string& serial) {
  SerialPortInfo info;
  info.number = number;
  info.device = m_devicePath;
  info.vendorId = vendorId;
  info.productId = productId;
  info.driver = driver;
  info.product = product;
  info.serial = serial;
  m_portNumber = AddSerialPortEntry(info);
  return m_portNumber;
}

void PtySimulator::Unplug() { m_unplugged.store(true, std::memory_order_release); }

void PtySimulator::AwaitUnplugged() const {
  vztest::WaitFor([this] { return !m_running.load(std::memory_order_acquire); });
}

void PtySimulator::CloseDeviceSide() {
  if (m_master >= 0) close(m_master);
  if (m_slaveKeep >= 0) close(m_slaveKeep);
  m_master = m_slaveKeep = -1;
}

void PtySimulator::Run() {
  // A paced byte is due at its time on the line; the kernel's default slack of 50 us per sleep would
  // make every reply's last byte late by that much, which the program would be blamed for.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  uint8_t buffer[512];
  for (;;) {
    if (m_unplugged.load(std::memory_order_acquire)) {
      CloseDeviceSide();
      break;
    }
    pollfd p[2] = {{m_master, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    if (poll(p, 2, 20) < 0) continue;
    if (p[1].revents) break;
    OnIdle();
    if (!(p[0].revents & POLLIN)) continue;  // no client yet, or nothing sent
    ssize_t n = read(m_master, buffer, sizeof buffer);
    if (n <= 0) continue;
    m_bytesIn.fetch_add(uint64_t(n), std::memory_order_relaxed);
    TakeBytes(buffer, static_cast<size_t>(n));
  }
  m_running.store(false, std::memory_order_release);
}

void PtySimulator::RecordCommand(const Bytes& command) {
  std::lock_guard guard(m_recordLock);
  m_commands.push_back(command);
}

std::vector<Bytes> PtySimulator::Commands() const {
  std::lock_guard guard(m_recordLock);
  return m_commands;
}

void PtySimulator::CountArrival(size_t byteCount) {
  m_lineDue = std::max(m_lineDue, std::chrono::steady_clock::now()) + ByteTime() * byteCount;
}

void PtySimulator::WriteOut(const Bytes& bytes, bool paced) {
  if (m_master < 0) return;
  if (!paced) {
    WriteAll(bytes.data(), bytes.size());
    return;
  }
  // Each byte's time is counted from when the line is free, so a late wake-up is made up for by the
  // next bytes rather than added to the transfer. No byte leaves before its time. The bytes of up to a
  // millisecond of line time leave together when the last of them is due, as a USB serial adapter hands
  // them over, together with any that fell due while the thread slept.
  // What a late wake-up could not make up for (the last bytes left after their time) is the device's
  // own slowness and is counted as such; the time spent in write() is not, since a write waits there
  // when the program does not read, and the reply's start is not either: it waits for the command.
  const auto perByte = ByteTime();
  auto& due = m_lineDue;
  due = std::max(due, std::chrono::steady_clock::now());
  std::chrono::steady_clock::duration inWrite{};
  size_t sent = 0;
  while (sent < bytes.size()) {
    const auto chunkEnd = due + std::chrono::milliseconds(1);
    size_t ready = 0;
    do {
      due += perByte;
      ++ready;
    } while (sent + ready < bytes.size() && due + perByte <= chunkEnd);
    if (sent + ready == bytes.size()) SleepUntilExactly(due);
    else std::this_thread::sleep_until(due);
    const auto now = std::chrono::steady_clock::now();
    while (sent + ready < bytes.size() && due + perByte <= now) {
      due += perByte;
      ++ready;
    }
    if (sent + ready == bytes.size()) CountLateness(now - due - inWrite);
    if (!WriteAll(bytes.data() + sent, ready)) return;
    inWrite += std::chrono::steady_clock::now() - now;
    sent += ready;
  }
}

void PtySimulator::CountLateness(std::chrono::steady_clock::duration late) {
  if (late.count() > 0)
    m_lateNs.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(late).count(), std::memory_order_relaxed);
}

bool PtySimulator::WriteAll(const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(m_master, bytes + done, count - done);
    if (n <= 0) return false;
    done += size_t(n);
    m_bytesOut.fetch_add(uint64_t(n), std::memory_order_relaxed);
  }
  return true;
}

std::chrono::nanoseconds PtySimulator::ByteTime() const {
  termios tio{};
  long baud = m_master >= 0 && tcgetattr(m_master, &tio) == 0 ? BaudOf(cfgetospeed(&tio)) : 115200;
  return std::chrono::nanoseconds(10'000'000'000LL / baud);
}

}  // namespace vzsim
