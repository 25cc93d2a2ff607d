/*
 * Acts as the logger's end of the line. TakeBytes gathers input in m_incoming and cuts it by the
 * current mode: sentences go through TakeSentence and Answer to Reply, binary packets through
 * TakeBinary to SendAcks. Answer reads and changes m_settings, so a later query sees what an
 * earlier request set. State is touched under m_lock, but delays and replies happen after it is
 * released, which keeps the accessors usable from a test while a slow reply is under way.
 */
#include "tests/sim/LoggerSimulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vzsim {

namespace {

// Returns at least one field even for an empty body, so Answer can read f[0] unchecked. Empty
// fields are kept: "A,,B" gives "A", "" and "B".
std::vector<std::string> SplitFields(const std::string& body) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : body) {
    if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%X", v);
  return b;
}

// A missing or non-numeric field reads as 0, the same as a real 0. Handlers where that matters
// check f.size() as well.
int Num(const std::vector<std::string>& f, size_t i) { return i < f.size() ? std::atoi(f[i].c_str()) : 0; }

// Puts the commas back, so free text that SplitFields cut apart is stored whole. Gives an empty
// string when from is past the end.
std::string Join(const std::vector<std::string>& parts, size_t from) {
  std::string text;
  for (size_t i = from; i < parts.size(); ++i) text += (i > from ? "," : "") + parts[i];
  return text;
}

}  // namespace

// The XOR covers the body alone, without "$" and "*". For "AB" it is 0x41 ^ 0x42 = 0x03, so the
// wire form is "$AB*03\r\n".
std::string LoggerSimulator::Framed(const std::string& body) {
  unsigned x = 0;
  for (char c : body) x ^= uint8_t(c);
  char tail[8];
  snprintf(tail, sizeof tail, "*%02X\r\n", x);
  return "$" + body + tail;
}

LoggerSimulator::LoggerSimulator() { Start(); }

// Stops here, while the members that the overrides TakeBytes and OnIdle use still exist.
LoggerSimulator::~LoggerSimulator() { Stop(); }

void LoggerSimulator::SetModelText(const std::string& text) {
  std::lock_guard guard(m_lock);
  m_model = text;
}

void LoggerSimulator::SetStyleA(bool styleA) {
  std::lock_guard guard(m_lock);
  m_styleA = styleA;
}

void LoggerSimulator::SetFaults(const LoggerFaults& faults) {
  std::lock_guard guard(m_lock);
  m_faults = faults;
}

LoggerSettings LoggerSimulator::Settings() const {
  std::lock_guard guard(m_lock);
  return m_settings;
}

void LoggerSimulator::SetSettings(const LoggerSettings& settings) {
  std::lock_guard guard(m_lock);
  m_settings = settings;
}

std::vector<std::string> LoggerSimulator::Sentences() const {
  std::vector<std::string> out;
  for (auto& c : Commands()) out.emplace_back(c.begin(), c.end());
  return out;
}

std::vector<std::string> LoggerSimulator::Bodies() const {
  std::vector<std::string> out;
  for (auto& s : Sentences()) {
    size_t star = s.find('*');
    // The body starts at index 1, so its length is star - 1: in "$PMTK605*31" the star is at 8 and
    // 7 characters are taken. Without a star the rest of the text is kept, line end included.
    out.push_back(s.substr(1, star == std::string::npos ? std::string::npos : star - 1));
  }
  return out;
}

void LoggerSimulator::SendRaw(const std::string& bytes) { WriteOut(Bytes(bytes.begin(), bytes.end()), false); }

void LoggerSimulator::OnIdle() {
  bool chatter;
  {
    std::lock_guard guard(m_lock);
    chatter = m_faults.chatter && !m_faults.silent;
  }
  if (!chatter || std::chrono::steady_clock::now() < m_nextChatter) return;
  // 100 ms is the least distance between two sentences; the real one also depends on how often
  // OnIdle is called.
  m_nextChatter = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  SendRaw(Framed("GPRMC,120000.000,A,4807.038,N,01131.000,E,0.0,0.0,010124,,,A"));
}

