// The prompts of the desktop: Qt's message boxes, pickers and the yes/no dialog. They become the default
// prompts as soon as this library is loaded, so a program with windows asks its user in dialogs and a tool
// without them never loads the widget libraries.
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "platform/prompts.h"
#include "platform/qt_text.h"
#include "platform/ui/yes_no_dialog.h"
#include "platform/window.h"

namespace {

QWidget* OwnerWidget(HWND owner) { return qobject_cast<QWidget*>(WindowHost(owner)); }

class QtPrompts : public Prompts {
 public:
  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override {
    QMessageBox box(OwnerWidget(owner));
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    switch (type & 0xF0) {
      case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
      case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
      case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
      case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    switch (type & 0x0F) {
      case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
      case QMessageBox::Yes: return IDYES;
      case QMessageBox::No: return IDNO;
      case QMessageBox::Cancel: return IDCANCEL;
      default: return IDOK;
    }
  }
  int AskYesNo(HWND owner, const std::u16string& caption, const std::u16string& question,
               const std::vector<std::u16string>* notes) override {
    YesNoDialog dialog(OwnerWidget(owner), caption, question, notes);
    return dialog.Ask();
  }
  std::u16string PickFolder(HWND owner, const std::u16string& startFolder) override {
    return QFileDialog::getExistingDirectory(OwnerWidget(owner), QString(), Q(startFolder)).toStdU16String();
  }
  std::vector<std::u16string> PickFiles(HWND owner, const std::u16string& filter) override {
    // "Name(*.a)|*.a|Other(*.b)|*.b||": the names carry their patterns, as Qt's filters want them.
    QStringList names;
    const QStringList pieces = Q(filter).split(u'|');
    for (int i = 0; i + 1 < pieces.size(); i += 2)
      if (!pieces[i].isEmpty()) names << pieces[i];
    const QStringList chosen =
        QFileDialog::getOpenFileNames(OwnerWidget(owner), QString(), QString(), names.join(QStringLiteral(";;")));
    std::vector<std::u16string> files;
    for (const QString& file : chosen) files.push_back(file.toStdU16String());
    return files;
  }
  bool OpenUrl(const std::u16string& url) override {
    const QString text = Q(url);
    const QUrl target = text.startsWith(u'/') ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::StrictMode);
    return target.isValid() && QDesktopServices::openUrl(target);
  }
};

QtPrompts g_qtPrompts;

// Registers the dialogs when the library is loaded, before any code of the program runs.
const bool g_promptsRegistered = (SetDefaultPrompts(&g_qtPrompts), true);

}  // namespace
