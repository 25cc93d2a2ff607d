// The progress windows of the code below the user interface: silent until the progress dialog is
// installed, then the dialog itself, as the database wait shows.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

#include "app/prod/win32/running/shell/PDlg.h"
#include "app/prod/win32/running/sport/DbSyncWait.h"
#include "app/prod/win32/running/sport/ProgressWindow.h"
#include "tests/support/qt_app.h"

namespace {

// The caption of the visible progress dialog, or empty when none shows.
QString VisibleProgressCaption() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (dynamic_cast<CPDlg*>(w) != nullptr && w->isVisible()) return w->windowTitle();
  return {};
}

}  // namespace

TEST(ProgressWindows, TheDatabaseWaitShowsTheDialogOnlyOnceInstalled) {
  const std::unique_ptr<QApplication> app = vztest::MakeTestApplication();
  SetDbSynchronizationPauseForTesting(1);
  const struct {
    bool install;
    QString shownWhileWaiting;
  } cases[] = {{false, QString()}, {true, QStringLiteral("Waiting for DB synchronization")}};
  for (const auto& c : cases) {
    if (c.install) InstallProgressDialogs();
    int tries = 0;
    QString seen;
    const bool taken = WaitForDbSynchronization([&] {
      if (tries++ > 0) seen = VisibleProgressCaption();
      return tries == 4;
    });
    EXPECT_TRUE(taken);
    EXPECT_EQ(seen, c.shownWhileWaiting) << "installed " << c.install;
    EXPECT_TRUE(VisibleProgressCaption().isEmpty()) << "the window ends with the wait";
  }
  SetProgressWindowMaker(nullptr);
  EXPECT_EQ(dynamic_cast<CPDlgModeless*>(MakeProgressWindow().get()), nullptr) << "silent again";
}
