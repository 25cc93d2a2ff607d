// The project command object's export of tracks: the journal line, the five forms and the names it
// does not know, an empty selection, the track-database archive and a write that fails.
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportTrack.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "app/prod/win32/running/workbench/prjCmdObj.h"
#include "base/DebugLog.h"
#include "base/cmdMgr.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjFile.h"
#include "base/project/qzvProjStore.h"
#include "base/utTime.h"
#include "base/utUnicode.h"
#include "platform/prompts.h"
#include "tests/app/workbench/command_return.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

fs::path g_workspace;
utStr_C WorkspaceForLog() { return utStr_C(g_workspace.u16string().c_str()); }

// Little-endian UTF-16 bytes read back as text; the byte-order mark dropped.
std::u16string ReadUtf16(const fs::path& file) {
  const std::string bytes = vztest::ReadFileBytes(file);
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

class ExportTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fApp = vztest::MakeTestApplication();  // the sport manager's database open shows a progress window
    g_workspace = vztest::MakeTempDir("workspace");
    CDebugLog::SetWorkspaceSource(WorkspaceForLog);
    fOut = vztest::MakeTempDir("out");
    cmdMgr_C::GetInstance().OpenLogs((g_workspace / "cmdLog.cmd").u16string().c_str(),
                                     (g_workspace / "dump.log").u16string().c_str());
    CSportProjMgr* manager = CSportProjMgr::GetInstance();
    manager->SetWorkspace(vztest::MakeTempDir("program").u16string());
    ASSERT_EQ(manager->Open(g_workspace.u16string().c_str()), 0);
    fDoc = SportActiveDoc();
    fLineType = fDoc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  }

  // A line of `points` timed points a minute apart.
  qzvLine_C* Line(const char16_t* name, int points = 3) {
    qzvLine_C* line = qzvCreateLine(fDoc, name, fLineType, nullptr, nullptr);
    qzvWayPoint_C* after = nullptr;
    for (int i = 0; i < points; ++i) {
      utTime_S t{};
      t.SetFromUnixTime(1700000000 + 60 * i, 0);
      after = qzvInsertWayPointWithLog(fDoc, line, utPoint_S(), utGeoPoint_S(121.5 + i * 0.001, 25.0, 10.0), nullptr,
                                       t.high, t.low, 1.5, after, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    return line;
  }

  void PackTwoTracksAndReadTheArchive();

  std::u16string Out(const char* name) const { return (fOut / name).u16string(); }

  std::unique_ptr<QApplication> fApp;
  qzvProjDoc_C* fDoc = nullptr;
  qzvType_C* fLineType = nullptr;
  fs::path fOut;
};

TEST_F(ExportTrackTest, EachFormWritesItsFileAndTheJournalKeepsTheCall) {
  utList_C<qzvObj_C*> two, none;
  qzvLine_C* first = Line(u"Morning");
  qzvLine_C* second = Line(u"Evening");
  two.AddTail(second);
  two.AddTail(first);

  const struct {
    const char* ext;
    bool empty;
    int status;
  } cases[] = {
      {"gpx", false, 1},  {"nmea", false, 1}, {"kml", false, 1}, {"csv", false, 1},
      {"GPX", false, 2},  {"txt", false, 2},  {"", false, 2},
      // An empty selection: only the GPX writer makes a file without tracks.
      {"gpx", true, 1},   {"nmea", true, 2},  {"kml", true, 2},  {"csv", true, 2},
  };
  prjCmdObj_C* object = prjCmdObj_C::GetInstance();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + (c.empty ? " (empty)" : ""));
    const std::string file = std::string(c.empty ? "empty." : "two.") + (c.ext[0] ? c.ext : "none");
    const cmdResult_S* result =
        object->exportTrack(Utf8ToUtf16(c.ext), Out(file.c_str()), c.empty ? none : two, 0, 1, 0);
    EXPECT_EQ(result->status, c.status);
    EXPECT_EQ(Return(result), c.status == 1 ? "true" : "false");
    EXPECT_EQ(fs::exists(fOut / file), c.status == 1);
    EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, c.status);
  }
  EXPECT_EQ(two.GetHead(), second) << "the caller's list keeps its order";
  const std::string gpx = vztest::ReadFileBytes(fOut / "two.gpx");
  EXPECT_LT(gpx.find("Evening"), gpx.find("Morning")) << "tracks in list order";

  // Every call is journalled, the unknown forms too; the ids in list order as integers.
  const std::u16string journal = ReadUtf16(g_workspace / "cmdLog.cmd");
  const std::u16string path = Out("two.GPX");
  const std::u16string ids = u" [ " + Utf8ToUtf16(std::to_string(second->GetID())) + u" , " +
                             Utf8ToUtf16(std::to_string(first->GetID())) + u" ] ";
  // The object's writer puts its keys in their sorted order; the journal's text mode turns the line's
  // "\r\n" into "\r\r\n".
  EXPECT_NE(journal.find(u"exportTrack( { \"exportFileName\" : \"" + path + u"\" , \"exportTrackIdList\" : " + ids +
                         u" , \"ext\" : \"GPX\" } );\r\r\n"),
            std::u16string::npos)
      << Utf16ToUtf8(journal);
  const std::u16string log = ReadUtf16(g_workspace / "log" / "debug.log");
  std::size_t failures = 0;
  for (std::size_t at = log.find(u"Export GPX fail...\n"); at != std::u16string::npos;
       at = log.find(u"Export GPX fail...\n", at + 1))
    ++failures;
  EXPECT_EQ(failures, 6u) << "one line for each failed call, whatever the form";
}

