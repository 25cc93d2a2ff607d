/*
 * Drives a GPS logger over a serial port, copies its memory into an image and turns that image
 * into tracks and waypoints. A session owns the port and a reader thread: a command sets
 * m_expectation under m_lock, sends its bytes and sleeps on m_done, while the reader feeds
 * incoming bytes to a state machine that clears the expectation once the reply is whole. The link
 * class opens a session for a request, in which the logger must first identify itself, and closes
 * it before decoding. Results travel as integer codes, with 0 for success.
 */
#include "app/prod/win32/running/device/CP210xLoggerLink.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/prod/win32/running/device/DeviceTrace.h"
#include "app/prod/win32/running/device/SerialPort.h"
#include "app/prod/win32/running/formats/LogTrack.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvWorkspace.h"
#include "base/utDM/MemFile.h"
#include "base/utCalendar.h"
#include "base/utGeo.h"
#include "base/utGeoMath.h"
#include "base/utTime.h"
#include "base/utWiden.h"

namespace {

std::atomic<int> gReplyMs{1000};
std::atomic<int> gEraseMs{5000};
std::atomic<int> gCp210xSettleMs{500};

constexpr uint8_t kFirstBlock = 0x15, kNextBlock = 0x06, kEndOfTransfer = 0x04, kBlockStart = 0x01;
constexpr int kBlockBytes = 132, kEndBytes = 10;

bool IsOk(const std::vector<uint8_t>& line, const char* text) {
  return line.size() == std::strlen(text) && std::memcmp(line.data(), text, line.size()) == 0;
}

}  // namespace

// The first four bytes form one big-endian word of six fields: year from 2006 (6 bits), month (4),
// day (5), hour (5), minute (6) and second (6). For example 11 46 C7 8F gives 2010-05-03 12:30:15.
// On a false return after the 0xFF test the fields are filled in but must not be used.
bool DecodeCP210xRecord(const uint8_t* raw, CP210xRecord_S* out) {
  if (raw[0] == 0xFF) return false;
  const uint32_t when = uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3];
  out->year = int(when >> 26) + 2006;
  out->month = int(when >> 22 & 0xF);
  out->day = int(when >> 17 & 0x1F);
  out->hour = int(when >> 12 & 0x1F);
  out->minute = int(when >> 6 & 0x3F);
  out->second = int(when & 0x3F);
  std::memcpy(&out->longitude, raw + 4, 4);  // little-endian floats, as the host's
  std::memcpy(&out->latitude, raw + 8, 4);
  out->speed = int(raw[12]) << 1 | raw[13] >> 7;
  // Altitude is sign and magnitude, not two's complement: bit 0x40 is the sign and 14 bits hold
  // the value, so bytes 41 2C give -300.
  const int magnitude = (raw[13] & 0x3F) << 8 | raw[14];
  out->altitude = raw[13] & 0x40 ? -magnitude : magnitude;
  // The month is tested before DaysInMonth gets it. The bit fields can hold values such as hour 31
  // or minute 63, which mktime would otherwise quietly roll over into another time.
  return out->month >= 1 && out->month <= 12 && out->day >= 1 && out->day <= DaysInMonth(out->year, out->month) &&
         out->hour < 24 && out->minute < 60 && out->second < 60;
}

// ---- session ----

void CP210xSession_C::SetTimingForTesting(int replyMs, int eraseMs, int settleMs) {
  gReplyMs = replyMs;
  gEraseMs = eraseMs;
  gCp210xSettleMs = settleMs;
}

CP210xSession_C::CP210xSession_C(int productLine, int portNumber, int baudRate, bool trace)
    : m_productLine(productLine), m_portNumber(portNumber), m_baudRate(baudRate) {
  if (trace) m_trace = OpenDeviceTrace("Vevoziz");
}

// Close joins the reader before the trace descriptor is closed, because the reader writes to it. A
// reader runs only while m_port is set, so without a port there is no thread to stop.
CP210xSession_C::~CP210xSession_C() {
  if (m_port) Close();
  m_sendQueue.clear();
  m_replies.clear();
  if (m_trace >= 0) ::close(m_trace);
}

