// The version and identify exchanges that open every operation, and the two operations that are
// little more than them: the watch's version text (operation 1) and its long version (operation 2).
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>

#include "sdk/LabelProgressCtrl.h"
#include "sdk/SdkUtils.h"
#include "sdk/WatchLink.h"
#include "sdk/WatchOpDlg.h"
#include "sdk/WatchOpMessages.h"
#include "sdk/WatchSettings.h"

namespace vellix {
namespace {

constexpr float kMinimumVersion = 1.2f;
constexpr float kLongPathNamesVersion = 1.15f;
constexpr UINT kIdentifyWaitMs = 3000;
constexpr DWORD kVersionOnlyPauseMs = 500;
constexpr BYTE kErased = 0xFF;

// The number at the start of a text as "%f" reads it, in the C locale; false when there is none.
bool ReadFloat(const std::string& text, float* value) {
  size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string::npos) return false;
  if (text[at] == '+') ++at;
  return std::from_chars(text.data() + at, text.data() + text.size(), *value).ec == std::errc();
}

}  // namespace

void CWatchOpDlg::OnVersionReply(WPARAM wParam) {
  std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(wParam));
  KillTimer(kTimerVersion);
  if (!text) return;
  PostMsgBlock(VELLIX_MSG_WATCH_VERSION, text->data(), text->size());
  watchVersionText = *text;
  if (versionOnly) {
    progress_->SetRange(0, 100);
    progress_->SetPos(100);
    PostProgress(100.0f);
    WaitMilliseconds(kVersionOnlyPauseMs);
    return Finish();
  }
  // "Ver1.20" carries the number after its first three characters; "0.0" and the numeric form "%u.%u"
  // are read whole. A text without a number leaves the version as it was (0 in a new dialog).
  const bool named = watchVersionText.find("Ver") != std::string::npos;
  ReadFloat(named ? watchVersionText.substr(3) : watchVersionText, &watchVersion);
  pathNameLength = watchVersion < kLongPathNamesVersion ? 10 : 32;
  if (watchVersion < kMinimumVersion) {
    PostError(VELLIX_ERR_OLD_FIRMWARE);
    return Finish();
  }
  bool pending;
  {
    std::lock_guard guard(operationLock);
    pending = versionPending != FALSE;
    versionPending = FALSE;
  }
  if (pending) SendIdentifyRequest(TRUE);
}

void CWatchOpDlg::SendIdentifyRequest(BOOL runAfter) {
  CWatchLink* watch = WatchLink();
  if (!watch) return;
  runAfterIdentify = runAfter;
  SetTimer(kTimerIdentify, kIdentifyWaitMs);
  watch->RequestIdentify();
}

void CWatchOpDlg::OnIdentifyReply(WPARAM wParam, LPARAM lParam) {
  std::unique_ptr<BYTE[]> bytes(reinterpret_cast<BYTE*>(wParam));
  KillTimer(kTimerIdentify);
  const LPARAM length = bytes ? lParam : 0;
  identifyByte0 = length > 0 ? bytes[0] : 0;
  identifyByte1 = length > 1 ? bytes[1] : 0;
  // The feature byte is the fourth byte of the block; a block too short to hold it counts as without.
  featureByte = length > 3 ? int(static_cast<signed char>(bytes[3])) : 1;
  bytes.reset();
  // With the flag cleared the AGPS update asked for the status bytes, and reads them itself.
  if (runAfterIdentify) return RunCommandStep();
  if (state == kStateAgpsUpdate) OnAgpsStatusAfterWrite(identifyByte0, identifyByte1);
}

void CWatchOpDlg::ReadLongVersion() {
  state = 'p';
  progress_->SetRange(0, 256);
  progress_->SetPos(1);
  flash_.ReadSectorZero();
}

void CWatchOpDlg::PostLongVersion() {
  const char* field = reinterpret_cast<const char*>(sectorImage.data() + kLongVersionAt);
  std::string text(field, strnlen(field, kLongVersionSize));
  if (sectorImage[kLongVersionAt] == kErased) text += "<FF>";
  PostMsgBlock(VELLIX_MSG_LONG_VERSION, text.data(), text.size());
  PostProgress(100.0f);
  Finish();
}

}  // namespace vellix
