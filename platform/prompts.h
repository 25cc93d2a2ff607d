#pragma once
// Every question the code puts to the user goes through one replaceable interface: message boxes,
// yes/no questions with notes, the folder and file pickers, and documents or pages opened in the user's default
// viewer or browser. Tests install RecordedPrompts to answer and record them.
#include <deque>
#include <string>
#include <vector>

#include "platform/win_types.h"

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr UINT MB_OK = 0x00;
constexpr UINT MB_OKCANCEL = 0x01;
constexpr UINT MB_YESNO = 0x04;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

class Prompts {
 public:
  virtual ~Prompts() = default;
  // A message box with the buttons and icon of `type` (MB_*); the answer is the button's id.
  virtual int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) = 0;
  // A Yes/No question with optional note lines; IDYES or IDNO (closing the window answers IDNO).
  virtual int AskYesNo(HWND owner, const std::u16string& caption, const std::u16string& question,
                       const std::vector<std::u16string>* notes) = 0;
  // A folder chosen by the user, or empty when the user cancels.
  virtual std::u16string PickFolder(HWND owner, const std::u16string& startFolder) = 0;
  // Existing files chosen by the user (several at once), or none when the user cancels. `filter` is
  // in the form "GPX File(*.gpx)|*.gpx||".
  virtual std::vector<std::u16string> PickFiles(HWND owner, const std::u16string& filter) = 0;
  // Opens a web address or a file path (a path without a scheme is a local file) in the user's
  // default program; true when it was handed over.
  virtual bool OpenUrl(const std::u16string& url) = 0;
};

// Opens `url` through the prompts in use.
bool OpenUrl(const std::u16string& url);

// The prompts in use: those installed, else the default ones (the dialogs, once the platform's UI
// library is loaded), else answers as if each question had been closed unread, its text on the standard error.
Prompts& CurrentPrompts();
// Installs `prompts` (null restores the Qt dialogs) and returns the one it replaces. The caller keeps
// ownership.
Prompts* SetPrompts(Prompts* prompts);
// Sets the prompts used when none are installed and returns the earlier ones; the UI library registers its
// dialogs with it.
Prompts* SetDefaultPrompts(Prompts* prompts);

// Answers from a script and records every question, for tests.
class RecordedPrompts : public Prompts {
 public:
  struct Question {
    enum Kind { kMessageBox, kYesNo, kFolder, kUrl, kFiles } kind;
    std::u16string caption;
    std::u16string text;
    std::vector<std::u16string> notes;
    UINT type = 0;
  };

  RecordedPrompts();  // installs itself
  ~RecordedPrompts() override;  // puts back what it replaced

  // Answers used in order; when none is left a message box answers IDOK (IDYES for MB_YESNO),
  // a question IDNO, the folder picker an empty folder and the file picker no file. An opened address
  // is recorded (its text in `text`) and reported as handed over.
  std::deque<int> answers;
  // How many Yes/No message boxes answer Yes when no answer is queued; the ones after them answer No.
  // Below zero: all of them.
  int yesBoxesLeft = -1;
  std::deque<std::u16string> folders;
  std::deque<std::vector<std::u16string>> fileChoices;
  std::vector<Question> asked;

  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) override;
  int AskYesNo(HWND owner, const std::u16string& caption, const std::u16string& question,
               const std::vector<std::u16string>* notes) override;
  std::u16string PickFolder(HWND owner, const std::u16string& startFolder) override;
  std::vector<std::u16string> PickFiles(HWND owner, const std::u16string& filter) override;
  bool OpenUrl(const std::u16string& url) override;

 private:
  int NextAnswer(int fallback);
  Prompts* previous_;
};
