/*
 * Checks path handling on two levels. The PathText tests work on the characters alone: separators,
 * appended parts, file names and folder lengths. The PathFiles tests create real files in a
 * temporary folder and check existence, size, removal and stream reading against them. Paths are
 * 16-bit text and are converted where the tests meet std::filesystem.
 */
#include "base/utPath.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utMem.h"
#include "base/utStr.h"
#include "tests/support/test_env.h"

namespace {

std::u16string PathText(const utStr_C& s) { return s.GetBuffer(); }
std::u16string Wide(const std::string& utf8) { return std::filesystem::path(utf8).u16string(); }
// Keeps null apart from an empty text in the tables: an empty path has no file name at all, while
// "/d/" has an empty one.
std::u16string Or(const char16_t* text) { return text ? text : u"<null>"; }

TEST(PathText, TrailingSeparatorAndAppends) {
  // Mode 0 adds a separator, mode 1 removes one and mode 2 leaves "/a" alone. An empty text stays
  // empty in mode 0, since a lone separator would name the root folder.
  struct Case {
    const char16_t* text;
    int mode;
    const char16_t* want;
  } cases[] = {{u"/a", 0, u"/a/"}, {u"/a/", 0, u"/a/"}, {u"/a/", 1, u"/a"}, {u"/", 1, u""},
               {u"/a", 1, u"/a"},  {u"/a", 2, u"/a"},   {u"", 0, u""}};
  for (const Case& c : cases) {
    utStr_C s(c.text);
    s.SetTrailingBackslash(c.mode);
    EXPECT_EQ(PathText(s), c.want) << Or(c.text).size() << " mode " << c.mode;
  }
  utStr_C workspace(u"/home/u/ws/");
  // The append changes the string itself, so the file name below lands inside log/.
  EXPECT_EQ(std::u16string(workspace.AppendDir(u"log")), u"/home/u/ws/log/");
  EXPECT_EQ(std::u16string(workspace.AppendFileName(u"debug.log")), u"/home/u/ws/log/debug.log");
}

TEST(PathText, PartsOfAPath) {
  // The extension starts at the first dot, so "d.b.c" gives "d". A leading dot does not count and
  // ".profile" stays whole.
  struct Case {
    const char16_t* path;
    bool withoutExtension;
    const char16_t* name;
  } cases[] = {{u"/d.b.c", true, u"d"},          {u"/d/.profile", true, u".profile"},
               {u"/d/a.txt", false, u"a.txt"},   {u"name.txt", true, u"name"},
               {u"/d/", false, u""},             {u"", false, nullptr},
               {u"/x/\u4E2D.gpx", true, u"\u4E2D"}};
  for (const Case& c : cases)
    EXPECT_EQ(Or(utPath_C(c.path).GetFileName(c.withoutExtension)), Or(c.name)) << Or(c.path).size();

  EXPECT_EQ(utPath_C(u"name.txt").GetDirLength(false), 0);
  // The length includes the last separator: "/a/b/" has 5 characters. With true the file must
  // exist, otherwise the answer is -1.
  EXPECT_EQ(utPath_C(u"/a/b/c.txt").GetDirLength(false), 5);
  EXPECT_EQ(utPath_C(nullptr).GetDirLength(false), 0);
  EXPECT_EQ(utPath_C(u"/a/b/missing.txt").GetDirLength(true), -1);
  EXPECT_EQ(Or(utPath_C(u"/a/b/c.txt").GetDirPart(false)), u"/a/b/");
  EXPECT_EQ(Or(utPath_C(u"/a/b/missing.txt").GetDirPart(true)), u"");
  EXPECT_EQ(Or(utPath_C(u"a\\b\\c", u'\\').GetFileName(false)), u"c");
}

TEST(PathFiles, ExistenceAndSize) {
  std::filesystem::path dir = vztest::MakeTempDir("path");
  // 70000 does not fit in 16 bits; a size cut to that width would read 4464. The accented name
  // also exercises the conversion of the path.
  vztest::WriteFileBytes(dir / "f\xC3\xA9.bin", std::string(70000, 'x'));
  std::u16string file = Wide((dir / "f\xC3\xA9.bin").string());
  std::u16string folder = Wide(dir.string());

  EXPECT_TRUE(utStr_C(file.c_str()).IsExistingFile());
  EXPECT_FALSE(utStr_C(file.c_str()).IsExistingDir());
  EXPECT_TRUE(utStr_C(folder.c_str()).IsExistingDir());
  EXPECT_FALSE(utStr_C(folder.c_str()).IsExistingFile());
  EXPECT_FALSE(utStr_C().IsExistingDir());
  EXPECT_EQ(utPath_C(file.c_str()).GetFileSize(), 70000u);
  EXPECT_EQ(utPath_C(folder.c_str()).GetFileSize(), 0u);
  EXPECT_EQ(Or(utPath_C(file.c_str()).GetDirPart(true)), folder + u"/");
  EXPECT_EQ(utPath_C(file.c_str()).GetDirLength(true), static_cast<int>(folder.size() + 1));
}

TEST(PathFiles, PathsOf260CharactersOrMoreAreRefused) {
  std::filesystem::path dir = vztest::MakeTempDir("long");
  std::u16string base = Wide(dir.string()) + u"/";
  // A real file whose path is exactly 260 characters, and one just below.
  for (size_t length : {size_t{259}, size_t{260}}) {
    // The name is padded with n until the whole path, folder included, has exactly the wanted
    // length.
    std::u16string path = base + std::u16string(length - base.size(), u'n');
    std::filesystem::path native(path);
    vztest::WriteFileBytes(native, "x");
    ASSERT_TRUE(std::filesystem::exists(native));
    // The file exists in both rounds, so a refusal comes from the helpers' own limit and not from
    // the file system.
    bool accepted = length < kMaxPathChars;
    EXPECT_EQ(utStr_C(path.c_str()).IsExistingFile(), accepted) << length;
    EXPECT_EQ(utPath_C(path.c_str()).GetFileSize(), accepted ? 1u : 0u);
    EXPECT_EQ(utPath_C(path.c_str()).GetFileName(false) != nullptr, accepted);
    EXPECT_EQ(utPath_C(path.c_str()).GetDirPart(false) != nullptr, accepted);
    EXPECT_EQ(RemoveFile(path.c_str()), accepted);
  }
}

TEST(PathFiles, FolderFileAndStreamWrappers) {
  std::filesystem::path dir = vztest::MakeTempDir("wrap");
  std::u16string sub = Wide((dir / "sub").string());
  EXPECT_TRUE(MakeDirectory(sub.c_str()));
  EXPECT_FALSE(MakeDirectory(sub.c_str()));
  EXPECT_FALSE(RemoveFile(sub.c_str()));

  std::u16string file = sub + u"/j.cmd";
  FILE* out = OpenFileStream(file.c_str(), u"w+,ccs=UTF-16LE");
  ASSERT_NE(out, nullptr);
  // The literal is split so that the hex escape for 0xFE does not swallow the A. The bytes 2D 4E
  // are one little-endian unit, 0x4E2D, and the seventh byte has no partner.
  std::fwrite("\xFF\xFE" "A\0\x2D\x4E" "z", 1, 7, out);
  CloseFileStream(out);
  FILE* in = OpenFileStream(file.c_str(), u"rb");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(ReadWideChar(in), 0xFEFF);
  EXPECT_EQ(ReadWideChar(in), u'A');
  EXPECT_EQ(ReadWideChar(in), 0x4E2D);
  EXPECT_EQ(ReadWideChar(in), -1);  // a lone last byte is no unit
  // The failed read has used up the lone byte, so the stream is at its end.
  EXPECT_EQ(ReadByte(in), EOF);
  CloseFileStream(in);

  EXPECT_EQ(OpenFileStream((sub + u"/missing").c_str(), u"r"), nullptr);
  EXPECT_FALSE(RemoveFolder(sub.c_str()));  // not empty
  EXPECT_TRUE(RemoveFile(file.c_str()));
  EXPECT_TRUE(RemoveFolder(sub.c_str()));
  EXPECT_FALSE(utStr_C(sub.c_str()).IsExistingDir());
}

}  // namespace
