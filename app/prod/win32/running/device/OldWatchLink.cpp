/*
 * Runs commands to the watch over a serial port, one at a time. The calling thread clears old
 * reply state, puts the command code in m_pending, queues a frame and blocks; the receive thread
 * sends the frame, assembles the answer and changes m_pending, which wakes the caller. The caller
 * then takes the payload and puts m_pending back to 0. m_lock guards the queues, reply buffer and
 * parser state, while m_pending and m_stop are atomics that are also read without it. Open has to
 * succeed before a command can be answered, and Close joins the thread before it deletes the port.
 */
#include "app/prod/win32/running/device/OldWatchLink.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/prod/win32/running/device/DeviceTrace.h"
#include "app/prod/win32/running/device/SerialPort.h"
#include "base/utDM/MemFile.h"

const char kOldWatchModel1Code[] = "RUNNER01";
const char kOldWatchModel2Identity[] = "QUILLON";

namespace {

// Atomic because the receive thread reads the divisor through Scaled while another thread may set
// it.
std::atomic<int> gOldWatchDivisor{1};
std::atomic<int> gOldWatchSettleMs{500};

// Besides being codes on the wire, kAck and kRefused serve as states of m_pending: a download
// packet is waiting to be collected, and a firmware block was turned down.
constexpr uint8_t kIdentify = 0xBF, kInfo = 0x85, kSettingsRead = 0x86, kSettingsWrite = 0x96, kList = 0x78,
                  kDelete = 0x79, kDownload = 0x80, kAck = 0x81, kCode82 = 0x82, kFirmware = 0x11,
                  kBlockAccepted = 0x88, kRefused = 0x99;

// The result is at least 1 ms, so a large divisor cannot turn a wait into none: with divisor 100,
// 5000 becomes 50 and 50 becomes 1.
int Scaled(int ms) { return std::max(1, ms / std::max(1, gOldWatchDivisor.load())); }

// These three sizes are payload bytes without header and check byte. Any model other than 2,
// including the unknown model 0, gets the first model's size.
int InfoBytes(int model) { return model == 2 ? 90 : 86; }
int SettingsBytes(int model) { return model == 2 ? 420 : 335; }
int ListRecordBytes(int model) { return model == 2 ? 24 : 29; }

}  // namespace

// The divisor shortens the command waits and the gap between frames, but not the settle time,
// which is used as given; zero or less skips it.
void OldWatchLink_C::SetTimingForTesting(int divisor, int settleMs) {
  gOldWatchDivisor = std::max(1, divisor);
  gOldWatchSettleMs = settleMs;
}

// The check byte is the XOR of everything after the first byte, length included. Payload {0x85}
// becomes 02 00 01 85 84. A firmware frame differs in its first byte and sends the length low byte
// first, so 1026 goes out as 02 04.
std::vector<uint8_t> OldWatchLink_C::Frame(int length, const uint8_t* payload, bool firmware) {
  std::vector<uint8_t> frame;
  frame.reserve(size_t(length) + 4);
  frame.push_back(firmware ? kFirmware : 0x02);
  if (firmware) {
    frame.push_back(uint8_t(length));
    frame.push_back(uint8_t(length >> 8));
  } else {
    frame.push_back(uint8_t(length >> 8));
    frame.push_back(uint8_t(length));
  }
  frame.insert(frame.end(), payload, payload + length);
  uint8_t check = 0;
  for (size_t i = 1; i < frame.size(); ++i) check ^= frame[i];
  frame.push_back(check);
  return frame;
}

OldWatchLink_C::OldWatchLink_C(int productLine, int portNumber, int baudRate, bool trace)
    : m_productLine(productLine), m_portNumber(portNumber), m_baudRate(baudRate) {
  if (trace) m_trace = OpenDeviceTrace("Vevoziz");
}

OldWatchLink_C::~OldWatchLink_C() {
  // A failed write can end the thread's loop by itself, but the thread object still has to be
  // joined, because destroying a joinable std::thread terminates the process.
  if (m_port || m_thread.joinable()) Close();
  ClearReplies();
  ClearSendQueue();
  delete m_replyBuffer;
  if (m_trace >= 0) ::close(m_trace);
}

