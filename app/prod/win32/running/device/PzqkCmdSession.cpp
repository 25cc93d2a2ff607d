/*
 * Runs text requests over a serial port and waits for the sentences that answer them. Request
 * stores an odd code in m_requestState, sends the frame and polls; the reader thread splits
 * incoming sentences into fields, looks the code up in the table of the attached command set and,
 * on a match, stores code + 1. The query methods then take their values from m_replyFields. That
 * state, the frame buffer and the reply fields exist once per session, so requests must run one
 * after another. A port has to be attached first, and Close ends the reader before it deletes the
 * port.
 */
#include "app/prod/win32/running/device/PzqkCmdSession.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <chrono>
#include <cstring>
#include <thread>

#include "app/prod/win32/running/device/PzqkProbe.h"
#include "app/prod/win32/running/device/SerialPort.h"

namespace {

void SessionSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Shared by every session in the process and atomic, so a change reaches requests that start later
// on other threads.
std::atomic<int> gEraseWaitMs{80000};
std::atomic<int> gFormatWaitMs{50000};

// Far from the values compared in the tables, so that a condition can still demand 0, as Z(2, 0)
// does.
constexpr int kAny = -1000000;

// What completes a request. Kinds: 'Z' a ZQK reply, 'H' a H6200T reply, 'K' the MTK acknowledgement
// PMTK001, 'M' an MTK data reply.
struct Condition {
  // Kind 0 matches nothing; WaitRow uses it for a missing second condition.
  char kind;
  int number;
  // Compared with the sentence's field 1, except for kind K, where it is the subcommand in field
  // 2.
  int field1 = kAny;
  int field2 = kAny;
  // Both sizes count the sentence name as a field, and 0 switches the check off.
  int exact = 0;
  int min = 0;
  // An acknowledgement completes the request but its fields are not handed over.
  bool ack = false;
};

// Either condition completes the request with this code; the first is tried before the second.
struct WaitRow {
  int code;
  Condition first;
  Condition second{0, 0};
};

Condition Z(int n, int f1 = kAny, int exact = 0) { return {'Z', n, f1, kAny, exact}; }
Condition H(int k, int min = 0) { return {'H', k, kAny, kAny, 0, min}; }
// Accepts the acknowledgement whatever its status, since without field1 Matches compares the
// command alone.
Condition AckMtk(int command, int min = 2) { return {'K', command, kAny, kAny, 0, min, true}; }
Condition Ack182(int sub) { return {'K', 182, sub, kAny, 0, 4, true}; }
// Expects exactly PMTK182,3,sub,value, so the value is in field 3.
Condition Mtk182(int sub) { return {'M', 182, 3, sub, 4}; }
Condition Mtk(int n, int min = 0) { return {'M', n, kAny, kAny, 0, min}; }

// Codes are odd because code + 1 marks the answered state. Rows 129 and 131 take the answer in
// either dialect, and both forms have the value in field 3. Row 139 ends on PZQK001,182,3 or on
// PMTK001,182,6,3.
const WaitRow kSetA[] = {
    {19, Z(1, kAny, 3)},
    {37, Z(182)},
    {47, Z(2, 0)},
    {49, Z(2, 3)},
    {51, Z(3)}, {53, Z(3)},
    {55, Z(4)}, {57, Z(4)},
    {59, Z(20)}, {61, Z(20)},
    {79, Z(5)}, {81, Z(5)},
    {83, Z(760)}, {85, Z(760)},
    {87, Z(182)},
    {103, Mtk(707)},
    {105, AckMtk(127)},
    {129, Z(182), Mtk182(8)},
    {131, Z(182), Mtk182(10)},
    {139, {'Z', 1, 182, 3, 3, 0, true}, Ack182(6)},
};

// Several codes share one condition, for example 117 to 125, whose acknowledgement does not say
// which setting it belongs to. The number of fields tells 23 from 25: both wait for PZQK001, one
// with 3 fields and the other with 8.
const WaitRow kSetB[] = {
    {1, H(0, 13)}, {3, H(1, 3)}, {5, H(2, 3)}, {7, H(3, 3)}, {9, H(4, 4)}, {11, H(5, 4)}, {13, H(6, 4)},
    {15, H(7, 4)}, {17, H(8)}, {19, H(8)}, {21, H(9)},
    {23, Z(1, kAny, 3)}, {25, Z(1, kAny, 8)},
    {27, Z(182)}, {29, Z(182)}, {31, Z(182)}, {41, Z(182)},
    {43, Z(821)}, {45, Z(821)},
    {55, Z(2, 0)}, {57, Z(2, 3)},
    {59, Z(3)}, {61, Z(3)}, {63, Z(4)}, {65, Z(4)}, {67, Z(20)}, {69, Z(20)},
    {71, Z(11, 1)}, {73, Z(11, 2)}, {75, Z(11, 3)},
    {77, Z(14)}, {79, Z(12)}, {81, Z(15)}, {83, Z(13)},
    {87, Z(5)}, {89, Z(5)}, {91, Z(760)}, {93, Z(760)}, {95, Z(999)},
    {97, Mtk(705, 2)}, {99, Mtk(500, 6)}, {101, AckMtk(300)}, {111, Mtk(707)}, {113, AckMtk(127)},
    {117, Ack182(1)}, {119, Ack182(1)}, {121, Ack182(1)}, {123, Ack182(1)}, {125, Ack182(1)},
    {127, Mtk182(3)}, {129, Mtk182(4)}, {131, Mtk182(5)}, {133, Mtk182(6)}, {135, Mtk182(2)},
    {137, Mtk182(8)}, {139, Mtk182(10)}, {141, Mtk182(9)},
    {147, Ack182(6)}, {149, Ack182(9)},
};

// The size checks come first, and every later index is guarded by its own size test, so a short
// sentence fails to match instead of being read past its end.
bool Matches(const Condition& c, char kind, int number, const PzqkFields& f) {
  if (c.kind == 0 || c.kind != kind || c.number != number) return false;
  if (c.exact && int(f.size()) != c.exact) return false;
  if (c.min && int(f.size()) < c.min) return false;
  if (kind == 'K') {
    // PMTK001: field 1 names the command; an acknowledgement of a 182 subcommand carries its number in
    // field 2 and the status 3 in field 3.
    if (f.size() < 2 || PzqkDecimal(f[1]) != number) return false;
    // PMTK001,182,6,3 satisfies Ack182(6). With another status it does not match, and the request
    // goes on waiting until its time is up.
    if (c.field1 != kAny) return f.size() >= 4 && PzqkDecimal(f[2]) == c.field1 && PzqkDecimal(f[3]) == 3;
    return true;
  }
  if (c.field1 != kAny && (f.size() < 2 || PzqkDecimal(f[1]) != c.field1)) return false;
  if (c.field2 != kAny && (f.size() < 3 || PzqkDecimal(f[2]) != c.field2)) return false;
  return true;
}

// The attribute lets the compiler check the arguments against the format string.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  if (size_t(n) < sizeof buffer) return std::string(buffer, size_t(n));
  // vsnprintf has stored 1023 characters and a terminator; with the mark the text is 1024 long, so
  // a cut request is not taken for a complete one.
  std::string cut(buffer, sizeof buffer - 1);
  cut.push_back('~');  // too long for any frame: refused there
  return cut;
}

