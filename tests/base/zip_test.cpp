/*
 * Checks packing a folder tree into a zip and unpacking a zip into a temporary folder. Archives
 * come from three sources: the packing code itself through Pack, minizip with arbitrary names
 * through WriteRawZip, and hand-laid bytes through LayOutZip where minizip would not write the
 * sizes or offsets wanted. Most tests unpack such an archive and compare the files on disk and the
 * list of refused names. PrivateTmp has to run before the unpacking whose leftovers a test looks
 * for, because it redirects TMPDIR for the whole process.
 */
#include "base/utZip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <zlib.h>

#include "base/utShellOps.h"
#include "tests/support/test_env.h"

// POSIX leaves this declaration to the program; UnzipTest passes it on so that the child runs in
// the same environment.
extern char** environ;

namespace fs = std::filesystem;
using vztest::ReadFileBytes;
using vztest::WriteFileBytes;

namespace {

std::u16string ZipDir(const fs::path& p) { return FromFsPath(p) + u"/"; }

// Temporary folders of the code under test land in a private folder of this test.
fs::path PrivateTmp() {
  fs::path tmp = vztest::MakeTempDir("tmp");
  // The 1 replaces a value already set. It stays in force until the next call, so a test that
  // wants an empty starting folder calls this again.
  setenv("TMPDIR", tmp.c_str(), 1);
  return tmp;
}

// Names come back in the archive's own order, so comparing the result with a list also checks the
// order in which entries were written.
std::vector<std::string> EntryNames(const fs::path& zipPath) {
  std::vector<std::string> names;
  unzFile zip = unzOpen64(zipPath.c_str());
  // With a null zip unzGoToFirstFile returns an error, so an archive that does not open gives an
  // empty list.
  for (int rc = unzGoToFirstFile(zip); zip && rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
    // Names must stay under 512 bytes: minizip adds the closing zero only when it fits in the
    // buffer.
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
  // A failed ASSERT leaves this helper alone, and the calling test runs on; it also requires the
  // helper to return void.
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

// An archive laid out byte by byte from the zip format, so that an entry's central record may point at
// any local record and declare any sizes. Every local record is followed by its data as given.
struct RawRecord {
  // The name and declaredSize of the central record come from the record itself, while its method,
  // CRC and compressed size come from the record that wrote the shared local one.
  std::string name;
  size_t local;            // index of the local record the central record points at
  uint64_t declaredSize;   // uncompressed size in both records
  uint32_t crc;
  int method;              // 0 stored, 8 deflated
  std::string data;        // the bytes after the local record (compressed size = their count)
};

void Put(std::string& out, uint64_t value, int bytes) {
  // Lowest byte first, as zip stores numbers: 0x04034b50 in 4 bytes becomes 50 4b 03 04. Bits
  // above the given width are dropped.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string LayOutZip(const std::vector<RawRecord>& records) {
  std::string out;
  std::vector<size_t> offsets;
  for (const RawRecord& r : records) {
    // The record whose local equals the count written so far adds the next local record. With 120
    // records of local 0, the first writes and the other 119 are skipped.
    if (r.local != offsets.size()) continue;  // only the first record of a place writes it
    offsets.push_back(out.size());
    Put(out, 0x04034b50, 4);
    Put(out, 20, 2);                // version needed
    Put(out, 0, 2);                 // flags
    Put(out, r.method, 2);
    Put(out, 0, 2);                 // time
    Put(out, 0x21, 2);              // 1 January 1980
    Put(out, r.crc, 4);
    Put(out, r.data.size(), 4);
    Put(out, r.declaredSize, 4);
    Put(out, r.name.size(), 2);
    Put(out, 0, 2);                 // extra field length
    out += r.name + r.data;
  }
  const size_t central = out.size();
  for (const RawRecord& r : records) {
    // This indexes the records, not the local records, so the record at position k must be the one
    // that wrote local record k. That holds when local equals the position, or when all records
    // share 0.
    const RawRecord& local = records[r.local];
    Put(out, 0x02014b50, 4);
    Put(out, 20, 2);  // made by
    Put(out, 20, 2);  // needed
    Put(out, 0, 2);
    Put(out, local.method, 2);
    Put(out, 0, 2);
    Put(out, 0x21, 2);
    Put(out, local.crc, 4);
    Put(out, local.data.size(), 4);
    Put(out, r.declaredSize, 4);
    Put(out, r.name.size(), 2);
    Put(out, 0, 2);   // extra
    Put(out, 0, 2);   // comment
    Put(out, 0, 2);   // disk
    Put(out, 0, 2);   // internal attributes
    Put(out, 0, 4);   // external attributes
    Put(out, offsets[r.local], 4);
    out += r.name;
  }
  // Taken before the end record is appended, which must not count towards the central directory's
  // size.
  const size_t centralSize = out.size() - central;
  Put(out, 0x06054b50, 4);
  Put(out, 0, 2);
  Put(out, 0, 2);
  // The count goes in twice: entries on this disk, then entries in total.
  Put(out, records.size(), 2);
  Put(out, records.size(), 2);
  Put(out, centralSize, 4);
  Put(out, central, 4);
  Put(out, 0, 2);
  return out;
}

// Raw deflate data (no zlib header) of the bytes.
std::string Deflated(const std::string& bytes) {
  z_stream z{};
  // Negative window bits make zlib write the bare stream that zip's method 8 holds.
  EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // A buffer of deflateBound bytes lets the single Z_FINISH call below complete; it is cut to the
  // real length afterwards.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Gives 0 for empty input, which is why empty entries can be written with a CRC of 0.
uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The size, CRC and data agree here, so a test can spoil one field and know that nothing else is
// wrong.
RawRecord DeflatedRecord(const std::string& name, size_t local, const std::string& body) {
  return {name, local, body.size(), Crc(body), 8, Deflated(body)};
}

// The exit code of `unzip -tq`, or -1 when the tool is not installed.
int UnzipTest(const fs::path& zipPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::string path = zipPath.string();
  char* argv[] = {const_cast<char*>("unzip"), const_cast<char*>("-tq"), path.data(), nullptr};
  pid_t pid;
  // Returns an error number instead of setting errno. Some systems report success and let the
  // child exit with 127 when the program cannot be run, so 127 also counts as not installed below.
  int rc = posix_spawnp(&pid, "unzip", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) != 127 ? WEXITSTATUS(status) : -1;
}

// root: a.txt sub/b.txt sub/ü.txt photo/p.jpg photo/Image/i.jpg
fs::path MakeZipTree() {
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
  // Closing writes the central directory, without which the returned file cannot be read as an
  // archive.
  zipClose(zip, nullptr);
  return zipPath;
}

}  // namespace

TEST(Zip, PacksATreeWithSlashNamesAndUnpacksItBack) {
  PrivateTmp();
  fs::path root = MakeZipTree();
  // The link points back at the root, so following it would add entries under sub/loop/ and fail
  // the list below.
  fs::create_directory_symlink(root, root / "sub/loop");  // never followed
  // Starting at depth 0 puts photo one level down, so photo/Image is missing from the expected
  // names.
  fs::path zipPath = Pack(ZipDir(root), u"", 0);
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
  fs::path root = MakeZipTree();
  EXPECT_EQ(EntryNames(Pack(ZipDir(root / "photo"), u"photo", 1)), (std::vector<std::string>{"photo/p.jpg"}));
  EXPECT_EQ(EntryNames(Pack(ZipDir(root / "photo"), u"photo", 2)),
            (std::vector<std::string>{"photo/Image/", "photo/Image/i.jpg", "photo/p.jpg"}));
}

// One bad name is enough to lose good.txt too, and the list still names every offender in archive
// order, with backslashes turned into slashes. A part such as "..x" is an ordinary name and is not
// listed.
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
  // A file of that name may already be there for other reasons, so it counts only if it holds this
  // archive's body.
  EXPECT_FALSE(fs::exists("/tmp/abs.txt") && ReadFileBytes("/tmp/abs.txt") == "a");
}

// Unlike a name that leaves the folder, a CRC mismatch costs just its own entry: the one after it
// still unpacks. Storing without compression keeps the body findable in the file's bytes.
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
  // A folder that exists but is empty tells an unreadable file from a refused archive, which gives
  // an empty string.
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::is_empty(ToFsPath(folder)));
}