bool OldWatchLink_IsPortOpen(const OldWatchLink_C* link) { return link && link->HoldsPort(); }

void OldWatchLink_C::StartThread() {
  // Cleared before the thread exists, otherwise its loop could see an old stop request and end at
  // once. The previous thread must already be joined, since assigning over a joinable std::thread
  // terminates the process.
  m_stop.store(false, std::memory_order_release);
  m_thread = std::thread(&OldWatchLink_C::ReceiveThreadProc, this);
}

void OldWatchLink_C::StopThread() {
  m_stop.store(true, std::memory_order_release);
  // Ends a wait for bytes early so that the join is quick. A thread sleeping on m_changed notices
  // the stop within its 50 ms timeout. This must not run on the receive thread, which cannot join
  // itself.
  if (m_port) m_port->CancelIo();
  if (m_thread.joinable()) m_thread.join();
  m_stop.store(false, std::memory_order_release);
}

// Returns 0 when the link is up, 1 when the port did not open and 14 when the identity check
// failed. After any failure no port is held and no thread runs.
int OldWatchLink_C::Open(GPSProgress_S& progress, bool checkIdentity) {
  if (m_port) Close();
  progress.Report(105, m_portNumber);
  auto port = std::make_unique<CSerialPort>();
  try {
    port->Open(m_portNumber, DWORD(m_baudRate), ParityNone, 8, StopBits1, FlowNone, FALSE);
  } catch (CSerialException* e) {
    e->Delete();
  }
  int result = 1;
  if (port->IsOpen()) {
    m_port = port.release();
    m_info.Reset();
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // Nothing of an earlier session may survive: a half-assembled frame or an old queued command
      // would be mixed into the first exchange. The empty m_lastSend makes the send gap count as
      // over, so the first frame need not wait.
      m_pending = 0;
      delete m_replyBuffer;
      m_replyBuffer = nullptr;
      m_parserState = m_readPosition = m_readCount = m_assembled = m_payloadLength = 0;
      m_lastSend = {};
      m_replies.clear();
      m_sendQueue.clear();
    }
    StartThread();
    if (gOldWatchSettleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gOldWatchSettleMs.load()));
    result = 0;
    // The identity command needs the receive thread to send and answer it, so the check comes
    // after StartThread.
    if (checkIdentity && !CheckIdentity()) result = 14;
    if (result != 0) Close();
  }
  progress.position = progress.end;
  progress.Report(105, m_portNumber);
  return result;
}

// Identify stores 0 for a text it does not know, so such a device passes here too; silence or an
// empty answer does not.
bool OldWatchLink_C::CheckIdentity() { return Identify(m_model) == 0 && m_model != -1; }

void OldWatchLink_C::Close() {
  // The thread uses m_port without a lock, so it has to be gone before the port is closed and
  // deleted.
  StopThread();
  {
    std::lock_guard<std::mutex> hold(m_lock);
    delete m_replyBuffer;
    m_replyBuffer = nullptr;
  }
  if (m_port) {
    m_port->Close();
    delete m_port;
    m_port = nullptr;
  }
}

int OldWatchLink_C::SetBaudRate(int baud) {
  if (!m_port) return 1;
  // The receive thread must not read while the line settings change. It is started again even if
  // the change fails, so the link stays usable at the old rate.
  StopThread();
  int result = 0;
  try {
    DCB dcb;
    m_port->GetCommState(&dcb);
    dcb.BaudRate = DWORD(baud);
    m_port->SetCommState(&dcb);
    m_baudRate = baud;
  } catch (CSerialException* e) {
    e->Delete();
    result = 1;
  }
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Bytes gathered at the old rate cannot be continued at the new one, so the partial frame, the
    // replies and the unsent frames are all dropped.
    m_parserState = m_readPosition = m_readCount = m_assembled = m_payloadLength = 0;
    m_lastSend = {};
    if (m_replyBuffer) m_replyBuffer->clear();
    m_replies.clear();
    m_sendQueue.clear();
  }
  StartThread();
  if (result == 0) std::this_thread::sleep_for(std::chrono::milliseconds(Scaled(300)));
  return result;
}