int CP210xSession_C::Open(GPSProgress_S& progress) {
  if (m_port) Close();
  progress.Report(105, m_portNumber);
  auto port = std::make_unique<CSerialPort>();
  int result = 0;
  try {
    port->Open(m_portNumber, DWORD(m_baudRate), ParityNone, 8, StopBits1, FlowNone, FALSE);
  } catch (CSerialException* e) {
    e->Delete();
  }
  if (!port->IsOpen()) {
    result = 1;
  } else {
    m_port = port.release();
    m_info.Reset();
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_lineState = m_readPosition = m_readCount = m_lineLength = m_expectation = 0;
      m_sendQueue.clear();
      m_replies.clear();
      m_binary.clear();
      m_failed = false;
    }
    // The flag must be down before the thread starts, or its loop would end at once. The reader
    // must run before Identify, which waits for a reply that the reader assembles.
    m_stop.store(false, std::memory_order_release);
    m_reader = std::thread(&CP210xSession_C::ReaderThread, this);
    if (gCp210xSettleMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gCp210xSettleMs.load()));
    result = Identify() ? 0 : 14;
    if (result != 0) Close();
  }
  progress.position = progress.end;
  progress.Report(105, m_portNumber);
  return result;
}

// The reader uses m_port without the lock, so the order is fixed: raise the stop flag, cancel
// pending I/O, join, and only then close and delete the port.
void CP210xSession_C::Close() {
  m_stop.store(true, std::memory_order_release);
  if (m_port) m_port->CancelIo();
  if (m_reader.joinable()) m_reader.join();
  m_stop.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_binary.clear();
  }
  if (m_port) {
    m_port->Close();
    delete m_port;
    m_port = nullptr;
  }
}

int CP210xSession_C::SendCommand(int count, const uint8_t* bytes, bool raw) {
  std::memset(m_frame, 0, sizeof m_frame);
  int length = 0;
  if (!raw) m_frame[length++] = '$';
  // Three bytes stay free for the dollar sign, CR and LF, so a command longer than 509 bytes is
  // cut.
  count = std::clamp(count, 0, int(sizeof m_frame) - 3);
  std::memcpy(m_frame + length, bytes, size_t(count));
  length += count;
  if (!raw) {
    m_frame[length++] = '\r';
    m_frame[length++] = '\n';
  }
  if (!m_port) return 0;
  try {
    return int(m_port->Write(m_frame, DWORD(length)));
  } catch (CSerialException* e) {
    e->Delete();  // the command then runs into its time-out
    return 0;
  }
}

bool CP210xSession_C::RunCommand(int expectation, const uint8_t* bytes, int count, bool raw, int waitMs) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Leftovers of an earlier command go first, and the expectation is set before the send: a
    // reply that arrives before the wait begins has then already brought it to 0, and the
    // predicate sees that without a wake-up.
    m_replies.clear();
    m_binary.clear();
    m_lineState = 0;
    m_lineLength = 0;
    m_expectation = expectation;
  }
  SendCommand(count, bytes, raw);
  std::unique_lock<std::mutex> hold(m_lock);
  const bool answered =
      m_done.wait_for(hold, std::chrono::milliseconds(waitMs), [this] { return m_expectation == 0; });
  // After a time-out this makes TakeByte drop bytes that straggle in before the next command.
  m_expectation = 0;
  return answered;
}

// Expectation 4 stands for a text line followed by four raw bytes, high byte first: 00 02 00 00
// means 131072 bytes used.
int CP210xSession_C::QueryMemorySize(int* size) {
  const uint8_t digit = '3';
  if (!RunCommand(4, &digit, 1, false, gReplyMs)) return 2;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_replies.size() != 1 || !IsOk(m_replies.front(), "OK!") || m_binary.size() != 4) return 2;
  *size = int(uint32_t(m_binary[0]) << 24 | uint32_t(m_binary[1]) << 16 | uint32_t(m_binary[2]) << 8 | m_binary[3]);
  return 0;
}

bool CP210xSession_C::Identify() {
  int size = 0;
  if (QueryMemorySize(&size) != 0 && QueryMemorySize(&size) != 0) return false;
  m_info.memoryUsedBytes = size;
  // The used size comes from the logger; the share never passes the whole memory.
  m_info.memoryUsedPercent = std::min(100, int(double(uint32_t(size)) * 100.0 / kMemoryBytes));
  return true;
}

int CP210xSession_C::StartDownload() {
  const uint8_t digit = m_productLine == 5 ? '9' : '1';
  if (!RunCommand(1, &digit, 1, false, gReplyMs)) return 2;
  std::lock_guard<std::mutex> hold(m_lock);
  m_nextBlock = 1;
  return m_replies.size() == 1 && IsOk(m_replies.front(), "OK!") ? 0 : 2;
}

