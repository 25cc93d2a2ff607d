/*
 * Plays the watch's end of the line: it cuts incoming bytes into command frames, answers them from
 * a flash image and a few settings, and sends framed replies. TakeBytes drives this, calling
 * Answer for the reply, applying the faults a test has set, and passing the result to SendReply,
 * which encodes and writes it. m_lock guards the shared state; Answer and FinishUpdate run with it
 * held, while sleeping and sending happen after its release. Test-side setters and getters take
 * the same lock.
 */
#include "tests/sim/WatchSimulator.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vzsim {

namespace {

// Bytes of garbage sent before a reply under the garbage fault: a lone start byte, end bytes out of
// place, and a start byte last, right before the real frame.
const Bytes kGarbage = {0x55, 0xA0, 0x13, 0xB0, 0xB3, 0x00, 0xA0};

// Addresses come low byte first, although the frame's length and sum are high byte first. The
// caller makes sure that three bytes follow at.
uint32_t Address24(const Bytes& c, size_t at) { return c[at] | (c[at + 1] << 8) | (c[at + 2] << 16); }

// The wire form as the watch's protocol describes it: A0 A2, length high and low, the payload, the
// payload's byte sum in 15 bits (high byte first), B0 B3.
Bytes Encode(const Bytes& payload, int checksumOffset, int lengthOffset) {
  unsigned sum = 0;
  for (uint8_t b : payload) sum += b;
  // The offsets exist for the faults: 1 on the sum makes it wrong, 3 on the length announces bytes
  // that do not follow. With both 0, the payload 17 becomes A0 A2 00 01 17 00 17 B0 B3.
  unsigned check = ((sum & 0xFFFF) + checksumOffset) & 0x7FFF;
  unsigned length = static_cast<unsigned>(payload.size() + lengthOffset);
  Bytes wire(payload.size() + 8);
  wire[0] = 0xA0;
  wire[1] = 0xA2;
  wire[2] = uint8_t(length >> 8);
  wire[3] = uint8_t(length & 0xFF);
  std::copy(payload.begin(), payload.end(), wire.begin() + 4);
  size_t tail = payload.size() + 4;
  wire[tail] = uint8_t(check >> 8);
  wire[tail + 1] = uint8_t(check & 0xFF);
  wire[tail + 2] = 0xB0;
  wire[tail + 3] = 0xB3;
  return wire;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

WatchSimulator::WatchSimulator() : m_flash(kFlashSize, 0xFF) {
  // Set before Start, so that the version reply exists when the first command arrives.
  SetVersionText("Ver1.20");
  Start();
}

WatchSimulator::~WatchSimulator() { Stop(); }

// Collects command frames; bytes that do not begin a well-formed frame are skipped one at a time.
void WatchSimulator::TakeBytes(const uint8_t* bytes, size_t count) {
  // Whole commands are gathered under the lock and answered after it is released, because
  // SendReply takes the lock itself and may sleep.
  std::vector<Bytes> complete;
  {
    std::lock_guard guard(m_lock);
    m_incoming.insert(m_incoming.end(), bytes, bytes + count);
    Bytes& in = m_incoming;
    while (in.size() >= 2) {
      if (in[0] != 0xA0 || in[1] != 0xA2) {
        in.erase(in.begin());
        continue;
      }
      // An unfinished frame stays in m_incoming, and the next call carries on with it. The 8 extra
      // bytes are start, length, sum and end, two each.
      if (in.size() < 4) break;
      size_t length = (size_t(in[2]) << 8) | in[3];
      if (in.size() < length + 8) break;
      unsigned sum = 0;
      for (size_t i = 0; i < length; ++i) sum += in[4 + i];
      unsigned sent = (unsigned(in[4 + length]) << 8) | in[5 + length];
      // An empty payload is refused, which is why the code below may read command[0] without a
      // check.
      bool ok = length > 0 && (sum & 0x7FFF) == sent && in[6 + length] == 0xB0 && in[7 + length] == 0xB3;
      if (!ok) {
        // Drops only the first byte and not the announced length, so a good frame that begins
        // inside a damaged one is still found.
        in.erase(in.begin());
        continue;
      }
      Bytes command(in.begin() + 4, in.begin() + 4 + long(length));
      in.erase(in.begin(), in.begin() + long(length + 8));
      // Recorded before any fault applies, so CommandCount and LastCommand also see commands that
      // are refused or stay unanswered.
      RecordCommand(command);
      complete.push_back(command);
    }
  }
  for (auto& command : complete) {
    if (Unplugged()) return;
    Bytes reply;
    bool paced, drop = false, unplug = false;
    int delayMs = 0;
    {
      std::lock_guard guard(m_lock);
      // Skipped before the count and before Answer: the command changes nothing and does not
      // advance the "nth" of dropReplyNth.
      if (m_faults.unanswered != 0 && command[0] == m_faults.unanswered) continue;
      const uint8_t id = command[0];
      const int nth = ++m_idCounts[id];
      if (m_faults.refuseCount > 0 && id == m_faults.refuseId) {
        --m_faults.refuseCount;
        // Answer is not called, so a refused write or erase leaves the flash as it was.
        reply = {0xF0};
      } else {
        reply = Answer(command);
      }
      if (reply[0] == 0x13 && reply.size() > 1 && m_faults.shortReads > 0) {
        --m_faults.shortReads;
        // The read reply loses its last data byte but gets a correct length and sum later, so only
        // its size shows the shortfall.
        reply.pop_back();
      }
      // Decided after Answer has run: the command has taken effect and only its reply is lost, so
      // a repeat meets the changed state.
      drop = m_faults.dropReplyNth > 0 && id == m_faults.dropReplyId && nth == m_faults.dropReplyNth;
      // A negative aimAddress matches the id at any address; otherwise the command must be long
      // enough to carry an address, and that must be equal.
      const auto aimedAt = [&](uint8_t aimId, int aimAddress) {
        return id == aimId &&
               (aimAddress < 0 || (command.size() >= 4 && int(Address24(command, 1)) == aimAddress));
      };
      // The counter moves only for matching commands while the fault is set, since && stops before
      // it otherwise, and equality makes the fault strike once.
      unplug = aimedAt(m_faults.unplugId, m_faults.unplugAddress) && m_faults.unplugAfterNth > 0 &&
               ++m_unplugCount == m_faults.unplugAfterNth;
      // Comes after Answer, so the nth reply still shows the old byte and a later read shows the
      // damaged one. The value is stored directly, past the rule that writes only clear bits.
      if (aimedAt(m_faults.damageAfterId, m_faults.damageAddress) && m_faults.damageAfterNth > 0 &&
          ++m_damageCount == m_faults.damageAfterNth && m_faults.damageByte >= 0)
        m_flash[size_t(m_faults.damageByte)] = m_faults.damageValue;
      if (unplug && m_faults.hangInsteadOfUnplug) {
        unplug = false;
        // The line stays open but no reply goes out any more, until SetFaults replaces the faults.
        m_faults.silent = true;
        continue;
      }
      if (m_faults.delayId != 0 && id == m_faults.delayId) delayMs = m_faults.delayIdMs;
      paced = m_faults.pace;
    }
    // Commands of the same batch that come after this one are left unanswered.
    if (unplug) return Unplug();
    if (drop) continue;
    if (delayMs > 0) SleepMs(delayMs);
    // The command's frame took its time on the line; the reply follows it.
    if (paced) CountArrival(command.size() + 8);
    SendReply(reply);
    std::lock_guard guard(m_lock);
    // Checked after sending, so the acknowledgement of the last update write still goes out before
    // the watch falls silent.
    if (m_goneAfterReply) m_faults.silent = true;  // the watch restarts and does not come back
  }
}

// Runs under the caller's lock and needs a non-empty command. A success replies with the command's
// id plus 1, as in 0x12 and 0x13, and a refusal with the single byte 0xF0.
Bytes WatchSimulator::Answer(const Bytes& c) {
  const Bytes failed = {0xF0};
  uint8_t id = c[0];
  auto ack = [&] { return Bytes{uint8_t(id + 1)}; };
  switch (id) {
    case 0x10:
      return m_versionReply;
    case 0x12: {  // read: address, count
      if (c.size() != 5) return failed;
      uint32_t address = Address24(c, 1), count = c[4];
      if (address + count > kFlashSize) return failed;
      Bytes reply = {0x13};
      reply.insert(reply.end(), m_flash.begin() + address, m_flash.begin() + address + count);
      return reply;
    }
    case 0x14: {  // erase the sector holding the address
      if (c.size() != 4 || Address24(c, 1) >= kFlashSize || m_protected) return failed;
      // Rounds down to the sector's start, so any address inside a sector erases all of it.
      uint32_t start = Address24(c, 1) / kSectorSize * kSectorSize;
      std::fill(m_flash.begin() + start, m_flash.begin() + start + kSectorSize, uint8_t{0xFF});
      return ack();
    }
    case 0x16: {  // write: address, count, data
      // The size test comes first so that c[4] exists; then the count has to match the data
      // exactly.
      if (c.size() < 5 || c.size() != 5u + c[4]) return failed;
      uint32_t address = Address24(c, 1);
      if (address + c[4] > kFlashSize || m_protected) return failed;
      // All bytes are checked before the first is changed, so a refused write leaves no partial
      // data. Over a stored F0, 30 is accepted as it only clears bits, while 0F is refused.
      for (size_t i = 0; i < c[4]; ++i) {
        if ((c[5 + i] & ~m_flash[address + i]) != 0) {  // a 0 bit would have to become 1
          ++m_refusedWrites;
          return failed;
        }
      }
      for (size_t i = 0; i < c[4]; ++i) m_flash[address + i] &= c[5 + i];
      // The two-byte write of the main image's sum ends the update. The boot part and its sum
      // therefore have to be in place before it, or FinishUpdate finds them missing.
      if (m_programMode && address == 0x20000 && c[4] == 2) FinishUpdate();
      return ack();
    }
    case 0x18:
      return {0x19, uint8_t(m_pathInfo24), uint8_t(m_pathInfo24 >> 8), uint8_t(m_pathInfo24 >> 16),
              uint8_t(m_pathInfo16), uint8_t(m_pathInfo16 >> 8)};
    case 0x1A:
      if (c.size() != 6) return failed;
      m_pathInfo24 = Address24(c, 1);
      m_pathInfo16 = uint16_t(c[4] | (c[5] << 8));
      return ack();
    case 0x1E:
      return c.size() == 7 ? ack() : failed;
    case 0x2C: {
      Bytes reply = {0x2D};
      reply.insert(reply.end(), m_identify.begin(), m_identify.end());
      return reply;
    }
    case 0x2E:
      if (c.size() != 4) return failed;
      m_agpsExpiry.assign(c.begin() + 1, c.end());
      // Lets a test show that the watch identifies itself differently once the expiry has been
      // set; without such bytes the identity stays.
      if (!m_identifyAfterExpiry.empty()) m_identify = m_identifyAfterExpiry;
      return ack();
    case 0x28:
      // Program-update mode: the watch erases the main image and its sum itself, so the main image
      // goes in without erase commands.
      m_programMode = true;
      // With sectors of 4096 bytes this covers 0x2000 to 0x20FFF, the main image and its sum at
      // 0x20000. The boot part from 0x22000 on is not erased here.
      std::fill(m_flash.begin() + 2 * kSectorSize, m_flash.begin() + 33 * kSectorSize, uint8_t{0xFF});
      return ack();
    case 0x39:
      if (c.size() != 7) return failed;
      m_clock.assign(c.begin() + 1, c.end());
      return Bytes{0x3A, m_dateTimeStatus};
    case 0x24:
      // Lifts protection only until PowerUp, which restores it from m_protection.
      m_protected = false;
      return ack();
    // Acknowledged at any length and without effect on the simulated state.
    case 0x1C: case 0x20: case 0x22:
      return ack();
    default:
      return failed;
  }
}

// Leaves program mode and compares both images with their stored sums. Called from Answer with the
// lock held.
void WatchSimulator::FinishUpdate() {
  m_programMode = false;
  auto sum = [&](uint32_t from, uint32_t to) {
    // The sum wraps at 16 bits, as the stored one does; the end address is not included.
    uint16_t total = 0;
    for (uint32_t a = from; a < to; ++a) total = uint16_t(total + m_flash[a]);
    return total;
  };
  const uint16_t mainSum = uint16_t(m_flash[0x20000] | m_flash[0x20001] << 8);
  const uint16_t bootSum = uint16_t(m_flash[0x24000] | m_flash[0x24001] << 8);
  const bool whole = sum(0x2000, 0x20000) == mainSum && sum(0x22000, 0x24000) == bootSum;
  // The long version changes only if both sums match, so after a bad transfer the old text remains
  // for the host to read.
  if (whole && !m_newLongVersion.empty()) {
    // Zeros first, so that a text under 16 bytes leaves nothing of the old one behind; a longer
    // text is cut.
    std::fill(m_flash.begin() + 96, m_flash.begin() + 112, uint8_t{0});
    std::copy_n(m_newLongVersion.begin(), std::min<size_t>(16, m_newLongVersion.size()), m_flash.begin() + 96);
  }
  if (m_restart == Restart::Never) m_goneAfterReply = true;
}

void WatchSimulator::SetIdentifyAfterExpiry(const Bytes& bytes) {
  std::lock_guard guard(m_lock);
  m_identifyAfterExpiry = bytes;
}

Bytes WatchSimulator::AgpsExpiry() const {
  std::lock_guard guard(m_lock);
  return m_agpsExpiry;
}

void WatchSimulator::SetUpdateBehaviour(Restart restart, const std::string& newLongVersion) {
  std::lock_guard guard(m_lock);
  m_restart = restart;
  m_newLongVersion = newLongVersion;
}

bool WatchSimulator::InProgramMode() const {
  std::lock_guard guard(m_lock);
  return m_programMode;
}

void WatchSimulator::SendReply(const Bytes& payload) {
  WatchFaults f;
  {
    std::lock_guard guard(m_lock);
    // The copy is taken before the counters go down, so dropReplies = 1 still drops this reply.
    // All three counters move on each reply, even a dropped one: with dropReplies 2 and
    // badChecksum 3, two replies vanish and the third has a wrong sum.
    f = m_faults;
    for (int* counter : {&m_faults.dropReplies, &m_faults.badChecksum, &m_faults.wrongLength})
      if (*counter > 0) --*counter;
  }
  if (f.silent || f.dropReplies > 0) return;
  if (f.delayMs > 0) SleepMs(f.delayMs);
  Bytes wire = Encode(payload, f.badChecksum > 0 ? 1 : 0, f.wrongLength > 0 ? 3 : 0);
  if (f.garbage) WriteOut(kGarbage, f.pace);
  if (f.splitFrames) {
    // Three bytes cut the frame inside its length field, so the reader gets both start bytes but
    // not the full length.
    size_t half = std::min<size_t>(3, wire.size());
    WriteOut(Bytes(wire.begin(), wire.begin() + long(half)), f.pace);
    SleepMs(30);  // longer than the silence that ends a read on the other side
    WriteOut(Bytes(wire.begin() + long(half), wire.end()), f.pace);
  } else {
    WriteOut(wire, f.pace);
  }
}

void WatchSimulator::SetFaults(const WatchFaults& faults) {
  std::lock_guard guard(m_lock);
  m_faults = faults;
  // Counting starts afresh with each set of faults, so every "nth" refers to commands answered
  // from here on.
  m_unplugCount = 0;
  m_damageCount = 0;
  std::fill(std::begin(m_idCounts), std::end(m_idCounts), 0);
}

void WatchSimulator::SetProtection(bool on) {
  std::lock_guard guard(m_lock);
  // m_protection is the setting that outlasts a restart, m_protected the state that command 0x24
  // clears.
  m_protection = m_protected = on;
}

void WatchSimulator::PowerUp() {
  std::lock_guard guard(m_lock);
  m_protected = m_protection;
}

int WatchSimulator::RefusedWrites() const {
  std::lock_guard guard(m_lock);
  return m_refusedWrites;
}

Bytes WatchSimulator::Clock() const {
  std::lock_guard guard(m_lock);
  return m_clock;
}

void WatchSimulator::SetVersionText(const std::string& text) {
  std::lock_guard guard(m_lock);
  // Text and numeric version share this reply, so the setter called last decides what command 0x10
  // returns.
  m_versionReply = {0x11};
  m_versionReply.insert(m_versionReply.end(), text.begin(), text.end());
}

void WatchSimulator::SetNumericVersion(uint16_t major, uint16_t minor) {
  std::lock_guard guard(m_lock);
  // Low byte first: version 1 and 20 give 11 01 00 14 00.
  m_versionReply = {0x11, uint8_t(major), uint8_t(major >> 8), uint8_t(minor), uint8_t(minor >> 8)};
}

void WatchSimulator::SetIdentifyBytes(const Bytes& bytes) {
  std::lock_guard guard(m_lock);
  m_identify = bytes;
}

void WatchSimulator::SetPathInfo(uint32_t value24, uint16_t value16) {
  std::lock_guard guard(m_lock);
  m_pathInfo24 = value24;
  m_pathInfo16 = value16;
}

void WatchSimulator::SetDateTimeStatus(uint8_t status) {
  std::lock_guard guard(m_lock);
  m_dateTimeStatus = status;
}

Bytes WatchSimulator::ReadFlash(uint32_t address, uint32_t count) const {
  std::lock_guard guard(m_lock);
  // The subtraction comes after the address test and cannot wrap, whereas address + count could
  // for a huge count. A range beyond the end gives no bytes at all.
  if (address > kFlashSize || count > kFlashSize - address) return {};
  return Bytes(m_flash.begin() + address, m_flash.begin() + address + count);
}

// Sets bytes directly, regardless of protection and of the rule that writes only clear bits; a
// block that does not fit is ignored as a whole.
void WatchSimulator::WriteFlash(uint32_t address, const Bytes& bytes) {
  std::lock_guard guard(m_lock);
  if (address > kFlashSize || bytes.size() > kFlashSize - address) return;
  std::copy(bytes.begin(), bytes.end(), m_flash.begin() + address);
}

int WatchSimulator::CommandCount(uint8_t id) const {
  auto commands = Commands();
  return int(std::count_if(commands.begin(), commands.end(), [&](auto& c) { return c[0] == id; }));
}

Bytes WatchSimulator::LastCommand(uint8_t id) const {
  auto commands = Commands();
  // Searches from the newest command back; an empty result means that no command with this id has
  // been recorded.
  for (auto it = commands.rbegin(); it != commands.rend(); ++it)
    if ((*it)[0] == id) return *it;
  return {};
}

}  // namespace vzsim
