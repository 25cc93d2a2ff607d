/*
 * Checks the archive format from both sides: archives written by CFileTar are examined byte by
 * byte, and archives built by RawArchive, which can hold names such as ../evil, are fed to its
 * readers. An archive is a 520-byte header, 780 bytes for each entry, then the bodies end to end.
 * Adding, writing, reading and extracting return 0 on success and 1 on the failures tested here,
 * and entries are counted from 1. Failed writes and extractions must also leave the disk as it
 * was.
 */
#include "base/FileTar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "base/utShellOps.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using vztest::ReadFileBytes;
using vztest::WriteFileBytes;

namespace {

std::u16string TarPath(const fs::path& p) { return FromFsPath(p); }

// Copies the bytes instead of casting, since an offset in the string need not be aligned; the
// value is read in the machine's byte order, so the tests expect a little-endian one.
uint32_t Le32(const std::string& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

void PutLe32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }

// A base folder holding a (10 bytes), b (20 bytes) and d/c.
fs::path MakeBase() {
  fs::path base = vztest::MakeTempDir("base");
  fs::create_directories(base / "d");
  WriteFileBytes(base / "a", std::string(10, 'a'));
  WriteFileBytes(base / "b", std::string(20, 'b'));
  WriteFileBytes(base / "d/c", "sea");
  return base;
}

// An archive file built by hand: (name, body, folder) entries laid out as the format says.
std::string RawArchive(const std::vector<std::tuple<std::u16string, std::string, bool>>& entries) {
  FileTarHeader header{};
  header.count = static_cast<int32_t>(entries.size());
  header.signature = CFileTar::kSignature;
  std::string table, bodies;
  // The first body starts after the table: with two entries, 520 + 2 * 780 = 2080.
  uint32_t offset = 520 + 780 * static_cast<uint32_t>(entries.size());
  for (const auto& [name, body, folder] : entries) {
    // Zeroed first, so a name shorter than the field is terminated; the copy below checks no
    // length, so names must stay under 256 units.
    FileTarEntry e{};
    // Taken before the body is appended, so it counts only the bodies of earlier entries; a folder
    // with an empty body shares its offset with the next entry.
    e.offset = offset + static_cast<uint32_t>(bodies.size());
    e.size = static_cast<uint32_t>(body.size());
    std::memcpy(e.name, name.data(), name.size() * 2);
    e.folder = folder;
    table.append(reinterpret_cast<const char*>(&e), sizeof e);
    bodies += body;
  }
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) + table + bodies;
}

}  // namespace

TEST(FileTar, WritesTheLayoutAndExtractsItBack) {
  fs::path base = MakeBase();
  CFileTar tar;
  tar.SetBaseFolder(TarPath(base));
  ASSERT_TRUE(tar.SetComment("archive note"));
  ASSERT_EQ(tar.AddFile(u"a", "first"), 0);
  ASSERT_EQ(tar.AddFile(u"b", nullptr), 0);
  fs::path archive = vztest::MakeTempDir("out") / "x.tar";
  ASSERT_EQ(tar.Write(TarPath(archive)), 0);

  std::string bytes = ReadFileBytes(archive);
  ASSERT_EQ(bytes.size(), 520u + 2 * 780 + 30);
  EXPECT_EQ(std::string(bytes.c_str()), "archive note");
  // The header's comment fills bytes 0 to 511, then come the count and the signature, 4 bytes
  // each.
  EXPECT_EQ(Le32(bytes, 512), 2u);
  EXPECT_EQ(Le32(bytes, 516), 0x01AD8C12u);
  EXPECT_EQ(Le32(bytes, 520), 2080u);  // bodies right after the table
  EXPECT_EQ(Le32(bytes, 524), 10u);
  EXPECT_EQ(bytes.substr(528, 4), std::string("a\0\0\0", 4));  // UTF-16LE name, zero-terminated
  // The entry's comment lies behind the 520-byte header, 4 bytes of offset, 4 of size and 512 of
  // name.
  EXPECT_EQ(std::string(bytes.c_str() + 520 + 520), "first");
  // The second entry starts at 520 + 780; its body follows the 10 bytes of the first, so 2080 +
  // 10.
  EXPECT_EQ(Le32(bytes, 1300), 2090u);
  EXPECT_EQ(bytes.substr(2080), std::string(10, 'a') + std::string(20, 'b'));

  // A folder entry carries the running offset and adds nothing to it.
  CFileTar nested;
  nested.SetBaseFolder(TarPath(base) + u"/");
  ASSERT_EQ(nested.AddFolder(u"d", "folder"), 0);
  ASSERT_EQ(nested.AddFile(u"d/c", ""), 0);
  ASSERT_EQ(nested.AddFile(u"a", ""), 0);
  ASSERT_EQ(nested.Write(TarPath(archive)), 0);
  FileTarEntry entry;
  ASSERT_EQ(CFileTar::ReadEntry(TarPath(archive), &entry, 1), 0);
  EXPECT_EQ(entry.folder, 1);
  EXPECT_EQ(entry.offset, 520u + 3 * 780);
  ASSERT_EQ(CFileTar::ReadEntry(TarPath(archive), &entry, 3), 0);
  EXPECT_EQ(entry.offset, 520u + 3 * 780 + 3);
  EXPECT_EQ(std::u16string(entry.name), u"a");

  fs::path target = vztest::MakeTempDir("extract");
  ASSERT_EQ(CFileTar::ExtractAll(TarPath(archive), TarPath(target)), 0);
  EXPECT_EQ(ReadFileBytes(target / "d/c"), "sea");
  EXPECT_EQ(ReadFileBytes(target / "a"), std::string(10, 'a'));
  ASSERT_EQ(CFileTar::ExtractEntry(TarPath(archive), 2, TarPath(target / "single")), 0);
  EXPECT_EQ(ReadFileBytes(target / "single"), "sea");
}

