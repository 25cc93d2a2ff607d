// Command methods of the link and its reply handler.
#include "sdk/WatchCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdk/WatchLink.h"

using namespace watchcmd;

namespace {

// Longer version texts are cut to this many characters.
constexpr size_t kMaxVersionText = 31;

// Addresses travel as three bytes, low byte first: 0x012345 becomes 45 23 01. Bits above the 24th
// are dropped.
void PutAddress(BYTE* out, DWORD address) {
  out[0] = static_cast<BYTE>(address);
  out[1] = static_cast<BYTE>(address >> 8);
  out[2] = static_cast<BYTE>(address >> 16);
}

// Low byte first: the bytes 05 01 give 0x0105, or 261.
WORD GetWord(const BYTE* in) { return static_cast<WORD>(in[0] | (in[1] << 8)); }

// The length a reply of each expected identifier must have (0: any length of at least the given
// minimum, see the handler).
bool LengthIsRight(BYTE id, WORD length, BYTE readCount) {
  switch (id) {
    // Lengths include the identifier byte, so a read of 16 bytes must be answered with 17. The
    // count is that of the latest request.
    case kReadMemory + 1: return length == readCount + 1;
    case kPathInfo + 1: return length == 6;
    case kIdentify + 1: return length >= 3;
    case kSetDateTime + 1: return length == 2;
    case kVersion + 1:
    case kProgramUpdate + 1:
    case kReplyFailed: return true;
    default: return length == 1;
  }
}

// A reply's identifier is its command's plus one, except for kReplyFailed. Identifiers not listed
// are dropped by HandleReply without changing the busy state.
bool IsExpectedReply(BYTE id) {
  switch (id) {
    case kVersion + 1: case kReadMemory + 1: case kEraseSector + 1: case kWriteMemory + 1:
    case kPathInfo + 1: case kWritePathInfo + 1: case kCommand1C + 1: case kSetTimeFromTime + 1:
    case kCommand20 + 1: case kCommand22 + 1: case kUnprotect + 1: case kProgramUpdate + 1:
    case kIdentify + 1: case kAgpsExpiry + 1: case kSetDateTime + 1: case kReplyFailed:
      return true;
    default:
      return false;
  }
}

// Replies of one byte that only acknowledge a command.
UINT AcknowledgementMessage(BYTE id) {
  // HandleReply's default case posts what this returns, so an identifier that is added to
  // IsExpectedReply needs either a case of its own there or an entry here.
  switch (id) {
    case kCommand1C + 1: return WM_WATCH_1D;
    case kSetTimeFromTime + 1: return WM_WATCH_1F;
    case kCommand20 + 1: return WM_WATCH_21;
    case kCommand22 + 1: return WM_WATCH_23;
    case kUnprotect + 1: return WM_WATCH_UNPROTECTED;
    case kAgpsExpiry + 1: return WM_WATCH_AGPS_EXPIRY;
    case kReplyFailed: return WM_WATCH_FAILED;
    default: return 0;
  }
}

}  // namespace

// ---- commands ----

BOOL CWatchLink::RequestVersion() {
  SetBusy(kBusyVersion);
  const BYTE payload[] = {kVersion};
  return SendFrame(payload, sizeof payload);
}

// Builds identifier, three address bytes and tail. The buffer is sized for the longest tail, the
// count byte and kMaxMemoryCount data bytes of WriteMemory; callers must keep within that, as
// nothing is checked here.
BOOL CWatchLink::SendMemoryCommand(BYTE id, DWORD address, const BYTE* tail, size_t tailLength) {
  BYTE payload[4 + 1 + kMaxMemoryCount] = {id};
  PutAddress(payload + 1, address);
  if (tailLength) std::memcpy(payload + 4, tail, tailLength);
  return SendFrame(payload, static_cast<BYTE>(4 + tailLength));
}