void OldWatchLink_C::ClearReplies() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_replies.clear();
}

void OldWatchLink_C::ClearSendQueue() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_sendQueue.clear();
}

// Callers hold m_lock, so the change cannot slip in between a waiter's test of m_pending and its
// sleep and leave it unwoken.
void OldWatchLink_C::SetPending(uint8_t code) {
  m_pending.store(code, std::memory_order_release);
  m_changed.notify_all();
}

// Everything left from the previous command goes before the new code is set; a late or partial
// answer would otherwise be taken for the reply to this one.
void OldWatchLink_C::BeginCommand(uint8_t code) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_replies.clear();
  if (m_replyBuffer) m_replyBuffer->clear();
  m_readPosition = m_readCount = m_parserState = 0;
  m_assembled = 0;
  SetPending(code);
}

// Needed after a timeout or refusal as well: while the code stays set, the receive thread does not
// return to its idle state.
void OldWatchLink_C::EndCommand() {
  std::lock_guard<std::mutex> hold(m_lock);
  SetPending(0);
}

void OldWatchLink_C::QueueFrame(int length, const uint8_t* payload, bool immediate) {
  // The pending code selects the frame layout, so BeginCommand has to run before a frame is
  // queued.
  std::vector<uint8_t> frame = Frame(length, payload, m_pending.load(std::memory_order_acquire) == kFirmware);
  if (immediate) {
    // Goes out on the calling thread at once, skipping both the queue and the 80 ms gap; the
    // download acknowledgement uses this.
    SendFrame(frame);
    return;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  m_sendQueue.push_back(std::move(frame));
  // The receive thread sends it; a wait for bytes would otherwise hold the frame back until it is over.
  if (m_waitingForInput && m_port) m_port->CancelIo();
}

void OldWatchLink_C::SendFrame(const std::vector<uint8_t>& frame) {
  {
    // The lock covers only the time stamp. The write itself runs without it, so a slow port does
    // not block the other thread's access to the queues.
    std::lock_guard<std::mutex> hold(m_lock);
    m_lastSend = std::chrono::steady_clock::now();
  }
  WriteDeviceTrace(m_trace, "OUT->", frame.data(), int(frame.size()));
  WritePort(frame.data(), int(frame.size()));
}

void OldWatchLink_C::WritePort(const uint8_t* bytes, int count) {
  try {
    if (m_port) m_port->Write(bytes, DWORD(count));
  } catch (CSerialException* e) {
    e->Delete();
    std::lock_guard<std::mutex> hold(m_lock);
    m_replies.clear();
    m_sendQueue.clear();
    // A failed write ends the receive loop. The port object remains until Close, and a caller
    // waiting for an answer runs into its timeout.
    m_stop.store(true, std::memory_order_release);
  }
}

// The caller holds m_lock. With an empty queue the wait is 50 ms; with a frame queued and the last
// send 60 ms ago it is the remaining 20 ms, and once 80 ms have passed it is 0. Rounding up keeps
// the wait from ending just before the frame is due.
int OldWatchLink_C::InputWaitMs() const {
  const int idle = Scaled(50);
  if (m_sendQueue.empty()) return idle;
  const auto due = m_lastSend + std::chrono::milliseconds(Scaled(80));
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()).count();
  return int(std::clamp<long long>(left, 0, idle));
}

// Sends at most one frame per call, and only when 80 ms have passed since the last send. The frame
// is moved out under the lock and sent after it is released, because SendFrame takes the same
// lock.
void OldWatchLink_C::PumpSendQueue() {
  std::vector<uint8_t> frame;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto since = std::chrono::steady_clock::now() - m_lastSend;
    if (m_sendQueue.empty() || since < std::chrono::milliseconds(Scaled(80))) return;
    frame = std::move(m_sendQueue.front());
    m_sendQueue.pop_front();
  }
  SendFrame(frame);
}