int CP210xSession_C::ReadBlock(CMemFile* image, int* bytes, bool first) {
  *bytes = 0;
  const uint8_t request = first ? kFirstBlock : kNextBlock;
  if (first) m_nextBlock = 1;
  if (!RunCommand(5, &request, 1, true, gReplyMs)) return 2;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_binary.empty()) return 2;
  if (m_binary.size() != size_t(kBlockBytes)) return 0;  // the end of the transfer
  // The block number on the line is one byte and wraps, while m_nextBlock goes on counting: block
  // 256 arrives as 00 with complement FF. The full count is what the kMaxBlocks test needs.
  const uint8_t number = uint8_t(m_nextBlock);
  uint8_t sum = 0;
  for (int i = 3; i < 131; ++i) sum = uint8_t(sum + m_binary[size_t(i)]);
  if (m_binary[0] != kBlockStart || m_binary[1] != number || m_binary[2] != uint8_t(255 - number) ||
      m_binary[131] != sum)
    return 3;
  if (m_nextBlock > kMaxBlocks) return 3;  // more blocks than the memory holds
  ++m_nextBlock;
  if (!image->Write(m_binary.data() + 3, 128)) return 3;
  *bytes = 128;
  return 0;
}

int CP210xSession_C::EndDownload() {
  const uint8_t bytes[2] = {kFirstBlock, kNextBlock};
  SendCommand(2, bytes, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return 0;
}

int CP210xSession_C::DownloadLog(CMemFile* image, void*, GPSProgress_S& progress) {
  const int base = progress.position, span = progress.end - progress.position;
  progress.Report(106);
  // The size comes from the Identify call at open. At 0 nothing is requested and the image stays
  // as it was, which DecodeLog then reports as 13 for an empty one.
  const long long total = m_info.memoryUsedBytes;
  int result = 0;
  if (total > 0) {
    result = StartDownload();
    if (result == 0) {
      int bytes = 0;
      result = ReadBlock(image, &bytes, true);
      long long read = 0;
      for (int n = 0; result == 0 && bytes == 128; ++n) {
        result = ReadBlock(image, &bytes, false);
        if (result != 0 || bytes != 128) break;
        read += 128;
        if (n % 101 == 0) {
          // With base 10, span 80 and 131072 bytes in total, 13056 bytes read give 10 + 7 = 17.
          // The cap holds when the logger sends more than the size it reported.
          progress.position = int(std::min<long long>(base + read * span / total, progress.end));
          if (!progress.Report(112, read, total)) {
            result = 12;
            break;
          }
        }
      }
      // Sent after an error or a cancel too, as the logger had already accepted the download.
      EndDownload();
    }
  }
  progress.position = progress.end;
  progress.Report(106);
  return result;
}

int CP210xSession_C::EraseMemory() {
  const uint8_t digit = '2';
  if (!RunCommand(3, &digit, 1, false, gEraseMs)) return 2;
  std::lock_guard<std::mutex> hold(m_lock);
  return m_replies.size() == 2 && IsOk(m_replies[0], "OK!") && IsOk(m_replies[1], "FINISH") ? 0 : 2;
}

int CP210xSession_C::EraseWithProgress(GPSProgress_S& progress) {
  progress.Report(108);
  const int result = EraseMemory();
  progress.position = progress.end;
  progress.Report(108);
  return result;
}

// Runs with m_lock held by Receive, which does the notifying after it has let go of the lock.
void CP210xSession_C::Complete(int nextExpectation) { m_expectation = nextExpectation; }

// Handles one byte under m_lock according to m_expectation: 1 is a text line, 3 is two lines, 4 is
// a line and then four raw bytes, 2 is those raw bytes, 5 is a block or end frame, and 0 discards
// the byte.
void CP210xSession_C::TakeByte(uint8_t byte) {
  switch (m_expectation) {
    case 5:
      m_lineBuffer[m_lineLength++] = byte;
      // Block data starts with 0x01, so ten collected bytes end the frame only if the first is
      // 0x04; otherwise collecting goes on to 132.
      if ((m_lineLength == kEndBytes && m_lineBuffer[0] == kEndOfTransfer) || m_lineLength == kBlockBytes) {
        m_binary.assign(m_lineBuffer, m_lineBuffer + m_lineLength);
        m_lineLength = 0;
        Complete(0);
      }
      return;
    case 2:
      m_binary.push_back(byte);
      if (m_binary.size() == 4) Complete(0);
      return;
    case 1:
    case 3:
    case 4:
      break;
    default:
      return;
  }
  if (m_lineLength >= kBufferSize - 1) {
    m_lineState = 0;
    m_lineLength = 0;
  }
  // State 0 looks for the dollar sign, 1 collects text, 2 has seen a CR. The stored line has
  // neither the dollar sign nor the closing CR LF.
  switch (m_lineState) {
    case 0:
      if (byte == '$') m_lineState = 1;
      m_lineLength = 0;
      return;
    case 1:
      if (byte == '\r') m_lineState = 2;
      else m_lineBuffer[m_lineLength++] = byte;
      return;
    default:
      if (byte == '\n') {
        m_replies.emplace_back(m_lineBuffer, m_lineBuffer + m_lineLength);
        m_lineLength = 0;
        m_lineState = 0;
        Complete(m_expectation == 3 ? 1 : m_expectation == 4 ? 2 : 0);
      } else if (m_lineLength > 10) {
        m_lineState = 0;
        m_lineLength = 0;
      } else {
        m_lineBuffer[m_lineLength++] = '\r';
        m_lineBuffer[m_lineLength++] = byte;
        m_lineState = 1;
      }
  }
}

void CP210xSession_C::Receive() {
  if (!m_port) return;
  if (!m_port->WaitForReceivedChar(50)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a hung-up line answers at once
    return;
  }
  int waiting = 0;
  try {
    waiting = std::min(int(m_port->GetInQueueCount()), kBufferSize);
    if (waiting > 0) waiting = int(m_port->Read(m_readBuffer, DWORD(waiting)));
  } catch (CSerialException* e) {
    e->Delete();
    return;
  }
  if (waiting <= 0) return;
  WriteDeviceTrace(m_trace, nullptr, m_readBuffer, waiting);
  bool complete;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const bool expecting = m_expectation != 0;
    m_readCount = waiting;
    // The whole batch is taken under one lock. One batch can hold both the line and the raw bytes
    // of a size reply, since TakeByte changes mode between two bytes.
    for (m_readPosition = 0; m_readPosition < m_readCount; ++m_readPosition) TakeByte(m_readBuffer[m_readPosition]);
    complete = expecting && m_expectation == 0;
  }
  // Woken after the lock is free, the waiting command runs on at once instead of waiting for it.
  if (complete) m_done.notify_all();
}

