#pragma once
// A simulated watch on a pseudo-terminal. It speaks the watch's framed protocol as the watch does
// (its own frame code, so a mistake of the SDK's frame code does not cancel out), holds a flash image
// of 256 sectors of 4096 bytes, answers the version and identify exchanges and every command of the
// catalogue, and can be told to misbehave.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/sim/PtySimulator.h"

namespace vzsim {

// Misbehaviour, applied to the replies that follow. Counters count down one per reply.
struct WatchFaults {
  int dropReplies = 0;       // replies not sent at all
  int badChecksum = 0;       // replies whose checksum is one off
  int wrongLength = 0;       // replies that announce 3 payload bytes more than they carry
  int delayMs = 0;           // wait before each reply
  bool splitFrames = false;  // each reply goes out in two writes with a pause between
  bool garbage = false;      // bytes that form no frame go out before each reply
  int shortReads = 0;        // read replies that carry one data byte less than asked for
  uint8_t unanswered = 0;    // a command identifier the watch does not know: no reply (0: none)
  bool silent = false;       // nothing is answered
  // The line runs at its baud rate: a command takes its wire time to arrive before the watch answers,
  // and the reply's bytes leave at that rate, a millisecond of them at a time.
  bool pace = false;
  // Switches aimed at one command identifier; the Nth counts the commands with that identifier from
  // SetFaults on (1 = the first).
  uint8_t refuseId = 0;      // the next refuseCount commands with this identifier are refused (0xF0)
  int refuseCount = 0;       // and not carried out
  uint8_t dropReplyId = 0;   // the reply to the dropReplyNth command with this identifier is not sent
  int dropReplyNth = 0;      // (the command itself is carried out)
  uint8_t delayId = 0;       // replies to this identifier wait delayIdMs first
  int delayIdMs = 0;
  uint8_t unplugId = 0;      // the watch carries out the unplugAfterNth command with this identifier,
  int unplugAfterNth = 0;    // then goes away without answering
  int unplugAddress = -1;    // when set, only commands of that identifier for this flash address count
  bool hangInsteadOfUnplug = false;  // at that command the watch stays plugged but answers nothing more
  // After carrying out the damageAfterNth command with this identifier (for damageAddress when set),
  // the flash byte at damageByte becomes damageValue, as a cell that lost its charge.
  uint8_t damageAfterId = 0;
  int damageAfterNth = 0;
  int damageAddress = -1;
  int damageByte = -1;
  uint8_t damageValue = 0;
};

class WatchSimulator : public PtySimulator {
 public:
  static constexpr uint32_t kSectorSize = 4096;
  static constexpr uint32_t kSectorCount = 256;
  static constexpr uint32_t kFlashSize = kSectorSize * kSectorCount;

  WatchSimulator();
  ~WatchSimulator() override;

  // Enters the simulator's terminal into the port table with the watch's USB ids by default.
  int RegisterPort(uint16_t vendorId = 0x04FC, uint16_t productId = 0x0201, int number = 0,
                   const std::string& driver = "", const std::string& product = "", const std::string& serial = "") {
    return PtySimulator::RegisterPort(vendorId, productId, number, driver, product, serial);
  }

  void SetFaults(const WatchFaults& faults);
  // The version reply: text after the identifier (default "Ver1.20"), or the two 16-bit numbers.
  void SetVersionText(const std::string& text);
  void SetNumericVersion(uint16_t major, uint16_t minor);
  // The bytes after the identifier of the identify reply (default 01 02 00 01).
  void SetIdentifyBytes(const Bytes& bytes);
  void SetPathInfo(uint32_t value24, uint16_t value16);
  // The identify bytes the watch answers with once an AGPS expiry date (0x2E) has been sent.
  void SetIdentifyAfterExpiry(const Bytes& bytes);
  // The three bytes of the last AGPS expiry command (year - 2000, month, day); empty when none.
  Bytes AgpsExpiry() const;
  // What the watch does after the main image's sum in program-update mode: carry on on the same
  // port, or never come back.
  enum class Restart { SamePort, Never };
  // The long version the watch shows after an update whose boot and main sums both match.
  void SetUpdateBehaviour(Restart restart, const std::string& newLongVersion);
  bool InProgramMode() const;
  // The status byte of the date-and-time acknowledgement (default 0).
  void SetDateTimeStatus(uint8_t status);

  // Flash behaves like flash: an erase sets a sector to 0xFF, a write can only clear bits (a write that
  // needs a 0 bit to become 1 is refused with 0xF0 and counted). With protection on, erase and write
  // are refused until the unprotect command (0x24); protection comes back at every power-up.
  void SetProtection(bool on);
  // The watch is switched on again: protection (when on) is back.
  void PowerUp();
  int RefusedWrites() const;
  // The six bytes of the last date and time set with 0x39 (year - 2000, month, day, hour, minute,
  // second); empty when none was set.
  Bytes Clock() const;

  Bytes ReadFlash(uint32_t address, uint32_t count) const;
  void WriteFlash(uint32_t address, const Bytes& bytes);

  // How many command payloads (Commands(), in order) carried a given identifier.
  int CommandCount(uint8_t id) const;
  // The last payload received with a given identifier (empty when none).
  Bytes LastCommand(uint8_t id) const;

 private:
  void TakeBytes(const uint8_t* bytes, size_t count) override;
  Bytes Answer(const Bytes& command);
  void SendReply(const Bytes& payload);

  mutable std::mutex m_lock;  // guards everything below
  WatchFaults m_faults;
  Bytes m_versionReply;
  Bytes m_identify{0x01, 0x02, 0x00, 0x01};
  uint32_t m_pathInfo24 = 0;
  uint16_t m_pathInfo16 = 0;
  uint8_t m_dateTimeStatus = 0;
  bool m_protection = false;
  bool m_protected = false;
  int m_refusedWrites = 0;
  Bytes m_clock;
  int m_idCounts[256] = {};  // commands per identifier since SetFaults
  int m_unplugCount = 0;     // commands that count towards unplugAfterNth since SetFaults
  int m_damageCount = 0;     // commands that count towards damageAfterNth since SetFaults
  Bytes m_flash;
  Bytes m_incoming;
  Bytes m_identifyAfterExpiry;
  Bytes m_agpsExpiry;
  bool m_programMode = false;
  bool m_goneAfterReply = false;
  Restart m_restart = Restart::SamePort;
  std::string m_newLongVersion;
  void FinishUpdate();
};

}  // namespace vzsim