// Does at most one port read per call and returns true once a whole reply is in m_replies. A
// partial frame stays in m_reply and m_parserState, so the next call continues it.
bool OldWatchLink_C::ParseInput() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // State 6 means a reply was completed by the last call; it has been handled by now, so it is
    // discarded and a new frame can begin.
    if (m_parserState == 6) {
      m_replies.clear();
      m_parserState = 0;
    }
    m_readPosition = m_readCount = 0;  // bytes left unparsed by the last call are dropped
  }
  bool haveRead = false;
  while (m_port) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      while (m_readPosition < m_readCount) {
        const uint8_t byte = m_receive[m_readPosition++];
        switch (m_parserState) {
          case 0:
            if (m_pending.load(std::memory_order_acquire) == kFirmware) {
              // A firmware answer is a single byte. It gets a made-up three-byte header so that
              // HandleReply finds it at index 3, behind a header like that of other replies.
              m_replies.push_back({kFirmware, 0x01, 0x00, byte});
              m_parserState = 6;
              break;
            }
            m_reply[0] = byte;
            m_assembled = 1;
            m_payloadLength = 0;
            m_parserState = 2;
            break;
          case 2:
            m_reply[m_assembled++] = byte;
            // The length arrives high byte first: 00 then 56 gives 86.
            m_payloadLength = byte << 8;
            m_parserState = 3;
            break;
          case 3:
            m_reply[m_assembled++] = byte;
            m_payloadLength |= byte;
            m_parserState = 4;
            break;
          default:
            // The 3 stands for the code and the two length bytes. With length 86 the buffer fills
            // to 89 bytes, and the next byte, the check byte, completes the reply without being
            // compared.
            if (m_assembled < m_payloadLength + 3) {
              m_reply[m_assembled++] = byte;
            } else {
              m_replies.emplace_back(m_reply, m_reply + m_assembled);  // the trailing byte is not kept
              m_parserState = 6;
            }
        }
        // A length too large for m_reply would write past its end, so the frame is abandoned and
        // the next byte is taken as a new start.
        if (m_assembled > kBufferSize - 1) {
          m_parserState = 0;
          m_assembled = 0;
        }
        if (m_parserState == 6) return true;
      }
    }
    // The second pass only parses what the first one read. Returning here lets PollOnce send
    // queued frames between reads.
    if (haveRead) return false;
    haveRead = true;
    // The wait for bytes ends by the time a queued frame is due, so the frame is not held back.
    int waitMs;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      waitMs = InputWaitMs();
      m_waitingForInput = true;
    }
    const auto waitStart = std::chrono::steady_clock::now();
    // A wait of 0 means that a queued frame is already due, so the port is not waited on and
    // PollOnce goes straight to sending.
    const bool arrived = waitMs > 0 && m_port->WaitForReceivedChar(DWORD(waitMs));
    int nextWaitMs;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_waitingForInput = false;
      nextWaitMs = InputWaitMs();
    }
    if (!arrived) {
      // A hung-up line answers at once: a wait that ended early is slowed down, but never past the
      // moment a queued frame is due.
      const bool early = std::chrono::steady_clock::now() - waitStart < std::chrono::milliseconds(waitMs);
      if (early) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, nextWaitMs)));
      return false;
    }
    int count = 0;
    try {
      // Asks only for bytes that have already arrived, capped at the buffer size, so the read does
      // not wait for more.
      count = std::min(int(m_port->GetInQueueCount()), kBufferSize);
      if (count > 0) count = int(m_port->Read(m_receive, DWORD(count)));
    } catch (CException* e) {
      e->Delete();
      return false;
    }
    if (count <= 0) return false;
    WriteDeviceTrace(m_trace, nullptr, m_receive, count);
    std::lock_guard<std::mutex> hold(m_lock);
    m_readPosition = 0;
    m_readCount = count;
  }
  return false;
}

