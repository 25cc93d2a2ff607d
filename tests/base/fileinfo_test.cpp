/*
 * Builds small folder trees on disk and checks what the file list and its entries report about
 * them. Listed turns a filled list into paths relative to the tree, so order and content compare
 * in one step; the folder listing tests also check the returned count. Single entries are tested
 * for path parts, missing files, 64-bit sizes, and checksums with a byte limit, progress and an
 * abort flag.
 */
#include "base/FileInfo.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "base/utShellOps.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using vztest::WriteFileBytes;

namespace {

std::u16string Dir(const fs::path& p) { return FromFsPath(p) + u"/"; }

// Paths of the entries relative to root.
std::vector<std::string> Listed(const CFileInfoArray& list, const fs::path& root) {
  std::vector<std::string> out;
  for (int i = 0; i < list.GetSize(); ++i) {
    out.push_back(ToFsPath(list[i].GetFilePath()).lexically_relative(root).string());
  }
  return out;
}

// root: a.txt b.txt sub/x.bin sub/deep/y.txt sub2/
fs::path MakeTree() {
  fs::path root = vztest::MakeTempDir("tree");
  fs::create_directories(root / "sub/deep");
  fs::create_directories(root / "sub2");
  WriteFileBytes(root / "b.txt", "bb");
  WriteFileBytes(root / "a.txt", "a");
  WriteFileBytes(root / "sub/x.bin", "xxxx");
  WriteFileBytes(root / "sub/deep/y.txt", "y");
  return root;
}

}  // namespace

TEST(FileInfoArray, ListsFoldersBeforeTheirContentsAndSubFoldersBeforeFiles) {
  fs::path root = MakeTree();
  // The second case shows two rules: *.TXT matches a.txt regardless of case, and folders are
  // listed though the mask fits none of them. The third shows that leaving folders out of the list
  // does not stop the descent into them.
  struct Case {
    const char16_t* mask;
    bool recurse, addFolders;
    std::vector<std::string> expected;
  } cases[] = {
      {u"*", true, true, {"sub", "sub/deep", "sub/deep/y.txt", "sub/x.bin", "sub2", "a.txt", "b.txt"}},
      {u"*.TXT", true, true, {"sub", "sub/deep", "sub/deep/y.txt", "sub2", "a.txt", "b.txt"}},
      {u"*", true, false, {"sub/deep/y.txt", "sub/x.bin", "a.txt", "b.txt"}},
      {u"*", false, true, {"sub", "sub2", "a.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    CFileInfoArray list;
    std::atomic<int> count = 0;
    int added = list.AddDir(Dir(root), c.mask, c.recurse, 0, c.addFolders, nullptr, &count);
    EXPECT_EQ(Listed(list, root), c.expected);
    EXPECT_EQ(added, static_cast<int>(c.expected.size()));
    EXPECT_EQ(count.load(), added);
  }
}

TEST(FileInfoArray, EmptyFolderAndRaisedAbortFlagAddNothing) {
  CFileInfoArray list;
  EXPECT_EQ(list.AddDir(Dir(vztest::MakeTempDir("empty")), u"*", true, 0, true, nullptr, nullptr), 0);
  std::atomic<int> abort = 1;
  EXPECT_EQ(list.AddDir(Dir(MakeTree()), u"*", true, 0, true, &abort, nullptr), 0);
  EXPECT_EQ(list.GetSize(), 0);
}

TEST(FileInfoArray, LinkedFoldersAreListedButNeverEntered) {
  fs::path root = MakeTree();
  // The link leads back to the root that contains it, so entering it would list the tree inside
  // itself again and again.
  fs::create_directory_symlink(root, root / "sub/loop");
  CFileInfoArray list;
  list.AddDir(Dir(root), u"*", true, 0, true, nullptr, nullptr);
  std::vector<std::string> listed = Listed(list, root);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "sub/loop"), 1);
  EXPECT_EQ(list.GetSize(), 8);
  for (int i = 0; i < list.GetSize(); ++i) {
    if (list[i].IsLink()) {
      EXPECT_TRUE(list[i].IsDirectory());
    }
  }
}

