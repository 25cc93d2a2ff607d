/*
 * Builds outgoing sentences and decodes incoming ones. PzqkFrame checks and wraps a body that
 * PzqkSend then writes, while PzqkReceiver_S runs received bytes through Step until one sentence
 * is complete. The receiver keeps its state and unread bytes between calls, so a sentence may
 * arrive in pieces and one read may hold several. Its fields last until the next sentence starts
 * to be parsed, so a caller must use or move them before calling again.
 */
#include "app/prod/win32/running/device/PzqkSentence.h"

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "app/prod/win32/running/device/SerialPort.h"

namespace {

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// For the two bytes "AB" this gives 0x41 ^ 0x42 = 0x03.
uint8_t PzqkChecksum(const char* body, size_t length) {
  uint8_t x = 0;
  for (size_t i = 0; i < length; ++i) x ^= uint8_t(body[i]);
  return x;
}

// The body "AB" becomes "$AB*03" plus CR LF, 8 bytes. The longest body, 505, makes 511, which
// leaves one zero byte in the buffer for the strlen in PzqkSend. A refused body leaves an empty
// string, which PzqkSend skips.
int PzqkFrame(const char* body, char* out) {
  std::memset(out, 0, kPzqkFrameSize);
  if (!body) return 0;
  size_t length = std::strlen(body);
  if (length > size_t(kPzqkMaxBody)) return 0;
  for (size_t i = 0; i < length; ++i) {
    auto c = uint8_t(body[i]);
    if (c < 0x20 || c > 0x7E || c == '$' || c == '*') return 0;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  uint8_t sum = PzqkChecksum(body, length);
  out[0] = '$';
  std::memcpy(out + 1, body, length);
  char* tail = out + 1 + length;
  tail[0] = '*';
  tail[1] = kDigits[sum >> 4];
  tail[2] = kDigits[sum & 15];
  tail[3] = '\r';
  tail[4] = '\n';
  return int(length + 6);
}

void PzqkSend(CSerialPort* port, const char* frame) {
  size_t length = std::strlen(frame);
  if (!port || length == 0) return;
  try {
    port->Write(frame, DWORD(length));
  } catch (CSerialException* e) {
    e->Delete();
  }
}

int PzqkDecimal(const std::string& field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  long long value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
    // Held one above INT_MAX so that "-2147483648" still reads exactly, while any number of
    // further digits cannot overflow the long long.
    if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
  }
  if (negative) return int(-value < INT_MIN ? INT_MIN : -value);
  return int(value > INT_MAX ? INT_MAX : value);
}

int PzqkHex(const std::string& field) {
  uint32_t value = 0;
  for (char c : field) {
    int digit = HexValue(uint8_t(c));
    // "1G" gives 1 * 16 + 0 = 16. Beyond eight characters the earliest digits are shifted out.
    value = value * 16 + uint32_t(digit < 0 ? 0 : digit);
  }
  return static_cast<int>(value);
}

void PzqkReceiver_S::Reset() {
  state = count = position = fieldLength = 0;
  receivedChecksum = runningXor = 0;
  fields.clear();
}

void PzqkReceiver_S::CloseField() {
  // Empty fields are kept, so a completed sentence has at least one field and a result of 0 can
  // mean "none yet".
  fields.emplace_back(fieldBuffer, strnlen(fieldBuffer, size_t(fieldLength)));
  fieldLength = 0;
}

void PzqkReceiver_S::Fail() {
  fields.clear();
  state = 0;
}

// One byte; true when it completed a sentence.
bool PzqkReceiver_S::Step(uint8_t b) {
  switch (state) {
    case 0:
    case 1:
      fields.clear();
      if (b == '$') {
        state = 2;
        fieldLength = 0;
        runningXor = 0;
      } else if (b != '\r' && b != '\n' && state == 1) {
        Fail();
      }
      break;
    case 2:
      if (b == '\r' || b == '\n') {
        Fail();  // no checksum: the line may be cut, so it is not taken
      } else if (b == '*') {
        CloseField();
        state = 3;
      } else if (b == ',') {
        // The comma separates fields but is part of the summed body.
        runningXor ^= b;
        CloseField();
      } else if (b < 0x20 || b > 0x7E) {
        Fail();  // the XOR cannot see a NUL, so a body with one could read as other fields than were summed
      } else {
        fieldBuffer[fieldLength++] = char(b);
        runningXor ^= b;
      }
      break;
    case 3:
      if (HexValue(b) < 0) {
        Fail();
      } else {
        receivedChecksum = uint8_t(HexValue(b) << 4);
        state = 4;
      }
      break;
    case 4:
      if (HexValue(b) < 0) {
        Fail();
      } else {
        receivedChecksum = uint8_t(receivedChecksum | HexValue(b));
        if (receivedChecksum == runningXor) state = 6;
        else Fail();
      }
      break;
    case 6:
      if (b == '\r' || b == '\n') {
        // The CR is enough to complete the sentence; the LF after it arrives in state 1, where
        // line ends are skipped.
        state = 8;
        return true;
      }
      Fail();
      break;
    default:
      Fail();
      break;
  }
  // The last byte stored was still inside fieldBuffer; failing now keeps the next one from going
  // past its end.
  if (fieldLength > kPzqkReadBuffer - 1) Fail();
  return false;
}

int PzqkReceiver_S::Feed(const uint8_t* bytes, size_t n, size_t* used) {
  if (state == 8) state = 1;
  size_t i = 0;
  bool complete = false;
  while (i < n && !complete) complete = Step(bytes[i++]);
  // Bytes after a completed sentence are not consumed, so the caller passes them again from this
  // offset.
  if (used) *used = i;
  return state == 8 ? int(fields.size()) : 0;
}

int PzqkReceiver_S::Receive(CSerialPort* port) {
  if (state == 8) state = 1;
  bool haveRead = false;
  for (;;) {
    if (position >= count) {
      count = position = 0;
      if (haveRead || !port) break;
      haveRead = true;
      try {
        DWORD queued = port->GetInQueueCount();
        if (queued > DWORD(kPzqkReadBuffer)) queued = kPzqkReadBuffer;
        // Asking only for what is queued keeps Read from waiting out its time-out for more.
        if (queued >= 1) count = int(port->Read(readBuffer, queued));
      } catch (CSerialException* e) {
        e->Delete();
        count = 0;
      }
      if (count == 0) break;
    }
    if (Step(readBuffer[position++])) break;
  }
  return state == 8 ? int(fields.size()) : 0;
}

void PzqkReaderPause(CSerialPort* port) {
  auto start = std::chrono::steady_clock::now();
  try {
    if (port && port->IsOpen() && port->WaitForReceivedChar(50)) return;
  } catch (CSerialException* e) {
    e->Delete();
  }
  // A hung-up line ends the wait at once; sleeping the remainder keeps the reader loop from
  // spinning.
  auto left = std::chrono::milliseconds(50) - (std::chrono::steady_clock::now() - start);
  if (left > std::chrono::milliseconds(5)) std::this_thread::sleep_for(left);
}
