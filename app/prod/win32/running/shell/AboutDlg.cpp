/*
 * Builds the About box in its constructor, which creates and places the controls and then calls
 * OnInitDialog to fill in the texts, so the object is ready to show once constructed.
 */
#include "app/prod/win32/running/shell/AboutDlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/prod/win32/running/shell/UiStrings.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : CExtResizableDialog(parent),
      fIcon(new QLabel(this)),
      fVersion(new QLabel(this)),
      fBuildDate(new QLabel(this)),
      fCopyright(new QLabel(QStringLiteral("Copyright (C) 2015"), this)),
      fOk(new QPushButton(this)) {
  // These names repeat the ids that Control looks up, so change both together. The button's "1" is
  // not among them; OkButton returns it.
  fIcon->setObjectName(QStringLiteral("1051"));
  fVersion->setObjectName(QStringLiteral("1050"));
  fBuildDate->setObjectName(QStringLiteral("1067"));
  fCopyright->setObjectName(QStringLiteral("1049"));
  fOk->setObjectName(QStringLiteral("1"));
  fIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  auto* layout = new QGridLayout(this);
  // The icon spans the three label rows, aligned to the top.
  layout->addWidget(fIcon, 0, 0, 3, 1, Qt::AlignTop);
  layout->addWidget(fVersion, 0, 1);
  layout->addWidget(fBuildDate, 1, 1);
  layout->addWidget(fCopyright, 2, 1);
  layout->addWidget(fOk, 3, 2);
  fOk->setDefault(true);
  connect(fOk, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
  OnInitDialog();
}

BOOL CAboutDlg::OnInitDialog() {
  setWindowTitle(QString::fromStdU16String(LoadUiString(197)));
  fVersion->setText(QStringLiteral("Orbena 0.1"));
  fBuildDate->setText(QString::fromStdU16String(LoadUiString(216)) + QStringLiteral("Apr 20 2015"));
  fOk->setText(QString::fromStdU16String(LoadUiString(102)));
  fOk->setFlat(false);
  return TRUE;
}

// Any id other than the four listed gives nullptr, so callers must check.
QLabel* CAboutDlg::Control(int id) const {
  switch (id) {
    case 1051: return fIcon;
    case 1050: return fVersion;
    case 1067: return fBuildDate;
    case 1049: return fCopyright;
    default: return nullptr;
  }
}
