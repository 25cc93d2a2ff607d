#pragma once
// The Yes/No question window: an exclamation icon, the question, read-only note lines and the two
// buttons. Return and Escape do nothing, so only Yes, No or the close box (No) end it.
#include <QDialog>
#include <string>
#include <vector>

class QKeyEvent;

class YesNoDialog : public QDialog {
 public:
  YesNoDialog(QWidget* parent, const std::u16string& caption, const std::u16string& question,
              const std::vector<std::u16string>* notes);
  // IDYES or IDNO.
  int Ask();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
