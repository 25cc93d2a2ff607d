#pragma once
// The serial link to the two older watch models: one-byte commands in frames 02, length (BE16), payload,
// XOR check; firmware blocks in frames 11, length (LE16), payload, XOR while command 0x11 is pending.
// Replies come back as code, length (BE16), payload and one trailing byte that nothing checks. The
// receive thread writes queued frames, assembles replies and moves the pending command on; the caller
// waits for the pending command to drop. One mutex guards what both threads share.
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

class CMemFile;
class CSerialPort;

// The identity texts the watches answer: model 1 an eight-character model code, model 2 "QUILLON".
extern const char kOldWatchModel1Code[];
extern const char kOldWatchModel2Identity[];

class OldWatchLink_C {
 public:
  static constexpr int kBufferSize = 4352;
  // A download request carries at most this many track numbers in its 212-byte payload.
  static constexpr int kMaxDownloadTracks = 104;

  OldWatchLink_C(int productLine, int portNumber, int baudRate, bool trace);
  ~OldWatchLink_C();
  OldWatchLink_C(const OldWatchLink_C&) = delete;
  OldWatchLink_C& operator=(const OldWatchLink_C&) = delete;

  // 0 open, 1 the port did not open, 14 opened but the watch did not identify.
  int Open(GPSProgress_S& progress, bool checkIdentity);
  void Close();
  int SetBaudRate(int baud);
  bool CheckIdentity();
  int Identify(int& model);
  int ReadInfoRecord(CMemFile& destination);
  int ReadSettingsRecord(CMemFile& destination);
  int WriteSettingsRecord(CMemFile& record);
  int ReadTrackList(CMemFile& destination, int& count);
  int DownloadAllTracks(CMemFile& destination, GPSProgress_S& progress);
  int DownloadTracks(const std::vector<uint32_t>& trackNumbers, CMemFile& destination, GPSProgress_S& progress);
  int DeleteAllTracks(GPSProgress_S& progress);
  int UploadFirmware(CMemFile& image, GPSProgress_S& progress);

  int GetModel() const { return m_model; }
  bool HoldsPort() const { return m_port != nullptr; }

  // Internal steps, public for the tests of the frame and reply machines.
  void BeginCommand(uint8_t code);
  void EndCommand();
  // Frames the payload (0x11 framing while a firmware block is pending); immediate frames are written at
  // once on the calling thread, others queued for the receive thread.
  void QueueFrame(int length, const uint8_t* payload, bool immediate);
  void SendFrame(const std::vector<uint8_t>& frame);
  void WritePort(const uint8_t* bytes, int count);
  void PumpSendQueue();
  // True when a reply frame was completed during the call.
  bool ParseInput();
  void HandleReply();
  void PollOnce();
  void ClearReplies();
  void ClearSendQueue();
  void ReceiveThreadProc();
  int RunInfoCommand(CMemFile& destination);
  int RunSettingsReadCommand(CMemFile& destination);
  int RunSettingsWriteCommand(CMemFile& record);
  int RunTrackListCommand(CMemFile& destination, int& count);
  int RunDownloadCommand(const std::vector<uint32_t>* trackNumbers, CMemFile& destination, GPSProgress_S& progress);
  int RunDeleteCommand();
  int SendFirmwareBlock(int blockNumber, const uint8_t* data);
  void SendAck();
  void SendCode82();

  // Every wait of the link divided by `divisor` (1 restores them); the pause after opening in ms.
  static void SetTimingForTesting(int divisor, int settleMs);
  // The frame a payload is sent as (firmware framing when `firmware`).
  static std::vector<uint8_t> Frame(int length, const uint8_t* payload, bool firmware);

 private:
  void StartThread();
  void StopThread();
  // Waits until the pending command is no longer `code` (or is one of the stop values) or the wait is
  // over; the pending command then.
  uint8_t WaitWhilePending(uint8_t code, int waitMs);
  int SimpleCommand(uint8_t code, const std::vector<uint8_t>& payload, int waitMs);
  std::vector<uint8_t> TakeReply();
  void SetPending(uint8_t code);
  // Under the lock: how long the receive thread may wait for bytes before the next queued frame is
  // due (the idle poll when none is queued).
  int InputWaitMs() const;

  int m_productLine;
  int m_model = 0;
  int m_portNumber;
  int m_baudRate;
  CSerialPort* m_port = nullptr;
  GPSDeviceInfo_S m_info;
  int m_parserState = 0;
  int m_readPosition = 0;
  int m_readCount = 0;
  int m_assembled = 0;
  int m_payloadLength = 0;
  uint8_t m_receive[kBufferSize] = {};
  uint8_t m_reply[kBufferSize] = {};
  std::atomic<uint8_t> m_pending{0};
  std::chrono::steady_clock::time_point m_lastSend{};
  std::deque<std::vector<uint8_t>> m_sendQueue;
  std::deque<std::vector<uint8_t>> m_replies;
  std::vector<uint8_t>* m_replyBuffer = nullptr;
  std::atomic<bool> m_stop{false};
  bool m_waitingForInput = false;  // the receive thread waits for bytes; a queued frame interrupts it
  std::thread m_thread;
  int m_trace = -1;
  std::mutex m_lock;  // guards the lists, the reply buffer and the pending command's changes
  std::condition_variable m_changed;
};

// True when the link holds a port object.
bool OldWatchLink_IsPortOpen(const OldWatchLink_C* link);
