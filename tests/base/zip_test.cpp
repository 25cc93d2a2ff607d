#include "base/utZip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "base/utShellOps.h"
#include "tests/support/test_env.h"

extern char** environ;

namespace fs = std::filesystem;
using vztest::ReadFileBytes;
using vztest::WriteFileBytes;

namespace {

std::u16string Dir(const fs::path& p) { return FromFsPath(p) + u"/"; }

// Temporary folders of the code under test land in a private folder of this test.
fs::path PrivateTmp() {
  fs::path tmp = vztest::MakeTempDir("tmp");
  setenv("TMPDIR", tmp.c_str(), 1);
  return tmp;
}

std::vector<std::string> EntryNames(const fs::path& zipPath) {
  std::vector<std::string> names;
  unzFile zip = unzOpen64(zipPath.c_str());
  for (int rc = unzGoToFirstFile(zip); zip && rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    char name[512];
    unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0);
    names.push_back(name);
  }
  if (zip) unzClose(zip);
  return names;
}

// Writes a zip with the given (name, body) entries as they are, stored or deflated.
void WriteRawZip(const fs::path& zipPath, const std::vector<std::pair<std::string, std::string>>& entries,
                 int method = Z_DEFLATED) {
  zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, body] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                    Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    zipWriteInFileInZip(zip, body.data(), static_cast<unsigned>(body.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
}

// The exit code of `unzip -tq`, or -1 when the tool is not installed.
int UnzipTest(const fs::path& zipPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = zipPath.string();
  char* argv[] = {const_cast<char*>("unzip"), const_cast<char*>("-tq"), path.data(), nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "unzip", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? WEXITSTATUS(status) : -1;
}

// root: a.txt sub/b.txt sub/ü.txt photo/p.jpg photo/Image/i.jpg
fs::path MakeTree() {
  fs::path root = vztest::MakeTempDir("tree");
  fs::create_directories(root / "sub");
  fs::create_directories(root / "photo/Image");
  WriteFileBytes(root / "a.txt", "alpha");
  WriteFileBytes(root / "sub/b.txt", std::string(100000, 'b'));
  WriteFileBytes(root / "sub/\xC3\xBC.txt", "u");
  WriteFileBytes(root / "photo/p.jpg", "jpg");
  WriteFileBytes(root / "photo/Image/i.jpg", "image");
  return root;
}

fs::path Pack(const std::u16string& folder, const std::u16string& prefix, int depth) {
  fs::path zipPath = vztest::MakeTempDir("zip") / "out.zip";
  zipFile zip = zipOpen64(zipPath.c_str(), APPEND_STATUS_CREATE);
  EXPECT_TRUE(ZipAddFolderTree(zip, folder, prefix, depth));
  zipClose(zip, nullptr);
  return zipPath;
}

}  // namespace

TEST(Zip, PacksATreeWithSlashNamesAndUnpacksItBack) {
  PrivateTmp();
  fs::path root = MakeTree();
  fs::create_directory_symlink(root, root / "sub/loop");  // never followed
  fs::path zipPath = Pack(Dir(root), u"", 0);
  EXPECT_EQ(EntryNames(zipPath),
            (std::vector<std::string>{"a.txt", "photo/", "photo/p.jpg", "sub/", "sub/b.txt", "sub/\xC3\xBC.txt"}));

  fs::path cwd = fs::current_path();
  std::u16string folder = UnzipToTempFolder(FromFsPath(zipPath));
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(fs::current_path(), cwd);
  fs::path out = ToFsPath(folder);
  EXPECT_EQ(ReadFileBytes(out / "a.txt"), "alpha");
  EXPECT_EQ(ReadFileBytes(out / "sub/b.txt"), std::string(100000, 'b'));
  EXPECT_EQ(ReadFileBytes(out / "sub/\xC3\xBC.txt"), "u");
  EXPECT_EQ(ReadFileBytes(out / "photo/p.jpg"), "jpg");
}

TEST(Zip, ImageFoldersAreLeftOutAtDepthOneOnly) {
  fs::path root = MakeTree();
  EXPECT_EQ(EntryNames(Pack(Dir(root / "photo"), u"photo", 1)), (std::vector<std::string>{"photo/p.jpg"}));
  EXPECT_EQ(EntryNames(Pack(Dir(root / "photo"), u"photo", 2)),
            (std::vector<std::string>{"photo/Image/", "photo/Image/i.jpg", "photo/p.jpg"}));
}

TEST(Zip, NamesLeavingTheFolderRefuseTheWholeArchive) {
  fs::path tmp = PrivateTmp();
  fs::path zipPath = vztest::MakeTempDir("slip") / "evil.zip";
  WriteRawZip(zipPath, {{"good.txt", "g"},
                        {"../evil.txt", "e"},
                        {"/tmp/abs.txt", "a"},
                        {"C:/drive.txt", "c"},
                        {"dir\\..\\..\\back.txt", "b"},
                        {"fine/..x/y.txt", "ok"}});
  std::vector<std::u16string> refused;
  EXPECT_EQ(UnzipToTempFolder(FromFsPath(zipPath), &refused), u"");
  EXPECT_EQ(refused, (std::vector<std::u16string>{u"../evil.txt", u"/tmp/abs.txt", u"C:/drive.txt",
                                                  u"dir/../../back.txt"}));
  EXPECT_TRUE(fs::is_empty(tmp));  // the folder is gone and nothing landed beside it
  EXPECT_FALSE(fs::exists("/tmp/abs.txt") && ReadFileBytes("/tmp/abs.txt") == "a");
}

TEST(Zip, BackslashNamesUnpackIntoFoldersAndDamagedEntriesAreLeftOut) {
  PrivateTmp();
  fs::path zipPath = vztest::MakeTempDir("old") / "old.zip";
  WriteRawZip(zipPath, {{"dir\\file.txt", "inside"}, {"broken.txt", "UNIQUE-BODY-TEXT"}, {"last.txt", "L"}},
              0);
  std::string bytes = ReadFileBytes(zipPath);
  size_t at = bytes.find("UNIQUE-BODY-TEXT");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';  // the stored CRC no longer fits
  WriteFileBytes(zipPath, bytes);

  fs::path out = ToFsPath(UnzipToTempFolder(FromFsPath(zipPath)));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(ReadFileBytes(out / "dir/file.txt"), "inside");
  EXPECT_FALSE(fs::exists(out / "broken.txt"));
  EXPECT_EQ(ReadFileBytes(out / "last.txt"), "L");
}

TEST(Zip, AnArchiveThatCannotBeOpenedGivesAnEmptyFolder) {
  PrivateTmp();
  fs::path bad = vztest::MakeTempDir("bad") / "not.zip";
  WriteFileBytes(bad, "not a zip");
  std::u16string folder = UnzipToTempFolder(FromFsPath(bad));
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::is_empty(ToFsPath(folder)));
}

TEST(Zip, OurArchivesPassUnzipTest) {
  fs::path root = MakeTree();
  WriteFileBytes(root / "empty.txt", "");
  fs::path zipPath = Pack(Dir(root), u"", 0);
  int tested = UnzipTest(zipPath);
  if (tested < 0) GTEST_SKIP() << "unzip is not installed";
  EXPECT_EQ(tested, 0) << "unzip -t finds the archive damaged";
}
