#pragma once
// The question put to the user before a step that cannot be undone (the firmware update asks it
// before erasing the watch). It is answered through the replaceable prompts of the platform.
#include <string>
#include <vector>

#include "platform/prompts.h"

namespace vellix {

class CYesNoDlg {
 public:
  explicit CYesNoDlg(HWND parent) : parent_(parent) {}
  void Set(const std::u16string& caption, const std::u16string& question, const std::vector<std::u16string>* notes) {
    caption_ = caption;
    question_ = question;
    notes_ = notes;
  }
  // IDYES or IDNO; closing the window answers IDNO.
  int DoModal() { return CurrentPrompts().AskYesNo(parent_, caption_, question_, notes_); }

 private:
  HWND parent_;
  std::u16string caption_;
  std::u16string question_;
  const std::vector<std::u16string>* notes_ = nullptr;
};

}  // namespace vellix
