// The progress dialog fed from the user-interface thread and from a worker: what shows, when, and
// what Cancel does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/prod/win32/running/shell/GPSCmdObj.h"
#include "app/prod/win32/running/shell/PDlg.h"
#include "platform/window.h"
#include "tests/support/qt_app.h"

// The tests follow a CPDlgThread and its CPDlg through their life: texts and range are set, Open
// starts a delay, the event loop shows the window, EndNow hides it for a later Open, and Close
// frees it. The fixture makes the application first, as widgets need one, and sets the delay to 0.
// Open returns before the window is visible, so the tests pump events until it is. PumpUntil has
// no time limit, so its condition must be one that surely comes true. Calls made on a worker need
// the interface thread to keep pumping.
class ThreadProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = vztest::MakeTestApplication();
    CPDlgThread::SetOpenDelayForTesting(0);
  }
  void TearDown() override { CPDlgThread::SetOpenDelayForTesting(-1); }

  // Lets the event loop run until `done` holds (the open timer, calls carried over from a worker).
  static void PumpUntil(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  static bool AnyVisibleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) return true;
    return false;
  }

  std::unique_ptr<QApplication> app_;
};

namespace {

TEST_F(ThreadProgress, CloseBeforeTheWindowShowsLeavesNothing) {
  CPDlgThread::SetOpenDelayForTesting(-1);  // the real delay: Close comes well within it
  // Counted before the dialog is made, so the last check catches a window record left behind.
  const std::size_t windowsBefore = LiveWindowCount();
  QPointer<CPDlg> dialog;
  {
    CPDlgThread progress;
    // A QPointer turns null when its object is deleted, so the dialog's end can be tested without
    // touching freed memory.
    dialog = progress.GetDialog();
    progress.Open();
    progress.SetPos(10);  // events run, but the half second is not over
    progress.Close();
    EXPECT_TRUE(dialog.isNull()) << "freed at once";
    progress.SetPos(50);  // after Close every call does nothing
    progress.Open();
    EXPECT_FALSE(progress.IsCancelled());
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(AnyVisibleWindow());
  EXPECT_EQ(LiveWindowCount(), windowsBefore);
}

TEST_F(ThreadProgress, ShowsTheStoredTextsWithAnEmptyTitleWhenTheCaptionIsLineOne) {
  struct Case {
    const char16_t* caption;
    const char16_t* line1;
    // A caption equal to line one would show the same text twice, so the title stays empty then;
    // "Connecting" over "Port 3" differs and is shown.
    QString title;
  } cases[] = {
      {u"Clearing GPS log...", u"Clearing GPS log...", QString()},
      {u"Connecting", u"Port 3", QStringLiteral("Connecting")},
  };
  for (const Case& c : cases) {
    CPDlgThread progress;
    progress.SetCaption(c.caption);
    progress.SetLineText(1, c.line1);
    progress.SetCancelText(u"Stop");
    progress.Open();
    CPDlg* dialog = progress.GetDialog();
    PumpUntil([&] { return dialog->isVisible(); });
    EXPECT_EQ(dialog->windowTitle(), c.title);
    EXPECT_EQ(dialog->Line(1)->text(), QString::fromUtf16(c.line1));
    EXPECT_EQ(dialog->CancelButton()->text(), QStringLiteral("Stop"));
    progress.SetLineText(2, u"Step 2");
    EXPECT_EQ(dialog->Line(2)->text(), QStringLiteral("Step 2"));
    // EndNow only hides the window, so the dialog pointer stays usable until Close.
    progress.EndNow();
    EXPECT_FALSE(dialog->isVisible());
    progress.Close();
  }
  EXPECT_FALSE(AnyVisibleWindow());
}

TEST_F(ThreadProgress, TheBarUsesTheWholeRange) {
  struct Case {
    // 50000 of 100000 does not fit in 16 bits, so a range cut to that size would fail here.
    int position, range;
  } cases[] = {{30, 60}, {50000, 100000}, {0, 100}};
  for (const Case& c : cases) {
    CPDlgThread progress;
    progress.SetRangeAndPos(c.position, c.range);
    const QProgressBar* bar = progress.GetDialog()->Bar();
    EXPECT_EQ(bar->maximum(), c.range);
    EXPECT_EQ(bar->value(), c.position);
    progress.SetPos(c.range);
    EXPECT_EQ(bar->value(), c.range) << "SetPos keeps the range: full";
  }
}

TEST_F(ThreadProgress, CancelIsSeenUntilTheNextOpen) {
  CPDlgThread progress;
  progress.Open();
  CPDlg* dialog = progress.GetDialog();
  PumpUntil([&] { return dialog->isVisible(); });
  EXPECT_FALSE(progress.IsCancelled());
  progress.SetCancelText(u"Stopping...");  // changed after opening: shown once pressed
  dialog->CancelButton()->click();
  EXPECT_TRUE(progress.IsCancelled());
  EXPECT_TRUE(dialog->isVisible()) << "the caller ends the dialog, not Cancel";
  EXPECT_EQ(dialog->CancelButton()->text(), QStringLiteral("Stopping..."));
  progress.EndNow();
  // Opening the same dialog again clears the earlier cancel.
  progress.Open();
  EXPECT_FALSE(progress.IsCancelled());
  progress.HideCancel();
  PumpUntil([&] { return dialog->isVisible(); });
  EXPECT_TRUE(dialog->CancelButton()->isHidden());
}

TEST_F(ThreadProgress, AWorkerFeedsTheDialogWhileTheInterfaceThreadRuns) {
  CPDlgThread progress;
  CPDlg* dialog = progress.GetDialog();
  // Atomic because the worker and the interface thread both use them without a lock.
  std::atomic<bool> cancelSeen{false}, finished{false}, pressed{false}, closed{false};
  std::thread worker([&] {
    progress.SetCaption(u"Uploading");
    progress.SetLineText(1, u"File 1 of 2");
    progress.SetRangeAndPos(1, 2);
    progress.Open();
    while (!pressed.load()) std::this_thread::yield();
    // pressed is set only after the click has been handled, so the worker is sure to find the
    // cancel here.
    cancelSeen = progress.IsCancelled();
    progress.SetLineText(2, u"Stopped");
    progress.EndNow();
    finished = true;
  });
  PumpUntil([&] { return dialog->isVisible(); });
  EXPECT_EQ(dialog->Bar()->maximum(), 2);
  EXPECT_EQ(dialog->Line(1)->text(), QStringLiteral("File 1 of 2"));
  dialog->CancelButton()->click();
  pressed = true;
  // Pumping comes before join: a blocked interface thread could not serve the calls the worker is
  // still making.
  PumpUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_TRUE(cancelSeen);
  EXPECT_EQ(dialog->Line(2)->text(), QStringLiteral("Stopped"));
  EXPECT_FALSE(dialog->isVisible());
  // Taken while the dialog is alive, to see that Close on another thread really deletes it.
  QPointer<CPDlg> watch = dialog;
  std::thread closer([&] {
    progress.Close();
    closed = true;
  });
  // The deletion needs this thread's event loop, so it pumps until Close has returned in the
  // closer.
  PumpUntil([&] { return closed.load(); });
  EXPECT_TRUE(watch.isNull());
  closer.join();
}

// The callback's result tells the device code whether to go on: true while nothing is cancelled,
// false once Cancel was pressed. The bar and the second line are updated although Open was never
// called.
TEST_F(ThreadProgress, TheDeviceProgressCallbackStopsOnCancel) {
  CPDlgThread progress;
  EXPECT_TRUE(ProgressDialogCallback(40, &progress, 110, 0, 0, "Erasing"));
  EXPECT_EQ(progress.GetDialog()->Line(2)->text(), QStringLiteral("Erasing"));
  EXPECT_EQ(progress.GetDialog()->Bar()->value(), 40);
  progress.GetDialog()->CancelButton()->click();
  EXPECT_FALSE(ProgressDialogCallback(50, &progress, 110, 0, 0, "Erasing"));
}

}  // namespace