// One decimal place in the C locale, whatever the process locale is.
std::string OneDecimal(double value) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return std::string(buffer, r.ptr);
}

// from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand; like
// OneDecimal it ignores the locale. " +12.5" gives 12.5, and a field without a number gives 0.
double Fraction(const std::string& field) {
  double value = 0;
  const char* begin = field.c_str();
  while (*begin == ' ') ++begin;
  if (*begin == '+') ++begin;
  std::from_chars(begin, field.c_str() + field.size(), value);
  return value;
}

}  // namespace

void PzqkCmdSession_C::SetLongWaitsForTesting(int eraseMs, int formatMs) {
  gEraseWaitMs.store(eraseMs);
  gFormatWaitMs.store(formatMs);
}
int PzqkCmdSession_C::EraseWaitMs() { return gEraseWaitMs.load(); }
int PzqkCmdSession_C::FormatWaitMs() { return gFormatWaitMs.load(); }

PzqkCmdSession_C::PzqkCmdSession_C(int productLine, int portNumber, int baudRate)
    : m_productLine(productLine), m_portNumber(portNumber), m_baudRate(baudRate) {}

// The reader thread has to be joined before the members go, because destroying a joinable
// std::thread ends the process.
PzqkCmdSession_C::~PzqkCmdSession_C() {
  if (m_port) Close();
  m_receiver.fields.clear();
  m_replyFields.clear();
}

int PzqkCmdSession_C::AttachSetA(CSerialPort* port, int modelIndex) { return Attach(port, modelIndex, false); }
int PzqkCmdSession_C::AttachSetB(CSerialPort* port, int modelIndex) { return Attach(port, modelIndex, true); }

// On success the session owns the port and Close deletes it; when 1 is returned the port stays
// with the caller. A port attached before is closed first.
int PzqkCmdSession_C::Attach(CSerialPort* port, int modelIndex, bool setB) {
  if (!port || !port->IsOpen() || modelIndex < 0) return 1;
  if (m_port) Close();
  m_port = port;
  m_modelIndex = modelIndex;
  m_setB = setB;
  m_requestState.store(0, std::memory_order_release);
  m_stop.store(false, std::memory_order_release);
  m_receiver.Reset();
  m_replyFields.clear();
  // Started last: the reader uses the port, the set flag and the receiver without a lock, so they
  // must be in place before it runs.
  m_reader = std::thread(&PzqkCmdSession_C::ReaderLoop, this);
  return 0;
}

