#include "app/prod/win32/running/sport/SportProjMgr.h"

namespace {

void Show(HWND window, WPARAM how) {
  if (window != nullptr) SendMessage(window, WM_SHOWWINDOW, how, 0);
}

}  // namespace

CSportProjMgr* CSportProjMgr::GetInstance() {
  static CSportProjMgr manager;
  return &manager;
}

void CSportProjMgr::SetProgressWindows(HWND bar, HWND text) {
  fProgressBar.store(bar, std::memory_order_release);
  fProgressText.store(text, std::memory_order_release);
}

void CSportProjMgr::ShowProgressWindows() {
  Show(fProgressBar.load(std::memory_order_acquire), SW_SHOW);
  Show(fProgressText.load(std::memory_order_acquire), SW_SHOW);
}

void CSportProjMgr::HideProgressWindows() {
  Show(fProgressBar.load(std::memory_order_acquire), SW_HIDE);
  Show(fProgressText.load(std::memory_order_acquire), SW_HIDE);
}

void CSportProjMgr::SetProgress(int position, const char16_t* text) {
  if (HWND bar = fProgressBar.load(std::memory_order_acquire)) SendMessage(bar, PBM_SETPOS, WPARAM(position), 0);
  if (HWND label = fProgressText.load(std::memory_order_acquire))
    SendMessage(label, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : u""));
}

void CSportProjMgr::ShowStatusWindow() { Show(fStatusWindow.load(std::memory_order_acquire), SW_SHOW); }

void CSportProjMgr::HideStatusWindow() { Show(fStatusWindow.load(std::memory_order_acquire), SW_HIDE); }
