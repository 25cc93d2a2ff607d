/*
 * Checks how dialogs end and what prompts answer, with no user present. Input comes from posted
 * messages, key events sent directly, and zero-delay timers that fire inside a modal run. The
 * prompt tests swap the process-wide current prompts and check that the earlier ones are back at
 * the end, because other tests in the process share them.
 */
#include "platform/ui/dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "platform/prompts.h"
#include "platform/ui/yes_no_dialog.h"
#include "tests/platform/window_fixture.h"

namespace {

using DialogTest = QtWindowTest;

// A modeless dialog that owns itself and counts how it ends.
class SelfOwnedDialog : public CDialog {
 public:
  explicit SelfOwnedDialog(int* deleted) : deleted_(deleted) {}
  ~SelfOwnedDialog() override { ++*deleted_; }
  int cancels = 0;

 protected:
  void OnCancel() override {
    ++cancels;
    // Overriding OnCancel makes ending the window this class's own job; PostNcDestroy then asks
    // for the deletion of the object.
    DestroyWindow();
  }
  void PostNcDestroy() override { DeleteWhenIdle(); }

 private:
  // Points to a counter in the test, which can still be read once the dialog is gone.
  int* deleted_;
};

TEST_F(DialogTest, CloseMessageEscapeAndCloseBoxAllEndThroughOnCancel) {
  // 0 posts WM_CLOSE, 1 sends Escape, 2 closes the widget as its close box would.
  for (int how = 0; how < 3; ++how) {
    int deleted = 0;
    auto* dialog = new SelfOwnedDialog(&deleted);
    dialog->ShowWindow(true);
    // Taken while the dialog lives, so the later check needs only the handle and not the pointer.
    HWND handle = dialog->GetSafeHwnd();
    if (how == 0) PostMessage(handle, WM_CLOSE, 0, 0);
    if (how == 1) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(dialog, &escape);
    }
    if (how == 2) dialog->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(IsWindow(handle)) << how;
    // Qt's processEvents leaves deferred deletions to an event loop, and none is running here, so
    // they are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(deleted, 1) << how;
  }
}

TEST_F(DialogTest, ModalRunEndsWithEndDialogOrDestroyWindow) {
  CDialog dialog;
  // Queued before DoModal, which blocks; the timer fires once the modal run handles events.
  QTimer::singleShot(0, &dialog, [&] { dialog.EndDialog(IDOK); });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  // The same object runs a second time. Destroying the window gives no result of its own, so
  // DoModal reports IDCANCEL.
  QTimer::singleShot(0, &dialog, [&] { dialog.DestroyWindow(); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_FALSE(dialog.IsWindowAlive());
}

TEST_F(DialogTest, YesNoQuestionIgnoresReturnAndEscapeAndClosesAsNo) {
  const std::vector<std::u16string> notes{u"one", u"two"};
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    YesNoDialog dialog(nullptr, u"Update", u"Erase?", &notes);
    QTimer::singleShot(0, &dialog, [&] {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(&dialog, &press);
      // Still visible means the key was ignored. The close that follows is what lets Ask return.
      EXPECT_TRUE(dialog.isVisible());
      dialog.close();
    });
    EXPECT_EQ(dialog.Ask(), IDNO);
  }
}

TEST_F(DialogTest, RecordedPromptsAnswerInOrderAndRestoreThePreviousOnes) {
  Prompts* before = &CurrentPrompts();
  {
    RecordedPrompts prompts;
    // One answer for two yes/no questions: the first takes IDYES, the second finds the list used
    // up and gets IDNO.
    prompts.answers = {IDYES};
    std::vector<std::u16string> notes{u"n"};
    EXPECT_EQ(CurrentPrompts().AskYesNo(nullptr, u"c", u"q", &notes), IDYES);
    EXPECT_EQ(CurrentPrompts().AskYesNo(nullptr, u"c", u"q", nullptr), IDNO);
    EXPECT_EQ(CurrentPrompts().MessageBox(nullptr, u"t", u"c", MB_OK | MB_ICONERROR), 1);
    // Stops the test on a wrong count, since the lines below index into the list.
    ASSERT_EQ(prompts.asked.size(), 3u);
    EXPECT_EQ(prompts.asked[0].notes, notes);
    EXPECT_EQ(prompts.asked[2].type, MB_OK | MB_ICONERROR);
  }
  EXPECT_EQ(&CurrentPrompts(), before);
}

// A process without the dialogs (a tool, a test without windows) must never wait for a user: each question
// is answered as if it had been closed.
TEST_F(DialogTest, WithoutTheDialogsEveryQuestionIsAnsweredAsClosed) {
  // Returns the prompts that were registered, kept here so they can be put back below.
  Prompts* dialogs = SetDefaultPrompts(nullptr);
  ASSERT_NE(dialogs, nullptr);  // the library registered them when it was loaded
  Prompts& headless = CurrentPrompts();
  EXPECT_NE(&headless, dialogs);
  // The answer for a closed box depends on its buttons: OK alone gives IDOK, yes/no gives IDNO,
  // OK/cancel gives IDCANCEL.
  EXPECT_EQ(headless.MessageBox(nullptr, u"Saved.", u"c", MB_OK | MB_ICONINFORMATION), IDOK);
  EXPECT_EQ(headless.MessageBox(nullptr, u"Erase?", u"c", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(headless.MessageBox(nullptr, u"Go on?", u"c", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(headless.AskYesNo(nullptr, u"c", u"Erase?", nullptr), IDNO);
  EXPECT_TRUE(headless.PickFolder(nullptr, u"/tmp").empty());
  EXPECT_TRUE(headless.PickFiles(nullptr, u"GPX File(*.gpx)|*.gpx||").empty());
  EXPECT_FALSE(headless.OpenUrl(u"https://example.org/"));
  // Without this, later tests in the same process would get the headless answers.
  SetDefaultPrompts(dialogs);
  EXPECT_EQ(&CurrentPrompts(), dialogs);
}

}  // namespace