// Turns a reply into the next m_pending value, which is what the blocked caller sees. An answer
// with the wrong code also ends the wait with 0 but stores no payload, so callers that need data
// check the payload too.
void OldWatchLink_C::HandleReply() {
  std::lock_guard<std::mutex> hold(m_lock);
  const uint8_t pending = m_pending.load(std::memory_order_acquire);
  if (m_replies.empty() || pending == 0) return;
  const std::vector<uint8_t>& reply = m_replies.front();
  if (reply.size() < 3) return;
  const uint8_t code = pending == kFirmware ? reply.size() > 3 ? reply[3] : 0 : reply[0];
  auto keepPayload = [&] {
    if (!m_replyBuffer) m_replyBuffer = new std::vector<uint8_t>;
    m_replyBuffer->assign(reply.begin() + 3, reply.end());
  };
  if (pending == kFirmware) {
    SetPending(code == kBlockAccepted ? 0 : kRefused);
  } else if (pending == kDownload || pending == kAck) {
    // Each data packet moves the state to kAck until the caller has collected it. A reply with any
    // other code ends the download.
    if (code == kDownload) {
      keepPayload();
      SetPending(kAck);
    } else {
      SetPending(0);
    }
  } else {
    if (code == pending) keepPayload();
    SetPending(0);
  }
}

// Keeps reading and sending for as long as a command is pending. With none pending it makes a
// single pass, which can still send a queued frame.
void OldWatchLink_C::PollOnce() {
  if (m_stop.load(std::memory_order_acquire) || !m_port) return;
  do {
    const uint8_t pending = m_pending.load(std::memory_order_acquire);
    if (pending != 0 && pending != kRefused && ParseInput()) HandleReply();
    PumpSendQueue();
  } while (!m_stop.load(std::memory_order_acquire) && m_pending.load(std::memory_order_acquire) != 0 &&
           m_pending.load(std::memory_order_acquire) != kRefused);
}

void OldWatchLink_C::ReceiveThreadProc() {
  while (!m_stop.load(std::memory_order_acquire)) {
    PollOnce();
    std::unique_lock<std::mutex> hold(m_lock);
    // Sleeps between commands and is woken by SetPending; the 50 ms timeout also lets it notice a
    // stop request and look at the send queue again.
    m_changed.wait_for(hold, std::chrono::milliseconds(50), [this] {
      return m_stop.load(std::memory_order_acquire) || m_pending.load(std::memory_order_acquire) != 0;
    });
  }
}

// Returns the state found at the end: 0 after an answer, the unchanged code after a timeout, or
// kAck or kRefused where the command uses them.
uint8_t OldWatchLink_C::WaitWhilePending(uint8_t code, int waitMs) {
  std::unique_lock<std::mutex> hold(m_lock);
  m_changed.wait_for(hold, std::chrono::milliseconds(Scaled(waitMs)),
                     [&] { return m_pending.load(std::memory_order_acquire) != code; });
  return m_pending.load(std::memory_order_acquire);
}

std::vector<uint8_t> OldWatchLink_C::TakeReply() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_replyBuffer ? *m_replyBuffer : std::vector<uint8_t>();
}

// Leaves the command open: the caller takes the reply first and then calls EndCommand.
int OldWatchLink_C::SimpleCommand(uint8_t code, const std::vector<uint8_t>& payload, int waitMs) {
  BeginCommand(code);
  QueueFrame(int(payload.size()), payload.data(), false);
  return WaitWhilePending(code, waitMs);
}

int OldWatchLink_C::Identify(int& model) {
  const int pending = SimpleCommand(kIdentify, {kIdentify}, 5000);
  const std::vector<uint8_t> reply = TakeReply();
  int result = 2;
  if (pending == 0 && !reply.empty()) {
    model = 0;
    // The whole reply must equal one of the two texts. A different text, or a reply of 255 bytes
    // or more, leaves model 0 and still counts as success; without an answer, model is not
    // changed.
    if (reply.size() < 255) {
      const std::string text(reply.begin(), reply.end());
      if (text == kOldWatchModel1Code) model = 1;
      else if (text == kOldWatchModel2Identity) model = 2;
    }
    result = 0;
  }
  EndCommand();
  return result;
}

int OldWatchLink_C::RunInfoCommand(CMemFile& destination) {
  const int pending = SimpleCommand(kInfo, {kInfo}, 5000);
  const std::vector<uint8_t> reply = TakeReply();
  // The payload must have exactly the model's size, so m_model has to be known before this
  // command; nothing is written otherwise.
  const bool ok = pending == 0 && int(reply.size()) == InfoBytes(m_model) && destination.Write(reply.data(), reply.size());
  EndCommand();
  return ok ? 0 : 2;
}

