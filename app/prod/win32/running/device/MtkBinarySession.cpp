/*
 * Exchanges binary packets with the chipset over a serial port, using two threads. The reader
 * thread collects incoming bytes into packets and checks whether one acknowledges the command
 * being sent; the calling thread writes a packet and sleeps on a condition variable until that
 * happens, the line is lost or the time runs out. The calls belong in the order Open,
 * EnterBinaryMode, SendPacket for each packet, LeaveBinaryMode, Close. The session owns the port
 * from a successful Open on and deletes it in Close, which the destructor also calls.
 */
#include "app/prod/win32/running/device/MtkBinarySession.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/prod/win32/running/device/SerialPort.h"

namespace {
// These times apply to all sessions of the process; they are atomic because they can be changed
// while a session is running.
std::atomic<int> g_ackTimeoutMs{3000};
std::atomic<int> g_enterPauseMs{200};
std::atomic<int> g_leavePauseMs{500};

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}  // namespace

// Writes exactly two characters and no closing zero: 0x5A gives '5' and 'A'. The caller provides
// the terminator.
void ByteToHex(uint8_t value, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  out[0] = kDigits[value >> 4];
  out[1] = kDigits[value & 0x0F];
}

void MtkBinarySession_C::SetTimingForTesting(int ackTimeoutMs, int enterPauseMs, int leavePauseMs) {
  g_ackTimeoutMs = ackTimeoutMs;
  g_enterPauseMs = enterPauseMs;
  g_leavePauseMs = leavePauseMs;
}

MtkBinarySession_C::MtkBinarySession_C(int productLine, int portNumber, int baudRate)
    : m_productLine(productLine), m_portNumber(portNumber), m_baudRate(baudRate) {}

MtkBinarySession_C::~MtkBinarySession_C() { Close(); }

void MtkBinarySession_C::Open(CSerialPort* port, int modelIndex) {
  // A refused port stays with the caller, and a session that is already running is left as it was.
  if (port == nullptr || !port->IsOpen()) return;
  // Ends the old reader first, so that the fields below are reset while no other thread uses them.
  Close();
  m_port = port;
  m_modelIndex = modelIndex;
  m_packetLength = 0;
  m_acknowledged = false;
  m_awaitedCommand = -1;
  {
    std::lock_guard guard(m_lock);
    m_reply.clear();
  }
  m_stop = false;
  m_lineLost = false;
  m_receiveState = 0;
  m_count = m_position = m_collected = 0;
  // Started last: the reader uses the port and the receive fields at once, most of them without a
  // lock.
  m_reader = std::thread([this] { ReaderLoop(); });
}

// The reader must have ended before the port is deleted, since it uses the pointer without a lock.
// A second call finds no thread and no port and does nothing.
void MtkBinarySession_C::Close() {
  if (m_reader.joinable()) {
    m_stop = true;
    if (m_port != nullptr) m_port->CancelIo();
    m_reader.join();
    m_stop = false;
  }
  if (m_port != nullptr) {
    m_port->Close();
    delete m_port;
    m_port = nullptr;
  }
}

std::vector<uint8_t> MtkBinarySession_C::Reply() const {
  std::lock_guard guard(m_lock);
  return m_reply;
}

void MtkBinarySession_C::ReaderLoop() {
  while (!m_stop) {
    // Takes all packets that have already arrived before waiting; Receive gives false once the
    // waiting bytes are used up.
    while (!m_stop && Receive()) {
    }
    if (m_stop) break;
    // Sleeps until a byte arrives. A line that has hung up (the logger unplugged) ends the wait of the
    // writer at once instead of after the acknowledgement time.
    if (!m_port->WaitForReceivedChar(50) && !m_stop) {
      // With a wait time of 0 this only asks for the state of the line. Arrived data alone is not
      // taken for a hang-up.
      pollfd p{m_port->Handle(), POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        {
          std::lock_guard guard(m_lock);
          m_lineLost = true;
        }
        m_ackArrived.notify_all();
        // A lost line can make the waits return at once, and without this pause the loop would
        // keep the processor busy until Close.
        SleepMs(20);
      }
    }
  }
}

// Handles one byte at a time: states 0 and 1 look for 04, 4 expects 24, 5 and 6 take the length, 7
// the body and 0D, 8 the 0A, and 3 marks a finished packet. The state lives in the object, so a
// packet split over several reads is continued in the next call.
bool MtkBinarySession_C::Receive() {
  if (m_receiveState == 3) m_receiveState = 1;
  bool readOnce = false;
  for (;;) {
    if (m_position >= m_count) {
      m_count = m_position = 0;
      // At most one read of the port per call. Bytes behind a finished packet stay in the buffer
      // for the next call.
      if (readOnce) return false;
      readOnce = true;
      try {
        DWORD waiting = m_port->GetInQueueCount();
        if (waiting > DWORD(kBufferSize)) waiting = kBufferSize;
        if (waiting >= 1) m_count = int(m_port->Read(m_readBuffer, waiting));
      } catch (CException* e) {
        e->Delete();
      }
      if (m_count <= 0) {
        m_count = 0;
        return false;
      }
    }
    const uint8_t byte = m_readBuffer[m_position++];
    switch (m_receiveState) {
      case 0:
      case 1:
        if (byte == 0x04) m_receiveState = 4;
        break;
      case 4:
        if (byte == 0x24) {
          m_packetLength = 0;
          m_receiveState = 5;
        } else {
          m_receiveState = 1;
        }
        break;
      case 5:
        m_packetLength = byte;
        m_receiveState = 6;
        break;
      case 6:
        m_packetLength |= uint32_t(byte) << 8;
        m_collected = 0;
        m_receiveState = 7;
        break;
      case 7:
        // The length counts the whole packet, and six of its bytes are not body: 04 24, the length
        // itself and 0D 0A. An acknowledgement of length 12 thus has 6 body bytes. The signed
        // subtraction keeps a length below 6 from turning into a huge number.
        if (m_collected < int(m_packetLength) - 6) {
          m_body[m_collected++] = byte;
        } else {
          m_receiveState = byte == 0x0D ? 8 : 1;
        }
        break;
      case 8:
        if (byte == 0x0A) {
          m_receiveState = 3;
          TakePacket();
          return true;
        }
        m_receiveState = 1;
        break;
      default:
        m_receiveState = 1;
        break;
    }
    if (m_collected > kBufferSize - 1) m_receiveState = 1;
  }
}

