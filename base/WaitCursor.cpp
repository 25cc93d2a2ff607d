#include "base/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

#include "base/yqSys/yqSys.h"

CWaitCursor::CWaitCursor() {
  if (!GetMainWindow() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  fShown = true;
}

CWaitCursor::~CWaitCursor() {
  if (fShown) QGuiApplication::restoreOverrideCursor();
}
