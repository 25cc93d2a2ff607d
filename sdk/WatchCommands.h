#pragma once
// The watch's command catalogue: command and reply identifiers, the link's busy states, the internal
// messages through which replies reach the operation dialog, and the character codes of path names.
#include "platform/win_types.h"

namespace watchcmd {

// Command identifiers; each reply is the command plus one, or kReplyFailed.
enum : BYTE {
  kVersion = 0x10,
  kReadMemory = 0x12,
  kEraseSector = 0x14,
  kWriteMemory = 0x16,
  kPathInfo = 0x18,
  kWritePathInfo = 0x1A,
  kCommand1C = 0x1C,
  kSetTimeFromTime = 0x1E,
  kCommand20 = 0x20,
  kCommand22 = 0x22,
  kUnprotect = 0x24,
  kProgramUpdate = 0x28,
  kIdentify = 0x2C,
  kAgpsExpiry = 0x2E,
  kSetDateTime = 0x39,
  kReplyFailed = 0xF0,
};

// Busy states of the link (0 = idle).
enum BusyState : int {
  kIdle = 0,
  kBusyVersion = 1,
  kBusy1C = 2,
  kBusyTimeFromTime = 3,
  kBusyRead = 4,
  kBusyWrite = 5,
  kBusyErase = 6,
  kBusy20 = 7,
  kBusyPathInfo = 8,
  kBusyWritePathInfo = 9,
  kBusyImageWrite = 10,
  kBusyPathRead = 11,
  kBusyPathWrite = 12,
  kBusy22 = 13,
  kBusyUnprotect = 14,
  kBusyProgramUpdate = 15,
  kBusyIdentify = 16,
  kBusyAgpsExpiry = 17,
  kBusySetDateTime = 18,
  kBusyBlockRead = 19,  // a block read continued piece by piece on the receive thread
};

// Internal messages posted to the link's owner window.
enum : UINT {
  WM_WATCH_BAD_LENGTH = 3026,    // lParam: the reply identifier
  WM_WATCH_FAILED = 3027,
  WM_WATCH_VERSION = 3028,       // wParam: new std::string, owned by the receiver
  WM_WATCH_1D = 3029,
  WM_WATCH_1F = 3030,
  WM_WATCH_READ = 3031,          // wParam: the read destination, lParam: the count
  WM_WATCH_WRITTEN = 3032,       // lParam: the count written
  WM_WATCH_ERASED = 3033,
  WM_WATCH_21 = 3034,
  WM_WATCH_PATH_INFO = 3035,     // wParam: the destination, lParam: 6
  WM_WATCH_PATH_INFO_SET = 3036,
  WM_WATCH_IMAGE_ERASED = 3037,  // wParam: the erased address
  WM_WATCH_IMAGE_WRITTEN = 3038, // wParam: the written address, lParam: the count
  WM_WATCH_PATH_READ = 3039,     // wParam: total bytes, lParam: bytes so far
  WM_WATCH_PATH_WRITE = 3040,
  WM_WATCH_23 = 3041,
  WM_WATCH_UNPROTECTED = 3042,
  WM_WATCH_PROGRAM_UPDATE = 3043,
  WM_WATCH_IDENTIFY = 3044,      // wParam: new BYTE[lParam], owned by the receiver (delete[])
  WM_WATCH_AGPS_EXPIRY = 3045,
  WM_WATCH_DATE_TIME = 3046,     // wParam: the watch's status byte
};

// The registered message that also announces a version reply in text form (wParam 3028, lParam the
// text that WM_WATCH_VERSION carries; its receiver must not touch it).
inline constexpr char16_t kLowLevelMessage[] = u"Vellix_LowLevel";

constexpr DWORD kMaxMemoryCount = 195;  // data bytes of one read or write
constexpr DWORD kSectorSize = 4096;

// Path records: 44 bytes in the watch region at kPathRegion; the name lies in bytes 34-43.
constexpr DWORD kPathRecordSize = 44;
constexpr DWORD kPathRegion = 0x1D000;
constexpr DWORD kPathNameOffset = 34;

// Character codes of path names: 0-9 digits, 10-35 letters, 36 space, 37 '.', 38 0xA7, 39 '\'',
// 40 '?', 41 '!', 42 '-', 43 '"'. Decoding an unknown code gives 0; encoding upper-cases first and
// turns an unknown character into the space code.
char DecodePathChar(BYTE code);
BYTE EncodePathChar(char c);
// Converts the name of one record in place: from the watch's length byte and codes to NUL-padded
// text, and back.
void PathNameToText(BYTE* record);
void PathNameToCodes(BYTE* record);

}  // namespace watchcmd
