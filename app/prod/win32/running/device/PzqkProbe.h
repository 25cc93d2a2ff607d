#pragma once
// The first conversation with a candidate port: open it, run a reader thread, send the handshake
// "PZQK000,ZQK" and identify the logger's model from the "PZQK001" reply and the product line's model
// table. The handshake state is the hand-over between the caller and the reader thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "app/prod/win32/running/device/GPSModels.h"
#include "app/prod/win32/running/device/GPSProgress.h"
#include "app/prod/win32/running/device/PzqkSentence.h"

class CSerialPort;

class PzqkProbe_C {
 public:
  PzqkProbe_C(int productLine, int portNumber, int baudRate);
  ~PzqkProbe_C();
  PzqkProbe_C(const PzqkProbe_C&) = delete;
  PzqkProbe_C& operator=(const PzqkProbe_C&) = delete;

  // 0 identified, 1 the port did not open (or refused its settings), 14 no model identified.
  int Open(GPSProgress_S& progress);
  CSerialPort* DetachPort();
  void Close();
  bool Identify(int* modelIndex);
  int Handshake(std::string* modelText);
  int Receive();
  bool Dispatch();
  const char* Frame(const char* body);
  void Send(const char* frame);
  int GetModelIndex() const { return m_modelIndex; }

 private:
  void StartReader();
  void StopReader();
  void ReaderLoop();

  int m_productLine;
  int m_portNumber;
  int m_baudRate;
  CSerialPort* m_port = nullptr;
  int m_modelIndex = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_handshakeState{0};
  PzqkReceiver_S m_receiver;
  std::atomic<int64_t> m_lastTraffic{0};
  PzqkFields m_replyFields;
  char m_frame[1024] = {};
  std::thread m_reader;
};

// The process clock in milliseconds.
int64_t PzqkClockMs();