int OldWatchLink_C::ReadInfoRecord(CMemFile& destination) { return RunInfoCommand(destination); }

int OldWatchLink_C::RunSettingsReadCommand(CMemFile& destination) {
  const int pending = SimpleCommand(kSettingsRead, {kSettingsRead}, 5000);
  const std::vector<uint8_t> reply = TakeReply();
  const bool ok =
      pending == 0 && int(reply.size()) == SettingsBytes(m_model) && destination.Write(reply.data(), reply.size());
  EndCommand();
  return ok ? 0 : 2;
}

int OldWatchLink_C::ReadSettingsRecord(CMemFile& destination) { return RunSettingsReadCommand(destination); }

int OldWatchLink_C::RunSettingsWriteCommand(CMemFile& record) {
  const int length = int(record.GetLength());
  // The model is tested separately because SettingsBytes returns 335 for an unknown model too, and
  // a record of that size would then be sent.
  if ((m_model != 1 && m_model != 2) || length != SettingsBytes(m_model)) return 2;
  // One byte more than the record, for the leading command code: the first model sends 336 bytes,
  // so the length field is 01 50.
  std::vector<uint8_t> payload(size_t(length) + 1);
  payload[0] = kSettingsWrite;
  std::memcpy(payload.data() + 1, record.GetData(), size_t(length));
  const int pending = SimpleCommand(kSettingsWrite, payload, 5000);
  bool ok = false;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    ok = pending == 0 && m_replyBuffer != nullptr;
  }
  EndCommand();
  return ok ? 0 : 2;
}

int OldWatchLink_C::WriteSettingsRecord(CMemFile& record) { return RunSettingsWriteCommand(record); }

int OldWatchLink_C::RunTrackListCommand(CMemFile& destination, int& count) {
  const int pending = SimpleCommand(kList, {kList}, 5000);
  const std::vector<uint8_t> reply = TakeReply();
  const int size = ListRecordBytes(m_model);
  // The reply has to be a whole number of records: 87 bytes are three tracks of 29 for the first
  // model. An empty payload gives count 0 and writes nothing.
  bool ok = pending == 0 && reply.size() % size_t(size) == 0;
  if (ok) {
    count = int(reply.size()) / size;
    if (!reply.empty()) ok = destination.Write(reply.data(), reply.size());
  }
  EndCommand();
  return ok ? 0 : 2;
}

int OldWatchLink_C::ReadTrackList(CMemFile& destination, int& count) { return RunTrackListCommand(destination, count); }

void OldWatchLink_C::SendAck() {
  const uint8_t payload = kAck;
  QueueFrame(1, &payload, true);
}

void OldWatchLink_C::SendCode82() {
  const uint8_t payload = kCode82;
  QueueFrame(1, &payload, true);
}

