/*
 * Turns the SDK's calls into numbered operations of a CWatchOpDlg. The usual path is Prepare,
 * which makes the dialog and checks for a watch port, then the call's own arguments stored on the
 * dialog, then Launch, which shows and runs it. GetSDKVersion and the two flash sector calls keep
 * the dialog on the stack instead, so it is gone when they return. The port list needs no dialog
 * and is posted straight to the caller's window.
 */
#include "sdk/EntryPoints.h"

#include <QApplication>
#include <QTimer>
#include <cstring>

#include "platform/global_memory.h"
#include "sdk/DebugTrace.h"
#include "sdk/WatchOpDlg.h"

namespace vellix::api {
namespace {

// Creates the operation dialog of a call and checks for a watch port. Null when the call ended
// there (ERROR 0x1000 posted, dialog finished). `note` runs before the check.
CWatchOpDlg* Prepare(HWND caller, int operation, void (*note)(CWatchOpDlg&) = nullptr) {
  CWatchOpDlg* dialog = CWatchOpDlg::Create();
  // The caller and the message ids must be set before CheckPort, whose error is posted to that
  // caller.
  dialog->SetCallerWnd(caller);
  dialog->RegisterMessages();
  if (note) note(*dialog);
  if (!dialog->CheckPort()) {
    if (operation == 13) dialog->AddLog(u"All_Init() -> ERR");
    // The dialog is finished here, so on null the calling function just returns and must not
    // finish it again.
    dialog->Finish();
    return nullptr;
  }
  dialog->versionOnly = operation == 1 ? TRUE : FALSE;
  dialog->operation = operation;
  return dialog;
}

// Whatever the operation reads must be on the dialog before this call, because Run starts it.
void Launch(CWatchOpDlg* dialog, BOOL show) {
  dialog->showFlag = show;
  dialog->visibleFlag = show;
  dialog->ShowWindow(show != FALSE);
  dialog->Run();
}

// The simple calls: create, check, show and run.
void RunSimple(HWND caller, int operation, BOOL show) {
  if (CWatchOpDlg* dialog = Prepare(caller, operation)) Launch(dialog, show);
}

// A null text becomes an empty one, since building a string from a null pointer is undefined. The
// result is a copy, so the caller's buffer is not needed afterwards.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// The port-list block: a 32-bit count, then each name in UTF-16 followed by a 16-bit zero.
HGLOBAL BuildPortListBlock(const std::vector<std::u16string>& ports) {
  // Ports "COM3" and "COM12" need 4 + 10 + 12 = 26 bytes; an empty list still gives a 4-byte block
  // with count 0.
  std::size_t size = sizeof(std::uint32_t);
  for (const auto& port : ports) size += (port.size() + 1) * sizeof(char16_t);
  HGLOBAL block = GlobalAlloc(GPTR, size);
  if (!block) return nullptr;
  auto* bytes = static_cast<std::uint8_t*>(GlobalLock(block));
  const auto count = static_cast<std::uint32_t>(ports.size());
  std::memcpy(bytes, &count, sizeof count);
  std::size_t at = sizeof count;
  for (const auto& port : ports) {
    std::memcpy(bytes + at, port.data(), port.size() * sizeof(char16_t));
    at += (port.size() + 1) * sizeof(char16_t);  // the terminator is already zero
  }
  return block;
}

}  // namespace

void GetClip_COM_Port_List(HWND caller) {
  RegisterWindowMessage(VELLIX_ERROR_NAME);
  const UINT msgId = RegisterWindowMessage(VELLIX_MSG_NAME);
  HGLOBAL block = BuildPortListBlock(Connector().ListWatchPorts());
  if (!block) return;
  // Once posted, the block passes to the receiver; one that could not be posted is freed here, or
  // it would leak.
  if (!PostMessage(caller, msgId, VELLIX_MSG_PORT_LIST, reinterpret_cast<LPARAM>(block))) GlobalFree(block);
}

void GetSDKVersion(HWND caller) {
  // There is no port check here, so no watch port is needed to get this far. The dialog is
  // destroyed on return, so nothing started by Run may use it later.
  CWatchOpDlg dialog;
  dialog.SetCallerWnd(caller);
  dialog.RegisterMessages();
  dialog.operation = 0;
  dialog.Run();
  dialog.link.reset();
}

void GetWatch_Version(HWND caller, BOOL show) { RunSimple(caller, 1, show); }
void GetWatch_LongVer(HWND caller, BOOL show) { RunSimple(caller, 2, show); }

void GetAllWorkout(HWND caller, std::int32_t mode, BOOL show) {
  if (CWatchOpDlg* dialog = Prepare(caller, 3)) {
    dialog->mode = mode;
    Launch(dialog, show);
  }
}

void ClearWorkout(HWND caller, BOOL show) { RunSimple(caller, 4, show); }

void GetWorkoutSummary(HWND caller, BOOL show) {
  if (CWatchOpDlg* dialog = Prepare(caller, 5)) {
    dialog->mode = 0;
    Launch(dialog, show);
  }
}

void GetSelectedWorkout(HWND caller, const std::uint32_t* indices, std::int32_t count, std::int32_t mode, BOOL show) {
  if (CWatchOpDlg* dialog = Prepare(caller, 6)) {
    dialog->SetSelection(indices, count);
    dialog->mode = mode;
    Launch(dialog, show);
  }
}

void GetPaths(HWND caller, BOOL show) { RunSimple(caller, 7, show); }

void SetPaths(HWND caller, const VellixPath* paths, std::int32_t pathCount, const char16_t* const* names,
              std::int32_t nameCount, BOOL show) {
  if (CWatchOpDlg* dialog = Prepare(caller, 8)) {
    dialog->SetPathLists(paths, pathCount, names, nameCount);
    Launch(dialog, show);
  }
}

void AGPSDataUpdate(HWND caller, const char16_t* host, const char16_t* user, const char16_t* password,
                    const char16_t* folder, BOOL show, std::int32_t timeoutMs, std::int32_t passiveFtp) {
  // The note logs the call before the port check, so the log shows it even when no port is found.
  // The cast keeps only the low 32 bits of the handle.
  CWatchOpDlg* dialog = Prepare(caller, 13, [](CWatchOpDlg& d) {
    d.AddLog(u"AGPSDataUpdate()");
    d.AddLog(utFormat(u"Handler = %08lX", unsigned(reinterpret_cast<std::uintptr_t>(d.callerWnd))));
  });
  if (!dialog) return;
  dialog->AddLog(utFormat(u"Site : %s", Text(host).c_str()));
  // BeginAgps picks these by position, so the order host, user, password, folder must stay.
  dialog->agpsStrings = {Text(host), Text(user), Text(password), Text(folder)};
  dialog->downloadTimeoutMs = timeoutMs;
  dialog->passiveFtp = passiveFtp;
  Launch(dialog, show);
}

void FirmwareUpdate(HWND caller, const char16_t* host, const char16_t* user, const char16_t* password,
                    const char16_t* folder, const char16_t* customerCode, BOOL show, std::int32_t timeoutMs,
                    std::int32_t passiveFtp) {
  CWatchOpDlg* dialog = Prepare(caller, 14, [](CWatchOpDlg& d) {
    d.AddLog(u"FirmwareUpdate()");
    d.AddLog(utFormat(u"Handler = %08lX", unsigned(reinterpret_cast<std::uintptr_t>(d.callerWnd))));
  });
  if (!dialog) return;
  dialog->AddLog(utFormat(u"Site : %s", Text(host).c_str()));
  dialog->firmwareStrings = {Text(host), Text(user), Text(password), Text(folder), Text(customerCode)};
  dialog->downloadTimeoutMs = timeoutMs;
  dialog->passiveFtp = passiveFtp;
  Launch(dialog, show);
}

void GetViews(HWND caller, BOOL show) { RunSimple(caller, 9, show); }

void SetViews(HWND caller, const std::uint8_t* views, BOOL show) {
  CWatchOpDlg* dialog = Prepare(caller, 10);
  if (!dialog) return;
  // Tested after Prepare, so a missing port is reported first; null views then end the call before
  // anything runs.
  if (!views) return dialog->Finish();
  dialog->StoreViews(views);
  Launch(dialog, show);
}

void GetSetting(HWND caller, BOOL show) { RunSimple(caller, 11, show); }

void SetSetting(HWND caller, const std::uint8_t* settings, BOOL show) {
  CWatchOpDlg* dialog = Prepare(caller, 12);
  if (!dialog) return;
  if (!settings) return dialog->Finish();
  dialog->StoreSettings(settings);
  Launch(dialog, show);
}

void ReadFlashSector(HWND caller, std::uint16_t sector) {
  CWatchOpDlg dialog(QApplication::activeWindow());
  dialog.SetCallerWnd(caller);
  dialog.RegisterMessages();
  if (!dialog.CheckPort()) return;
  dialog.versionOnly = FALSE;
  dialog.operation = 15;
  dialog.sectorNumber = sector;
  // The zero timer fires only from an event loop, here the one DoModal runs. With the dialog as
  // context, Qt drops the call if the dialog is destroyed first, so the captured reference cannot
  // dangle.
  QTimer::singleShot(0, &dialog, [&dialog] { dialog.Run(); });  // the operation starts once the dialog is open
  dialog.DoModal();
  dialog.link.reset();
}

void WriteFlashSector(HWND caller, const std::uint8_t*, std::uint16_t) {
  // Writing a sector is refused before any step runs; only the port check reports.
  CWatchOpDlg dialog(QApplication::activeWindow());
  dialog.SetCallerWnd(caller);
  dialog.RegisterMessages();
  dialog.CheckPort();
}

void SetDateTime(HWND caller, std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                 std::int32_t minute, std::int32_t second, BOOL show) {
  if (CWatchOpDlg* dialog = Prepare(caller, 17)) {
    // The year counts from 2000 and keeps its low byte: 24 gives 2024, 256 wraps to 2000, and a
    // full 2024 (low byte 232) would give 2232.
    dialog->dateTimeToSet = {2000 + (year & 0xFF), month & 0xFF, day, hour & 0xFF, minute & 0xFF, second};
    Launch(dialog, show);
  }
}

void GetSelectedWorkout_Ex(HWND caller, const std::uint8_t* indices, std::int32_t count, std::int32_t mode, BOOL show) {
  // Runs the same operation as GetSelectedWorkout; only the form in which the indices arrive
  // differs.
  if (CWatchOpDlg* dialog = Prepare(caller, 6)) {
    dialog->SetSelectionBytes(indices, count);
    dialog->mode = mode;
    Launch(dialog, show);
  }
}

void SetPaths_Ex(HWND caller, const std::uint8_t* block, std::int32_t size, BOOL show) {
  CWatchOpDlg* dialog = Prepare(caller, 8);
  if (!dialog) return;
  // ParsePathBlock is given no size, so this test is what holds the block to its full length. The
  // trace text spells the number out and must follow any change of the constant.
  if (size != VELLIX_PATH_BLOCK_SIZE) {
    TraceFormat(u"SetPaths_Ex : Invalid size ! should be 34310");
    return dialog->Finish();
  }
  // Without a block there are no lists, and the operation's list check ends the call with its error.
  if (block) dialog->ParsePathBlock(block);
  Launch(dialog, show);
}

}  // namespace vellix::api
