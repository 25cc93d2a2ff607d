#pragma once
// The UI kit's frame pieces as thin Qt classes: the frame window, its menu bar, the command
// customization with its saved bar state, the splitter and the tab page container. They keep the
// kit's names so the workbench frame reads as designed; the look is Qt's.
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QTabWidget>

#include <string>

#include "platform/win_types.h"

// MFC's frame window: a main window with a handle for timers and messages.
class CFrameWnd : public QMainWindow {
 public:
  using QMainWindow::QMainWindow;
};

// The kit's frame with its own non-client area: here the platform's title bar.
template <class Base>
class CExtNCW : public Base {
 public:
  using Base::Base;
};

// The kit's paint-manager bridge: nothing to bridge, Qt paints.
class CExtPmBridge {
 public:
  virtual ~CExtPmBridge() = default;
};

// The kit's hook spy: the view's keyboard and mouse reach it through Qt's own event filters.
class CExtHookSpy {
 public:
  virtual ~CExtHookSpy() = default;
};

// The menu bar of the frame: the actions of the menu are named by their command ids.
class CExtMenuControlBar : public QMenuBar {
 public:
  using QMenuBar::QMenuBar;
  // The action of a command id, or null.
  QAction* FindCommand(UINT command) const;
};

// The kit's command customization: the command profile of a window, and the saved state of its bars
// as one binary value in the registry (HKEY_CURRENT_USER, under the application's key and the profile).
class CExtCustomizeSite {
 public:
  virtual ~CExtCustomizeSite() = default;

  // Registers `window` under the profile; false without a window or profile name.
  bool ProfileWndAdd(const std::u16string& profile, QMainWindow* window);
  // Installs the site with the menu under `name` and turns customization on.
  bool CustomizeStateInstall(const std::u16string& name);
  // Takes the commands of the menu bar as the profile's commands.
  void MenuInfoLoad(QMenuBar* menu);
  bool IsInstalled() const { return !fMenuName.empty(); }
  const std::u16string& GetProfileName() const { return fProfile; }

  // Loads and saves the bar state of the registered window; false when none was stored or it does
  // not fit the window.
  bool ProfileBarStateLoad(const std::u16string& appKey);
  bool ProfileBarStateSave(const std::u16string& appKey) const;

 private:
  std::u16string fProfile;
  std::u16string fMenuName;
  QMainWindow* fWindow = nullptr;
  int fCommandCount = 0;
};

// MFC's splitter and the kit's splitter over it.
class CSplitterWnd : public QSplitter {
 public:
  using QSplitter::QSplitter;
};
class CExtSplitterWnd : public CSplitterWnd {
 public:
  using CSplitterWnd::CSplitterWnd;
};

// The kit's tab page container.
class CExtTabPageContainerWnd : public QTabWidget {
 public:
  using QTabWidget::QTabWidget;
  // Appends `page` under `name` and selects it.
  void PageInsert(QWidget* page, const std::u16string& name);
};
