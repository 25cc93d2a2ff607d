#include "app/prod/win32/running/shell/DlgStatusBar.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/prod/win32/running/shell/VEvozaraVod.h"

CDlgStatusBar::CDlgStatusBar(QWidget* parent) : CExtResizableDialog(parent), fMenuBar(new QMenuBar(this)) {
  setWindowTitle(QStringLiteral("Orbena 0.1"));
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(fMenuBar);
  auto add = [this](QMenu* menu, const QString& text, UINT command) {
    QAction* action = menu->addAction(text);
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  };
  add(fMenuBar->addMenu(QStringLiteral("&File")), QStringLiteral("E&xit"), VEvozaraVod::kCmdAppExit);
  add(fMenuBar->addMenu(QStringLiteral("&Help")), QStringLiteral("About Orbena"), VEvozaraVod::kCmdAppAbout);
  resize(440, 170);
}

void CDlgStatusBar::OnCommand(UINT command) {
  if (command == VEvozaraVod::kCmdAppExit) {
    EndDialog(IDCANCEL);
    return;
  }
  theApp.OnCmdMsg(command);
}