// The flag is set before the I/O is cancelled, so a reader that comes out of an interrupted read
// finds it and leaves the loop. With the order reversed it could go back to waiting. A failed
// cancel is ignored, and the join then lasts until the reader returns by itself.
void PzqkCmdSession_C::StopReader() {
  m_stop.store(true, std::memory_order_release);
  if (m_port && m_port->IsOpen()) {
    try {
      m_port->CancelIo();
    } catch (CSerialException* e) {
      e->Delete();
    }
  }
  if (m_reader.joinable()) m_reader.join();
  // Cleared again so that a later reader does not stop at once.
  m_stop.store(false, std::memory_order_release);
}

// The reader uses m_port until it is joined, so the port may be closed and deleted only
// afterwards. A second call finds a null port and does nothing more.
void PzqkCmdSession_C::Close() {
  StopReader();
  if (m_port) {
    m_port->Close();
    delete m_port;
    m_port = nullptr;
  }
}

void PzqkCmdSession_C::ReaderLoop() {
  while (!m_stop.load(std::memory_order_acquire) && m_port) {
    // Handles the sentences already received one by one before pausing, since the receiver holds
    // the fields of one sentence at a time.
    while (Receive() > 0) {
      if (m_setB) DispatchSetB();
      else DispatchSetA();
    }
    PzqkReaderPause(m_port);
  }
}

// The result points into m_frame, which the next request overwrites.
const char* PzqkCmdSession_C::Frame(const char* body) {
  PzqkFrame(body, m_frame);
  return m_frame;
}

void PzqkCmdSession_C::Send(const char* frame) { PzqkSend(m_port, frame); }

int PzqkCmdSession_C::Receive() { return m_port ? m_receiver.Receive(m_port) : 0; }

void PzqkCmdSession_C::TakeReply() {
  m_replyFields = std::move(m_receiver.fields);
  // A moved-from vector has no specified content, so it is emptied explicitly before the receiver
  // uses it again.
  m_receiver.fields.clear();
}

void PzqkCmdSession_C::DispatchSetA() { Dispatch(false); }
void PzqkCmdSession_C::DispatchSetB() { Dispatch(true); }

// Runs on the reader thread. It sorts the sentence into a kind and a number, then tests it against
// the row of the pending request. Sentences that do not fit are dropped, so unrelated output of
// the device does not end a request.
void PzqkCmdSession_C::Dispatch(bool setB) {
  const PzqkFields& f = m_receiver.fields;
  if (f.empty()) return;
  char kind;
  int number;
  const std::string& name = f[0];
  // Has to be tested before the plain PZQK prefix, which these names share; otherwise "H6200T"
  // would be read as the number.
  if (name.rfind("PZQKH6200T", 0) == 0) {
    if (f.size() < 2) return;
    kind = 'H';
    number = PzqkDecimal(f[1]);
  } else if (name.rfind("PZQK", 0) == 0) {
    kind = 'Z';
    number = PzqkDecimal(name.substr(4));
  } else if (name.rfind("PMTK", 0) == 0) {
    number = PzqkDecimal(name.substr(4));
    // An acknowledgement has the number 1 itself; the command it answers is in field 1.
    kind = number == 1 ? 'K' : 'M';
  } else {
    return;
  }
  int code = m_requestState.load(std::memory_order_acquire);
  // 0 means idle and an even code means already answered. Dropping sentences in both states keeps
  // m_replyFields unchanged while the caller reads them.
  if (code == 0 || (code & 1) == 0) return;
  const WaitRow* begin = setB ? std::begin(kSetB) : std::begin(kSetA);
  const WaitRow* end = setB ? std::end(kSetB) : std::end(kSetA);
  for (const WaitRow* row = begin; row != end; ++row) {
    if (row->code != code) continue;
    // A PZQK001 acknowledgement compares with the ZQK number 1; a PMTK001 with its command in field 1.
    const Condition* hit = nullptr;
    for (const Condition* c : {&row->first, &row->second}) {
      // For kind K the condition's own number is passed, so the number test in Matches holds and
      // the command is checked against field 1 there.
      int n = c->kind == 'K' ? c->number : number;
      if (c->kind == 'K' && kind != 'K') continue;
      if (Matches(*c, kind, n, f)) {
        hit = c;
        break;
      }
    }
    if (!hit) return;
    // The fields are moved before the state changes, because the caller reads them as soon as it
    // sees code + 1. After an acknowledgement m_replyFields still holds the reply of an earlier
    // request.
    if (!hit->ack) TakeReply();
    int expected = code;
    // The exchange succeeds only while this request is pending. If the caller has given up in the
    // meantime, its 0 stays.
    m_requestState.compare_exchange_strong(expected, code + 1, std::memory_order_acq_rel);
    return;
  }
}