TEST_F(ExportTrackTest, TheSameRecordHoldsTheLastCallsResultAndTheTableReachesIt) {
  utList_C<qzvObj_C*> lines;
  qzvLine_C* line = Line(u"Run");
  lines.AddTail(line);
  prjCmdObj_C* object = prjCmdObj_C::GetInstance();
  const cmdResult_S* good = object->exportTrack(u"gpx", Out("a.gpx"), lines, 0, 1, 0);
  const cmdResult_S* bad = object->exportTrack(u"xyz", Out("a.xyz"), lines, 0, 1, 0);
  EXPECT_EQ(good, bad);
  EXPECT_EQ(bad->status, 2);

  // Through the command table, as a replayed journal line arrives: the ids are looked up in the project.
  object->RegisterCommands();
  object->RegisterCommands();
  utJsonValue_C args(kJsonObject);
  args.AddMember(u"ext", utJsonValue_C(u"kml"));
  args.AddMember(u"exportFileName", utJsonValue_C(Out("b.kml").c_str()));
  utJsonValue_C ids(kJsonArray);
  ids.Append(utJsonValue_C(line->GetID()));
  ids.Append(utJsonValue_C(999999));  // no such line: passed over
  args.AddMember(u"exportTrackIdList", ids);
  ASSERT_TRUE(cmdMgr_C::GetInstance().Dispatch(u"exportTrack", &args));
  EXPECT_EQ(cmdMgr_C::GetInstance().GetLastResult().status, 1);
  EXPECT_NE(vztest::ReadFileBytes(fOut / "b.kml").find("Run"), std::string::npos);
  RecordedPrompts prompts;  // the view hands its document to the desktop's viewer
  for (const char16_t* name : {u"saveProject", u"saveProjectAs", u"exportProject", u"viewInGoogleEarth",
                               u"exportKMZ", u"exportHtml", u"exitProg"})
    EXPECT_TRUE(cmdMgr_C::GetInstance().Dispatch(name, nullptr)) << Utf16ToUtf8(name);
}

// In a process of its own: the tracks and their open databases live until the process ends, and it
// ends without the leak check's view of them.
TEST_F(ExportTrackTest, TheArchiveHoldsTheSelectedTracksDatabases) {
  const pid_t child = ::fork();
  if (child == 0) {
    PackTwoTracksAndReadTheArchive();
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

void ExportTrackTest::PackTwoTracksAndReadTheArchive() {
  CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"a@example.com", true);
  ASSERT_NE(user, nullptr);
  const fs::path root = g_workspace / "db.v5";
  utList_C<qzvObj_C*> lines;
  for (const char* name : {"TrackFile_1", "TrackFile_2"}) {
    // The track's own database, with its point line.
    fs::create_directories(root / name);
    qzvProjFile_C file;
    qzvProjDoc_C* trackDoc = file.NewProj((root / name).u16string().c_str(), 0);
    ASSERT_NE(trackDoc, nullptr);
    qzvType_C* type = trackDoc->GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
    qzvLine_C* points = qzvCreateLine(trackDoc, Utf8ToUtf16(name).c_str(), type, nullptr, nullptr);
    qzvInsertWayPoint(trackDoc, points, utPoint_S(), utGeoPoint_S(121.5, 25.0, 10.0), nullptr, nullptr, 0, 0, 0, 0, 0,
                      0, 0, 0);
    ASSERT_TRUE(file.SaveProj());
    file.CloseProj();

    CSportTrack* track = user->CreateTrack(Line(Utf8ToUtf16(name).c_str()), Utf8ToUtf16(name), 0);
    ASSERT_NE(track, nullptr);
    ASSERT_NE(track->GetLine(), nullptr);
    if (std::string(name) == "TrackFile_2") lines.AddTail(track->GetLine());
  }
  lines.AddTail(Line(u"not a track"));  // skipped
  const cmdResult_S* result = prjCmdObj_C::GetInstance()->exportTrack(u"rcn", Out("tracks.rcn"), lines, 0, 1, 0);
  EXPECT_EQ(result->status, 1);

  std::vector<std::string> names;
  unzFile zip = unzOpen64((fOut / "tracks.rcn").c_str());
  ASSERT_NE(zip, nullptr);
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[512];
    unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
    names.push_back(name);
  }
  unzClose(zip);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_EQ(name.rfind("TrackFile_2", 0), 0u) << name;
}

TEST_F(ExportTrackTest, AWriteThatFailsAnswersFalseAndKeepsTheOldFile) {
  vztest::WriteFileBytes(fOut / "big.gpx", "old");
  utList_C<qzvObj_C*> lines;
  lines.AddTail(Line(u"Long", 2000));
  const pid_t child = ::fork();
  if (child == 0) {
    // A full disk, as the file-size limit makes it: the export is far above 16 KiB, the log below.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16384, 16384};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const cmdResult_S* result = prjCmdObj_C::GetInstance()->exportTrack(u"gpx", Out("big.gpx"), lines, 0, 1, 0);
    const bool logged = ReadUtf16(g_workspace / "log" / "debug.log").find(u"Export GPX fail...\n") !=
                        std::u16string::npos;
    std::_Exit(result->status == 2 && logged ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(vztest::ReadFileBytes(fOut / "big.gpx"), "old");
}

}  // namespace