TEST(FileTar, LimitsOfTheTableAndItsFields) {
  fs::path base = MakeBase();
  CFileTar tar;
  tar.SetBaseFolder(TarPath(base));
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(tar.AddFolder(u"d", nullptr), 0);
  EXPECT_EQ(tar.AddFolder(u"d", nullptr), 1);
  EXPECT_EQ(tar.AddFile(u"a", nullptr), 1);
  EXPECT_EQ(tar.GetEntryCount(), 1024);

  CFileTar fields;
  fields.SetBaseFolder(TarPath(base));
  // Name and comment fields hold 256 units with the terminator, so 255 is the longest text that
  // fits. The 255-unit folder accepted below does not exist on disk: AddFolder, unlike AddFile,
  // does not require it.
  EXPECT_EQ(fields.AddFolder(std::u16string(256, u'n'), nullptr), 1);
  EXPECT_EQ(fields.AddFolder(std::u16string(255, u'n'), std::string(256, 'c').c_str()), 1);
  EXPECT_EQ(fields.AddFolder(u"../up", nullptr), 1);
  EXPECT_EQ(fields.AddFile(u"d", nullptr), 1);        // a folder is no file
  EXPECT_EQ(fields.AddFile(u"missing", nullptr), 1);
  EXPECT_EQ(fields.AddFolder(std::u16string(255, u'n'), std::string(255, 'c').c_str()), 0);
  EXPECT_FALSE(fields.SetComment(std::string(512, 'x').c_str()));
  EXPECT_TRUE(fields.SetComment(std::string(511, 'x').c_str()));
  EXPECT_EQ(fields.GetEntryCount(), 1);
  EXPECT_EQ(fields.GetSignature(), CFileTar::kSignature);

  fs::path big = base / "big";
  WriteFileBytes(big, "");
  std::error_code ec;
  // 4 GiB is one more than the largest 32-bit size; where the file cannot be made that long, the
  // check is skipped.
  fs::resize_file(big, uint64_t{1} << 32, ec);
  if (!ec) {
    EXPECT_EQ(fields.AddFile(u"big", nullptr), 1);  // sizes are 32-bit in the table
  }
}

TEST(FileTar, WriteFailsWhenAnAddedFileChangedOrWentAway) {
  fs::path base = MakeBase();
  fs::path archive = vztest::MakeTempDir("out") / "x.tar";
  WriteFileBytes(archive, "previous");
  using Change = void (*)(const fs::path&);
  // One change each of size, existence and time: the last keeps the size at 10, so the
  // modification time alone must give it away.
  Change changes[] = {
      [](const fs::path& f) { WriteFileBytes(f, std::string(11, 'a')); },
      [](const fs::path& f) { fs::remove(f); },
      [](const fs::path& f) { fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(1)); },
  };
  for (Change change : changes) {
    // Restores the 10 bytes that the previous change altered or removed, before the new archive
    // records them.
    WriteFileBytes(base / "a", std::string(10, 'a'));
    CFileTar tar;
    tar.SetBaseFolder(TarPath(base));
    ASSERT_EQ(tar.AddFile(u"a", nullptr), 0);
    ASSERT_EQ(tar.AddFile(u"b", nullptr), 0);
    change(base / "a");
    EXPECT_EQ(tar.Write(TarPath(archive)), 1);
    EXPECT_EQ(ReadFileBytes(archive), "previous");
  }
  int files = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(archive.parent_path())) ++files;
  EXPECT_EQ(files, 1);  // no temporary file left behind
}

