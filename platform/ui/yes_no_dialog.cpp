/*
 * Builds a modal question whose buttons end the run with their own result codes, which Ask then
 * reduces to a yes or a no.
 */
#include "platform/ui/yes_no_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/prompts.h"
#include "platform/qt_text.h"

YesNoDialog::YesNoDialog(QWidget* parent, const std::u16string& caption, const std::u16string& question,
                         const std::vector<std::u16string>* notes)
    : QDialog(parent) {
  setWindowTitle(Q(caption));
  auto* icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  auto* text = new QLabel(Q(question));
  text->setWordWrap(true);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(text, 1);

  auto* noteBox = new QPlainTextEdit;
  noteBox->setReadOnly(true);
  // Null notes leave the box empty, but it is still shown.
  if (notes) {
    QString all;
    for (const auto& line : *notes) all += Q(line) + QStringLiteral("\r\n");
    noteBox->setPlainText(all);
  }

  auto* yes = new QPushButton(tr("Yes"));
  auto* no = new QPushButton(tr("No"));
  // With auto-default on, a focused button would take Return as a click before the dialog's
  // keyPressEvent could swallow it.
  yes->setAutoDefault(false);
  no->setAutoDefault(false);
  connect(yes, &QPushButton::clicked, this, [this] { done(IDYES); });
  connect(no, &QPushButton::clicked, this, [this] { done(IDNO); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(yes);
  buttons->addWidget(no);
  buttons->addStretch();

  // Installing the layout on the dialog makes it the parent of the widgets created above, so they
  // are deleted with it.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(noteBox);
  layout->addLayout(buttons);
}

int YesNoDialog::Ask() {
  int result = exec();
  return result == IDYES ? IDYES : IDNO;  // the close box ends the run with a rejection: No
}

// Return and Enter stop here, as does Escape, which QDialog would turn into a rejection and Ask
// into No.
void YesNoDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}
