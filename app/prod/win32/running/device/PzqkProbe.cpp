/*
 * Opens a port, keeps one reader thread on it and finds out which logger model answers. Open
 * resets the shared state, starts the thread and waits for traffic before Identify runs Handshake,
 * which sends a request and polls m_handshakeState. Meanwhile the thread takes sentences through
 * Receive and Dispatch, and Dispatch hands over the reply by moving that state from 1 to 2. The
 * thread must be joined before the port is closed, deleted or given away.
 */
#include "app/prod/win32/running/device/PzqkProbe.h"

#include <chrono>
#include <thread>

#include "app/prod/win32/running/device/SerialPort.h"

int64_t PzqkClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {

void ProbeSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

PzqkProbe_C::PzqkProbe_C(int productLine, int portNumber, int baudRate)
    : m_productLine(productLine), m_portNumber(portNumber), m_baudRate(baudRate) {}

PzqkProbe_C::~PzqkProbe_C() {
  if (m_port) Close();
  // Destroying a std::thread that is still joinable terminates the process; after Close this call
  // finds nothing left to join.
  StopReader();
  m_receiver.fields.clear();
  m_replyFields.clear();
}

void PzqkProbe_C::StartReader() { m_reader = std::thread(&PzqkProbe_C::ReaderLoop, this); }

void PzqkProbe_C::StopReader() {
  m_stop.store(true, std::memory_order_release);
  if (m_port && m_port->IsOpen()) {
    try {
      // The event ends a waiting Read, but PzqkReaderPause still sleeps out the rest of its 50 ms,
      // so the join below can take about that long.
      m_port->CancelIo();
    } catch (CSerialException* e) {
      e->Delete();
    }
  }
  if (m_reader.joinable()) m_reader.join();
}

void PzqkProbe_C::ReaderLoop() {
  while (!m_stop.load(std::memory_order_acquire)) {
    while (Receive() > 0) Dispatch();
    PzqkReaderPause(m_port);
  }
}

// Ownership passes to the caller, who must close and delete the port. The reader is joined first
// so that two threads never read it.
CSerialPort* PzqkProbe_C::DetachPort() {
  StopReader();
  CSerialPort* port = m_port;
  m_port = nullptr;
  return port;
}

void PzqkProbe_C::Close() {
  StopReader();
  m_stop.store(false, std::memory_order_release);
  if (m_port) {
    m_port->Close();
    delete m_port;
    m_port = nullptr;
  }
}

const char* PzqkProbe_C::Frame(const char* body) {
  PzqkFrame(body, m_frame);
  return m_frame;
}

void PzqkProbe_C::Send(const char* frame) { PzqkSend(m_port, frame); }

int PzqkProbe_C::Receive() { return m_port ? m_receiver.Receive(m_port) : 0; }

bool PzqkProbe_C::Dispatch() {
  PzqkFields& fields = m_receiver.fields;
  if (fields.empty()) return false;
  m_lastTraffic.store(PzqkClockMs(), std::memory_order_release);
  if (m_handshakeState.load(std::memory_order_acquire) == 1 && fields[0].rfind("PZQK001", 0) == 0) {
    // Stored before the exchange to 2, so the acquire load in Handshake that sees 2 also sees
    // these fields.
    m_replyFields = std::move(fields);
    fields.clear();
    // Only the handshake still waiting takes the reply; one that gave up meanwhile stays at rest.
    int waiting = 1;
    return m_handshakeState.compare_exchange_strong(waiting, 2, std::memory_order_acq_rel);
  }
  return false;
}

int PzqkProbe_C::Open(GPSProgress_S& progress) {
  if (m_port) Close();
  progress.Report(105, m_portNumber);
  m_port = new CSerialPort;
  int result = 0;
  try {
    m_port->Open(m_portNumber, DWORD(m_baudRate), ParityNone, 8, StopBits1, FlowNone, FALSE);
    if (m_port->IsOpen()) {
      COMMTIMEOUTS timeouts;
      timeouts.ReadTotalTimeoutConstant = 500;
      timeouts.WriteTotalTimeoutConstant = 50;
      m_port->SetCommTimeouts(&timeouts);
      m_port->SetupComm(8194, 1024);
    }
  } catch (CSerialException* e) {
    // Settings the line refuses leave no usable port: the same as a port that did not open.
    e->Delete();
    m_port->Close();
  }
  if (!m_port->IsOpen()) {
    Close();
    result = 1;
  } else {
    m_stop.store(false, std::memory_order_release);
    m_handshakeState.store(0, std::memory_order_release);
    // The receiver belongs to the reader thread once that runs, so it is reset before StartReader.
    m_receiver.Reset();
    m_lastTraffic.store(0, std::memory_order_release);
    m_replyFields.clear();
    StartReader();
    int64_t start = PzqkClockMs();
    while (m_lastTraffic.load(std::memory_order_acquire) == 0 && PzqkClockMs() - start < 1000) ProbeSleepMs(50);
    int model = -1;
    if (Identify(&model)) {
      result = 0;
    } else {
      Close();
      result = 14;
    }
  }
  progress.position = progress.end;
  progress.Report(105, m_portNumber);
  return result;
}

int PzqkProbe_C::Handshake(std::string* modelText) {
  m_handshakeState.store(1, std::memory_order_release);
  const char* frame = Frame("PZQK000,ZQK");
  Send(frame);
  int sends = 1;
  int64_t start = PzqkClockMs();
  while (m_handshakeState.load(std::memory_order_acquire) != 2) {
    // Each send gets 3 seconds: the request goes out at 0, 3 and 6 seconds, and the wait ends at
    // about 9.
    if (PzqkClockMs() - start >= 3000) {
      if (sends == 3) break;
      Send(frame);
      ++sends;
      start = PzqkClockMs();
    }
    ProbeSleepMs(5);
  }
  int result = 2;
  // A usable reply has exactly two fields, the sentence name and the model text.
  if (m_handshakeState.load(std::memory_order_acquire) == 2 && m_replyFields.size() == 2) {
    if (modelText) *modelText = m_replyFields[1];
    result = 0;
  }
  m_handshakeState.store(0, std::memory_order_release);
  return result;
}

bool PzqkProbe_C::Identify(int* modelIndex) {
  std::string text;
  if (Handshake(&text) != 0) return false;
  int found = MatchGPSModelText(GPSModelTable(m_productLine), text.c_str());
  if (found == -1) return false;
  m_modelIndex = found;
  if (modelIndex) *modelIndex = found;
  return true;
}