// Returns 0 when answered and 2 for everything else: a code of 0 or below, no port, a body that
// cannot be framed, or no answer in time. The wait applies to each send, so 2000 ms with two sends
// can take about 4 seconds. Callers pass -1 for a command set that lacks the request.
int PzqkCmdSession_C::Request(int codeA, int codeB, const std::string& body, int timeoutMs, int sends, int pollMs,
                              GPSProgress_S* progress) {
  int code = Code(codeA, codeB);
  if (code <= 0 || !m_port) return 2;
  // Stored before sending; a quick answer would otherwise meet the idle state and be dropped.
  m_requestState.store(code, std::memory_order_release);
  if (PzqkFrame(body.c_str(), m_frame) == 0) {
    m_requestState.store(0, std::memory_order_release);
    return 2;
  }
  Send(m_frame);
  int sent = 1;
  int64_t start = PzqkClockMs();
  bool done = false;
  for (;;) {
    // Checked ahead of the time limit, so an answer that came during the last sleep still counts.
    if (m_requestState.load(std::memory_order_acquire) == code + 1) {
      done = true;
      break;
    }
    if (PzqkClockMs() - start >= timeoutMs) {
      if (sent >= sends) break;
      // Sends the same buffer again, which is why nothing else may build a frame while a request
      // waits.
      Send(m_frame);
      ++sent;
      start = PzqkClockMs();
    }
    if (progress) {
      // The position moves one step per poll, not by anything the device reports, and stops at the
      // end. The default erase wait of 80000 ms polled every 800 ms makes about 100 steps.
      if (progress->position < progress->end) ++progress->position;
      progress->Report(108);
    }
    SessionSleepMs(pollMs);
  }
  // Back to idle, so a late answer is not matched to this request.
  m_requestState.store(0, std::memory_order_release);
  return done ? 0 : 2;
}

// ---- ZQK requests

int PzqkCmdSession_C::QueryMode(int* mode) {
  // The reply's name counts as field 0, so three fields put the mode in the last one. On failure
  // *mode keeps its value.
  if (Request(19, 23, Fmt("%s%03d,MODE", "PZQK", 0), 2000) != 0 || m_replyFields.size() != 3) return 2;
  *mode = PzqkDecimal(m_replyFields[2]);
  return 0;
}

int PzqkCmdSession_C::QueryLogIntervalsZqk(int* time, int* distance, int* speed) {
  // The reply has eight fields, of which 2 to 4 are used.
  if (Request(-1, 25, Fmt("%s%03d,K4300VN", "PZQK", 0), 2000) != 0 || m_replyFields.size() != 8) return 2;
  *time = PzqkDecimal(m_replyFields[2]);
  *distance = PzqkDecimal(m_replyFields[3]);
  *speed = PzqkDecimal(m_replyFields[4]);
  return 0;
}

int PzqkCmdSession_C::QueryDeviceName(utStrA_C* name) {
  if (Request(47, 55, Fmt("%s%03d,%d", "PZQK", 2, 2), 2000) != 0 || m_replyFields.size() != 3) return 2;
  utStrA_C text(m_replyFields[2].c_str());
  text.Trim();
  // A name of "0" is taken as no name; trimming first lets a padded 0 count too.
  if (std::strcmp(text.GetBuffer(), "0") == 0) text.Empty();
  *name = text;
  return 0;
}

int PzqkCmdSession_C::SetDeviceName(const char* name) {
  // A comma would split the name into fields of its own.
  if (!name || std::strchr(name, ',')) return 2;
  return Request(49, 57, Fmt("%s%03d,%d,%s", "PZQK", 2, 1, name), 2000);
}

// Sends the command with the query subcommand, such as PZQK005,1, and takes the state from field 2
// of the reply. Nonzero values become 1.
int PzqkCmdSession_C::QueryOnOff(int codeA, int codeB, int command, int sub, uint8_t* on) {
  if (Request(codeA, codeB, Fmt("%s%03d,%d", "PZQK", command, sub), 2000) != 0 || m_replyFields.size() != 3) return 2;
  *on = PzqkDecimal(m_replyFields[2]) != 0 ? 1 : 0;
  return 0;
}

// Sends PZQK003,2,1 to switch setting 003 on. The table rows for these codes compare the command
// number alone, so success means an answer came, not that its values were checked.
int PzqkCmdSession_C::SetOnOff(int codeA, int codeB, int command, bool on) {
  return Request(codeA, codeB, Fmt("%s%03d,%d,%d", "PZQK", command, 2, on ? 1 : 0), 2000);
}

