#pragma once
// CDlgStatusBar: the program's main window, run modally by the start-up. So far it carries its title
// and its menu (File > Exit, Help > About); commands it does not handle itself go to the
// application's command map.
#include "app/prod/win32/running/shell/UiKit.h"

class QMenuBar;

class CDlgStatusBar : public CExtResizableDialog {
 public:
  explicit CDlgStatusBar(QWidget* parent = nullptr);

  // Runs a menu command: Exit ends the dialog, anything else is routed to the application.
  void OnCommand(UINT command);
  QMenuBar* MenuBar() const { return fMenuBar; }

 private:
  QMenuBar* fMenuBar;
};