// In sentence mode the bytes are cut into sentences, in binary mode into packets; the sentence that
// switches modes can share a chunk with the first packet.
void LoggerSimulator::TakeBytes(const uint8_t* bytes, size_t count) {
  {
    std::lock_guard guard(m_lock);
    m_incoming.append(reinterpret_cast<const char*>(bytes), count);
  }
  // Each pass takes one sentence or one batch of packets under the lock, then handles it unlocked,
  // because TakeSentence and SendAcks lock m_lock themselves and a std::mutex cannot be locked
  // twice by one thread. The mode is read afresh on each pass, so bytes that follow a mode switch
  // in the same chunk are cut by the new rules.
  for (;;) {
    std::string sentence;
    std::vector<std::string> acks;
    {
      std::lock_guard guard(m_lock);
      const bool binary = m_binary;
      if (binary) {
        acks = TakeBinary();
        // No acknowledgements can also mean that packet 253 has just ended binary mode. m_binary
        // is then false, and the loop goes on to read the remaining bytes as sentences.
        if (acks.empty() && m_binary) break;  // waits for more bytes
      } else {
        size_t start = m_incoming.find('$');
        if (start == std::string::npos) {
          m_incoming.clear();
          break;
        }
        size_t end = m_incoming.find('\n', start);
        if (end == std::string::npos) {
          // Drops the noise before "$" and keeps the unfinished sentence for the next chunk.
          m_incoming.erase(0, start);
          break;
        }
        sentence = m_incoming.substr(start, end + 1 - start);
        m_incoming.erase(0, end + 1);
      }
    }
    if (!acks.empty()) SendAcks(acks);
    if (!sentence.empty()) TakeSentence(sentence);
  }
}

// Sentences are collected from "$" to LF; a checksum that does not hold drops the sentence unanswered,
// as a logger does.
void LoggerSimulator::TakeSentence(const std::string& s) {
  // Recorded before the checks, so a test also sees sentences that are dropped or left unanswered.
  RecordCommand(Bytes(s.begin(), s.end()));
  size_t star = s.find('*');
  // Both checksum digits must be present after the star.
  if (star == std::string::npos || star + 3 > s.size()) return;
  std::string body = s.substr(1, star - 1);
  unsigned x = 0;
  for (char c : body) x ^= uint8_t(c);
  if (std::strtoul(s.substr(star + 1, 2).c_str(), nullptr, 16) != x) return;
  std::vector<std::string> replies;
  {
    std::lock_guard guard(m_lock);
    // Silent and unanswered requests return before Answer, so they change no setting. The same
    // holds for the mode switch below: with "PMTK253" as the unanswered prefix, binary mode is not
    // entered.
    if (m_faults.silent) return;
    if (!m_faults.unanswered.empty() && body.rfind(m_faults.unanswered, 0) == 0) return;
    if (body.rfind("PMTK253,1,", 0) == 0) {
      // The switch itself gets no reply. Each entry expects the packet sequence to start at 0
      // again.
      m_binary = true;
      ++m_binaryEntries;
      m_nextSequence = 0;
      return;
    }
    replies = Answer(SplitFields(body));
  }
  Reply(replies);
}

void LoggerSimulator::Reply(const std::vector<std::string>& bodies) {
  if (bodies.empty()) return;
  LoggerFaults f;
  {
    std::lock_guard guard(m_lock);
    // The copy serves the delay, the garbage and the pace for the whole batch. The two countdown
    // faults are read from m_faults below, since each use must lower the shared counter.
    f = m_faults;
  }
  if (f.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delayMs));
  for (const std::string& body : bodies) {
    std::string wire = Framed(body);
    {
      std::lock_guard guard(m_lock);
      if (m_faults.badChecksum > 0) {
        --m_faults.badChecksum;
        // Size - 3 is the second checksum digit, just before CR LF. '0' becomes '1' and anything
        // else becomes '0', so the digit is sure to change. While badChecksum lasts, cutSentence
        // is not counted down.
        wire[wire.size() - 3] = wire[wire.size() - 3] == '0' ? '1' : '0';
      } else if (m_faults.cutSentence > 0) {
        --m_faults.cutSentence;
        wire = "$" + body + "\r\n";
      }
    }
    if (f.garbage) WriteOut(Bytes{'x', '#', '\r', '\n', '$', 'Q', '*', '\r', '\n', '~'}, f.pace);
    WriteOut(Bytes(wire.begin(), wire.end()), f.pace);
  }
}

