#include "app/prod/win32/running/sport/DbSyncWait.h"

#include <fcntl.h>
#include <sys/file.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/prod/win32/running/sport/ProgressWindow.h"
#include "base/utShellOps.h"
#include "platform/unique_fd.h"

namespace {

constexpr int kWaits = 120;
std::atomic<int> g_pauseMs{500};

void Pause(int milliseconds) {
  if (QCoreApplication::instance()) {
    // The progress window stays painted while the process waits.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace

void SetDbSynchronizationPauseForTesting(int milliseconds) { g_pauseMs = milliseconds > 0 ? milliseconds : 500; }

bool WaitForDbSynchronization(const std::function<bool()>& tryLock) {
  if (tryLock()) return true;
  const std::unique_ptr<ProgressWindow> made = ShowProgressWindow(u"Waiting for DB synchronization");
  ProgressWindow& window = *made;
  for (int wait = 1;; ++wait) {
    if (tryLock()) break;
    Pause(g_pauseMs.load());
    window.SetRangeAndPos(wait, 100);
    if (wait > kWaits) {
      window.Destroy();
      return false;
    }
  }
  window.Destroy();
  return true;
}

int TakeWorkspaceLock(const std::u16string& workspaceFolder) {
  std::error_code ec;
  const std::filesystem::path folder = ToFsPath(workspaceFolder);
  std::filesystem::create_directories(folder, ec);
  // Never deleted: a lock file that is deleted and made again can be held by two processes at once.
  UniqueFd fd(::open((folder / "db.v5.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.ok()) return -1;
  const int raw = fd.get();
  const bool taken = WaitForDbSynchronization([raw] {
    int rc;
    do rc = ::flock(raw, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    return rc == 0;
  });
  if (!taken) return -1;
  // A duplicate shares the lock, which belongs to the open file, not to one descriptor.
  return ::fcntl(raw, F_DUPFD_CLOEXEC, 0);
}