int PzqkCmdSession_C::QuerySetting003(uint8_t* on) { return QueryOnOff(51, 59, 3, 0, on); }
int PzqkCmdSession_C::SetSetting003(bool on) { return SetOnOff(53, 61, 3, on); }
int PzqkCmdSession_C::QuerySetting004(uint8_t* on) { return QueryOnOff(55, 63, 4, 0, on); }
int PzqkCmdSession_C::SetSetting004(bool on) { return SetOnOff(57, 65, 4, on); }
int PzqkCmdSession_C::QuerySetting005(uint8_t* on) { return QueryOnOff(79, 87, 5, 1, on); }
int PzqkCmdSession_C::SetSetting005(bool on) { return SetOnOff(81, 89, 5, on); }
int PzqkCmdSession_C::QuerySetting821(uint8_t* on) { return QueryOnOff(-1, 43, 821, 0, on); }
int PzqkCmdSession_C::SetSetting821(bool on) { return SetOnOff(-1, 45, 821, on); }

int PzqkCmdSession_C::QuerySpeedAdaptiveLog(uint8_t* on, int* lowSpeed, int* highSpeed) {
  // The speeds are in the last two of the first eight fields; further fields are allowed.
  if (Request(-1, 71, Fmt("%s%03d,%d", "PZQK", 11, 1), 2000) != 0 || m_replyFields.size() < 8) return 2;
  *on = PzqkDecimal(m_replyFields[2]) != 0 ? 1 : 0;
  *lowSpeed = PzqkDecimal(m_replyFields[6]);
  *highSpeed = PzqkDecimal(m_replyFields[7]);
  return 0;
}

// The request names no target state, so the resulting one has to be read with
// QuerySpeedAdaptiveLog.
int PzqkCmdSession_C::ChangeSpeedAdaptiveState() { return Request(-1, 73, Fmt("%s%03d,%d", "PZQK", 11, 2), 2000); }

int PzqkCmdSession_C::SetSpeedAdaptiveSpeeds(int lowSpeed, int highSpeed) {
  return Request(-1, 75, Fmt("%s%03d,%d,%d,%d", "PZQK", 11, 3, lowSpeed, highSpeed), 2000);
}

int PzqkCmdSession_C::SetDatedSchedule(const char* text) {
  // Commas in the text are passed on and separate the schedule's fields. A null text sends one
  // empty field.
  return Request(-1, 79, Fmt("%s%03d,%s", "PZQK", 12, text ? text : ""), 2000);
}

int PzqkCmdSession_C::SetWeeklySchedule(const char* text) {
  return Request(-1, 83, Fmt("%s%03d,%s", "PZQK", 13, text ? text : ""), 2000);
}

namespace {

// Undoes the split at commas and leaves out the sentence name: PZQK014, 1, 0800 becomes "1,0800".
std::string JoinFrom1(const PzqkFields& f) {
  std::string text;
  for (size_t i = 1; i < f.size(); ++i) {
    if (i > 1) text += ',';
    text += f[i];
  }
  return text;
}

}  // namespace

int PzqkCmdSession_C::QueryDatedSchedule(std::string* text) {
  if (Request(-1, 77, Fmt("%s%03d", "PZQK", 14), 2000) != 0) return 2;
  // Field 0 is the name, so this allows one to ten schedule values.
  if (m_replyFields.size() < 2 || m_replyFields.size() > 11) return 2;
  *text = JoinFrom1(m_replyFields);
  return 0;
}

int PzqkCmdSession_C::QueryWeeklySchedule(std::string* text) {
  if (Request(-1, 81, Fmt("%s%03d", "PZQK", 15), 2000) != 0 || m_replyFields.size() < 2) return 2;
  *text = JoinFrom1(m_replyFields);
  return 0;
}

int PzqkCmdSession_C::QuerySetting020(int* a, int* c) {
  if (Request(59, 67, Fmt("%s%03d,%d", "PZQK", 20, 0), 2000) != 0 || m_replyFields.size() != 4) return 2;
  *a = PzqkDecimal(m_replyFields[2]);
  *c = PzqkDecimal(m_replyFields[3]);
  return 0;
}

int PzqkCmdSession_C::SetSetting020(int a, int c) {
  return Request(61, 69, Fmt("%s%03d,%d,%d,%d", "PZQK", 20, 1, a, c), 2000);
}

// The three interval setters differ in the keyword, and all wait for a reply numbered 182.
int PzqkCmdSession_C::SetLogTimeIntervalZqk(int n) { return Request(-1, 27, Fmt("%s%03d,SEC,%d", "PZQK", 182, n), 2000); }
int PzqkCmdSession_C::SetLogDistanceIntervalZqk(int n) {
  return Request(-1, 29, Fmt("%s%03d,DIS,%d", "PZQK", 182, n), 2000);
}
int PzqkCmdSession_C::SetLogSpeedIntervalZqk(int n) { return Request(-1, 31, Fmt("%s%03d,SPD,%d", "PZQK", 182, n), 2000); }

int PzqkCmdSession_C::FormatMemory() {
  return Request(37, 41, Fmt("%s%03d,%d,%d", "PZQK", 182, 10, 4), FormatWaitMs());
}

