/*
 * Drives the command manager through journal writing, registration, dispatch and replay, then
 * checks the system object. HandlerA and HandlerB record their calls as text in g_calls, so a test
 * can compare which ones ran, in what order and with what arguments. The fixture gives each test
 * its own folder but resets neither the manager singleton nor g_calls. Tests that expect no open
 * logs or an exact call list therefore count on a fresh process, or clear the list themselves.
 */
#include "base/cmdMgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "base/utStr.h"
#include "base/utUnicode.h"
#include "base/yqSys/yqSys.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using vztest::Utf16LeBytes;

namespace {

std::vector<std::string> g_calls;

// A null pointer becomes the text "null", so a missing argument still shows in the call list.
std::string TextOf(const utJsonValue_C* args) {
  if (!args) return "null";
  std::u16string text;
  args->WriteText(text, u"-", true);
  return Utf16ToUtf8(text);
}

cmdResult_S* HandlerA(const utJsonValue_C* args) {
  g_calls.push_back("a " + TextOf(args));
  return nullptr;
}

cmdResult_S* HandlerB(const utJsonValue_C* args) {
  g_calls.push_back("b " + TextOf(args));
  return nullptr;
}

// The name a stands here twice: registering three entries brings in the duplicate, registering two
// leaves it out.
const cmdTableEntry_S kTable[] = {{u"a", HandlerA}, {u"b", HandlerB}, {u"a", HandlerB}};

class CommandManager : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vztest::MakeTempDir("cmd");
    journal_ = (dir_ / "cmdLog.cmd").u16string();
    dump_ = (dir_ / "dump.log").u16string();
  }
  std::string Bytes(const std::u16string& file) const { return vztest::ReadFileBytes(fs::path(file)); }
  // Writes a journal file with the mark and the given text as it is on disk.
  std::u16string WriteJournal(std::u16string_view onDisk) {
    const std::u16string file = (dir_ / "replay.cmd").u16string();
    vztest::WriteFileBytes(fs::path(file), Utf16LeBytes(onDisk));
    return file;
  }

  fs::path dir_;
  std::u16string journal_, dump_;
};

TEST_F(CommandManager, JournalLinesAreNameJsonAndEndCrCrLf) {
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  mgr.OpenLogs(journal_.c_str(), dump_.c_str());
  EXPECT_EQ(Bytes(journal_), "\xFF\xFE") << "a new journal holds its mark";
  EXPECT_EQ(Bytes(dump_), "\xFF\xFE");

  const utJsonValue_C none;
  utJsonValue_C user;
  user.SetObject();
  user.AddMember(u"name", utJsonValue_C(u"Ann \"A\""));
  // Added after name, yet the expected journal line has age first, so the order of adding is not
  // the order written.
  user.AddMember(u"age", utJsonValue_C(41));
  mgr.Journal(u"undo", &none);
  mgr.Journal(u"profileAddNewUser", &user);
  mgr.Journal(u"redo", nullptr);
  mgr.DumpText(u"dumped line");

  EXPECT_EQ(Bytes(journal_), Utf16LeBytes(u"undo();\r\r\n"
                                          u"profileAddNewUser( { \"age\" : 41 , \"name\" : \"Ann \\\"A\\\"\" } );\r\r\n"
                                          u"redo();\r\r\n"));
  // The mark takes 2 bytes and undo(); takes 7 characters of 2 bytes, so byte 16 is where the
  // first line end begins; its three characters fill 6 bytes.
  EXPECT_EQ(std::string(Bytes(journal_).substr(16, 6)), std::string("\x0D\x00\x0D\x00\x0A\x00", 6));
  EXPECT_EQ(Bytes(dump_), Utf16LeBytes(u"dumped line\r\n"));
  ASSERT_NE(mgr.GetSystem(), nullptr);
  EXPECT_EQ(std::u16string(mgr.GetSystem()->GetDate()), u"2006/07/30");
}

