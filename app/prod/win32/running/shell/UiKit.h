#pragma once
// The look of the program's windows: the paint manager installed at start-up and the resizable
// dialog base of the program's dialogs.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ui/dialog.h"

class CExtPaintManagerOffice2007_R1 {
 public:
  // Gives the whole application its style (one look on every desktop); needs the QApplication.
  static void Install();
};

class CExtResizableDialog : public CDialog {
 public:
  explicit CExtResizableDialog(QWidget* parent = nullptr);
};

// The kit's controls of the main dialog: a text line, a push button and a progress bar.
class CExtLabel : public QLabel {
 public:
  using QLabel::QLabel;
};
class CExtButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
};
class CExtProgressWnd : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;
};
