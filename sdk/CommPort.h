#pragma once
// The SDK's own serial port: opens a port of the port table with given line settings, writes within a
// time-out, and reads either an exact count or one burst of bytes. It knows nothing of the protocol.
//
// Two threads use one instance at once: the link's receive thread reads, the operation's thread opens,
// writes and closes. Reads and writes have separate locks; Close first wakes a waiting read so that
// it never waits behind one.
#include <mutex>

#include "platform/serial_ports_line.h"
#include "platform/win_types.h"

class CCommPort {
 public:
  // How a burst read ended.
  enum class ReadEnd { Data, Stopped, Lost };

  // A burst ends after this much silence once a byte has arrived.
  static constexpr int kBurstSilenceMs = 10;

  CCommPort();
  virtual ~CCommPort();
  CCommPort(const CCommPort&) = delete;
  CCommPort& operator=(const CCommPort&) = delete;

  // Fails when the number is below 1, a port is already open, or the port does not open or refuses
  // the settings; a failed Open leaves the object closed and reusable.
  BOOL Open(int portNumber, const DCB& settings);
  // 1 when an open port was closed, 0 when none was open.
  BOOL Close();

  // Writes the buffer and waits at most timeoutMs for it to leave. 1 when the write ended in time;
  // a late write is cancelled (queued output dropped) and 0 returned. `written` gets the bytes taken.
  BOOL WriteWithTimeout(const BYTE* buffer, DWORD length, DWORD* written, DWORD timeoutMs);
  // Reads until exactly `length` bytes have arrived (1) or timeoutMs have passed in total (0);
  // `received` gets the count that arrived.
  BOOL ReadExact(BYTE* buffer, DWORD length, DWORD* received, DWORD timeoutMs);
  // One read of the receive thread (a burst): waits without time-out for the first byte, then collects bytes until the buffer is full or
  // `silenceMs` pass without one (0: only what has already arrived). Data: GetBytesRead() bytes are in
  // the buffer. Stopped: stopFd became readable or the port is being closed. Lost: the port is closed
  // or the device has gone.
  ReadEnd StartRead(BYTE* buffer, DWORD length, int stopFd, int silenceMs = kBurstSilenceMs);

  DWORD GetBytesRead() const { return m_bytesRead; }
  DWORD GetBytesWritten() const { return m_bytesWritten; }

 private:
  int m_fd = -1;
  int m_cancelFd = -1;  // signalled by Close to wake a waiting read
  DCB m_settings;
  DWORD m_bytesRead = 0;
  DWORD m_bytesWritten = 0;
  std::recursive_mutex m_readLock;
  std::recursive_mutex m_writeLock;
};