TEST_F(CommandManager, DumpTextGoesIntoTheJournalWithoutADumpFile) {
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  mgr.DumpText(u"nowhere");  // nothing open: nothing happens
  mgr.Journal(u"undo", nullptr);
  mgr.OpenLogs(journal_.c_str(), nullptr);
  // With no dump file the text shares the journal, ending in one CR LF, while the command after it
  // keeps its CR CR LF.
  mgr.DumpText(u"text");
  mgr.Journal(u"undo", nullptr);
  EXPECT_EQ(Bytes(journal_), Utf16LeBytes(u"text\r\nundo();\r\r\n"));
}

TEST_F(CommandManager, NamesRegisterOnceAndDispatchFindsTheirHandler) {
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  EXPECT_FALSE(mgr.AddCommand(nullptr, HandlerA));
  // The third entry names a again with HandlerB; the later result "a 7" shows that HandlerA,
  // registered first, kept the name.
  mgr.RegisterCommands(3, kTable);
  EXPECT_FALSE(mgr.AddCommand(u"b", HandlerA)) << "the first registration stays";
  utJsonValue_C seven(7);
  EXPECT_TRUE(mgr.Dispatch(u"a", &seven));
  EXPECT_TRUE(mgr.Dispatch(std::u16string(u"b").c_str(), nullptr)) << "names compare by text";
  EXPECT_FALSE(mgr.Dispatch(u"c", &seven));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a 7", "b null"}));
}

TEST_F(CommandManager, ReplayCallsTheHandlersOfAJournalItWrote) {
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  mgr.RegisterCommands(2, kTable);
  mgr.OpenLogs(journal_.c_str(), nullptr);
  utJsonValue_C list;
  list.SetArray();
  list.Append(utJsonValue_C(u"x"));
  list.Append(utJsonValue_C(2.5));
  mgr.Journal(u"a", &list);
  mgr.Journal(u"unknown", nullptr);
  mgr.Journal(u"b", nullptr);
  // False is also what a missing file gives, so the return value does not tell whether handlers
  // ran; g_calls does. The unknown name between a and b does not stop the replay.
  EXPECT_FALSE(mgr.Replay(journal_.c_str()));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0], "a  [ \"x\" , 2.5 ] ");
  EXPECT_EQ(g_calls[1].substr(0, 2), "b ") << "an empty argument list still reaches the handler";
}

