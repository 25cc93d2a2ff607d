#include "app/prod/win32/running/shell/ProgramStatics.h"

#include "platform/messages.h"

const UINT g_sdkErrorMessage = RegisterWindowMessage(u"Vellix_SDK_V1.0_ERROR");
const UINT g_sdkMessage = RegisterWindowMessage(u"Vellix_SDK_V1.0_MSG");

CDlgStatusBar* SdkCallerWindow = nullptr;

CVellixSdkBinding g_vellixSdk;