TEST(FileInfoArray, SortModesPlaceNewEntriesBeforeEqualOnes) {
  fs::path root = vztest::MakeTempDir("sort");
  const char* names[] = {"a", "B", "c"};
  const char* bodies[] = {"333", "1", "22"};
  for (int i = 0; i < 3; ++i) WriteFileBytes(root / names[i], bodies[i]);
  // The sizes are 3, 1 and 2 for a, B and c: modes 2 and 3 order by size, up and down. Modes 4 and
  // 5 order by name, up and down, with capital B before small a. Mode 0 is expected in the order
  // of adding.
  struct Case {
    int mode;
    std::vector<std::string> expected;
  } cases[] = {{2, {"B", "c", "a"}}, {3, {"a", "c", "B"}}, {4, {"B", "a", "c"}}, {5, {"c", "a", "B"}},
               {0, {"a", "B", "c"}}};
  for (const Case& c : cases) {
    CFileInfoArray list;
    for (const char* name : names) list.AddFile(FromFsPath(root / name), c.mode);
    EXPECT_EQ(Listed(list, root), c.expected) << "mode " << c.mode;
  }

  CFileInfoArray list;
  CFileInfo first, second;
  first.Create(FromFsPath(root / "a"), 1);
  second.Create(FromFsPath(root / "a"), 2);
  list.AddFile(first, 4);
  // Both entries describe the same file, so their names tie; index 0 puts the new one first, and
  // the user value tells them apart.
  EXPECT_EQ(list.AddFile(second, 4), 0);
  EXPECT_EQ(list[0].GetUserValue(), 2);
}

TEST(FileInfo, NewEntriesPathPartsAndMissingPaths) {
  fs::path root = vztest::MakeTempDir("parts");
  WriteFileBytes(root / "name.tar.gz", "12345");
  CFileInfo info;
  // Create resolves the pattern to the file it matches, so the parts below come from the name on
  // disk; the extension starts at the last dot.
  info.Create(FromFsPath(root / "*.GZ"), 7);
  EXPECT_EQ(info.GetDir(), Dir(root));
  EXPECT_EQ(info.GetFileTitle(), u"name.tar");
  EXPECT_EQ(info.GetFileExt(), u".gz");
  EXPECT_EQ(info.GetFileName(), u"name.tar.gz");
  EXPECT_EQ(info.GetSize(), 5u);
  EXPECT_EQ(info.GetUserValue(), 7);
  EXPECT_FALSE(info.IsDirectory());

  CFileInfoArray list;
  list.AddFile(FromFsPath(root / "missing"), 0);
  // A missing file still gets an entry, marked by an empty path and attributes with all 32 bits
  // set.
  EXPECT_EQ(list[0].GetFilePath(), u"");
  EXPECT_EQ(list[0].GetAttributes(), 0xFFFFFFFFu);
  EXPECT_EQ(list[0].GetSize(), 0u);
}

TEST(FileInfo, SizesPastFourGibibytes) {
  fs::path file = vztest::MakeTempDir("big") / "sparse";
  WriteFileBytes(file, "");
  std::error_code ec;
  // Five bytes past 4 GiB: a size cut to 32 bits would read as 5.
  fs::resize_file(file, (uint64_t{1} << 32) + 5, ec);
  if (ec) GTEST_SKIP() << "no sparse files here";
  CFileInfo info;
  info.Create(FromFsPath(file), 0);
  EXPECT_EQ(info.GetSize(), (uint64_t{1} << 32) + 5);
  // The word sum of a limited run reads only the bytes asked for.
  EXPECT_EQ(info.ComputeWordSum(8, true, nullptr, nullptr), 0u);
}

TEST(FileInfo, Checksums) {
  fs::path root = vztest::MakeTempDir("sums");
  WriteFileBytes(root / "six", std::string("\x01\x02\x03\x04\x05\x06", 6));
  WriteFileBytes(root / "abc", "abc");
  WriteFileBytes(root / "eight", "12345678");

  CFileInfo six;
  six.Create(FromFsPath(root / "six"), 0);
  std::atomic<uint64_t> progress = 0;
  // Bytes are added as little-endian 32-bit words, the short tail filled with zeros: 0x04030201 +
  // 0x00000605 = 0x04030806. A limit of 0 means the whole file.
  EXPECT_EQ(six.ComputeWordSum(0, true, nullptr, &progress), 0x04030806u);
  EXPECT_EQ(progress.load(), 6u);

  CFileInfo abc;
  abc.Create(FromFsPath(root / "abc"), 0);
  EXPECT_EQ(abc.ComputeCrc32(0, true, nullptr, nullptr), 0x352441C2u);
  EXPECT_EQ(abc.ComputeCrc32(2, true, nullptr, nullptr), 0x352441C2u);

  CFileInfo eight;
  eight.Create(FromFsPath(root / "eight"), 0);
  uint32_t partial = eight.ComputeCrc32(4, true, nullptr, nullptr);
  // Stopped by the limit halfway through the file, the CRC comes back without zlib's closing
  // inversion, so the expected value is the complement of zlib's result for "1234".
  EXPECT_EQ(partial, ~static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("1234"), 4)));
  EXPECT_EQ(eight.ComputeCrc32(0, false, nullptr, nullptr),
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("12345678"), 8)));

  std::atomic<int> abort = 1;
  EXPECT_EQ(eight.ComputeWordSum(0, true, &abort, nullptr), 0u);
}
