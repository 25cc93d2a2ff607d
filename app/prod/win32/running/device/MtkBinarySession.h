#pragma once
// The binary packet mode of the loggers' MTK chipset, used for one job: uploading EPO data. The session
// takes over the open port of an identified probe, switches the chipset into binary mode with a
// sentence, sends packets one at a time and waits for each acknowledgement, and switches back with a
// binary packet. Packet: 04 24, total length (LE16), command id (LE16), payload, XOR of the bytes from
// the length to the last payload byte, 0D 0A.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CSerialPort;

// The high and the low nibble of the byte as the characters 0-9, A-F.
void ByteToHex(uint8_t value, char* out);

class MtkBinarySession_C {
 public:
  static constexpr int kBufferSize = 4352;
  static constexpr int kEpoCommand = 722;
  static constexpr int kAckCommand = 2;

  MtkBinarySession_C(int productLine, int portNumber, int baudRate);
  ~MtkBinarySession_C();
  MtkBinarySession_C(const MtkBinarySession_C&) = delete;
  MtkBinarySession_C& operator=(const MtkBinarySession_C&) = delete;

  // Takes the port (owned from now on) and starts the reader; a null or closed port is not taken.
  void Open(CSerialPort* port, int modelIndex);
  void Close();
  int EnterBinaryMode(int baudRate);
  // 0 sent, 1 the write failed.
  int LeaveBinaryMode(int baudRate);
  // 0 acknowledged, 2 no valid acknowledgement in time or the write failed.
  int SendPacket(const uint8_t* packet, int length = 191);
  const char* FrameSentence(const char* body);
  void SendText(const char* frame);
  // The receive machine (reader thread only): true when a packet was completed during the call.
  bool Receive();

  int GetBaudRate() const { return m_baudRate; }
  int GetModelIndex() const { return m_modelIndex; }
  bool IsOpen() const { return m_port != nullptr; }
  // The body (command id, payload, checksum) of the last complete packet.
  std::vector<uint8_t> Reply() const;

  // The acknowledgement wait (3000 ms) and the pauses after the mode switches (200 and 500 ms).
  static void SetTimingForTesting(int ackTimeoutMs, int enterPauseMs, int leavePauseMs);

 private:
  void ReaderLoop();
  void TakePacket();

  int m_productLine;
  int m_portNumber;
  int m_baudRate;
  CSerialPort* m_port = nullptr;
  int m_modelIndex = -1;
  int m_receiveState = 0;
  std::atomic<bool> m_acknowledged{false};
  std::atomic<int> m_awaitedCommand{-1};
  mutable std::mutex m_lock;  // guards the reply and the acknowledgement wait
  std::condition_variable m_ackArrived;
  std::vector<uint8_t> m_reply;
  bool m_lineLost = false;
  uint32_t m_packetLength = 0;
  std::atomic<bool> m_stop{false};
  int m_count = 0;
  int m_position = 0;
  int m_collected = 0;
  uint8_t m_readBuffer[kBufferSize] = {};
  uint8_t m_body[kBufferSize] = {};
  char m_frame[512] = {};
  std::thread m_reader;
};
