/*
 * Hands out progress windows from an installed maker, or silent ones whose methods do nothing, so
 * callers need no null check for a missing maker.
 */
#include "app/prod/win32/running/sport/ProgressWindow.h"

#include <atomic>

namespace {

class SilentProgressWindow : public ProgressWindow {
 public:
  void Create() override {}
  void SetCaption(const char16_t*) override {}
  void SetLineText(int, const char16_t*) override {}
  void SetRangeAndPos(int, int) override {}
  void SetPos(int) override {}
  void Destroy() override {}
};

std::atomic<ProgressWindowMaker> g_maker{nullptr};

}  // namespace

void SetProgressWindowMaker(ProgressWindowMaker maker) { g_maker.store(maker); }

std::unique_ptr<ProgressWindow> MakeProgressWindow() {
  // Loaded once, so the pointer tested is the one called even if another thread replaces it.
  if (const ProgressWindowMaker maker = g_maker.load()) return maker();
  return std::make_unique<SilentProgressWindow>();
}

std::unique_ptr<ProgressWindow> ShowProgressWindow(const char16_t* caption) {
  std::unique_ptr<ProgressWindow> window = MakeProgressWindow();
  // Texts are set before Create, so the window first appears complete.
  window->SetCaption(caption);
  window->SetLineText(1, u"");
  window->SetLineText(2, u"");
  window->Create();
  return window;
}
