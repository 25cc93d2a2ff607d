/*
 * Applies Qt's Fusion style application-wide, leaving the style alone without a QApplication or
 * that style, and gives resizable dialogs a size grip.
 */
#include "app/prod/win32/running/shell/UiKit.h"

#include <QApplication>
#include <QStyleFactory>

void CExtPaintManagerOffice2007_R1::Install() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
}

CExtResizableDialog::CExtResizableDialog(QWidget* parent) : CDialog(parent) { setSizeGripEnabled(true); }
