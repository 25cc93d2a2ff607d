/*
 * Holds the program-wide SDK objects; the caller pointer is atomic, its release store paired with
 * an acquire load, so a reader also sees writes made before it.
 */
#include "app/prod/win32/running/shell/ProgramStatics.h"

#include <atomic>

#include "platform/messages.h"

const UINT g_sdkErrorMessage = RegisterWindowMessage(u"Vellix_SDK_V1.0_ERROR");
const UINT g_sdkMessage = RegisterWindowMessage(u"Vellix_SDK_V1.0_MSG");

namespace {
std::atomic<CDlgStatusBar*> g_sdkCaller{nullptr};
}  // namespace

CDlgStatusBar* SdkCallerWindow() { return g_sdkCaller.load(std::memory_order_acquire); }
void SetSdkCallerWindow(CDlgStatusBar* dialog) { g_sdkCaller.store(dialog, std::memory_order_release); }

CVellixSdkBinding g_vellixSdk;
