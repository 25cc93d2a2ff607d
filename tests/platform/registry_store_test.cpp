/*
 * Checks how registry roots are kept on disk, and that they survive damage, killed writers and
 * writers in other processes. Some tests work on the in-memory tree with Serialize and Parse; the
 * others go through the registry calls and then read or replace the store file behind their back.
 * A root's file is read again when it has changed, which is why a handle opened earlier sees what
 * another process wrote. Warnings reach the tests through a handler that is shared by the whole
 * process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/durable_file.h"
#include "platform/registry_store.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

HKEY Create(const char16_t* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

void SetDword(HKEY key, const std::u16string& name, DWORD value) {
  ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4), ERROR_SUCCESS);
}

// Returns the status instead of asserting on it, since some callers expect the read to fail.
LSTATUS GetDword(HKEY key, const std::u16string& name, DWORD& value) {
  DWORD size = 4;
  return RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
}

// Widens byte by byte, which is right only for ASCII prefixes. Name("Value", 7) gives "Value7".
std::u16string Name(const char* prefix, int i) {
  std::string n = prefix + std::to_string(i);
  return std::u16string(n.begin(), n.end());
}

// Replaces a store file from outside, as another program or a broken disk would.
void ReplaceFile(const fs::path& file, const std::string& bytes) {
  // The temporary lies in the same folder, so the rename swaps the whole file in one step and no
  // reader can meet a half-written one.
  fs::path temp = file.string() + ".outside";
  vztest::WriteFileBytes(temp, bytes);
  fs::rename(temp, file);
}

// Finds files whose name starts with the store file's name followed by infix; a match further
// along the name doesn't count.
std::vector<fs::path> FilesBeside(const fs::path& file, const std::string& infix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().find(file.filename().string() + infix) == 0) found.push_back(entry.path());
  return found;
}

// Collects warnings for as long as it lives. The handler holds a pointer to this object, so the
// destructor must unset it, and the object must not be copied or moved. A second recorder would
// take over from the first.
struct WarningRecorder {
  std::vector<std::string> warnings;
  WarningRecorder() {
    RegSetWarningHandler([this](const std::string& m) { warnings.push_back(m); });
  }
  ~WarningRecorder() { RegSetWarningHandler(nullptr); }
};

}  // namespace

TEST(RegistryStore, EachRootIsOneFileInTheConfigurationFolder) {
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  const fs::path user = config / "Vevoziz/registry/HKEY_CURRENT_USER.vzreg";
  EXPECT_EQ(vzreg::StoreFile(vzreg::Root::CurrentUser), user);
  HKEY key = Create(u"Software\\Vevoziz");
  SetDword(key, u"Answer", 42);
  RegCloseKey(key);

  std::string why;
  auto tree = vzreg::Parse(vztest::ReadFileBytes(user), &why);
  ASSERT_TRUE(tree) << why;
  const vzreg::Key* stored = tree->FindSubKey(u"software");
  ASSERT_TRUE(stored && stored->FindSubKey(u"VEVOZIZ"));
  // A DWORD is stored with its low byte first, so 42 becomes 42, 0, 0, 0.
  EXPECT_EQ(stored->FindSubKey(u"Vevoziz")->FindValue(u"answer")->data, (std::vector<BYTE>{42, 0, 0, 0}));
  // Nothing was written under this root, so it has no file.
  EXPECT_FALSE(fs::exists(config / "Vevoziz/registry/HKEY_LOCAL_MACHINE.vzreg"));
  EXPECT_EQ(fs::status(user).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(RegistryStore, ParseRefusesWhatSerializeWouldNotWrite) {
  vzreg::Key root;
  root.AddSubKey(u"a").SetValue(u"v", REG_SZ, {1, 0});
  root.AddSubKey(u"b");
  const std::string good = vzreg::Serialize(root);
  ASSERT_TRUE(vzreg::Parse(good, nullptr));

  vzreg::Key duplicateKeys = root;
  // Renames "b" to "A" directly in the tree, leaving two keys that differ only in case. Going
  // through AddSubKey would not be a direct edit of the list.
  duplicateKeys.subkeys[1].name.assign(1, u'A');
  vzreg::Key duplicateValues = root;
  // The list is assigned whole, because SetValue would replace the first value instead of adding
  // its twin.
  duplicateValues.values = {{u"x", REG_SZ, {}}, {u"X", REG_SZ, {}}};
  vzreg::Key unsorted = root;
  std::swap(unsorted.subkeys[0], unsorted.subkeys[1]);
  vzreg::Key deep, ok;
  // Builds two chains of nested keys, one level past the limit and exactly at it, so that both
  // sides of the limit are checked.
  for (vzreg::Key* k : {&deep, &ok}) {
    vzreg::Key* at = k;
    for (std::size_t i = 0; i < (k == &deep ? vzreg::kMaxDepth + 1 : vzreg::kMaxDepth); ++i) at = &at->AddSubKey(u"d");
  }
  std::string flipped = good, versioned = good;
  flipped[good.size() - 3] ^= 0x20;
  versioned[4] = 2;
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"text", "HKEY_CURRENT_USER\nAnswer=42\n"},
      {"truncated", good.substr(0, good.size() - 1)},
      {"extended", good + '\0'},
      {"flipped bit", flipped},
      {"other version", versioned},
      {"duplicate keys", vzreg::Serialize(duplicateKeys)},
      {"duplicate values", vzreg::Serialize(duplicateValues)},
      {"unsorted keys", vzreg::Serialize(unsorted)},
      {"too deep", vzreg::Serialize(deep)},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(vzreg::Parse(c.bytes, &why)) << c.what;
    // A refusal must always come with a reason, since callers show it when they ask for one.
    EXPECT_FALSE(why.empty()) << c.what;
  }
  EXPECT_TRUE(vzreg::Parse(vzreg::Serialize(ok), nullptr)) << "the deepest key allowed";
}

// Value names keep the registry's rules in a key of many values: found and refused without regard to
// case, enumerated in order of creation, found again after a removal moved the rest up.
TEST(RegistryStore, ValueNamesInALargeKeyKeepTheNameRules) {
  vzreg::Key key;
  const int n = 5000;
  // BYTE(i) keeps only the low 8 bits: 4999 = 19 * 256 + 135 is stored as 135.
  for (int i = 0; i < n; ++i) ASSERT_TRUE(key.SetValue(Name("Value", i), REG_DWORD, {BYTE(i), 0, 0, 0}));
  ASSERT_TRUE(key.SetValue(u"\u00e9t\u00e9 \u03c3 \u0434\u0430", REG_SZ, {1, 0}));
  // SetValue returns whether anything changed. Value7 already holds these bytes, and a different
  // spelling alone is no change.
  EXPECT_FALSE(key.SetValue(u"VALUE7", REG_DWORD, {7, 0, 0, 0}));  // already exactly this
  EXPECT_TRUE(key.SetValue(u"value8", REG_DWORD, {9, 0, 0, 0}));
  // The 5000 numbered values plus the accented one; setting value8 replaced a value and added
  // none.
  EXPECT_EQ(key.values.size(), size_t(n + 1));
  EXPECT_EQ(key.values[8].name, u"Value8");  // replacing keeps the name's first spelling
  ASSERT_NE(key.FindValue(u"\u00c9T\u00c9 \u03a3 \u0414\u0410"), nullptr);
  // "Value" is the start of many names here but is not itself a name, so a prefix must not match.
  EXPECT_EQ(key.FindValue(u"Value"), nullptr);

  ASSERT_TRUE(key.RemoveValue(u"VALUE0"));
  EXPECT_FALSE(key.RemoveValue(u"value0"));
  EXPECT_EQ(key.values.front().name, u"Value1");
  // Samples the first, second, middle and last of the numbered values. After the removal each sits
  // one place lower, Value2500 at index 2499, so a lookup still using old positions would return
  // its neighbour.
  for (int i : {1, 2, 2500, n - 1}) {
    const vzreg::Value* value = key.FindValue(Name("vALUE", i));
    ASSERT_NE(value, nullptr) << i;
    EXPECT_EQ(value->name, Name("Value", i));
  }
  // A removed name that is set again counts as new and goes to the end, not back to its old place.
  ASSERT_TRUE(key.SetValue(u"Value0", REG_DWORD, {}));
  EXPECT_EQ(key.values.back().name, u"Value0");

  std::string why;
  auto loaded = vzreg::Parse(vzreg::Serialize(key), &why);
  ASSERT_TRUE(loaded) << why;
  EXPECT_EQ(loaded->values.size(), key.values.size());
  EXPECT_EQ(loaded->FindValue(u"value4999")->data, (std::vector<BYTE>{BYTE(4999), 0, 0, 0}));
  // Compares addresses, so that each name must lead to its own entry and not merely to one with
  // equal data.
  for (const vzreg::Value& value : loaded->values) ASSERT_EQ(loaded->FindValue(value.name), &value);
  vzreg::Key twice = key;
  // Pushed straight into the list, past SetValue, so that the serialized bytes really contain
  // Value4321 twice.
  twice.values.push_back({u"vAlUe4321", REG_SZ, {}});  // changed around the index: a stored file could say so
  EXPECT_FALSE(vzreg::Parse(vzreg::Serialize(twice), &why));
  EXPECT_EQ(why, "duplicate value name");
}

TEST(RegistryStore, DamagedFileIsMovedAsideAndTheRootStartsEmpty) {
  HKEY key = Create(u"Options");
  SetDword(key, u"Kept", 7);
  const fs::path file = vzreg::StoreFile(vzreg::Root::CurrentUser);
  std::string good = vztest::ReadFileBytes(file);
  std::string damaged = good.substr(0, good.size() - 2);

  WarningRecorder recorder;
  ReplaceFile(file, damaged);
  DWORD value = 0;
  // The handle was opened before the damage. Its key isn't in the empty tree that replaced the old
  // one, so the read reports a deleted key, not a missing value.
  EXPECT_EQ(GetDword(key, u"Kept", value), ERROR_KEY_DELETED) << "the root went on empty";
  ASSERT_EQ(recorder.warnings.size(), 1u);
  EXPECT_NE(recorder.warnings[0].find("damaged"), std::string::npos) << recorder.warnings[0];
  auto aside = FilesBeside(file, ".damaged-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(vztest::ReadFileBytes(aside[0]), damaged) << "the damaged file is kept for inspection";
  // Reading doesn't write an empty file in its place; the next change creates one.
  EXPECT_FALSE(fs::exists(file));

  RegCloseKey(key);
  // The old handle stays tied to the lost key, so the key has to be created again to write to it.
  key = Create(u"Options");
  SetDword(key, u"Fresh", 1);
  EXPECT_EQ(GetDword(key, u"Fresh", value), ERROR_SUCCESS);
  EXPECT_TRUE(vzreg::Parse(vztest::ReadFileBytes(file), nullptr));
  EXPECT_EQ(recorder.warnings.size(), 1u);
  RegCloseKey(key);
}

// A damaged file that could not be moved aside when it was read (its lock was out of reach) is never
// saved over: the next change moves it aside first.
TEST(RegistryStore, ADamagedFileLeftInPlaceIsMovedAsideBeforeTheNextSave) {
  HKEY key = Create(u"Options");
  SetDword(key, u"Kept", 7);
  RegCloseKey(key);
  const fs::path file = vzreg::StoreFile(vzreg::Root::CurrentUser);
  const fs::path lock = file.string() + ".lock";
  const std::string good = vztest::ReadFileBytes(file);
  const std::string damaged = good.substr(0, good.size() - 2);
  WarningRecorder recorder;
  ReplaceFile(file, damaged);
  fs::remove(lock);
  // A directory at the lock's path can't be opened for writing as a file, whatever the user's
  // rights.
  fs::create_directory(lock);  // the lock cannot be taken

  // Reading goes on without the lock, but moving the file aside doesn't, so the damaged bytes stay
  // where they are.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Options", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
      << "the root reads as empty";
  EXPECT_EQ(recorder.warnings.size(), 1u);
  EXPECT_EQ(vztest::ReadFileBytes(file), damaged) << "still in place";

  // The lock's path must be free again before Create, which is the first change and so needs the
  // lock.
  fs::remove(lock);
  key = Create(u"Options");
  SetDword(key, u"Fresh", 1);
  RegCloseKey(key);
  auto aside = FilesBeside(file, ".damaged-");
  ASSERT_EQ(aside.size(), 1u) << "moved aside before the save";
  EXPECT_EQ(vztest::ReadFileBytes(aside[0]), damaged);
  EXPECT_TRUE(vzreg::Parse(vztest::ReadFileBytes(file), nullptr));
}

// A writer killed at any moment leaves the old or the new file whole, never a broken one; the
// temporaries it leaves are cleared by the next writer.
TEST(RegistryStore, WriterKilledAtAnyMomentLeavesAWholeFile) {
  HKEY key = Create(u"Crash");
  SetDword(key, u"Counter", 0);
  std::vector<BYTE> ballast(200000, 0xAB);  // makes each save long enough to be cut
  RegSetValueExW(key, u"Ballast", 0, REG_BINARY, ballast.data(), DWORD(ballast.size()));
  WarningRecorder recorder;
  DWORD last = 0;
  // Each round forks a writer, waits for its first save and kills it after a longer delay than the
  // round before, from 0 to 7700 microseconds, so the kills land at different points of a save.
  for (int round = 0; round < 12; ++round) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child has no way out of this loop except the signal, so it never goes on into the
      // parent's part of the test.
      for (DWORD i = last + 1;; ++i) {
        DWORD v = i;
        RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
        if (i == last + 1) (void)!write(ready[1], "s", 1);  // one save done: now kill me anywhere
      }
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 instead of blocking forever.
    close(ready[1]);
    char saved;
    // Waits until last + 1 is saved. Without this the kill could come before any save and the
    // counter would not have to grow.
    ASSERT_EQ(read(ready[0], &saved, 1), 1);
    close(ready[0]);
    usleep(round * 700);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    DWORD now = 0;
    // The parent's own handle must pick up what the child wrote, and a broken file would show here
    // as an error.
    ASSERT_EQ(GetDword(key, u"Counter", now), ERROR_SUCCESS) << "round " << round;
    EXPECT_GT(now, last);
    last = now;
  }
  EXPECT_TRUE(recorder.warnings.empty()) << recorder.warnings.front();
  // One more save by a living process, which has to clear the killed writers' temporaries before
  // the folder is searched.
  SetDword(key, u"After", 1);
  const fs::path store = vzreg::StoreFile(vzreg::Root::CurrentUser);
  for (const auto& entry : fs::directory_iterator(store.parent_path()))
    EXPECT_NE(entry.path().filename().string().rfind(vz::DurableFile::TempPrefix(store), 0), 0u) << entry.path();
  RegCloseKey(key);
}

TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNoValue) {
  constexpr int kEach = 100;
  HKEY key = Create(u"Shared");
  std::vector<pid_t> children;
  for (const char* prefix : {"first", "second"}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child opens its own handle after the fork and asks only for the right to set values.
      HKEY own = nullptr;
      bool ok = RegOpenKeyExW(HKEY_CURRENT_USER, u"Shared", 0, KEY_SET_VALUE, &own) == ERROR_SUCCESS;
      for (int i = 0; ok && i < kEach; ++i) {
        DWORD v = DWORD(i);
        ok = RegSetValueExW(own, Name(prefix, i).c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4) ==
             ERROR_SUCCESS;
      }
      // Ends the child at once, without the parent's exit handlers or the rest of the tests. The
      // exit code is the only way its result gets back.
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  // Both writers must have finished before the values are counted.
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // Each save writes the whole root, so a writer that didn't first take in the other's latest save
  // would drop values and leave fewer than 200.
  EXPECT_EQ(count, 2u * kEach);
  for (const char* prefix : {"first", "second"})
    for (int i = 0; i < kEach; ++i) {
      // Outside the written range of 0 to 99, so a read that leaves the variable untouched can't
      // pass.
      DWORD v = 99999;
      ASSERT_EQ(GetDword(key, Name(prefix, i), v), ERROR_SUCCESS) << prefix << i;
      EXPECT_EQ(v, DWORD(i));
    }
  RegCloseKey(key);
}
