#pragma once
// The look of the program's windows: the paint manager installed at start-up and the resizable
// dialog base of the program's dialogs.
#include "platform/dialog.h"

class CExtPaintManagerOffice2007_R1 {
 public:
  // Gives the whole application its style (one look on every desktop); needs the QApplication.
  static void Install();
};

class CExtResizableDialog : public CDialog {
 public:
  explicit CExtResizableDialog(QWidget* parent = nullptr);
};