// Set B asks in the MTK dialect and set A in ZQK; in both the text is field 3 of a four-field
// reply.
int PzqkCmdSession_C::QueryFlashId(std::string* text) {
  if (m_setB) {
    std::string field;
    if (QueryMtk182(141, 9, &field) != 0) return 2;
    *text = field;
    return 0;
  }
  if (Request(87, -1, Fmt("%s%d,%d,%d", "PZQK", 182, 2, 9), 3000) != 0 || m_replyFields.size() != 4) return 2;
  *text = m_replyFields[3];
  return 0;
}

// The reply holds the number in hexadecimal, so "1F" means 31; QueryRecordCount reads its field
// the same way.
int PzqkCmdSession_C::QueryMemoryUsed(int* n) {
  std::string field;
  if (m_setB) {
    if (QueryMtk182(137, 8, &field) != 0) return 2;
  } else {
    if (Request(129, -1, Fmt("%s%d,%d,%d", "PZQK", 182, 2, 8), 1000) != 0 || m_replyFields.size() != 4) return 2;
    field = m_replyFields[3];
  }
  *n = PzqkHex(field);
  return 0;
}

int PzqkCmdSession_C::QueryRecordCount(int* n) {
  std::string field;
  if (m_setB) {
    if (QueryMtk182(139, 10, &field) != 0) return 2;
  } else {
    if (Request(131, -1, Fmt("%s%d,%d,%d", "PZQK", 182, 2, 10), 1000) != 0 || m_replyFields.size() != 4) return 2;
    field = m_replyFields[3];
  }
  *n = PzqkHex(field);
  return 0;
}

// Sent once only, so the long wait is never restarted and the erase is not requested twice. The
// two sets differ in dialect and in how often progress is reported.
int PzqkCmdSession_C::EraseMemory(GPSProgress_S& progress) {
  if (m_setB) return Request(-1, 147, Fmt("%s%d,%d,%d", "PMTK", 182, 6, 1), EraseWaitMs(), 1, 800, &progress);
  return Request(139, -1, Fmt("%s%d,%d,1", "PZQK", 182, 6), EraseWaitMs(), 1, 400, &progress);
}

int PzqkCmdSession_C::QueryItemList(PzqkItemList_C* list) {
  if (Request(83, 91, Fmt("%s%03d,%d", "PZQK", 760, 0), 3000) != 0 || m_replyFields.size() < 3) return 2;
  // Items start at field 2. The list is not emptied here, and a failed request leaves it as it
  // was.
  for (size_t i = 2; i < m_replyFields.size(); ++i) list->ParseItem(m_replyFields[i].c_str());
  return 0;
}

// Builds one comma-led group per item behind PZQK760,1; an empty list sends just that head. The
// two option arguments decide for the whole list whether B and V are written, while each item
// supplies the value.
int PzqkCmdSession_C::SetItemList(const PzqkItemList_C& list, bool optionB, bool optionV) {
  std::string body = Fmt("%s%03d,%d", "PZQK", 760, 1);
  for (PzqkItem_S* i = list.first; i; i = i->next) {
    if (!m_setB) {
      if (i->adaptive) {
        // Set A sends either the adaptive part or the fixed intervals. Speeds are divided by 10
        // without rounding: 100, 305 and the times 5, 3, 1 give ",A1L10H30LT5MT3HT1".
        body += Fmt(",A1L%dH%dLT%dMT%dHT%d", i->lowSpeed / 10, i->highSpeed / 10, i->lowTime, i->midTime, i->highTime);
      } else {
        body += Fmt(",T%dD%dS%dA0", i->time, i->distance, i->speed);
      }
    } else {
      body += ",";
      // In set B a value of -1 means absent and its letter is left out. An item with time 5, all
      // other values -1 and adaptive off becomes ",T5A0".
      if (i->time != -1) body += Fmt("T%d", i->time);
      if (i->distance != -1) body += Fmt("D%d", i->distance);
      if (i->speed != -1) body += Fmt("S%d", i->speed);
      body += Fmt("A%d", i->adaptive ? 1 : 0);
      if (i->lowSpeed != -1) body += Fmt("L%d", i->lowSpeed / 10);
      if (i->highSpeed != -1) body += Fmt("H%d", i->highSpeed / 10);
      if (i->lowTime != -1) body += Fmt("LT%d", i->lowTime);
      if (i->midTime != -1) body += Fmt("MT%d", i->midTime);
      if (i->highTime != -1) body += Fmt("HT%d", i->highTime);
    }
    if (optionB) body += Fmt("B%d", i->optionB ? 1 : 0);
    if (optionV) body += Fmt("V%d", i->optionV ? 1 : 0);
  }
  return Request(85, 93, body, 3000);
}

int PzqkCmdSession_C::SendZqk999() { return Request(-1, 95, Fmt("%s%03d", "PZQK", 999), 2000); }