TEST(Zip, OurArchivesPassUnzipTest) {
  fs::path root = MakeZipTree();
  WriteFileBytes(root / "empty.txt", "");
  fs::path zipPath = Pack(ZipDir(root), u"", 0);
  int tested = UnzipTest(zipPath);
  if (tested < 0) GTEST_SKIP() << "unzip is not installed";
  EXPECT_EQ(tested, 0) << "unzip -t finds the archive damaged";
}

// Archives that unpack to far more than they weigh are refused whole, naming the entry, before or while
// writing; nothing is left behind.
TEST(Zip, ArchivesThatUnpackPastTheirLimitAreRefusedWhole) {
  const std::string tenMegabytes(10 << 20, '\0');
  const std::string ten = Deflated(tenMegabytes);
  // One local record of 10 MiB of zeros, and 120 central records that all point at it.
  std::vector<RawRecord> overlapping;
  // Entries f000 to f101 make 102 times 10 MiB, or 1020 MiB. The expected refusal at f102
  // therefore needs a default limit of at least 1020 MiB and less than 1030.
  for (int i = 0; i < 120; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    overlapping.push_back({name, 0, tenMegabytes.size(), Crc(tenMegabytes), 8, ten});
  }
  // The CRC of these zeros fits the first 1000 bytes that small.bin inflates to, so the check of
  // the CRC alone would not show the surplus. The stored case does the same with "abcd" out of
  // eight bytes.
  const std::string thousand(1000, '\0');
  // 614,400 bytes, so two make 1,228,800: over the 1,048,576 of the smaller limit, under the
  // 2,097,152 of the larger. After a.txt the smaller one has 434,176 left, too little for b.txt.
  const std::string small(600 << 10, 's');
  struct Case {
    const char* what;
    std::vector<RawRecord> records;
    uint64_t limit;
    std::vector<std::u16string> refused;  // empty: unpacks whole
  } cases[] = {
      {"entries sharing one body, past the default limit", overlapping, kUnzipDefaultLimit, {u"f102"}},
      {"an entry that inflates past its declared size",
       {DeflatedRecord("first.txt", 0, "first"), {"small.bin", 1, 1000, Crc(thousand), 8, ten}},
       kUnzipDefaultLimit,
       {u"small.bin"}},
      {"a stored entry longer than it declares",
       {{"stored.bin", 0, 4, Crc("abcd"), 0, "abcdefgh"}},
       kUnzipDefaultLimit,
       {u"stored.bin"}},
      {"an entry declaring more than is left of the caller's limit",
       {DeflatedRecord("a.txt", 0, small), DeflatedRecord("b.txt", 1, small)},
       1 << 20,
       {u"b.txt"}},
      {"the same entries within the caller's limit",
       {DeflatedRecord("a.txt", 0, small), DeflatedRecord("b.txt", 1, small)},
       2 << 20,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that what an accepted archive leaves cannot be taken for
    // remains of a refused one.
    fs::path tmp = PrivateTmp();
    fs::path zipPath = vztest::MakeTempDir("bomb") / "bomb.zip";
    WriteFileBytes(zipPath, LayOutZip(c.records));
    std::vector<std::u16string> refused;
    const std::u16string folder = UnzipToTempFolder(FromFsPath(zipPath), &refused, c.limit);
    EXPECT_EQ(refused, c.refused);
    if (!c.refused.empty()) {
      EXPECT_EQ(folder, u"");
      EXPECT_TRUE(fs::is_empty(tmp)) << "something was left behind";
      continue;
    }
    // An accepted case must hold a.txt and b.txt with the body of small, since the checks from
    // here on read those.
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(ReadFileBytes(ToFsPath(folder) / "a.txt"), small);
    EXPECT_EQ(ReadFileBytes(ToFsPath(folder) / "b.txt"), small);
  }
}

// The archives the unpacking reads from the raw records: deflated, stored, empty and damaged entries.
TEST(Zip, RawEntriesUnpackAsDeclared) {
  PrivateTmp();
  const std::string body = "hello, hello, hello, hello";
  // The local numbers 3 and 4 must match the positions of these records in the list given to
  // LayOutZip.
  RawRecord wrongCrc = DeflatedRecord("crc.txt", 3, "body");
  // Flipping one bit makes the CRC wrong in both the local and the central record, as both are
  // written from this field.
  wrongCrc.crc ^= 1;
  RawRecord cut = DeflatedRecord("cut.txt", 4, std::string(5000, 'c') + body);
  // LayOutZip takes the compressed size from the shortened data, so the layout stays consistent
  // and only the deflate stream ends early. That is why last.txt can still be found and unpacked.
  cut.data.resize(cut.data.size() / 2);
  fs::path zipPath = vztest::MakeTempDir("raw") / "raw.zip";
  WriteFileBytes(zipPath, LayOutZip({DeflatedRecord("d/deflated.txt", 0, body),
                                     {"stored.txt", 1, body.size(), Crc(body), 0, body},
                                     {"empty.txt", 2, 0, 0, 0, ""},
                                     wrongCrc,
                                     cut,
                                     DeflatedRecord("last.txt", 5, "L"),
                                     {"no-data.txt", 6, 0, 0, 8, ""}}));
  const fs::path out = ToFsPath(UnzipToTempFolder(FromFsPath(zipPath)));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(ReadFileBytes(out / "d/deflated.txt"), body);
  EXPECT_EQ(ReadFileBytes(out / "stored.txt"), body);
  EXPECT_TRUE(fs::exists(out / "empty.txt"));
  EXPECT_FALSE(fs::exists(out / "crc.txt"));
  EXPECT_FALSE(fs::exists(out / "cut.txt"));
  EXPECT_EQ(ReadFileBytes(out / "last.txt"), "L");
  EXPECT_TRUE(fs::exists(out / "no-data.txt"));  // deflated, but without a byte of data: empty and whole
}
