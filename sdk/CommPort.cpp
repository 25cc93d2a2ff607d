/*
 * Moves bytes between the callers' buffers and one serial descriptor, using poll to wait and
 * separate read and write locks so that one thread can wait for input while another writes. Open
 * and Close take both locks, write lock first, so they cannot deadlock against each other. An
 * eventfd links the two sides: Close raises it to end a waiting read, and it stays raised until
 * the next Open drains it.
 */
#include "sdk/CommPort.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time-out as "wait for ever"; a rest below one
// millisecond also counts as 0.
int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void Drain(int eventFd) {
  eventfd_t value;
  eventfd_read(eventFd, &value);
}

}  // namespace

CCommPort::CCommPort() : m_cancelFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CCommPort::~CCommPort() {
  Close();
  if (m_cancelFd >= 0) close(m_cancelFd);
}

BOOL CCommPort::Open(int portNumber, const DCB& settings) {
  std::lock_guard writeGuard(m_writeLock);
  std::lock_guard readGuard(m_readLock);
  if (portNumber < 1 || m_fd >= 0 || m_cancelFd < 0) return FALSE;
  m_settings = settings;
  Drain(m_cancelFd);
  m_fd = OpenSerialLine(portNumber, settings);
  return m_fd >= 0 ? TRUE : FALSE;
}

BOOL CCommPort::Close() {
  // Must come before the locks: a reader waiting in poll holds m_readLock and lets go only once
  // this wakes it. A running write is not woken, so Close waits for it to end.
  if (m_cancelFd >= 0) eventfd_write(m_cancelFd, 1);
  std::lock_guard writeGuard(m_writeLock);
  std::lock_guard readGuard(m_readLock);
  if (m_fd < 0) return FALSE;
  CloseSerialLine(m_fd);
  m_fd = -1;
  return TRUE;
}

BOOL CCommPort::WriteWithTimeout(const BYTE* buffer, DWORD length, DWORD* written, DWORD timeoutMs) {
  *written = 0;
  std::lock_guard guard(m_writeLock);
  if (m_fd < 0 || !buffer || length == 0) return FALSE;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  DWORD done = 0;
  while (done < length) {
    // Trying before waiting lets even a zero timeoutMs send what the driver takes at once.
    ssize_t n = write(m_fd, buffer + done, length - done);
    if (n > 0) {
      done += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p{m_fd, POLLOUT, 0};
    int left = MsLeft(deadline);
    if (left == 0 || poll(&p, 1, left) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
  }
  m_bytesWritten = *written = done;
  if (done == length) return TRUE;
  tcflush(m_fd, TCOFLUSH);  // the late rest must not reach the device after the caller gave up
  return FALSE;
}

BOOL CCommPort::ReadExact(BYTE* buffer, DWORD length, DWORD* received, DWORD timeoutMs) {
  std::lock_guard guard(m_readLock);
  if (m_fd < 0 || !buffer || length == 0) return FALSE;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  DWORD got = 0;
  while (got < length) {
    ssize_t n = read(m_fd, buffer + got, length - got);
    if (n > 0) {
      got += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    pollfd p[2] = {{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}};
    int left = MsLeft(deadline);
    if (left == 0 || poll(p, 2, left) <= 0 || p[1].revents || (p[0].revents & ~POLLIN)) break;
  }
  m_bytesRead = *received = got;
  return got == length ? TRUE : FALSE;
}

CCommPort::ReadEnd CCommPort::StartRead(BYTE* buffer, DWORD length, int stopFd, int silenceMs) {
  std::lock_guard guard(m_readLock);
  m_bytesRead = 0;
  if (m_fd < 0 || !buffer || length == 0) return ReadEnd::Lost;
  DWORD got = 0;
  int wait = -1;  // no time-out before the first byte, the silence after it
  while (got < length) {
    pollfd p[3] = {{m_fd, POLLIN, 0}, {m_cancelFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    int ready = poll(p, 3, wait);
    if (ready < 0 && errno == EINTR) continue;
    // Bytes of an unfinished burst are dropped here: m_bytesRead is still 0.
    if (ready < 0 || p[1].revents || p[2].revents) return ReadEnd::Stopped;
    // With silenceMs 10, 4 bytes and then 6 more 3 ms later make one burst of 10.
    if (ready == 0) break;  // silence after a burst
    ssize_t n = read(m_fd, buffer + got, length - got);
    if (n > 0) {
      got += static_cast<DWORD>(n);
      // One read takes all that has arrived: without a silence to wait for, the burst is complete.
      if (silenceMs == 0) break;
      wait = silenceMs;
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      m_bytesRead = got;
      // Bytes that came before the failure are handed over first; Lost means there were none.
      return got ? ReadEnd::Data : ReadEnd::Lost;
    }
  }
  m_bytesRead = got;
  return ReadEnd::Data;
}