void CP210xSession_C::ReaderThread() {
  while (!m_stop.load(std::memory_order_acquire)) {
    if (m_port && m_port->IsOpen()) Receive();
    SendQueued();
  }
}

void CP210xSession_C::Queue(const uint8_t* bytes, int count) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_sendQueue.emplace_back(bytes, bytes + count);
}

void CP210xSession_C::SendQueued() {
  std::vector<uint8_t> item;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_sendQueue.empty() || std::chrono::steady_clock::now() - m_lastSend < std::chrono::milliseconds(80)) return;
    item = std::move(m_sendQueue.front());
    m_sendQueue.pop_front();
  }
  SendTraced(item.data(), int(item.size()));
}

void CP210xSession_C::SendTraced(const uint8_t* bytes, int count) {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The 80 ms count from here, before the write. The lock ends with this block because WriteSafe
    // takes the same non-recursive mutex when the write fails.
    m_lastSend = std::chrono::steady_clock::now();
  }
  WriteDeviceTrace(m_trace, "OUT->", bytes, count);
  WriteSafe(bytes, count);
}

void CP210xSession_C::WriteSafe(const uint8_t* bytes, int count) {
  try {
    if (m_port) m_port->Write(bytes, DWORD(count));
  } catch (CSerialException* e) {
    e->Delete();
    std::lock_guard<std::mutex> hold(m_lock);
    m_sendQueue.clear();
    m_replies.clear();
    m_failed = true;
  }
}

// ---- request ----

CP210xLoggerLink_C::CP210xLoggerLink_C(int productLine, bool scan, int portNumber, GPSProgressCallback callback,
                                       void* userData)
    : m_productLine(productLine), m_scan(scan), m_portNumber(portNumber) {
  m_progress.Init(callback, userData, 0, 100);
}

CP210xLoggerLink_C::~CP210xLoggerLink_C() { CloseSession(); }

void CP210xLoggerLink_C::SetPort(bool scan, int portNumber) {
  m_scan = scan;
  m_portNumber = portNumber;
}