// The reply bodies to one request; called with the lock held.
std::vector<std::string> LoggerSimulator::Answer(const std::vector<std::string>& f) {
  // An empty result means that no reply is sent, which is how unknown names and unmatched forms
  // end.
  LoggerSettings& s = m_settings;
  const std::string& name = f[0];
  const std::string status = std::to_string(m_faults.ackStatus);
  // The status only colours the answer. An erase with ackStatus 1 still empties the memory model.
  auto ack182 = [&](int sub) { return "PMTK001,182," + std::to_string(sub) + "," + status; };
  if (name == "PZQK000" && f.size() == 2 && f[1] == "ZQK") return {"PZQK001," + m_model};
  if (name == "PZQK000" && f.size() == 2 && f[1] == "MODE") return {"PZQK001,0," + std::to_string(s.mode)};
  if (name == "PZQK000" && f.size() == 2 && f[1] == "K4300VN")
    return {"PZQK001,0," + std::to_string(s.timeTenths) + "," + std::to_string(s.distanceTenths) + "," +
            std::to_string(s.speedTenths) + ",0,0,0"};
  if (name == "PZQK002") {
    if (Num(f, 1) == 2) return {"PZQK002,0," + (s.name.empty() ? std::string("0") : s.name)};
    if (Num(f, 1) == 1 && f.size() >= 3) {
      s.name = Join(f, 2);
      return {"PZQK002,3"};
    }
    return {};
  }
  // Serves the settings that share one form: "<query sub>" alone asks, "2,<value>" sets. The query
  // sub is 0 except for PZQK005, where it is 1.
  auto onOff = [&](const char* reply, int& value, int querySub) -> std::vector<std::string> {
    if (Num(f, 1) == querySub && f.size() == 2) return {std::string(reply) + "," + std::to_string(querySub) + "," + std::to_string(value)};
    if (Num(f, 1) == 2 && f.size() == 3) {
      value = Num(f, 2);
      return {std::string(reply) + ",3"};
    }
    return {};
  };
  if (name == "PZQK003") return onOff("PZQK003", s.setting003, 0);
  if (name == "PZQK004") return onOff("PZQK004", s.setting004, 0);
  if (name == "PZQK005") return onOff("PZQK005", s.setting005, 1);
  if (name == "PZQK821") return onOff("PZQK821", s.setting821, 0);
  if (name == "PZQK011") {
    int sub = Num(f, 1);
    if (sub == 1)
      return {"PZQK011,1," + std::to_string(s.adaptiveOn) + ",0,0,0," + std::to_string(s.adaptiveLow) + "," +
              std::to_string(s.adaptiveHigh)};
    if (sub == 2) {
      // Carries no value: each request flips the state, so sending it twice restores the old one.
      s.adaptiveOn = !s.adaptiveOn;
      return {"PZQK011,2"};
    }
    if (sub == 3 && f.size() == 4) {
      s.adaptiveLow = Num(f, 2);
      s.adaptiveHigh = Num(f, 3);
      return {"PZQK011,3"};
    }
    return {};
  }
  if (name == "PZQK012") {
    // Kept as unparsed text, which PZQK014 sends back unchanged; PZQK013 and PZQK015 pair up in
    // the same way.
    s.datedText = Join(f, 1);
    return {"PZQK012,3"};
  }
  if (name == "PZQK013") {
    s.weeklyText = Join(f, 1);
    return {"PZQK013,3"};
  }
  if (name == "PZQK014") return {"PZQK014," + s.datedText};
  if (name == "PZQK015") return {"PZQK015," + s.weeklyText};
  if (name == "PZQK020") {
    if (Num(f, 1) == 0) return {"PZQK020,0," + std::to_string(s.setting020First) + "," + std::to_string(s.setting020Second)};
    if (Num(f, 1) == 1 && f.size() == 4) {
      s.setting020First = Num(f, 2);
      s.setting020Second = Num(f, 3);
      return {"PZQK020,3"};
    }
    return {};
  }
  if (name == "PZQK182") {
    // These are the same three intervals that PMTK182,1 sets with subs 3, 4 and 5, so a change
    // through either command set shows in both.
    if (f.size() == 3 && (f[1] == "SEC" || f[1] == "DIS" || f[1] == "SPD")) {
      (f[1] == "SEC" ? s.timeTenths : f[1] == "DIS" ? s.distanceTenths : s.speedTenths) = Num(f, 2);
      return {"PZQK182,3"};
    }
    if (Num(f, 1) == 10 && Num(f, 2) == 4) {
      ++s.formatted;
      s.memoryUsed = 0;
      s.records = 0;
      return {"PZQK182,10,3"};
    }
    if (Num(f, 1) == 6) {
      ++s.erased;
      s.memoryUsed = 0;
      s.records = 0;
      return {"PZQK001,182," + status};
    }
    if (Num(f, 1) == 2) {
      int sub = Num(f, 2);
      // Memory use and record count go out in hex without a prefix, 0x1A2B as "1A2B". An unknown
      // sub leaves the value empty and gets no reply.
      std::string value = sub == 9 ? s.flashId : sub == 8 ? Hex(s.memoryUsed) : sub == 10 ? Hex(s.records) : "";
      if (value.empty()) return {};
      // The flash id has the PZQK name in either style; only subs 8 and 10 follow m_styleA.
      return {(m_styleA || sub == 9 ? "PZQK182,3," : "PMTK182,3,") + std::to_string(sub) + "," + value};
    }
    return {};
  }
  if (name == "PZQK760") {
    if (Num(f, 1) == 0) return {"PZQK760,0," + Join(s.items, 0)};
    if (Num(f, 1) == 1) {
      // Num gave 1, so field 1 exists and begin() + 2 is at most end(). A request without items
      // empties the list.
      s.items.assign(f.begin() + 2, f.end());
      return {"PZQK760,3"};
    }
    return {};
  }
  if (name == "PZQK999") {
    ++s.resets;
    return {"PZQK999,3"};
  }
  if (name == "PZQKH6200T") {
    // The eleven entries of h6200t are single values for k 1 to 3, then pairs for k 4 to 7.
    // SetSettings must keep all eleven, as the writes below index without a check.
    int k = Num(f, 1);
    if (k == 0 && f.size() == 2) return {"PZQKH6200T,0," + Join(s.h6200t, 0)};
    if (k >= 1 && k <= 3 && f.size() == 3) {
      s.h6200t[size_t(k - 1)] = f[2];
      return {"PZQKH6200T," + std::to_string(k) + ",3"};
    }
    if (k >= 4 && k <= 7 && f.size() == 4) {
      // k = 4 fills slots 3 and 4, k = 5 slots 5 and 6, and k = 7 the last two, 9 and 10.
      s.h6200t[size_t(3 + 2 * (k - 4))] = f[2];
      s.h6200t[size_t(4 + 2 * (k - 4))] = f[3];
      return {"PZQKH6200T," + std::to_string(k) + ",3,0"};
    }
    if (k == 8 && Num(f, 2) == 0 && f.size() == 3)
      return {"PZQKH6200T,8,0," + std::to_string(s.h6200t8First) + "," + std::to_string(s.h6200t8Second)};
    if (k == 8 && Num(f, 2) == 1 && f.size() == 5) {
      s.h6200t8First = Num(f, 3);
      s.h6200t8Second = Num(f, 4);
      return {"PZQKH6200T,8,3"};
    }
    if (k == 9) {
      ++s.resets;
      return {"PZQKH6200T,9,3"};
    }
    return {};
  }
  if (name == "PMTK101") {
    // Counted but not answered; the settings survive the restart.
    ++s.restarts;
    return {};
  }
  if (name == "PMTK103") return {};
  if (name == "PMTK127") {
    ++s.epoClears;
    s.epoSets = 0;
    // With no records left, PMTK607 falls back to the numbers in m_settings, where epoSets is now
    // 0.
    m_epoRecords.clear();
    return {"PMTK001,127,3"};
  }
  if (name == "PMTK182") {
    int op = Num(f, 1), sub = Num(f, 2);
    if (op == 1 && f.size() == 4) {
      if (sub == 2) s.logFormat = uint32_t(std::strtoul(f[3].c_str(), nullptr, 16));
      else if (sub == 3) s.timeTenths = Num(f, 3);
      else if (sub == 4) s.distanceTenths = Num(f, 3);
      else if (sub == 5) s.speedTenths = Num(f, 3);
      else if (sub == 6) s.fullMode = Num(f, 3);
      else return {};
      return {ack182(1)};
    }
    if (op == 2 && f.size() == 3) {
      std::string value;
      switch (sub) {
        case 2: value = Hex(s.logFormat); break;
        case 3: value = std::to_string(s.timeTenths); break;
        case 4: value = std::to_string(s.distanceTenths); break;
        case 5: value = std::to_string(s.speedTenths); break;
        case 6: value = std::to_string(s.fullMode); break;
        case 8: value = Hex(s.memoryUsed); break;
        case 9: value = s.flashId; break;
        case 10: value = Hex(s.records); break;
        default: return {};
      }
      return {"PMTK182,3," + std::to_string(sub) + "," + value};
    }
    if (op == 6) {
      ++s.erased;
      s.memoryUsed = 0;
      s.records = 0;
      return {ack182(6)};
    }
    if (op == 9) {
      ++s.resets;
      return {ack182(9)};
    }
    return {};
  }
  if (name == "PMTK300" && f.size() >= 2) {
    s.fixMs = Num(f, 1);
    return {"PMTK001,300,3"};
  }
  if (name == "PMTK400") return {"PMTK500," + std::to_string(s.fixMs) + ",0,0,0,0"};
  if (name == "PMTK605") return {"PMTK705," + s.firmware};
  // Uploaded records take precedence over the epo fields of the settings, so the answer reflects
  // what really arrived.
  if (name == "PMTK607" && !m_epoRecords.empty()) {
    // The window of the records taken, read by the logger's own code.
    auto timeOf = [](const std::string& r) {
      // A 24-bit hour count gives the base, and the upper half of the word at byte 8, times 4096
      // s, gives the offset within the hour. Hour 336 with an upper half of 2 is 1209600 + 8192 %
      // 3600 = 1210592 s, reported as week 2, second 992.
      const uint32_t hour = uint8_t(r[0]) | (uint8_t(r[1]) << 8) | (uint8_t(r[2]) << 16);
      const uint32_t word = uint8_t(r[8]) | (uint8_t(r[9]) << 8) | (uint8_t(r[10]) << 16) | (uint32_t(uint8_t(r[11])) << 24);
      return hour * 3600u + ((word >> 16) * 4096u) % 3600u;
    };
    // First and last are meant by order of arrival; the records are not sorted by time.
    const uint32_t first = timeOf(m_epoRecords.front()), last = timeOf(m_epoRecords.back());
    return {"PMTK707," + std::to_string(m_epoRecords.size() / 32) + "," + std::to_string(first / 604800) + "," +
            std::to_string(first % 604800) + "," + std::to_string(last / 604800) + "," + std::to_string(last % 604800)};
  }
  if (name == "PMTK607")
    return {"PMTK707," + std::to_string(s.epoSets) + "," + std::to_string(s.epoStartWeek) + "," +
            std::to_string(s.epoStartSecond) + "," + std::to_string(s.epoEndWeek) + "," + std::to_string(s.epoEndSecond)};
  return {};
}

