#include "tests/sdk/sdk_caller.h"
#include "tests/support/qt_app.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <dlfcn.h>
#include <filesystem>

#include "platform/global_memory.h"
#include "platform/messages.h"
#include "platform/window.h"

namespace vztest {
namespace {

// Messages that carry an operation's result and end it.
bool IsFinal(const SdkMessage& m) {
  if (m.error) return true;
  switch (m.code) {
    case VELLIX_MSG_SDK_VERSION:
    case VELLIX_MSG_PORT_LIST:
    case VELLIX_MSG_WORKOUTS_DONE:
    case VELLIX_MSG_CLEARED:
    case VELLIX_MSG_SECTOR:
      return true;
    default:
      return false;
  }
}

// The loops below sleep in the event loop until something arrives instead of spinning: the tests
// that wait on a watch's pauses then leave the CPUs to the tests beside them. The tick wakes the
// wait often enough to look at the clock and at what the test waits for.
struct WakeTick : QTimer {
  WakeTick() { start(2); }
};

void WaitForEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

}  // namespace

SdkCaller::SdkCaller() {
  app_ = vztest::MakeTestApplication();
  msgId_ = RegisterWindowMessage(VELLIX_MSG_NAME);
  errorId_ = RegisterWindowMessage(VELLIX_ERROR_NAME);
  window_ = std::make_unique<::Window>([this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != msgId_ && message != errorId_) return 0;
    SdkMessage m{message == errorId_, static_cast<UINT>(wParam), lParam != 0, {}};
    if (lParam) {
      auto block = reinterpret_cast<HGLOBAL>(lParam);
      m.bytes.assign(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
      GlobalFree(block);
    }
    messages_.push_back(std::move(m));
    return 0;
  });
}

SdkCaller::~SdkCaller() {
  window_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  if (library_) dlclose(library_);
  app_.reset();
}

bool SdkCaller::RunUntilFinal(int ms) {
  return RunUntil([this] { return std::any_of(messages_.begin(), messages_.end(), IsFinal); }, ms);
}

bool SdkCaller::RunUntilCode(UINT code, int ms, bool orError) {
  return RunUntil(
      [=, this] {
        return std::any_of(messages_.begin(), messages_.end(),
                           [&](const SdkMessage& m) { return (m.error && orError) || (!m.error && m.code == code); });
      },
      ms);
}

bool SdkCaller::RunUntil(const std::function<bool()>& done, int ms) {
  QElapsedTimer clock;
  clock.start();
  const WakeTick tick;
  while (!done() && clock.elapsed() < ms) WaitForEvents();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return done();
}

bool SdkCaller::RunUntilTornDown(int ms) {
  return RunUntil([this] { return LiveWindowCount() == 1 && LiveTimerCount() == 0 && IsWindowEnabled(Window()); }, ms);
}

void SdkCaller::Pump(int ms) {
  QElapsedTimer clock;
  clock.start();
  const WakeTick tick;
  while (clock.elapsed() < ms) WaitForEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void* SdkCaller::Library() {
  if (!library_) {
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    library_ = dlopen((self.parent_path() / "libVellix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  return library_;
}

void* SdkCaller::Program() { return dlopen(nullptr, RTLD_NOW); }

}  // namespace vztest