TEST_F(CommandManager, ReplayStopsAtTheFirstLineItCannotTake) {
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  mgr.RegisterCommands(2, kTable);
  // The opening a( and the 8998 digits make 9000 characters before the semicolon.
  const std::u16string longLine = u"a(" + std::u16string(8998, u'1') + u";";
  // Each case lists the calls expected from its text. In the first, a(1) runs, the line without a
  // parenthesis ends the replay, and a(2) is not reached; an empty name only skips its own line.
  struct Case {
    const char* what;
    std::u16string onDisk;
    std::vector<std::string> calls;
  } cases[] = {
      {"line without a parenthesis", u"a(1);\r\r\nplain\r\r\na(2);\r\r\n", {"a 1"}},
      {"line of only a parenthesis", u"a(1);\r\r\n(\r\r\na(2);\r\r\n", {"a 1"}},
      {"empty name is skipped", u"(junk);\r\r\na(2);\r\r\n", {"a 2"}},
      {"empty line", u"a(1);\r\r\n\r\r\na(2);\r\r\n", {"a 1"}},
      {"line of 9000 characters", u"a(1);\r\r\n" + longLine + u"\r\r\na(2);\r\r\n", {"a 1"}},
      {"last line without its end", u"a(1);\r\r\nb(\"z\");", {"a 1", "b \"z\""}},
      {"CR LF only runs lines together", u"a(1);\r\na(2);\r\n", {"a 1"}},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    mgr.Replay(WriteJournal(c.onDisk).c_str());
    EXPECT_EQ(g_calls, c.calls) << c.what;
  }
  g_calls.clear();
  EXPECT_FALSE(mgr.Replay((dir_ / "missing.cmd").u16string().c_str()));
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(CommandManager, LastResultIsACopy) {
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  cmdResult_S result;
  result.SetReturn(1, true);
  mgr.SetLastResult(result.status, result.value);
  // Resetting the source after the call shows that the manager holds its own status and value.
  result.Reset();
  EXPECT_EQ(mgr.GetLastResult().status, 1);
  EXPECT_EQ(TextOf(&mgr.GetLastResult().value), " { \"return\" : \"true\" } ");
  mgr.SetLastResult(0, result.value);
  EXPECT_EQ(mgr.GetLastResult().value.GetType(), kJsonNone);
}

// A handler that stops early hands back its own record without reporting it; the dispatcher must
// still make that record the last result, not leave the previous command's answer standing.
cmdResult_S* StopsEarly(const utJsonValue_C*) {
  // Static because the caller reads the record through the returned pointer after the handler has
  // ended.
  static cmdResult_S result;
  result.Reset();
  return &result;
}

cmdResult_S* FailsQuietly(const utJsonValue_C*) {
  static cmdResult_S result;
  result.SetReturn(2, false);
  return &result;
}

TEST_F(CommandManager, DispatchStoresTheRecordTheHandlerReturns) {
  cmdMgr_C& mgr = cmdMgr_C::GetInstance();
  mgr.AddCommand(u"stopsEarly", StopsEarly);
  mgr.AddCommand(u"failsQuietly", FailsQuietly);
  mgr.AddCommand(u"a", HandlerA);  // returns no record at all
  cmdResult_S previous;
  previous.SetReturn(1, true);

  const char16_t* names[] = {u"stopsEarly", u"a"};
  for (const char16_t* name : names) {
    // Seeded again for each name, so status 0 and an empty value can only come from this dispatch:
    // once from a reset record, once from a null return.
    mgr.SetLastResult(previous.status, previous.value);
    ASSERT_TRUE(mgr.Dispatch(name, nullptr));
    EXPECT_EQ(mgr.GetLastResult().status, 0) << Utf16ToUtf8(name);
    EXPECT_EQ(mgr.GetLastResult().value.GetType(), kJsonNone) << Utf16ToUtf8(name);
  }

  mgr.SetLastResult(previous.status, previous.value);
  ASSERT_TRUE(mgr.Dispatch(u"failsQuietly", nullptr));
  EXPECT_EQ(mgr.GetLastResult().status, 2);
  EXPECT_EQ(TextOf(&mgr.GetLastResult().value), " { \"return\" : \"false\" } ");

  mgr.SetLastResult(previous.status, previous.value);
  EXPECT_FALSE(mgr.Dispatch(u"notThere", nullptr));
  EXPECT_EQ(mgr.GetLastResult().status, 1) << "a name not in the table runs nothing and changes nothing";
}

TEST(SystemObject, KnowsTheProgramAndIsOnePerProcess) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(fs::path(GetProgramFolder()), exe.parent_path() / "");
  yqSys_C system;
  EXPECT_EQ(fs::path(system.GetProgramDir()) / system.GetProgramName(), exe);
  // The death test runs the block in a child process, where system already exists, so second is
  // one too many. Only standard error is matched, hence the redirect of standard output into it.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        yqSys_C second;
      },
      testing::KilledBySignal(SIGABRT), "Assertion failed in file \\.\\.\\\\\\.\\.\\\\yqSys\\\\sys, line 41\\.");
}

TEST(SystemObject, ClockSafeCountsMillisecondsOfAMonotonicClock) {
  const std::int64_t before = ClockSafe();
  ::usleep(20000);
  // Only the lower bound is checked, since a sleep may run longer than its 20 milliseconds.
  EXPECT_GE(ClockSafe() - before, 20);
  EXPECT_EQ(GetMainWindow(), nullptr) << "no main window in a test";
}

}  // namespace