BOOL CWatchLink::ReadMemory(DWORD address, BYTE count, BYTE* destination) {
  if (count > kMaxMemoryCount || !destination) return FALSE;
  // Both fields must be set before the frame leaves: the reply is checked against the count and
  // copied to the destination, which therefore has to stay valid until then.
  m_readCount = count;
  m_readDestination = destination;
  // A block read calls this for its later pieces and relies on its own busy state surviving, since
  // HandleRead picks the next step by that state.
  SetBusyIfIdle(kBusyRead);
  return SendMemoryCommand(kReadMemory, address, &count, 1);
}

BOOL CWatchLink::EraseSector(DWORD address) {
  SetBusyIfIdle(kBusyErase);
  return SendMemoryCommand(kEraseSector, address, nullptr, 0);
}

BOOL CWatchLink::WriteMemory(DWORD address, BYTE count, const BYTE* data) {
  if (count > kMaxMemoryCount || (count && !data)) return FALSE;
  // The acknowledgement carries no count, so it is kept here for WM_WATCH_WRITTEN.
  m_writeCount = count;
  SetBusyIfIdle(kBusyWrite);
  BYTE tail[1 + kMaxMemoryCount] = {count};
  if (count) std::memcpy(tail + 1, data, count);
  // Three data bytes make a frame payload of 8: identifier, 3 address bytes, count, data. A count
  // of 0 is sent too, with no data behind it.
  return SendMemoryCommand(kWriteMemory, address, tail, 1u + count);
}

