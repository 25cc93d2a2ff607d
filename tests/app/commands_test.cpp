/*
 * Checks that named commands can be dispatched once their tables are registered, and that the
 * journal of one run can be replayed to the same state. Both tests work on the one command manager
 * instance, and the second also on the process-wide undo history and g_value. The journal records
 * undo and redo but not the actions pushed, so a replay needs the same actions pushed beforehand.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/prod/win32/running/shell/toolCmdObj.h"
#include "app/prod/win32/running/workbench/CommandTables.h"
#include "app/prod/win32/running/workbench/trackCmdObj.h"
#include "base/UndoObj.h"
#include "base/cmdMgr.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

int g_value = 0;

class SetValue : public UndoObj_V {
 public:
  // Applies the change at once. The old value is read in the initializer, before the body
  // overwrites it.
  explicit SetValue(int to) : fFrom(g_value), fTo(to) { g_value = to; }
  void Undo() override { g_value = fFrom; }
  void Redo() override { g_value = fTo; }

 private:
  int fFrom, fTo;
};

TEST(CommandTables, EveryCommandIsRegisteredOnceAndDispatchable) {
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  // Holds only while nothing earlier in the process has registered the tables.
  EXPECT_FALSE(mgr.Dispatch(u"toolOptions", nullptr)) << "nothing is registered until asked";
  RegisterAllCommandTables();
  RegisterAllCommandTables();  // each object registers its table once
  for (const char16_t* name : {u"toolOptions", u"splitTrack", u"mergeTrack", u"moveObject", u"removeObject",
                               u"undo", u"redo"})
    EXPECT_TRUE(mgr.Dispatch(name, nullptr)) << std::u16string(name).size();
  EXPECT_FALSE(mgr.AddCommand(u"undo", nullptr));
}

TEST(CommandTables, AJournalReplaysThroughTheRegisteredHandlers) {
  const fs::path dir = vztest::MakeTempDir("ws");
  const std::u16string journal = (dir / "cmdLog.cmd").u16string();
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  mgr.OpenLogs(journal.c_str(), (dir / "dump.log").u16string().c_str());
  RegisterAllCommandTables();

  EXPECT_EQ(toolOptionsFromJson(nullptr)->status, 1);
  PushUndoAction(new SetValue(1));
  PushUndoAction(new SetValue(2));
  UndoLastAction();
  UndoLastAction();
  RedoLastAction();
  // The value goes 0, 1, 2 with the pushes, back to 1 and 0 with the undos, and to 1 with the
  // redo.
  EXPECT_EQ(g_value, 1);
  const std::string written = vztest::ReadFileBytes(fs::path(journal));
  EXPECT_EQ(written, vztest::Utf16LeBytes(u"toolOptions( { \"displayLanguage\" : \"0\" , \"latlng\" : \"dms\" , "
                                          u"\"separateTrackInterval\" : \"0\" , \"unit\" : \"metric\" } );\r\r\n"
                                          u"undo();\r\r\nundo();\r\r\nredo();\r\r\n"));

  // Replaying the journal of that run in a new one goes through the same steps.
  const fs::path earlier = dir / "earlier.cmd";
  // The replay journals to the original path again, so it has to read from a copy.
  fs::copy_file(fs::path(journal), earlier);
  ClearUndoHistory();
  g_value = 0;
  PushUndoAction(new SetValue(1));
  PushUndoAction(new SetValue(2));
  mgr.OpenLogs(journal.c_str(), nullptr);
  mgr.Replay(earlier.u16string().c_str());
  EXPECT_EQ(g_value, 1);
  // After undo, undo, redo one action is done and one undone, so both directions are open.
  EXPECT_TRUE(CanUndo());
  EXPECT_TRUE(CanRedo());
  EXPECT_EQ(vztest::ReadFileBytes(fs::path(journal)), written) << "the replayed commands journal again";
  ClearUndoHistory();
}

}  // namespace