TEST(FileTar, IndexesOutsideTheTableAreErrors) {
  fs::path dir = vztest::MakeTempDir("idx");
  WriteFileBytes(dir / "two.tar", RawArchive({{u"x", "1", false}, {u"y", "22", false}}));
  WriteFileBytes(dir / "none.tar", RawArchive({}));
  FileTarEntry entry;
  // A known pattern, so that a write to the offset by a refused read would show.
  std::memset(&entry, 0x5A, sizeof entry);
  for (int index : {0, -1, 3}) EXPECT_EQ(CFileTar::ReadEntry(TarPath(dir / "two.tar"), &entry, index), 1);
  EXPECT_EQ(entry.offset, 0x5A5A5A5Au);  // untouched
  EXPECT_EQ(CFileTar::ReadEntry(TarPath(dir / "none.tar"), &entry, 1), 1);
  EXPECT_EQ(CFileTar::ExtractEntry(TarPath(dir / "none.tar"), 1, TarPath(dir / "t")), 1);
  EXPECT_EQ(CFileTar::ExtractEntry(TarPath(dir / "missing.tar"), 1, TarPath(dir / "t")), 1);
  EXPECT_EQ(CFileTar::ExtractAll(TarPath(dir / "none.tar"), TarPath(dir)), 0);
  EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST(FileTar, DamagedArchivesAreErrorsNotReadsOutOfBounds) {
  fs::path dir = vztest::MakeTempDir("damaged");
  const std::string good = RawArchive({{u"x", "1", false}, {u"y", "22", false}});
  using Damage = void (*)(std::string&);
  // The intact archive has 520 + 1560 + 3 = 2083 bytes. A count of 5 would need a table up to
  // 4420, and a size of 1000 at offset 2081 would end at 3081. Entry damage is put into the second
  // entry, at 520 + 780.
  struct Case {
    const char* what;
    Damage damage;
  } cases[] = {
      {"short header", [](std::string& b) { b.resize(300); }},
      {"signature", [](std::string& b) { PutLe32(b, 516, 1); }},
      {"count above the limit", [](std::string& b) { PutLe32(b, 512, 1025); }},
      {"negative count", [](std::string& b) { PutLe32(b, 512, 0xFFFFFFFF); }},
      {"table past the end", [](std::string& b) { PutLe32(b, 512, 5); }},
      {"offset past the end", [](std::string& b) { PutLe32(b, 520 + 780, 0xFFFFFFF0); }},
      {"size past the end", [](std::string& b) { PutLe32(b, 520 + 780 + 4, 1000); }},
      {"offset inside the table", [](std::string& b) { PutLe32(b, 520 + 780, 8); }},
      {"name without its end", [](std::string& b) { std::memset(b.data() + 520 + 780 + 8, 'n', 512); }},
      {"folder flag", [](std::string& b) { b[520 + 780 + 776] = 7; }},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    WriteFileBytes(dir / "bad.tar", bytes);
    FileTarHeader header;
    FileTarEntry entry;
    bool headerBad = CFileTar::ReadHeader(TarPath(dir / "bad.tar"), &header) != 0;
    bool entryBad = CFileTar::ReadEntry(TarPath(dir / "bad.tar"), &entry, 2) != 0;
    // Damage to the header stops ReadHeader; damage to the table may show only when the entry is
    // read, so either may report it.
    EXPECT_TRUE(headerBad || entryBad) << c.what;
    EXPECT_EQ(CFileTar::ExtractEntry(TarPath(dir / "bad.tar"), 2, TarPath(dir / "out")), 1) << c.what;
    fs::path target = vztest::MakeTempDir("t");
    EXPECT_EQ(CFileTar::ExtractAll(TarPath(dir / "bad.tar"), TarPath(target)), 1) << c.what;
    // The first entry is intact in the cases that damage the second, so an empty target shows that
    // the whole table is checked before anything is written.
    EXPECT_TRUE(fs::is_empty(target)) << c.what;
  }
}

TEST(FileTar, NamesLeavingTheTargetRefuseTheWholeArchive) {
  fs::path dir = vztest::MakeTempDir("slip");
  fs::path target = dir / "target";
  fs::create_directories(target);
  // The plain name comes first to show that all names are checked before any extraction. In the
  // last one, sub goes down one level and the two .. go up, ending beside the target, with the
  // backslash counting as a separator.
  WriteFileBytes(dir / "evil.tar", RawArchive({{u"good", "g", false},
                                               {u"../evil", "e", false},
                                               {u"/abs", "a", false},
                                               {u"c:\\drive", "c", false},
                                               {u"sub\\..\\..\\back", "b", false}}));
  std::vector<std::u16string> refused;
  EXPECT_EQ(CFileTar::ExtractAll(TarPath(dir / "evil.tar"), TarPath(target), &refused), 1);
  EXPECT_EQ(refused, (std::vector<std::u16string>{u"../evil", u"/abs", u"c:\\drive", u"sub\\..\\..\\back"}));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_FALSE(fs::exists(dir / "evil"));

  // Archives written with "\" between folder and name extract into the folder.
  WriteFileBytes(dir / "old.tar", RawArchive({{u"f", "", true}, {u"f\\n", "inner", false}}));
  ASSERT_EQ(CFileTar::ExtractAll(TarPath(dir / "old.tar"), TarPath(target)), 0);
  EXPECT_EQ(ReadFileBytes(target / "f/n"), "inner");
}
