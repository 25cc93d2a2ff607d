#pragma once
// A modeless progress window (a caption, two text lines, a bar) for work below the user interface, such
// as opening or converting the sport database. The dialog that shows it lives above this code, so the
// start-up installs its maker; until then every window is silent and the work runs the same.
#include <memory>

class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;

  // Shows the window (without a Cancel button).
  virtual void Create() = 0;
  virtual void SetCaption(const char16_t* text) = 0;
  virtual void SetLineText(int line, const char16_t* text) = 0;
  virtual void SetRangeAndPos(int position, int range) = 0;
  virtual void SetPos(int position) = 0;
  // Ends the window; later calls do nothing.
  virtual void Destroy() = 0;
};

using ProgressWindowMaker = std::unique_ptr<ProgressWindow> (*)();

// Installs the maker of the windows (null restores the silent ones).
void SetProgressWindowMaker(ProgressWindowMaker maker);
// A new window, not shown yet.
std::unique_ptr<ProgressWindow> MakeProgressWindow();
// A new window with this caption and blank lines, shown at once.
std::unique_ptr<ProgressWindow> ShowProgressWindow(const char16_t* caption);
