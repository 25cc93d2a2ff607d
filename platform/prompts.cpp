#include "platform/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>
#include <atomic>

#include "platform/qt_text.h"
#include "platform/window.h"
#include "platform/yes_no_dialog.h"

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
      case QMessageBox::Cancel: return 2;
      default: return 1;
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

std::atomic<Prompts*> g_installed{nullptr};

}  // namespace

Prompts& CurrentPrompts() {
  static QtPrompts qtPrompts;
  Prompts* installed = g_installed.load(std::memory_order_acquire);
  return installed ? *installed : qtPrompts;
}

bool OpenUrl(const std::u16string& url) { return CurrentPrompts().OpenUrl(url); }

Prompts* SetPrompts(Prompts* prompts) { return g_installed.exchange(prompts, std::memory_order_acq_rel); }

RecordedPrompts::RecordedPrompts() : previous_(SetPrompts(this)) {}

RecordedPrompts::~RecordedPrompts() { SetPrompts(previous_); }

int RecordedPrompts::NextAnswer(int fallback) {
  if (answers.empty()) return fallback;
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

int RecordedPrompts::MessageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT type) {
  asked.push_back({Question::kMessageBox, caption, text, {}, type});
  return NextAnswer((type & 0x0F) == MB_YESNO ? IDYES : 1);
}

int RecordedPrompts::AskYesNo(HWND, const std::u16string& caption, const std::u16string& question,
                              const std::vector<std::u16string>* notes) {
  asked.push_back({Question::kYesNo, caption, question, notes ? *notes : std::vector<std::u16string>{}, 0});
  return NextAnswer(IDNO);
}

std::u16string RecordedPrompts::PickFolder(HWND, const std::u16string& startFolder) {
  asked.push_back({Question::kFolder, {}, startFolder, {}, 0});
  if (folders.empty()) return {};
  std::u16string folder = folders.front();
  folders.pop_front();
  return folder;
}

std::vector<std::u16string> RecordedPrompts::PickFiles(HWND, const std::u16string& filter) {
  asked.push_back({Question::kFiles, {}, filter, {}, 0});
  if (fileChoices.empty()) return {};
  std::vector<std::u16string> files = fileChoices.front();
  fileChoices.pop_front();
  return files;
}

bool RecordedPrompts::OpenUrl(const std::u16string& url) {
  asked.push_back({Question::kUrl, {}, url, {}, 0});
  return true;
}
