// The wait cursor of a Qt application with a screen, registered when this library is loaded.
#include <QCursor>
#include <QGuiApplication>

#include "platform/cursor.h"

namespace {

bool ShowWait() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  return true;
}

void Restore() { QGuiApplication::restoreOverrideCursor(); }

const bool g_cursorRegistered = (SetWaitCursorHandlers(&ShowWait, &Restore), true);

}  // namespace
