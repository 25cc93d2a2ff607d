/*
 * Runs the path helpers and the file and tree operations on real folders made by MakeTempDir, and
 * checks the disk afterwards as well as the returned flag. File operations take a path or wildcard
 * pattern and leave folders alone, while tree operations take whole folders. Refused calls are
 * followed by a check that nothing was changed where that could go wrong. Two tests alter
 * process-wide state: one the current folder, the other TMPDIR.
 */
#include "base/utShellOps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "base/utPath.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using vztest::ReadFileBytes;
using vztest::WriteFileBytes;

namespace {

std::u16string U(const fs::path& p) { return FromFsPath(p); }

}  // namespace

TEST(ShellOps, WildcardsMatchWithoutCase) {
  // "*ab?" against "abcabd" needs a second try: the first "ab" matches but text is left over, so
  // the star must stretch to the later one. "*.*" also accepts a name without a dot, and an empty
  // pattern does not match "abc".
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } cases[] = {{u"x.bin", u"*.BIN", true}, {u"x.bin.txt", u"*.bin", false}, {u"noext", u"*.*", true},
               {u"ab", u"a?", true},       {u"a", u"a?", false},            {u"abcabd", u"*ab?", true},
               {u"", u"*", true},          {u"abc", u"", false}};
  for (const Case& c : cases) EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << ToFsPath(c.name);
}

TEST(ShellOps, PathTextTests) {
  EXPECT_TRUE(IsStrictParentPath(u"C:", u"C:/b"));
  EXPECT_TRUE(IsStrictParentPath(u"/Home/a", u"/home/A/b"));
  // A separator must follow the parent's text. That also keeps "/a" from passing as the parent of
  // "/ab/c".
  EXPECT_FALSE(IsStrictParentPath(u"C:", u"C:b"));
  EXPECT_FALSE(IsStrictParentPath(u"C:", u"C:"));
  EXPECT_FALSE(IsStrictParentPath(u"/a", u"/ab/c"));
  // A drive is one letter and a colon, with at most one slash of either kind after it.
  for (const char16_t* yes : {u"c:", u"C:/", u"z:\\"}) EXPECT_TRUE(IsDriveSpec(yes));
  for (const char16_t* no : {u"C:/x", u"1:", u"C", u"", u"CC:"}) EXPECT_FALSE(IsDriveSpec(no));
}

