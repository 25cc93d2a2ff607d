#pragma once
// A simulated GPS data logger on a pseudo-terminal. It speaks the loggers' sentences with its own frame
// code ("$" body "*" XOR digits CR LF), answers the handshake with a settable model text, answers every
// request of both command sets from a model of the logger's settings, can chatter position sentences,
// keeps a record of every sentence received, and can be told to misbehave.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/sim/PtySimulator.h"

namespace vzsim {

// The logger's settings as its requests read and write them. Intervals are in tenths as on the wire.
struct LoggerSettings {
  int mode = 0;
  std::string name = "LOGGER";
  int setting003 = 0, setting004 = 0, setting005 = 0, setting821 = 0;
  int setting020First = 0, setting020Second = 0;
  int adaptiveOn = 0, adaptiveLow = 10, adaptiveHigh = 50;
  std::string datedText = "0";   // fields after the name of the dated schedule reply
  std::string weeklyText = "0";
  std::vector<std::string> items = {"T5D0S0A0"};
  uint32_t logFormat = 0x2003F;
  int timeTenths = 50, distanceTenths = 0, speedTenths = 0;
  int fullMode = 2;
  uint32_t memoryUsed = 0x1A2B;
  uint32_t records = 0x10;
  std::string flashId = "C22016";
  std::string firmware = "FW1.0,0001";
  int fixMs = 1000;
  int epoSets = 0, epoStartWeek = 0, epoStartSecond = 0, epoEndWeek = 0, epoEndSecond = 0;
  std::vector<std::string> h6200t = {"1", "0", "1", "2.5", "3", "0", "0", "0", "0", "0", "0"};  // fields 2..12
  int h6200t8First = 0, h6200t8Second = 0;
  int erased = 0, formatted = 0, restarts = 0, resets = 0, epoClears = 0;
};

// Misbehaviour, applied to the replies that follow.
struct LoggerFaults {
  bool silent = false;             // nothing is answered
  std::string unanswered;          // requests whose body begins with this get no reply ("" none)
  bool garbage = false;            // stray bytes before each reply
  int badChecksum = 0;             // replies whose checksum is one off (counts down)
  int cutSentence = 0;             // replies that end with CR LF where "*hh" belongs (counts down)
  int delayMs = 0;                 // wait before each reply
  int ackStatus = 3;               // field 3 of the acknowledgements of 182 subcommands
  bool chatter = false;            // a position sentence every 100 ms
  bool pace = false;               // replies leave at the line's byte rate
  // Binary mode (EPO upload) misbehaviour.
  bool epoNoAck = false;           // EPO packets are taken but not acknowledged
  int epoAckResult = 3;            // result byte of the acknowledgement (1 and 2 refuse)
  int epoAckCommand = 722;         // the command the acknowledgement names
  bool epoAckBadChecksum = false;  // the acknowledgement's checksum is one off
  int epoAckDelayMs = 0;           // wait before each acknowledgement
};

class LoggerSimulator : public PtySimulator {
 public:
  LoggerSimulator();
  ~LoggerSimulator() override;

  // Enters the terminal into the port table as a CP210x bridge unless told otherwise.
  int RegisterPort(const std::string& product = "CP210x USB to UART Bridge", int number = 0,
                   uint16_t vendorId = 0x10C4, uint16_t productId = 0xEA60, const std::string& driver = "") {
    return PtySimulator::RegisterPort(vendorId, productId, number, driver, product);
  }

  void SetModelText(const std::string& text);
  // Set-A loggers answer their memory queries in ZQK sentences, set-B loggers in MTK ones.
  void SetStyleA(bool styleA);
  void SetFaults(const LoggerFaults& faults);
  LoggerSettings Settings() const;
  void SetSettings(const LoggerSettings& settings);

  // Every sentence received, as on the wire ("$...*hh\r\n"), and their bodies.
  std::vector<std::string> Sentences() const;
  std::vector<std::string> Bodies() const;
  // Sends bytes to the program as they are.
  void SendRaw(const std::string& bytes);
  // The wire form of a body, as the logger frames it.
  static std::string Framed(const std::string& body);

  // Binary mode: entered by "PMTK253,1,<baud>", left by packet 253. The EPO records taken so far (60
  // bytes each, in order; the zero records that fill a last packet are not kept), the number of EPO
  // packets refused, and the baud rate named by the last packet 253 (-1 none).
  bool InBinaryMode() const;
  std::vector<std::string> EpoRecords() const;
  int RefusedEpoPackets() const;
  int LeaveBaud() const;
  int BinaryEntries() const;

 private:
  void TakeBytes(const uint8_t* bytes, size_t count) override;
  void OnIdle() override;
  std::vector<std::string> Answer(const std::vector<std::string>& fields);
  // Takes complete binary packets from the incoming bytes; called with the lock held. Returns the
  // acknowledgements to send.
  std::vector<std::string> TakeBinary();
  void TakeSentence(const std::string& sentence);
  void SendAcks(const std::vector<std::string>& acks);
  void Reply(const std::vector<std::string>& bodies);

  mutable std::mutex m_lock;  // guards everything below
  std::string m_model = "ZQK-TR1";
  bool m_styleA = false;
  LoggerFaults m_faults;
  LoggerSettings m_settings;
  std::string m_incoming;
  bool m_binary = false;
  int m_binaryEntries = 0;
  int m_nextSequence = 0;
  int m_refused = 0;
  int m_leaveBaud = -1;
  std::vector<std::string> m_epoRecords;
  std::chrono::steady_clock::time_point m_nextChatter;
};

}  // namespace vzsim
