/*
 * Finds and counts the menu's commands, and keeps a window's bar layout in the registry between
 * runs. ProfileWndAdd has to come first, because it sets the window and profile name that
 * installing, loading and saving rely on. Loading and saving build the same key path and value
 * name, so a state written by one run is found by the next.
 */
#include "app/prod/win32/running/workbench/ExtControlBars.h"

#include <QAction>
#include <QByteArray>
#include <QMenu>

#include <vector>

#include "platform/registry.h"

namespace {

constexpr const char16_t* kBarStateValue = u"BarState";

// The application key "A" with the profile "B" gives Software\A\B, below HKEY_CURRENT_USER.
std::u16string ProfileKey(const std::u16string& appKey, const std::u16string& profile) {
  return u"Software\\" + appKey + u"\\" + profile;
}

// Searches depth first and returns the first match. An action matches when its object name is the
// decimal text of the id, so command 105 needs the name "105".
QAction* FindIn(const QList<QAction*>& actions, UINT command) {
  for (QAction* action : actions) {
    if (action->objectName() == QString::number(command)) return action;
    if (QMenu* menu = action->menu())
      if (QAction* found = FindIn(menu->actions(), command)) return found;
  }
  return nullptr;
}

// An entry that opens a submenu is not counted itself, only what lies inside it. Separators count
// for nothing.
int CountCommands(const QList<QAction*>& actions) {
  int count = 0;
  for (QAction* action : actions) {
    if (QMenu* menu = action->menu()) count += CountCommands(menu->actions());
    else if (!action->isSeparator()) ++count;
  }
  return count;
}

}  // namespace

QAction* CExtMenuControlBar::FindCommand(UINT command) const { return FindIn(actions(), command); }

bool CExtCustomizeSite::ProfileWndAdd(const std::u16string& profile, QMainWindow* window) {
  if (profile.empty() || window == nullptr) return false;
  fProfile = profile;
  fWindow = window;
  return true;
}

bool CExtCustomizeSite::CustomizeStateInstall(const std::u16string& name) {
  if (name.empty() || fWindow == nullptr) return false;
  fMenuName = name;
  return true;
}

void CExtCustomizeSite::MenuInfoLoad(QMenuBar* menu) { fCommandCount = menu ? CountCommands(menu->actions()) : 0; }

bool CExtCustomizeSite::ProfileBarStateLoad(const std::u16string& appKey) {
  if (fWindow == nullptr) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ProfileKey(appKey, fProfile).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, bytes = 0;
  std::vector<BYTE> data;
  // The first query passes no buffer and only learns the type and size. The second fills a buffer
  // of exactly that size.
  bool read = RegQueryValueExW(key, kBarStateValue, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
              type == REG_BINARY;
  if (read) {
    data.resize(bytes);
    read = RegQueryValueExW(key, kBarStateValue, nullptr, &type, data.data(), &bytes) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return read && fWindow->restoreState(QByteArray(reinterpret_cast<const char*>(data.data()), int(bytes)));
}

bool CExtCustomizeSite::ProfileBarStateSave(const std::u16string& appKey) const {
  if (fWindow == nullptr) return false;
  const QByteArray state = fWindow->saveState();
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, ProfileKey(appKey, fProfile).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = RegSetValueExW(key, kBarStateValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(state.data()),
                                      DWORD(state.size())) == ERROR_SUCCESS;
  RegCloseKey(key);
  return written;
}

void CExtTabPageContainerWnd::PageInsert(QWidget* page, const std::u16string& name) {
  // addTab returns the index of the new page, which is what selects it.
  setCurrentIndex(addTab(page, QString::fromStdU16String(name)));
}