BOOL CWatchLink::RequestPathInfo(BYTE* destination) {
  // A destination needs room for 6 bytes. Null is accepted: the reply is then announced without
  // being stored.
  m_infoDestination = destination;
  SetBusyIfIdle(kBusyPathInfo);
  const BYTE payload[] = {kPathInfo};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::WritePathInfo(DWORD value24, WORD value16) {
  // The 24-bit value takes the place of the address in the frame, and the 16-bit value follows low
  // byte first.
  SetBusyIfIdle(kBusyWritePathInfo);
  const BYTE tail[] = {static_cast<BYTE>(value16), static_cast<BYTE>(value16 >> 8)};
  return SendMemoryCommand(kWritePathInfo, value24, tail, sizeof tail);
}

BOOL CWatchLink::SendCommand1C() {
  SetBusy(kBusy1C);
  const BYTE payload[] = {kCommand1C};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::SetWatchTimeFromTime(time_t time) {
  SetBusy(kBusyTimeFromTime);
  tm local{};
  localtime_r(&time, &local);
  // tm_year counts from 1900 and tm_mon from 0, while the watch gets the year from 2000 and the
  // month from 1: tm_year 124 is sent as 24.
  const BYTE payload[] = {kSetTimeFromTime,
                          static_cast<BYTE>(local.tm_year + 1900 - 2000),
                          static_cast<BYTE>(local.tm_mon + 1),
                          static_cast<BYTE>(local.tm_mday),
                          static_cast<BYTE>(local.tm_hour),
                          static_cast<BYTE>(local.tm_min),
                          static_cast<BYTE>(local.tm_sec)};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::SendCommand20() {
  SetBusyIfIdle(kBusy20);
  const BYTE payload[] = {kCommand20};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::SendCommand22() {
  SetBusyIfIdle(kBusy22);
  const BYTE payload[] = {kCommand22};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::Unprotect() {
  SetBusyIfIdle(kBusyUnprotect);
  const BYTE payload[] = {kUnprotect};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::RequestProgramUpdate() {
  SetBusy(kBusyProgramUpdate);
  const BYTE payload[] = {kProgramUpdate};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::RequestIdentify() {
  SetBusyIfIdle(kBusyIdentify);
  const BYTE payload[] = {kIdentify};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::WriteAgpsExpiryDate(int year, int month, int day) {
  SetBusyIfIdle(kBusyAgpsExpiry);
  // The year is sent as one byte from 2000, so 2025 becomes 25; the date is not checked here.
  const BYTE payload[] = {kAgpsExpiry, static_cast<BYTE>(year - 2000), static_cast<BYTE>(month),
                          static_cast<BYTE>(day)};
  return SendFrame(payload, sizeof payload);
}

BOOL CWatchLink::SetWatchDateTime(const BYTE dateTime[6]) {
  SetBusyIfIdle(kBusySetDateTime);
  BYTE payload[7] = {kSetDateTime};
  // The six bytes go out unchanged and unchecked: year minus 2000, month, day, hour, minute,
  // second.
  std::memcpy(payload + 1, dateTime, 6);
  return SendFrame(payload, sizeof payload);
}

// ---- replies ----

void CWatchLink::HandleReply(const BYTE* payload, WORD length) {
  // Only HandleVersion uses this number; 0 turns its second announcement off.
  UINT lowLevel = m_messaging.registerMessage ? m_messaging.registerMessage(kLowLevelMessage) : 0;
  if (length == 0) return;
  BYTE id = payload[0];
  if (!IsExpectedReply(id)) return;
  // This must come before the handlers, which read the payload without checking its length again.
  // A wrong length also ends whatever procedure was running, and the owner gets the identifier in
  // lParam.
  if (!LengthIsRight(id, length, m_readCount)) {
    SetBusy(kIdle);
    Post(WM_WATCH_BAD_LENGTH, 0, id);
    return;
  }
  int state = BusyState();
  switch (id) {
    case kVersion + 1:
      SetBusy(kIdle);
      HandleVersion(payload, length, lowLevel);
      return;
    case kReadMemory + 1:
      HandleRead(payload);
      return;
    case kEraseSector + 1:
      // The image and path procedures send the same erase and write commands as single calls, so
      // the busy state decides who continues. They return before the state is set to idle, which
      // would break their sequence.
      if (state == kBusyImageWrite) return ContinueImageErase();
      if (state == kBusyPathWrite) return ContinuePathWriteErase();
      SetBusy(kIdle);
      Post(WM_WATCH_ERASED, 0, 0);
      return;
    case kWriteMemory + 1:
      if (state == kBusyImageWrite) return ContinueImageWrite();
      if (state == kBusyPathWrite) return ContinuePathWriteWrite();
      SetBusy(kIdle);
      Post(WM_WATCH_WRITTEN, 0, m_writeCount);
      return;
    case kPathInfo + 1:
      HandlePathInfo(payload);
      return;
    case kWritePathInfo + 1:
      if (state == kBusyPathWrite) return ContinuePathWriteInfoSet();
      SetBusy(kIdle);
      Post(WM_WATCH_PATH_INFO_SET, 0, 0);
      return;
    case kProgramUpdate + 1:
      // The busy state is left as it is here, unlike after other single commands.
      Post(WM_WATCH_PROGRAM_UPDATE, 0, 0);
      return;
    case kIdentify + 1: {
      SetBusy(kIdle);
      auto* bytes = new BYTE[length - 1];
      std::memcpy(bytes, payload + 1, length - 1u);
      // The receiver of the message owns the array and gets its length in lParam; if posting
      // fails, it is freed here. The length check guarantees at least two bytes.
      if (!Post(WM_WATCH_IDENTIFY, reinterpret_cast<WPARAM>(bytes), length - 1)) delete[] bytes;
      return;
    }
    case kSetDateTime + 1:
      SetBusy(kIdle);
      // The watch's result byte is passed on in wParam without being judged.
      Post(WM_WATCH_DATE_TIME, payload[1], 0);
      return;
    default:
      // A kReplyFailed reply also lands here, so a refusal ends a running multi-step procedure and
      // is posted as WM_WATCH_FAILED.
      SetBusy(kIdle);
      Post(AcknowledgementMessage(id), 0, 0);
      return;
  }
}

// Length 5: two 16-bit numbers "%u.%u"; otherwise the text after the identifier up to its first NUL.
// A text form is announced a second time with the registered message.
void CWatchLink::HandleVersion(const BYTE* payload, WORD length, UINT lowLevel) {
  std::string* text;
  // The length alone selects the number form: 01 00 02 00 after the identifier gives "1.2". The
  // longest result, "65535.65535", fits the buffer.
  if (length == 5) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u.%u", unsigned{GetWord(payload + 1)}, unsigned{GetWord(payload + 3)});
    text = new std::string(digits);
  } else {
    const char* chars = reinterpret_cast<const char*>(payload + 1);
    // The text need not be terminated, so the search for a NUL stops at the payload's end or at
    // kMaxVersionText. A reply of the identifier alone gives an empty text.
    text = new std::string(chars, strnlen(chars, std::min<size_t>(length - 1u, kMaxVersionText)));
  }
  // A posted string belongs to the receiver; only a failed post leaves it to be deleted here.
  if (!Post(WM_WATCH_VERSION, reinterpret_cast<WPARAM>(text), 0)) {
    delete text;
    return;
  }
  if (length != 5 && lowLevel) Post(lowLevel, WM_WATCH_VERSION, reinterpret_cast<LPARAM>(text));
}

void CWatchLink::HandleRead(const BYTE* payload) {
  // LengthIsRight has already made sure that m_readCount bytes follow the identifier.
  std::memcpy(m_readDestination, payload + 1, m_readCount);
  const int state = BusyState();
  if (state == kBusyPathRead) return ContinuePathRead();
  if (state == kBusyBlockRead) return ContinueBlockRead();
  SetBusy(kIdle);
  Post(WM_WATCH_READ, reinterpret_cast<WPARAM>(m_readDestination), m_readCount);
}

// ---- block read ----

BOOL CWatchLink::ReadBlock(DWORD address, DWORD total, BYTE pieceSize, BYTE* destination) {
  // Zero sizes are refused, as is a piece larger than one memory command can carry. 100 bytes in
  // pieces of 40 are read as 40, 40 and 20.
  if (!destination || total == 0 || pieceSize == 0 || pieceSize > kMaxMemoryCount) return FALSE;
  const BYTE first = static_cast<BYTE>(std::min<DWORD>(pieceSize, total));
  m_procedureBase = m_readDestination = destination;
  m_readCount = first;
  // The cursor stays at the start address; later pieces add the bytes already done to it.
  m_cursor = address;
  m_total = total;
  SetBusy(kBusyBlockRead);  // hands the fields above to the receive thread
  return SendMemoryCommand(kReadMemory, address, &first, 1);
}

// The request for the next piece leaves before the owner hears of this one: the watch answers it
// while the owner's thread wakes up and stores the piece.
void CWatchLink::ContinueBlockRead() {
  // The piece and its count are copied first because ReadMemory below overwrites both fields, and
  // the message must still describe the finished piece.
  BYTE* piece = m_readDestination;
  const BYTE count = m_readCount;
  const DWORD done = static_cast<DWORD>(piece + count - m_procedureBase);
  if (done >= m_total) {
    // The state is idle before the last piece is announced, so the owner can start its next
    // command on that message.
    SetBusy(kIdle);
  } else {
    // With 100 bytes in pieces of 40, the second reply gives done = 80, and the last request asks
    // for min(40, 20) = 20 bytes.
    ReadMemory(m_cursor + done, static_cast<BYTE>(std::min<DWORD>(count, m_total - done)), piece + count);
  }
  Post(WM_WATCH_READ, reinterpret_cast<WPARAM>(piece), count);
}

void CWatchLink::HandlePathInfo(const BYTE* payload) {
  BYTE* info = m_infoDestination;
  if (info) {
    // The 5 reply bytes are spread over 6: a zero after the first three widens that value to 32
    // bits, so 45 23 01 0A 00 is stored as 45 23 01 00 0A 00.
    std::memcpy(info, payload + 1, 3);
    info[3] = 0;
    info[4] = payload[4];
    info[5] = payload[5];
  }
  int state = BusyState();
  // The path procedures go on only if there was a destination; without one the link turns idle and
  // the message carries a null pointer.
  if (info && state == kBusyPathRead) return ContinuePathReadInfo();
  if (info && state == kBusyPathWrite) return ContinuePathWriteInfo();
  SetBusy(kIdle);
  Post(WM_WATCH_PATH_INFO, reinterpret_cast<WPARAM>(info), 6);
}
