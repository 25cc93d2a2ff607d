#include "app/prod/win32/running/shell/PDlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>

namespace {

QString ToQString(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

}  // namespace

CPDlg::CPDlg(QWidget* parent)
    : CDialog(parent),
      fLine1(new QLabel(this)),
      fLine2(new QLabel(this)),
      fBar(new QProgressBar(this)),
      fCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
  setWindowTitle(QStringLiteral("Please wait..."));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fLine1);
  layout->addWidget(fLine2);
  layout->addWidget(fBar);
  layout->addWidget(fCancel, 0, Qt::AlignRight);
  QObject::connect(fCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CPDlgModeless::CPDlgModeless() : fDialog(std::make_unique<CPDlg>()) {}

CPDlgModeless::~CPDlgModeless() { Destroy(); }

void CPDlgModeless::Create() {
  if (!fDialog || fCreated) return;
  fCreated = true;
  fDialog->CancelButton()->hide();
  fDialog->setModal(false);
  fDialog->show();
}

void CPDlgModeless::SetCaption(const char16_t* text) {
  if (!fDialog) return;
  fDialog->setWindowTitle(ToQString(text));
}

void CPDlgModeless::SetLineText(int line, const char16_t* text) {
  if (!fDialog || (line != 1 && line != 2)) return;
  fDialog->Line(line)->setText(ToQString(text));
  if (HasWindow()) fDialog->Line(line)->repaint();
}

void CPDlgModeless::SetRangeAndPos(int position, int range) {
  fRange = range;
  if (!HasWindow()) return;
  fDialog->Bar()->setRange(0, range);
  fDialog->Bar()->setValue(position);
}

void CPDlgModeless::Destroy() {
  if (!fDialog) return;
  if (HasWindow()) fDialog->DestroyWindow();
  fDialog.reset();
  fCreated = false;
}
