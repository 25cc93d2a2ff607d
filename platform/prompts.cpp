/*
 * Sends each question to one of three Prompts objects: the installed one, else the default one,
 * else a headless one that prints message texts and answers at once. The first two are atomic
 * pointers to objects owned elsewhere, so an object has to outlive its time in the slot.
 * RecordedPrompts installs itself when built and puts the previous pointer back when destroyed, so
 * nested recorders must end in reverse order of their creation.
 */
#include "platform/prompts.h"

#include <atomic>
#include <cstdio>

#include "platform/qt_text.h"

namespace {

// The answers of a process without windows: every question is answered as if the user had closed it, and
// the text goes to the standard error so that it is not lost.
class HeadlessPrompts : public Prompts {
 public:
  int MessageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT type) override {
    std::fprintf(stderr, "%s: %s\n", Q(caption).toUtf8().constData(), Q(text).toUtf8().constData());
    // The low four bits select the buttons and the icon bits are masked off: MB_YESNO |
    // MB_ICONWARNING is 0x34, and 0x34 & 0x0F is 0x04, so the answer is IDNO.
    switch (type & 0x0F) {
      case MB_YESNO: return IDNO;
      case MB_OKCANCEL: return IDCANCEL;
      default: return IDOK;
    }
  }
  int AskYesNo(HWND owner, const std::u16string& caption, const std::u16string& question,
               const std::vector<std::u16string>*) override {
    return MessageBox(owner, question, caption, MB_YESNO);
  }
  std::u16string PickFolder(HWND, const std::u16string&) override { return {}; }
  std::vector<std::u16string> PickFiles(HWND, const std::u16string&) override { return {}; }
  bool OpenUrl(const std::u16string&) override { return false; }
};

std::atomic<Prompts*> g_default{nullptr};
std::atomic<Prompts*> g_installed{nullptr};

}  // namespace

Prompts& CurrentPrompts() {
  // Built on the first call, so a caller running during static initialisation still gets a working
  // object.
  static HeadlessPrompts headless;
  if (Prompts* installed = g_installed.load(std::memory_order_acquire)) return *installed;
  Prompts* fallback = g_default.load(std::memory_order_acquire);
  return fallback ? *fallback : headless;
}

bool OpenUrl(const std::u16string& url) { return CurrentPrompts().OpenUrl(url); }

Prompts* SetPrompts(Prompts* prompts) { return g_installed.exchange(prompts, std::memory_order_acq_rel); }

Prompts* SetDefaultPrompts(Prompts* prompts) { return g_default.exchange(prompts, std::memory_order_acq_rel); }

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
  // A queued answer goes first for every kind of box. With an empty queue, boxes other than Yes/No
  // answer 1 (IDOK), and only Yes/No boxes go on to the counter below.
  if ((type & 0x0F) != MB_YESNO || !answers.empty()) return NextAnswer((type & 0x0F) == MB_YESNO ? IDYES : 1);
  // With yesBoxesLeft at 2, three unscripted boxes answer IDYES, IDYES, IDNO. A negative count is
  // not decremented, so it keeps answering IDYES.
  if (yesBoxesLeft == 0) return IDNO;
  if (yesBoxesLeft > 0) --yesBoxesLeft;
  return IDYES;
}

int RecordedPrompts::AskYesNo(HWND, const std::u16string& caption, const std::u16string& question,
                              const std::vector<std::u16string>* notes) {
  // The notes are copied, so the record stays valid after the caller's list is gone; a null
  // pointer is recorded as an empty list.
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
  // The filter is kept in the question's text field. One entry of fileChoices answers one whole
  // call, however many files it holds.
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
