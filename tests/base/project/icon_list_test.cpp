// The project's icon list over the system pool, and the bounds of the attachment file list.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/project/qzvIconMgr.h"
#include "base/utShellOps.h"
#include "tests/base/RunInChild.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

// Icons travel from the pool's "icon" folder to the project's working copy and, on Commit, to the
// stored project. Both managers are process-wide singletons, so each icon test runs in a child and
// sets the root and folders before adding anything. The file list is a local object and is tested
// in-process.
TEST(IconMgr, AddIconFileNumbersNamesAndCommitCopiesThem) {
  vztest::RunInChild([] {
    const fs::path ws = vztest::MakeTempDir("icons");
    fs::create_directories(ws / "icon");
    vztest::WriteFileBytes(ws / "icon" / "Flag.png", "png");
    fs::create_directories(ws / "work" / "icon");
    fs::create_directories(ws / "stored" / "icon");
    SystemPoolIconMgr::GetInstance().SetRoot(FromFsPath(ws));
    ProjectIconMgr& icons = ProjectIconMgr::GetInstance();
    icons.SetFolders(FromFsPath(ws / "work"), FromFsPath(ws / "stored"));
    EXPECT_EQ(icons.AddIconFile(u"Flag"), u"Flag");
    // The name is taken, so a 1 is appended; callers must use the returned name.
    EXPECT_EQ(icons.AddIconFile(u"Flag"), u"Flag1");
    EXPECT_TRUE(fs::exists(ws / "work" / "icon" / "Flag1.png"));
    EXPECT_EQ(icons.AddIconFile(u"Nope"), u"");
    qzvFileList_C list;
    EXPECT_EQ(icons.ListIcons(list), 2);
    icons.RemoveIcon(u"Flag");
    EXPECT_FALSE(icons.ContainsIcon(u"Flag"));
    // Flag1 remains, and the freed name is given out again below without a number.
    EXPECT_EQ(icons.ListIcons(list), 1);
    EXPECT_EQ(icons.AddIconFile(u"Flag"), u"Flag");
    icons.Commit();
    EXPECT_EQ(vztest::ReadFileBytes(ws / "stored" / "icon" / "Flag1.png"), "png");
    EXPECT_EQ(icons.GetIconPath(u"Flag"), FromFsPath(ws / "work" / "icon" / "Flag.png"));
    // Failed expectations are recorded in the child's memory; the exit status carries them out.
    if (::testing::Test::HasFailure()) std::exit(1);
  });
}

TEST(IconMgr, CommitMakesTheStoredIconFolderOfAProjectThatHadNone) {
  vztest::RunInChild([] {
    const fs::path ws = vztest::MakeTempDir("icons");
    fs::create_directories(ws / "icon");
    vztest::WriteFileBytes(ws / "icon" / "Flag.png", "png");
    // Neither "stored/icon" nor "work" exists yet, so adding and committing must each create their
    // folder.
    fs::create_directories(ws / "stored");
    SystemPoolIconMgr::GetInstance().SetRoot(FromFsPath(ws));
    ProjectIconMgr& icons = ProjectIconMgr::GetInstance();
    icons.SetFolders(FromFsPath(ws / "work"), FromFsPath(ws / "stored"));
    ASSERT_EQ(icons.AddIconFile(u"Flag"), u"Flag");
    EXPECT_TRUE(icons.Commit());
    EXPECT_EQ(vztest::ReadFileBytes(ws / "stored" / "icon" / "Flag.png"), "png");
    if (::testing::Test::HasFailure()) std::exit(1);
  });
}

TEST(IconMgr, FileListIgnoresIndexesBeyondTheCountAndKnowsImageExtensions) {
  qzvFileList_C list;
  list.Add(u"a.txt", u".txt");
  // Index 5 fits the capacity of 32 but not the count of 1: the count is the bound, and SetAt
  // never grows the list.
  list.SetAt(5, u"x", u"y");
  list.SetAt(-1, u"x", u"y");
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetCapacity(), 32);
  EXPECT_EQ(list.GetName(3), u"");
  // Extensions match without a dot and in capitals; 0 means no image format.
  EXPECT_EQ(ImageFormatFromExtension(u"JPG"), 3);
  EXPECT_EQ(ImageFormatFromExtension(u"tif"), 6);
  EXPECT_EQ(ImageFormatFromExtension(u"txt"), 0);
}