// Only a whole acknowledgement counts: the checksum holds, the id is 2, it names the command being
// sent and its result is 3 (1 and 2 mean the chipset refused the packet).
void MtkBinarySession_C::TakePacket() {
  std::vector<uint8_t> body(m_body, m_body + m_collected);
  bool ack = false;
  if (body.size() == 6) {
    // The checksum also covers the two length bytes, which are not in the body. For length 12 and
    // command 722 the XOR of 0C 00 02 00 D2 02 03 is DD, so the body must end with DD.
    uint8_t x = uint8_t(m_packetLength & 0xFF) ^ uint8_t(m_packetLength >> 8);
    for (size_t i = 0; i + 1 < body.size(); ++i) x ^= body[i];
    const int id = body[0] | (body[1] << 8);
    const int command = body[2] | (body[3] << 8);
    ack = x == body[5] && id == kAckCommand && command == m_awaitedCommand.load() && body[4] == 3;
  }
  // The flag is set under the lock the sender waits with; otherwise the wake-up could fall between
  // its test and its sleep and be missed.
  std::lock_guard guard(m_lock);
  m_reply = std::move(body);
  if (ack) {
    m_acknowledged = true;
    m_ackArrived.notify_all();
  }
}

// The checksum covers the characters between "$" and "*". The result points to a buffer of the
// session that the next call overwrites, and a sentence longer than 511 characters is cut.
const char* MtkBinarySession_C::FrameSentence(const char* body) {
  std::memset(m_frame, 0, sizeof m_frame);
  uint8_t x = 0;
  for (const char* p = body; *p; ++p) x ^= uint8_t(*p);
  char digits[3] = {};
  ByteToHex(x, digits);
  std::snprintf(m_frame, sizeof m_frame, "$%s*%s\r\n", body, digits);
  return m_frame;
}

void MtkBinarySession_C::SendText(const char* frame) {
  if (m_port == nullptr) return;
  try {
    m_port->Write(frame, DWORD(std::strlen(frame)));
  } catch (CSerialException* e) {
    e->Delete();
  }
}

// The result is 0 even without a port or after a failed write; such a failure shows only when the
// next SendPacket returns 2. The pause gives the chipset time to switch before the first packet.
int MtkBinarySession_C::EnterBinaryMode(int baudRate) {
  char body[64];
  std::snprintf(body, sizeof body, "PMTK253,1,%d", baudRate);
  SendText(FrameSentence(body));
  m_packetLength = 0;
  SleepMs(g_enterPauseMs);
  return 0;
}

// A rate outside the list is sent as 0. For 115200 the four rate bytes are 00 C2 01 00 and the
// checksum over bytes 2 to 10 is 30. No acknowledgement is awaited, only the pause.
int MtkBinarySession_C::LeaveBinaryMode(int baudRate) {
  uint32_t rate = 0;
  switch (baudRate) {
    case 4800: case 9600: case 14400: case 19200: case 38400: case 57600: case 115200:
      rate = uint32_t(baudRate);
      break;
    default:
      break;
  }
  uint8_t packet[14] = {0x04, 0x24, 0x0E, 0x00, 0xFD, 0x00, 0x00, uint8_t(rate), uint8_t(rate >> 8),
                        uint8_t(rate >> 16), uint8_t(rate >> 24), 0, 0x0D, 0x0A};
  uint8_t x = 0;
  for (int i = 2; i < 11; ++i) x ^= packet[i];
  packet[11] = x;
  if (m_port == nullptr) return 1;
  try {
    m_port->Write(packet, sizeof packet);
  } catch (CSerialException* e) {
    e->Delete();
    return 1;
  }
  SleepMs(g_leavePauseMs);
  return 0;
}

int MtkBinarySession_C::SendPacket(const uint8_t* packet, int length) {
  // Nine bytes are the shortest packet, one with an empty payload; this also makes sure that the
  // command bytes at 4 and 5 exist.
  if (m_port == nullptr || length < 9) return 2;
  // Both fields are set before the write, because the answer can arrive before the write returns.
  // Bytes D2 02 give command 722.
  m_awaitedCommand = packet[4] | (packet[5] << 8);
  m_acknowledged = false;
  try {
    m_port->Write(packet, DWORD(length));
  } catch (CSerialException* e) {
    // An unplugged logger must not "take" the rest of the upload.
    e->Delete();
    return 2;
  }
  std::unique_lock lock(m_lock);
  // A lost line stays marked until the next Open, so later packets fail at once instead of each
  // waiting the full time.
  m_ackArrived.wait_for(lock, std::chrono::milliseconds(g_ackTimeoutMs.load()),
                        [this] { return m_acknowledged.load() || m_lineLost; });
  return m_acknowledged ? 0 : 2;
}