bool CP210xLoggerLink_C::GetPort(int* portNumber, int* baudRate, bool search) {
  bool ok = true;
  if (m_scan && search) {
    int result = 0;
    ok = OpenSession(&result) != nullptr;
    CloseSession();
  }
  *portNumber = m_portNumber;
  *baudRate = m_baudRate;
  return ok;
}

CP210xSession_C* CP210xLoggerLink_C::OpenSession(int* result) {
  CloseSession();
  m_progress.position = 1;
  m_progress.Report(105, m_portNumber);
  *result = 0;
  GPSProgress_S quiet;
  quiet.Init(nullptr, nullptr, 0, 100);
  if (!m_scan) {
    if (m_portNumber < 1 || m_portNumber > 254) {
      *result = 1;
    } else {
      m_progress.position = 5;
      m_progress.Report(105, m_portNumber);
      auto session = std::make_unique<CP210xSession_C>(m_productLine, m_portNumber, m_baudRate, false);
      // On a fixed port every failure becomes 1, even a 14 from Open; the scan below passes the
      // code on.
      if (session->Open(quiet) == 0) m_session = session.release();
      else *result = 1;
    }
  } else {
    std::vector<UINT> ports;
    FindPortsByDescription(u"CP210x USB to UART Bridge", ports);
    const int n = int(ports.size());
    // Three ports give a step of 2 and positions 2, 4 and 6; one port gives 9; six or more give 0.
    // The scan thus stays under the 10 set at the end.
    const int step = n > 0 ? std::max(0, 10 / n - 1) : 0;  // never negative, however many ports
    for (int k = 1; k <= n && !m_session; ++k) {
      const int port = int(ports[size_t(k - 1)]);
      m_progress.position = k * step;
      if (!m_progress.Report(105, port)) break;
      if (port <= 0) continue;
      auto session = std::make_unique<CP210xSession_C>(m_productLine, port, m_baudRate, false);
      const int code = session->Open(quiet);
      if (code == 0) {
        m_session = session.release();
        m_portNumber = port;
        break;
      }
      *result = code;
      // Code 14 means a port opened but the logger did not answer properly, and the scan stops
      // there; code 1 moves on to the next port.
      if (code == 14) break;
    }
    if (!m_session && *result == 0) *result = 1;
  }
  if (m_session) *result = 0;
  m_progress.position = 10;
  m_progress.Report(105, m_portNumber);
  return m_session;
}

void CP210xLoggerLink_C::CloseSession() {
  delete m_session;
  m_session = nullptr;
}

int CP210xLoggerLink_C::ReadDeviceInfo(GPSDeviceInfo_S* out) {
  m_progress.SetDone();
  int result = 0;
  if (!OpenSession(&result)) return result;
  m_progress.SetRange(10, 100);
  // The info belongs to the session, so it is copied out before CloseSession destroys it.
  if (out) out->CopyFrom(m_session->DeviceInfo());
  m_progress.position = m_progress.end;
  m_progress.Report(107);
  CloseSession();
  if (m_progress.position != 100) {
    m_progress.position = 100;
    m_progress.Report(107);
  }
  return 0;
}

int CP210xLoggerLink_C::EraseLog() {
  m_progress.SetDone();
  int result = 0;
  if (!OpenSession(&result)) return result;
  m_progress.SetRange(10, 100);
  result = m_session->EraseWithProgress(m_progress);
  CloseSession();
  if (m_progress.position != 100) {
    m_progress.position = 100;
    m_progress.Report(108);
  }
  return result;
}

int CP210xLoggerLink_C::ReadLog(qzvProjDoc_C* doc, qzvType_C* parent, utList_C<qzvObj_C*>& tracks,
                                int splitMinutes, GPSDeviceInfo_S* out) {
  m_progress.SetDone();
  CMemFile image(1024);
  int result = 0;
  if (!OpenSession(&result)) return result;
  m_progress.SetRange(10, 90);
  result = m_session->DownloadLog(&image, nullptr, m_progress);
  if (out) out->CopyFrom(m_session->DeviceInfo());
  // The port is given back before the decoding, which needs just the image. A download that failed
  // is not decoded, so no partial log reaches the document.
  CloseSession();
  if (result == 0) {
    m_progress.SetRange(90, 100);
    image.SeekToBegin();
    result = DecodeLog(doc, parent, &image, tracks, splitMinutes);
  }
  if (m_progress.position != 100) {
    m_progress.position = 100;
    m_progress.Report(106);
  }
  return result;
}

