#pragma once
// The messages that reach the operation dialog from inside the library, and its timer ids. The
// link's receive thread and the download workers report only by posting these; a payload they hand
// over on the heap is owned and freed by the dialog's handler.
#include "platform/messages.h"
#include "platform/window.h"

namespace vellix {

// Registered name of the link's low-level notification; the dialog ignores it.
#define VELLIX_LOWLEVEL_NAME u"Vellix_LowLevel"

enum OperationMessage : UINT {
  kMsgFailedReply = 3026,      // a reply of the wrong length
  kMsgVersionReply = 3028,     // version reply
  kMsgSectorPiece = 3031,      // a piece of sector data; lParam: its count
  kMsgFlashWritten = 3032,     // acknowledgements of the flash command steps: a piece written,
  kMsgFlashErased = 3033,      // a sector erased,
  kMsgCommand22Done = 3041,    // command 0x22 done,
  kMsgUnprotected = 3042,      // the flash unprotected
  kMsgProgUpdateAck = 3043,    // firmware programming acknowledged
  kMsgIdentifyReply = 3044,    // identify reply
  kMsgAgpsExpiryAck = 3045,    // the AGPS expiry date was written
  kMsgClockAck = 3046,         // date and time acknowledged
  kMsgNextSectorPiece = 3124,  // posted by the sector data handler to itself
  kMsgDownloadLog = 3251,      // wParam: std::u16string* (heap) to log
  kMsgDownloadDone = 3253,
  kMsgDownloadFailed = 3255,   // wParam: the ERROR code of refused files, 0 for a failed transfer
  kMsgDownloadPosition = 3256, // wParam: position
  kMsgDownloadRange = 3257,    // wParam: lower, lParam: upper
  kMsgDownloadTimeLeft = 3258, // wParam: std::u16string* (heap)
  kMsgDownloadRate = 3259,     // wParam: std::u16string* (heap)
};

enum OperationTimer : UINT_PTR {
  kTimerVersion = 1000,
  kTimerReplyWait = 1001,
  kTimerNoPaths = 1002,
  kTimerPathsEnd = 1003,
  kTimerCommandStep = 1004,
  kTimerPathsWritten = 1005,
  kTimerDownloadEnd = 1006,
  kTimerTransferTexts = 1007,
  kTimerDownloadTimeout = 1008,
  kTimerReconnectWait = 1009,
  kTimerReconnectPause = 1010,
  kTimerReconnectPoll = 1011,
  kTimerClockAck = 1012,
  kTimerIdentify = 4006,
  kTimerDownloadPoll = 4008,
};

// The state that marks the reconnect and clock restore after a firmware update.
constexpr int kStateFirmwareReconnect = 126;
constexpr int kStateAgpsUpdate = 114;
constexpr int kStateFirmwareUpdate = 115;
// The states of the path, clear and clock operations, which the step table dispatches on.
constexpr int kStateReadPaths = 101;
constexpr int kStateWritePaths = 102;
constexpr int kStateClear = 105;
constexpr int kStateSetDateTime = 127;

}  // namespace vellix

namespace vellix {

// The waits of a firmware update after the main image: the pause before the first poll of the
// restarting watch, the poll interval, the limit counted from the main sum, and the wait for the
// answer to the program-update command. In-process tests may shorten them.
struct FirmwareTimings {
  UINT reconnectPauseMs = 30000;
  UINT reconnectPollMs = 1000;
  UINT reconnectLimitMs = 70000;
  UINT programUpdateWaitMs = 6000;
};
FirmwareTimings& FirmwareUpdateTimings();

}  // namespace vellix