// Without a list the request is 80 00 64. With one it is the code, the count and the numbers, in
// the model's byte order: track 300 alone is 80 00 01 01 2C for model 1 and 80 01 00 2C 01
// otherwise.
int OldWatchLink_C::RunDownloadCommand(const std::vector<uint32_t>* trackNumbers, CMemFile& destination,
                                       GPSProgress_S& progress) {
  std::vector<uint8_t> payload{kDownload};
  if (trackNumbers) {
    // The payload has room for 104 numbers; a longer list is refused before anything is sent.
    if (trackNumbers->size() > size_t(kMaxDownloadTracks)) return 2;
    auto put16 = [&](uint32_t value) {
      if (m_model == 1) {
        payload.push_back(uint8_t(value >> 8));
        payload.push_back(uint8_t(value));
      } else {
        payload.push_back(uint8_t(value));
        payload.push_back(uint8_t(value >> 8));
      }
    };
    put16(uint32_t(trackNumbers->size()));
    for (uint32_t number : *trackNumbers) put16(number);
  } else {
    payload.push_back(0x00);
    payload.push_back(0x64);
  }
  BeginCommand(kDownload);
  QueueFrame(int(payload.size()), payload.data(), false);
  bool ok = true;
  for (;;) {
    // The 5 seconds apply to each packet, not to the whole download, so a long transfer goes on as
    // long as packets keep coming.
    const uint8_t pending = WaitWhilePending(kDownload, 5000);
    if (pending == kAck) {
      std::vector<uint8_t> packet;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        // Swapping empties the shared buffer, so a packet already written is not found there again
        // when the stream ends.
        if (m_replyBuffer) packet.swap(*m_replyBuffer);
        // Set before the acknowledgement goes out, so that the next packet finds the download
        // state and the next wait does not return at once.
        SetPending(kDownload);
      }
      if (!packet.empty()) destination.Write(packet.data(), packet.size());
      progress.position = std::min(progress.position + 1, progress.end);
      progress.Report(106);
      SendAck();
      continue;
    }
    if (pending == 0) {
      // Holds data only if the end of the stream arrived before this thread had collected the last
      // packet; otherwise it is empty.
      std::vector<uint8_t> packet = TakeReply();
      if (!packet.empty()) destination.Write(packet.data(), packet.size());
      break;
    }
    ok = false;  // silence after the request or the last packet
    break;
  }
  EndCommand();
  return ok ? 0 : 2;
}

int OldWatchLink_C::DownloadAllTracks(CMemFile& destination, GPSProgress_S& progress) {
  return RunDownloadCommand(nullptr, destination, progress);
}

int OldWatchLink_C::DownloadTracks(const std::vector<uint32_t>& trackNumbers, CMemFile& destination,
                                   GPSProgress_S& progress) {
  return RunDownloadCommand(&trackNumbers, destination, progress);
}

int OldWatchLink_C::RunDeleteCommand() {
  // Waits up to 30 seconds instead of the usual 5. Any answer counts as done, and only silence
  // gives 2.
  const int pending = SimpleCommand(kDelete, {kDelete, 0x00, 0x64}, 30000);
  EndCommand();
  return pending == 0 ? 0 : 2;
}

int OldWatchLink_C::DeleteAllTracks(GPSProgress_S& progress) {
  progress.Report(108);
  const int result = RunDeleteCommand();
  progress.position = progress.end;
  progress.Report(108);
  return result;
}

// The block number leads the payload low byte first, so block 300 starts with 2C 01. Block 0
// carries no data, which is why data may be null for it, and has 30 seconds to be accepted instead
// of 10.
int OldWatchLink_C::SendFirmwareBlock(int blockNumber, const uint8_t* data) {
  std::vector<uint8_t> payload{uint8_t(blockNumber), uint8_t(blockNumber >> 8)};
  if (blockNumber > 0) payload.insert(payload.end(), data, data + 1024);
  BeginCommand(kFirmware);
  QueueFrame(int(payload.size()), payload.data(), false);
  const uint8_t pending = WaitWhilePending(kFirmware, blockNumber == 0 ? 30000 : 10000);
  EndCommand();
  return pending == 0 ? 0 : 2;
}

int OldWatchLink_C::UploadFirmware(CMemFile& image, GPSProgress_S& progress) {
  image.SeekToBegin();
  // Checked before anything is sent. 500 blocks of 1024 bytes take 512000 bytes, so the last 32
  // bytes of the image are not sent.
  if (image.GetLength() != 512032) return 3;
  const int base = progress.position;
  const double step = double(progress.end - progress.position) / 500.0;
  progress.Report(101);
  int result = SendFirmwareBlock(0, nullptr);
  uint8_t block[1024];
  // Stops at the first block that is refused or not answered; there is no retry.
  for (int number = 1; number <= 500 && result == 0; ++number) {
    image.Read(block, sizeof block);
    result = SendFirmwareBlock(number, block);
    // Computed from the base each time, so rounding does not add up. From 0 to 100 the step is
    // 0.2, and block 250 gives 50.
    progress.position = base + int(number * step);
    progress.Report(101);
  }
  progress.position = progress.end;
  progress.Report(101);
  return result;
}