int CP210xLoggerLink_C::DecodeLog(qzvProjDoc_C* doc, qzvType_C* parent, CMemFile* image,
                                  utList_C<qzvObj_C*>& tracks, int splitMinutes) {
  const long long length = (long long)image->GetLength();
  // The first 4096 bytes are skipped, the next 4096 hold up to 256 waypoint records, and track
  // records start at 8192. A shorter image counts as having no record.
  if (length < 8192) return 13;
  int trackCounter = 0;
  if (parent) {
    utList_C<qzvObj_C*> lines;
    trackCounter = parent->ListLines(lines);
  }
  const uint8_t* data = image->GetData();
  const int base = m_progress.position, span = m_progress.end - m_progress.position;
  const long long records = (length - 8192) / 16;
  // An image with a header and waypoints but no whole track record has no steps to spread.
  const double step = records > 0 ? double(span) / double(records) : 0.0;
  int result = 0, found = 0;
  qzvLine_C* track = nullptr;
  bool havePrevious = false;
  std::time_t previousTime = 0;
  double previousLon = 0, previousLat = 0;
  for (long long offset = 4096; offset + 16 <= length && result == 0; offset += 16) {
    const uint8_t* raw = data + offset;
    if (raw[0] == 0xFF) continue;
    CP210xRecord_S r;
    if (!DecodeCP210xRecord(raw, &r)) {
      std::fprintf(stderr, "CP210x log: record at offset %lld has no valid date and time; skipped\n", offset);
      continue;
    }
    ++found;
    m_progress.position = std::min(m_progress.end - 1, base + int(double(found + 1) * step));
    std::tm fields{};
    fields.tm_year = r.year - 1900;
    fields.tm_mon = r.month - 1;
    fields.tm_mday = r.day;
    fields.tm_hour = r.hour;
    fields.tm_min = r.minute;
    fields.tm_sec = r.second;
    // The fields are taken as local time, and -1 lets mktime work out whether daylight saving
    // applies.
    fields.tm_isdst = -1;
    const std::time_t when = std::mktime(&fields);
    utTime_S time{};
    time.SetFromUnixTime(when, 0);
    const utGeoPoint_S point(r.longitude, r.latitude, r.altitude);
    // Waypoints leave the loop body here, before the previous-point values are touched, so they
    // have no effect on where tracks split.
    if (offset < 8192) {
      char comment[160];
      std::snprintf(comment, sizeof comment, "Lat:%f, Lon:%f, Ele:%f", double(r.latitude), double(r.longitude),
                    double(r.altitude));
      AddLogWaypoint(doc, Widen(comment).c_str(), nullptr, point, &time);
      continue;
    }
    bool startTrack = !havePrevious;
    if (havePrevious) {
      // With splitMinutes 10 a gap of 601 s starts a new track and 600 s does not. Without a
      // setting, 30 minutes split only if the points are at least 1 km apart, while more than five
      // hours split regardless of distance.
      const double gap = std::difftime(when, previousTime);
      if (splitMinutes > 0) {
        startTrack = gap > splitMinutes * 60.0;
      } else {
        startTrack = gap > 20 * 60.0 &&
                     (gap > 5 * 3600.0 || GreatCircleDistanceKm(previousLon, previousLat, r.longitude, r.latitude) >= 1.0);
      }
    }
    if (startTrack) {
      if (track) track->BuildZoomLevels(0);
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
      time.GetLocalFields(&y, &mo, &d, &h, &mi, &s);
      char name[64];
      std::snprintf(name, sizeof name, "Track%d/%02d/%02d_%02d:%02d", y, mo, d, h, mi);
      track = CreateLogTrack(doc, parent, Widen(name).c_str(), time, trackCounter);
      if (!track) {
        result = 10;
        break;
      }
      // The track joins the list before the callback is asked, so a cancel at this point has it
      // removed with the others.
      tracks.AddTail(track);
      if (!m_progress.Report(104, trackCounter)) {
        result = 12;
        break;
      }
    }
    AddLogTrackPoint(doc, track, point, time, r.speed, 0, 0, 0, 0, 0, 0, 0, 0);
    havePrevious = true;
    previousTime = when;
    previousLon = r.longitude;
    previousLat = r.latitude;
  }
  if (result == 0 && found == 0) result = 13;
  // After a failure or cancel the whole list is handed over for deletion, including entries the
  // caller may have put in it; waypoints added before are not in that list.
  if (result != 0) DeleteAllLogTracks(tracks);
  else if (track) track->BuildZoomLevels(0);
  return result;
}
