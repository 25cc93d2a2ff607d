/*
 * Checks the undo and redo stacks: the order in which actions run, when the history is dropped,
 * how a group acts as one step, and what goes to the command journal. The test action adds a
 * letter to a shared text and removes it on undo, while two strings record what ran and what was
 * deleted. Pushed actions belong to the history, which deletes them when it is cleared.
 */
#include "base/UndoObj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/cmdMgr.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/support/test_env.h"

namespace {

// Nothing here empties these strings between tests, so the exact compares need each test to start
// with fresh globals.
std::string g_trace;  // what the actions did, in order
std::string g_deleted;

// An action that adds its letter to a text, and takes it away again on undo.
class AppendLetter : public UndoObj_V {
 public:
  // Doing the action the first time is the same as redoing it, so the text changes before the
  // action is pushed.
  explicit AppendLetter(char letter) : fLetter(letter) { Redo(); }
  ~AppendLetter() override { g_deleted += fLetter; }
  void Undo() override {
    // Removes the last letter whichever it is, so the text is right only if undos run in reverse
    // order.
    g_text.pop_back();
    g_trace += std::string("-") + fLetter;
  }
  void Redo() override {
    g_text += fLetter;
    g_trace += std::string("+") + fLetter;
  }
  static inline std::string g_text;

 private:
  char fLetter;
};

// The returned pointer is only good while the history keeps the action.
UndoObj_V* Do(char letter) {
  auto* action = new AppendLetter(letter);
  PushUndoAction(action);
  return action;
}

int Status(cmdResult_S* result) { return result->status; }

class UndoStacks : public ::testing::Test {
 protected:
  void TearDown() override { ClearUndoHistory(); }
};

TEST_F(UndoStacks, UndoAndRedoWalkAChainOfActions) {
  const std::filesystem::path journal = vztest::MakeTempDir("undo") / "cmdLog.cmd";
  cmdMgr_C::GetInstance().OpenLogs(journal.u16string().c_str(), nullptr);
  Do('a'), Do('b'), Do('c');
  cmdResult_S* result = UndoLastAction();
  EXPECT_EQ(result->status, 1);
  std::u16string answer;
  result->value.WriteText(answer, u"", true);
  EXPECT_EQ(answer, u" { \"return\" : \"true\" } ");
  UndoLastAction();
  EXPECT_EQ(AppendLetter::g_text, "a");
  EXPECT_EQ(Status(RedoLastAction()), 1);
  EXPECT_EQ(AppendLetter::g_text, "ab");
  EXPECT_TRUE(CanUndo());
  EXPECT_TRUE(CanRedo());
  EXPECT_EQ(g_trace, "+a+b+c-c-b+b");
  EXPECT_EQ(vztest::ReadFileBytes(journal), vztest::Utf16LeBytes(u"undo();\r\r\nundo();\r\r\nredo();\r\r\n"));
  EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, 0) << "undo and redo leave the last result alone";
}

TEST_F(UndoStacks, EmptyStacksAnswerStatusZeroAndJournalNothing) {
  const std::filesystem::path journal = vztest::MakeTempDir("undo") / "cmdLog.cmd";
  cmdMgr_C::GetInstance().OpenLogs(journal.u16string().c_str(), nullptr);
  Do('a');
  EXPECT_EQ(Status(UndoLastAction()), 1);
  cmdResult_S* second = UndoLastAction();
  EXPECT_EQ(second->status, 0);
  EXPECT_EQ(second->value.GetType(), kJsonNone);
  // Drops the undone action, so the redo after it finds nothing.
  ClearRedoStack();
  EXPECT_EQ(Status(RedoLastAction()), 0);
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
  // Three calls were made, but only the undo that found an action left a line.
  EXPECT_EQ(vztest::ReadFileBytes(journal), vztest::Utf16LeBytes(u"undo();\r\r\n"));
}

TEST_F(UndoStacks, APushAfterAnUndoDropsTheWholeHistory) {
  Do('a'), Do('b');
  UndoLastAction();
  Do('c');
  EXPECT_EQ(g_deleted, "ab") << "the undo stack is cleared first, then the redo stack";
  EXPECT_EQ(Status(RedoLastAction()), 0);
  UndoLastAction();
  EXPECT_FALSE(CanUndo());
  // The text went from ab to a, then ac, and the last undo took away only the c.
  EXPECT_EQ(AppendLetter::g_text, "a") << "A was dropped, not undone";
}

TEST_F(UndoStacks, ARedoKeepsTheUndoneFlagSoTheNextPushStillDropsTheHistory) {
  Do('a'), Do('b');
  UndoLastAction();
  RedoLastAction();
  Do('c');
  // The redo had put B back on the undo stack, so the stack is deleted from the top: B, then A.
  EXPECT_EQ(g_deleted, "ba");
  UndoLastAction();
  EXPECT_FALSE(CanUndo());
}

TEST_F(UndoStacks, AGroupUndoesAndRedoesItsActionsAsOneStep) {
  const std::filesystem::path journal = vztest::MakeTempDir("undo") / "cmdLog.cmd";
  cmdMgr_C::GetInstance().OpenLogs(journal.u16string().c_str(), nullptr);
  UndoObj_V* a = Do('a');
  UndoObj_V* b = Do('b');
  // The number says how many actions right below the group belong to it, so the group is pushed
  // after them.
  auto* group = new MultiUndoObj_C(2);
  PushUndoAction(group);
  EXPECT_EQ(Status(UndoLastAction()), 1);
  EXPECT_FALSE(CanUndo());
  EXPECT_EQ(AppendLetter::g_text, "");
  // The group has to lie above its members here as well, or a redo would meet A first and run it
  // alone.
  EXPECT_EQ(group->fNext, a) << "redo stack from the top: group, A, B";
  EXPECT_EQ(a->fNext, b);
  EXPECT_EQ(b->fNext, nullptr);
  EXPECT_EQ(Status(RedoLastAction()), 1);
  EXPECT_EQ(AppendLetter::g_text, "ab");
  EXPECT_FALSE(CanRedo());
  EXPECT_EQ(group->fNext, b) << "undo stack from the top: group, B, A";
  // The group and its two members each leave a line, three for every step.
  EXPECT_EQ(vztest::ReadFileBytes(journal),
            vztest::Utf16LeBytes(u"undo();\r\r\nundo();\r\r\nundo();\r\r\nredo();\r\r\nredo();\r\r\nredo();\r\r\n"));
}

}  // namespace