TEST(ShellOps, ClassifyAndAttributes) {
  fs::path root = vztest::MakeTempDir("classify");
  fs::create_directories(root / "d1");
  fs::create_directories(root / "d2");
  // The result is 0 for no match, 1 when only folders match and 2 once a file is among the
  // matches, as d3 is below.
  EXPECT_EQ(ClassifyPathMatch(U(root / "nothing*")), 0);
  EXPECT_EQ(ClassifyPathMatch(U(root / "d*")), 1);
  WriteFileBytes(root / "d3", "x");
  EXPECT_EQ(ClassifyPathMatch(U(root / "d*")), 2);

  EXPECT_EQ(GetPathAttributes(U(root / "d1").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  // FILE_ATTRIBUTE_NORMAL stands for a file with no other attribute, so it disappears once
  // read-only is set.
  EXPECT_EQ(GetPathAttributes(U(root / "d3").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetPathAttributes(U(root / "none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(SetPathAttributes(U(root / "d3").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetPathAttributes(U(root / "d3").c_str()), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(SetPathAttributes(U(root / "d3").c_str(), 0));
  EXPECT_TRUE(CreateFolder(U(root / "new").c_str()));
  EXPECT_FALSE(CreateFolder(U(root / "a/b").c_str()));  // one level only
}

TEST(ShellOps, FileOperationsRefuseFolderOnlySources) {
  fs::path root = vztest::MakeTempDir("filesonly");
  fs::create_directories(root / "dir");
  EXPECT_FALSE(CopyFiles(U(root / "dir"), U(root / "to"), true));
  // Read straight after the failed copy, before another operation can replace the code.
  EXPECT_EQ(GetShellOpLastError(), kErrorSourceIsFolder);
  // The pattern matches only the folder, so it is refused just like the folder's plain name.
  EXPECT_FALSE(DeleteFiles(U(root / "d*"), true));
  EXPECT_FALSE(RenameFiles(U(root / "dir"), U(root / "other"), true));
  EXPECT_TRUE(fs::is_directory(root / "dir"));
  EXPECT_FALSE(DeleteFiles(U(root / "missing.txt"), true));
}

TEST(ShellOps, CopyRenameAndDeleteFiles) {
  fs::path root = vztest::MakeTempDir("files");
  // A folder whose name fits the pattern, to show that copying and deleting by pattern pass over
  // folders.
  fs::create_directories(root / "RECORDS/sub.bin");
  WriteFileBytes(root / "RECORDS/a.bin", "A");
  WriteFileBytes(root / "RECORDS/b.BIN", "B");
  WriteFileBytes(root / "RECORDS/c.txt", "C");

  // A pattern copies the matching files (not folders) into a folder made for them.
  ASSERT_TRUE(CopyFiles(U(root / "RECORDS/*.BIN"), U(root / "BIN"), true));
  EXPECT_EQ(ReadFileBytes(root / "BIN/a.bin"), "A");
  // The pattern ignores case, but the copy keeps the source's own spelling.
  EXPECT_EQ(ReadFileBytes(root / "BIN/b.BIN"), "B");
  EXPECT_FALSE(fs::exists(root / "BIN/c.txt"));
  EXPECT_FALSE(fs::exists(root / "BIN/sub.bin"));
  // One file to a new name, replacing what is there.
  WriteFileBytes(root / "copy.txt", "old");
  ASSERT_TRUE(CopyFiles(U(root / "RECORDS/c.txt"), U(root / "copy.txt"), false));
  EXPECT_EQ(ReadFileBytes(root / "copy.txt"), "C");

  EXPECT_FALSE(RenameFiles(U(root / "copy.txt"), U(root / "BIN/a.bin"), true));  // never over a file
  ASSERT_TRUE(RenameFiles(U(root / "copy.txt"), U(root / "renamed.txt"), true));
  EXPECT_EQ(ReadFileBytes(root / "renamed.txt"), "C");

  ASSERT_TRUE(DeleteFiles(U(root / "RECORDS/*.bin"), true));
  EXPECT_TRUE(fs::is_directory(root / "RECORDS/sub.bin"));
  EXPECT_TRUE(fs::exists(root / "RECORDS/c.txt"));
  EXPECT_FALSE(fs::exists(root / "RECORDS/a.bin"));
}

TEST(ShellOps, TreesCopyMoveAndDeleteWithoutChangingTheCurrentFolder) {
  fs::path root = vztest::MakeTempDir("trees");
  fs::create_directories(root / "src/deep");
  WriteFileBytes(root / "src/deep/f", "F");
  fs::path cwd = root / "src/deep";
  // Standing deep inside the source tree makes any change of the current folder show up in the
  // getcwd check below.
  fs::current_path(cwd);

  // The target does not exist yet, so the copy becomes that folder; once it exists, the same call
  // puts src inside it.
  ASSERT_TRUE(CopyTree(U(root / "src"), U(root / "copy"), true));
  EXPECT_EQ(ReadFileBytes(root / "copy/deep/f"), "F");
  ASSERT_TRUE(CopyTree(U(root / "src"), U(root / "copy"), true));  // into the existing folder
  EXPECT_EQ(ReadFileBytes(root / "copy/src/deep/f"), "F");
  // Copying a tree into itself would keep meeting its own output, so it is refused before the
  // target is created.
  EXPECT_FALSE(CopyTree(U(root / "src"), U(root / "src/deep/inside"), true));
  EXPECT_FALSE(fs::exists(root / "src/deep/inside"));

  ASSERT_TRUE(MoveTree(U(root / "copy"), U(root / "moved"), true));
  EXPECT_EQ(ReadFileBytes(root / "moved/deep/f"), "F");
  EXPECT_FALSE(MoveTree(U(root / "moved"), U(root / "moved/x"), true));

  ASSERT_TRUE(DeleteTree(U(root / "src"), true));
  EXPECT_FALSE(fs::exists(root / "src"));
  char buffer[4096];
  // Linux reports no path for a current folder that was deleted. A valid path here would mean that
  // DeleteTree had moved the process elsewhere.
  EXPECT_EQ(::getcwd(buffer, sizeof buffer), nullptr);  // still in the folder that is gone
  // Gives the process an existing current folder again for what follows.
  fs::current_path(root);
  EXPECT_FALSE(DeleteTree(U(root / "src"), true));
}

TEST(ShellOps, OverlongPathsAreRefusedNotCut) {
  fs::path root = vztest::MakeTempDir("long");
  WriteFileBytes(root / "keep", "k");
  // A path cut to fit would name some other place, so the operation must fail as a whole.
  std::u16string longPath = U(root) + u"/" + std::u16string(300, u'x');
  EXPECT_FALSE(DeleteTree(longPath, true));
  EXPECT_FALSE(CopyTree(U(root / "keep"), longPath, true));
  EXPECT_EQ(ReadFileBytes(root / "keep"), "k");
}

TEST(ShellOps, FreshTempFoldersAreEmptyUnguessableAndAlone) {
  fs::path tmp = vztest::MakeTempDir("tmp");
  // Sends new temporary folders into an empty directory where they can be counted. The setting
  // stays for the rest of the process.
  setenv("TMPDIR", tmp.c_str(), 1);
  std::u16string a = MakeFreshTempFolder();
  std::u16string b = MakeFreshTempFolder();
  ASSERT_FALSE(a.empty());
  ASSERT_NE(a, b);
  EXPECT_TRUE(fs::is_empty(ToFsPath(a)));
  EXPECT_EQ(ToFsPath(a).parent_path(), tmp);
  std::string name = ToFsPath(a).filename().string();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(name.rfind("HTM", 0), 0u);
  EXPECT_EQ(name.size(), 9u);  // six random characters after the prefix
  int entries = 0;
  // Counting shows that no helper file was left beside the folders.
  for ([[maybe_unused]] auto& e : fs::directory_iterator(tmp)) ++entries;
  EXPECT_EQ(entries, 2);  // the two folders and nothing else
}
