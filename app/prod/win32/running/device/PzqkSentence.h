#pragma once
// The loggers' sentence protocol, shared by the probe and the command sessions: the frame
// ("$" body "*" two hex digits of the body's XOR, CR LF) and the receive machine that turns the bytes
// of a port into the fields of one sentence. A sentence without its checksum is dropped, so a cut line
// never reads as a shorter valid one; so is one with a byte outside 0x20..0x7E in its body, which the
// XOR may not see. Bodies that could inject fields or sentences, or that do not fit the frame, are
// refused and nothing is sent.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSerialPort;

using PzqkFields = std::vector<std::string>;

constexpr int kPzqkMaxBody = 505;
constexpr int kPzqkFrameSize = 512;
constexpr int kPzqkReadBuffer = 4352;

// Writes the framed body into out (kPzqkFrameSize bytes, zero-filled first); returns its length, or 0
// when the body is refused: longer than 505 characters, or holding "$", "*" or a byte outside 0x20..0x7E.
int PzqkFrame(const char* body, char* out);
// The XOR of the bytes.
uint8_t PzqkChecksum(const char* body, size_t length);
// Writes the frame (up to its first zero byte); a failing port is ignored.
void PzqkSend(CSerialPort* port, const char* frame);

// Decimal reading of a reply field: optional sign and digits, no digits gives 0, saturating at the
// int limits.
int PzqkDecimal(const std::string& field);
// Hex reading: every character one digit (1..9, A..F in either case their value, others 0), kept in
// 32 unsigned bits, then taken as int.
int PzqkHex(const std::string& field);

// The receive state machine. States: 0 hunting, 1 expecting the next sentence, 2 in the body, 3 and 4
// the checksum digits, 6 expecting the line end, 7 error, 8 sentence complete.
struct PzqkReceiver_S {
  int state = 0;
  int count = 0;
  int position = 0;
  int fieldLength = 0;
  uint8_t receivedChecksum = 0;
  uint8_t runningXor = 0;
  uint8_t readBuffer[kPzqkReadBuffer];
  char fieldBuffer[kPzqkReadBuffer];
  PzqkFields fields;

  void Reset();
  // Reads what the port has queued (at most once per call) and runs the machine; the number of fields
  // of a sentence just completed, else 0. A null port reads nothing.
  int Receive(CSerialPort* port);
  // Runs the machine over bytes already in hand (the port read aside); same result.
  int Feed(const uint8_t* bytes, size_t count, size_t* used);

 private:
  bool Step(uint8_t byte);
  void CloseField();
  void Fail();
};

// The reader threads' pause between bursts: waits for a byte up to 50 ms; a hung-up or failing port
// gets the plain sleep.
void PzqkReaderPause(CSerialPort* port);