// ---- H6200T requests

int PzqkCmdSession_C::QueryH6200T(GPSDeviceInfo_S* info) {
  // Thirteen fields are needed: the name, the subcommand, three flags and four pairs, the last
  // pair in fields 11 and 12.
  if (Request(-1, 1, Fmt("%s,%d", "PZQKH6200T", 0), 3000) != 0 || m_replyFields.size() <= 12) return 2;
  const PzqkFields& f = m_replyFields;
  info->flags.h6200t1 = PzqkDecimal(f[2]) > 0 ? 1 : 0;
  info->flags.setting003 = PzqkDecimal(f[3]) > 0 ? 1 : 0;
  info->flags.h6200t3 = PzqkDecimal(f[4]) > 0 ? 1 : 0;
  for (int p = 0; p < 4; ++p) {
    info->h6200tPairValue[p] = Fraction(f[5 + 2 * p]);
    info->h6200tPairCount[p] = PzqkDecimal(f[6 + 2 * p]);
    // A pair has no flag of its own in the reply; a value above 0 counts as on.
    info->flags.h6200tPairOn[p] = info->h6200tPairValue[p] > 0 ? 1 : 0;
  }
  return 0;
}

int PzqkCmdSession_C::SetH6200T1(bool on) { return Request(-1, 3, Fmt("%s,%d,%d", "PZQKH6200T", 1, on ? 1 : 0), 2000); }
int PzqkCmdSession_C::SetH6200T2(bool on) { return Request(-1, 5, Fmt("%s,%d,%d", "PZQKH6200T", 2, on ? 1 : 0), 2000); }
int PzqkCmdSession_C::SetH6200T3(bool on) { return Request(-1, 7, Fmt("%s,%d,%d", "PZQKH6200T", 3, on ? 1 : 0), 2000); }

// A value of 0 or below is sent as a plain 0, which the query reads back as off. With k 4 and n 3,
// 12.34 gives PZQKH6200T,4,12.3,3.
int PzqkCmdSession_C::SetH6200TPair(int code, int k, double value, int n) {
  std::string body = value > 0 ? Fmt("%s,%d,%s,%d", "PZQKH6200T", k, OneDecimal(value).c_str(), n)
                               : Fmt("%s,%d,0,%d", "PZQKH6200T", k, n);
  return Request(-1, code, body, 2000);
}

int PzqkCmdSession_C::SetH6200T4(double value, int n) { return SetH6200TPair(9, 4, value, n); }
int PzqkCmdSession_C::SetH6200T5(double value, int n) { return SetH6200TPair(11, 5, value, n); }
int PzqkCmdSession_C::SetH6200T6(double value, int n) { return SetH6200TPair(13, 6, value, n); }
int PzqkCmdSession_C::SetH6200T7(double value, int n) { return SetH6200TPair(15, 7, value, n); }

int PzqkCmdSession_C::QueryH6200T8(uint8_t* first, uint8_t* second) {
  // Query and set both use subcommand 8 and are told apart by the next field, 0 or 1. The two
  // states follow in fields 3 and 4.
  if (Request(-1, 17, Fmt("%s,%d,%d", "PZQKH6200T", 8, 0), 2000) != 0 || m_replyFields.size() != 5) return 2;
  *first = PzqkDecimal(m_replyFields[3]) != 0 ? 1 : 0;
  *second = PzqkDecimal(m_replyFields[4]) != 0 ? 1 : 0;
  return 0;
}

int PzqkCmdSession_C::SetH6200T8(bool first, bool second) {
  return Request(-1, 19, Fmt("%s,%d,%d,%d,%d", "PZQKH6200T", 8, 1, first ? 1 : 0, second ? 1 : 0), 2000);
}

int PzqkCmdSession_C::SendH6200T9() { return Request(-1, 21, Fmt("%s,%d", "PZQKH6200T", 9), 3000); }

// ---- MTK requests

int PzqkCmdSession_C::SendMtk101() {
  if (!m_port) return 2;
  if (PzqkFrame(Fmt("%s%d", "PMTK", 101).c_str(), m_frame) == 0) return 2;
  Send(m_frame);
  SessionSleepMs(1000);
  return 0;
}

// Sent once with a ten-second wait. An acknowledgement of command 127 ends it whatever its status.
int PzqkCmdSession_C::ClearEpo() { return Request(105, 113, Fmt("%s%d", "PMTK", 127), 10000, 1, 400); }

// A mask of 0 goes out as five zeros; others are uppercase hexadecimal padded to four digits, so
// 0x3F becomes 003F and 0x80038 keeps its five digits.
int PzqkCmdSession_C::SetLogFormat(int mask) {
  std::string body = mask == 0 ? Fmt("%s%d,%d,%d,00000", "PMTK", 182, 1, 2)
                               : Fmt("%s%d,%d,%d,%04X", "PMTK", 182, 1, 2, unsigned(mask));
  return Request(-1, 125, body, 1000);
}