bool LoggerSimulator::InBinaryMode() const {
  std::lock_guard guard(m_lock);
  return m_binary;
}
std::vector<std::string> LoggerSimulator::EpoRecords() const {
  std::lock_guard guard(m_lock);
  return m_epoRecords;
}
int LoggerSimulator::RefusedEpoPackets() const {
  std::lock_guard guard(m_lock);
  return m_refused;
}
int LoggerSimulator::LeaveBaud() const {
  std::lock_guard guard(m_lock);
  return m_leaveBaud;
}
int LoggerSimulator::BinaryEntries() const {
  std::lock_guard guard(m_lock);
  return m_binaryEntries;
}

namespace {
// Covers from up to but not including to.
uint8_t XorOf(const std::string& bytes, size_t from, size_t to) {
  uint8_t x = 0;
  for (size_t i = from; i < to; ++i) x ^= uint8_t(bytes[i]);
  return x;
}
unsigned Le16(const std::string& b, size_t i) { return uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8); }
}  // namespace

// The logger's own reading of the binary packets: preamble, length, command, payload, XOR, CR LF. An
// EPO packet must be 191 bytes with the next sequence number; it is acknowledged with result 3.
std::vector<std::string> LoggerSimulator::TakeBinary() {
  std::vector<std::string> acks;
  while (m_binary) {
    size_t start = m_incoming.find("\x04\x24");
    if (start == std::string::npos) {
      // A final 0x04 may be the first half of a preamble whose 0x24 comes with the next chunk, so
      // it is kept.
      if (!m_incoming.empty() && m_incoming.back() == '\x04') m_incoming.erase(0, m_incoming.size() - 1);
      else m_incoming.clear();
      break;
    }
    m_incoming.erase(0, start);
    if (m_incoming.size() < 4) break;
    const size_t length = Le16(m_incoming, 2);
    // 9 is a packet without payload: preamble 2, length 2, command 2, XOR 1, CR LF 2. The upper
    // bound keeps a false preamble from waiting for up to 64 KB. Dropping one byte moves the next
    // search past that preamble.
    if (length < 9 || length > 4096) {
      m_incoming.erase(0, 1);
      continue;
    }
    if (m_incoming.size() < length) break;
    std::string packet = m_incoming.substr(0, length);
    m_incoming.erase(0, length);
    RecordCommand(Bytes(packet.begin(), packet.end()));
    // The XOR runs from the length field to the last payload byte, leaving out the preamble, the
    // XOR byte and CR LF.
    const bool framed = packet[length - 2] == '\r' && packet[length - 1] == '\n' &&
                        uint8_t(packet[length - 3]) == XorOf(packet, 2, length - 3);
    const unsigned command = Le16(packet, 4);
    if (framed && command == 253 && length == 14) {
      // What follows stays in m_incoming for the sentence reader, and acknowledgements gathered
      // before this packet are still returned.
      m_binary = false;
      // The rate is little-endian in bytes 7 to 10: 00 C2 01 00 is 115200.
      m_leaveBaud = int(uint8_t(packet[7]) | (uint8_t(packet[8]) << 8) | (uint8_t(packet[9]) << 16) |
                        (uint32_t(uint8_t(packet[10])) << 24));
      break;
    }
    // Other commands, and a 253 that fails its checks, are recorded but have no effect.
    if (command != 722) continue;
    // 191 is 6 bytes of header, 2 of sequence, three records of 60 and 3 of trailer. A refused
    // packet gets no acknowledgement and leaves the expected number as it was, so the sender can
    // repeat it.
    if (!framed || length != 191 || Le16(packet, 6) != unsigned(m_nextSequence)) {
      ++m_refused;
      continue;
    }
    ++m_nextSequence;
    for (int i = 0; i < 3; ++i) {
      std::string record = packet.substr(8 + 60 * i, 60);
      if (record != std::string(60, '\0')) m_epoRecords.push_back(record);
    }
    // The records are already stored and the sequence has moved on, so a repeat of this packet
    // counts as refused.
    if (m_faults.epoNoAck) continue;
    // The explicit length is needed because the literal holds zero bytes, at which it would
    // otherwise end. 0x0C is the full size: these 6 bytes, the command 2, the result 1, the XOR 1
    // and CR LF 2.
    std::string ack = std::string("\x04\x24\x0C\x00\x02\x00", 6);
    // Low byte first: 722 is 0x02D2 and goes out as D2 02.
    ack += char(m_faults.epoAckCommand & 0xFF);
    ack += char(m_faults.epoAckCommand >> 8);
    ack += char(m_faults.epoAckResult);
    ack += char(XorOf(ack, 2, ack.size()) ^ (m_faults.epoAckBadChecksum ? 1 : 0));
    ack += "\r\n";
    acks.push_back(ack);
  }
  return acks;
}

void LoggerSimulator::SendAcks(const std::vector<std::string>& acks) {
  LoggerFaults f;
  {
    std::lock_guard guard(m_lock);
    f = m_faults;
  }
  for (const std::string& ack : acks) {
    if (f.epoAckDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.epoAckDelayMs));
    // Counts the 191 bytes of the acknowledged packet as line time before its answer leaves.
    if (f.pace) CountArrival(191);
    WriteOut(Bytes(ack.begin(), ack.end()), f.pace);
  }
}

}  // namespace vzsim
