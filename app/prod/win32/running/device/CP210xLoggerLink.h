#pragma once
// The GPS data logger behind a CP210x USB-to-UART bridge: "$" digit CR LF commands, text replies framed
// the same way, a four-byte memory size and a download of 128-byte blocks requested with 0x15 (first)
// and 0x06 (next). A block is 01, its number, the number's complement, 128 bytes and an 8-bit sum; a
// damaged or out-of-order block ends the download with an error rather than turning noise into points.
// The session's reader thread builds lines and blocks; one mutex guards what both threads share.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/GPSProgress.h"
#include "base/utList.h"

class CMemFile;
class CSerialPort;
class qzvObj_C;
class qzvProjDoc_C;
class qzvType_C;

class CP210xSession_C {
 public:
  static constexpr int kBufferSize = 4352;
  static constexpr int kMemoryBytes = 4194304;  // the logger's whole memory
  static constexpr int kMaxBlocks = kMemoryBytes / 128;

  CP210xSession_C(int productLine, int portNumber, int baudRate, bool trace);
  ~CP210xSession_C();
  CP210xSession_C(const CP210xSession_C&) = delete;
  CP210xSession_C& operator=(const CP210xSession_C&) = delete;

  // 0 open and identified, 1 the port did not open, 14 no answer to the size query (twice).
  int Open(GPSProgress_S& progress);
  void Close();
  // 0 with the used size, 2 a late, missing or different reply.
  int QueryMemorySize(int* size);
  bool Identify();
  int StartDownload();
  // 0 with *bytes 128 (a block appended) or 0 (end of transfer); 2 no block in time; 3 a damaged block
  // or one beyond the logger's memory.
  int ReadBlock(CMemFile* image, int* bytes, bool first);
  int EndDownload();
  int DownloadLog(CMemFile* image, void* unused, GPSProgress_S& progress);
  int EraseMemory();
  int EraseWithProgress(GPSProgress_S& progress);
  // Writes "$" bytes CR LF (raw: the bytes alone); the number of bytes written.
  int SendCommand(int count, const uint8_t* bytes, bool raw);
  // Reader thread only: reads what is waiting and feeds it to the reply machine.
  void Receive();
  void ReaderThread();
  // The queued send path: frames at least 80 ms apart.
  void Queue(const uint8_t* bytes, int count);
  void SendQueued();
  void SendTraced(const uint8_t* bytes, int count);
  void WriteSafe(const uint8_t* bytes, int count);

  const GPSDeviceInfo_S& DeviceInfo() const { return m_info; }
  bool IsOpen() const { return m_port != nullptr; }

  // The waits of the commands (1000 ms, erase 5000 ms) and the settling pause after the open (500 ms).
  static void SetTimingForTesting(int replyMs, int eraseMs, int settleMs);

 private:
  // Sets the expectation and sends; waits until the reader completes it or the time is up. True when
  // the reply came in time.
  bool RunCommand(int expectation, const uint8_t* bytes, int count, bool raw, int waitMs);
  void TakeByte(uint8_t byte);
  void Complete(int nextExpectation);

  int m_productLine;
  int m_portNumber;
  int m_baudRate;
  CSerialPort* m_port = nullptr;
  GPSDeviceInfo_S m_info;
  int m_lineState = 0;
  int m_readPosition = 0;
  int m_readCount = 0;
  int m_lineLength = 0;
  uint8_t m_readBuffer[kBufferSize] = {};
  uint8_t m_lineBuffer[kBufferSize] = {};
  int m_expectation = 0;
  std::chrono::steady_clock::time_point m_lastSend{};
  std::deque<std::vector<uint8_t>> m_sendQueue;
  std::deque<std::vector<uint8_t>> m_replies;
  uint8_t m_frame[512] = {};
  std::vector<uint8_t> m_binary;
  bool m_failed = false;
  int m_nextBlock = 1;
  std::atomic<bool> m_stop{false};
  std::thread m_reader;
  int m_trace = -1;  // trace file descriptor, -1 when off
  std::mutex m_lock;  // guards the expectation, the lines, the lists and the binary reply
  std::condition_variable m_done;
};

class CP210xLoggerLink_C {
 public:
  CP210xLoggerLink_C(int productLine, bool scan, int portNumber, GPSProgressCallback callback, void* userData);
  ~CP210xLoggerLink_C();
  CP210xLoggerLink_C(const CP210xLoggerLink_C&) = delete;
  CP210xLoggerLink_C& operator=(const CP210xLoggerLink_C&) = delete;

  void SetPort(bool scan, int portNumber);
  bool GetPort(int* portNumber, int* baudRate, bool search);
  int UnsupportedOperation() { return 18; }
  int ReadDeviceInfo(GPSDeviceInfo_S* out);
  int EraseLog();
  int ReadLog(qzvProjDoc_C* doc, qzvType_C* parent, utList_C<qzvObj_C*>& tracks, int splitMinutes,
              GPSDeviceInfo_S* out);
  CP210xSession_C* OpenSession(int* result);
  void CloseSession();
  // 0 decoded, 10 a track could not be made, 12 stopped by the callback, 13 no record.
  int DecodeLog(qzvProjDoc_C* doc, qzvType_C* parent, CMemFile* image, utList_C<qzvObj_C*>& tracks,
                int splitMinutes);

  const GPSProgress_S& Progress() const { return m_progress; }

 private:
  int m_productLine;
  bool m_scan;
  GPSProgress_S m_progress;
  int m_portNumber;
  int m_baudRate = 115200;
  CP210xSession_C* m_session = nullptr;
};

// One 16-byte logger record, decoded. False for an empty record (first byte 0xFF) and for date and
// time fields that name no calendar time.
struct CP210xRecord_S {
  int year, month, day, hour, minute, second;
  float longitude, latitude;
  int speed;
  int altitude;
};
bool DecodeCP210xRecord(const uint8_t* raw, CP210xRecord_S* out);