// The acknowledgement PMTK001,182,1,3 confirms subcommand 1 and does not repeat sub, so a setting
// can be matched to its answer only by sending one at a time.
int PzqkCmdSession_C::SetMtk182(int code, int sub, int n) {
  return Request(-1, code, Fmt("%s%d,%d,%d,%d", "PMTK", 182, 1, sub, n), 1000);
}

int PzqkCmdSession_C::SetLogTimeInterval(int n) { return SetMtk182(117, 3, n); }
int PzqkCmdSession_C::SetLogDistanceInterval(int n) { return SetMtk182(119, 4, n); }
int PzqkCmdSession_C::SetLogSpeedInterval(int n) { return SetMtk182(121, 5, n); }
int PzqkCmdSession_C::SetLogFullMode(int n) { return SetMtk182(123, 6, n); }

// Asks with PMTK182,2,sub and takes field 3 of PMTK182,3,sub,value. The text is returned
// unconverted because some values are hexadecimal and others decimal. Set A has no code for it.
int PzqkCmdSession_C::QueryMtk182(int code, int sub, std::string* field) {
  if (Request(-1, code, Fmt("%s%d,%d,%d", "PMTK", 182, 2, sub), 1000) != 0 || m_replyFields.size() != 4) return 2;
  *field = m_replyFields[3];
  return 0;
}

// The mask comes back in hexadecimal, while the interval and full-mode queries below read decimal
// numbers.
int PzqkCmdSession_C::QueryLogFormat(int* mask) {
  std::string f;
  if (QueryMtk182(135, 2, &f) != 0) return 2;
  *mask = PzqkHex(f);
  return 0;
}

int PzqkCmdSession_C::QueryLogTimeInterval(int* n) {
  std::string f;
  if (QueryMtk182(127, 3, &f) != 0) return 2;
  *n = PzqkDecimal(f);
  return 0;
}

int PzqkCmdSession_C::QueryLogDistanceInterval(int* n) {
  std::string f;
  if (QueryMtk182(129, 4, &f) != 0) return 2;
  *n = PzqkDecimal(f);
  return 0;
}

int PzqkCmdSession_C::QueryLogSpeedInterval(int* n) {
  std::string f;
  if (QueryMtk182(131, 5, &f) != 0) return 2;
  *n = PzqkDecimal(f);
  return 0;
}

int PzqkCmdSession_C::QueryLogFullMode(int* n) {
  std::string f;
  if (QueryMtk182(133, 6, &f) != 0) return 2;
  *n = PzqkDecimal(f);
  return 0;
}

int PzqkCmdSession_C::SendLog9() { return Request(-1, 149, Fmt("%s%d,%d", "PMTK", 182, 9), 1000, 1); }

int PzqkCmdSession_C::SetFixInterval200() { return Request(-1, 101, Fmt("%s%d,%d,0,0,0,0", "PMTK", 300, 200), 1000); }

int PzqkCmdSession_C::QueryFixInterval(int* ms) {
  // The answer to PMTK400 is a PMTK500 sentence, so the row for code 99 names 500. In the same way
  // 605 is answered by 705 and 607 by 707.
  if (Request(-1, 99, Fmt("%s%d", "PMTK", 400), 1000) != 0 || m_replyFields.size() < 6) return 2;
  *ms = PzqkDecimal(m_replyFields[1]);
  return 0;
}

int PzqkCmdSession_C::QueryFirmware(std::string* text) {
  if (Request(-1, 97, Fmt("%s%d", "PMTK", 605), 1000) != 0 || m_replyFields.size() < 2) return 2;
  *text = JoinFrom1(m_replyFields);
  return 0;
}

int PzqkCmdSession_C::QueryEpoWindow(EpoWindow_S* window) {
  if (Request(103, 111, Fmt("%s%d", "PMTK", 607), 1000) != 0 || m_replyFields.size() < 6) return 2;
  // The GPS epoch, 1980-01-06 00:00:00 UTC, in seconds since 1970.
  constexpr int64_t kGpsEpoch = 315964800;
  const PzqkFields& f = m_replyFields;
  // Fields 2 and 3 are a week number and the seconds within it. Week 2200 with 0 seconds gives
  // 315964800 + 1330560000 = 1646524800, which is 2022-03-06 00:00:00 UTC. The 64-bit cast keeps
  // the product from overflowing for weeks above 3550.
  int64_t start = kGpsEpoch + int64_t(PzqkDecimal(f[2])) * 604800 + PzqkDecimal(f[3]);
  int64_t end = kGpsEpoch + int64_t(PzqkDecimal(f[4])) * 604800 + PzqkDecimal(f[5]);
  // The division drops the remainder: 56 and 57 both give 14.
  window->Set(PzqkDecimal(f[1]) / 4, start, end);
  return 0;
}
