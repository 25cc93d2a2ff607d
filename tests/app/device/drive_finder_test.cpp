// The watch drive finder on a mount table and a sysfs block folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/prod/win32/running/device/WatchDriveFinder.h"
#include "base/utUnicode.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

// Runs the finder on made-up drives, so no real one is touched. Disk builds the block folder
// entries and returns a device path, Mount makes the mount point, and Table writes both into the
// mount table. Found then runs a fresh finder over it and must come last. The finder's paths are
// static, so SetUp sets them for each test and TearDown restores the system's own.
class DriveFinder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = vztest::MakeTempDir("drives");
    fs::create_directories(base_ / "block");
    CWatchDriveFinder::SetMountTable((base_ / "mounts").string());
    CWatchDriveFinder::SetBlockClassFolder((base_ / "block").string());
    CWatchDriveFinder::SetExtraRoots({});
  }
  void TearDown() override {
    CWatchDriveFinder::SetMountTable("/proc/self/mounts");
    CWatchDriveFinder::SetBlockClassFolder("/sys/class/block");
  }

  // A disk (removable or not) with an optional partition, as sysfs links them: the partition's folder
  // lies inside its disk's.
  std::string Disk(const std::string& name, bool removable, const std::string& partition = "") {
    fs::path disk = base_ / "devices" / name;
    fs::create_directories(disk);
    // The removable mark lies in the disk's folder only, so for a partition such as sdb1 the
    // finder has to get it from the parent.
    std::ofstream(disk / "removable") << (removable ? "1\n" : "0\n");
    fs::create_directory_symlink(disk, base_ / "block" / name);
    if (partition.empty()) return "/dev/" + name;
    fs::create_directories(disk / partition);
    std::ofstream(disk / partition / "partition") << "1\n";
    fs::create_directory_symlink(disk / partition, base_ / "block" / partition);
    return "/dev/" + partition;
  }
  fs::path Mount(const std::string& name, const char* entry) {
    fs::path point = base_ / "mnt" / name;
    fs::create_directories(point);
    // A null entry leaves the mount point empty.
    if (entry) fs::create_directories(point / entry);
    return point;
  }
  void Table(const std::string& text) { std::ofstream(base_ / "mounts") << text; }
  std::string Found(bool* ok) {
    // This text still being there afterwards shows that a search without a result leaves root
    // alone.
    utStr_C root(u"unchanged");
    CWatchDriveFinder finder;
    *ok = finder.FindWatchDrives(root);
    count_ = finder.WatchDriveCount();
    return Utf16ToUtf8(root.GetBuffer());
  }

  fs::path base_;
  int count_ = 0;
};

TEST_F(DriveFinder, OnlyFixedDrives) {
  fs::path a = Mount("a", "SYSTEM/vtOS");
  // The watch entry exists here, so only the disk's 0 in removable rules the drive out.
  Table(Disk("sda", false, "sda1") + " " + a.string() + " ext4 rw 0 0\n");
  bool ok;
  EXPECT_EQ(Found(&ok), "unchanged");
  EXPECT_FALSE(ok);
}

TEST_F(DriveFinder, TheLastOfTwoWatchesWins) {
  fs::path e = Mount("e", "SYSTEM/vtOS"), g = Mount("g", "system/VTOS");  // FAT: any letter case
  // One watch is mounted by its partition and the other as a whole disk; both must count.
  Table(Disk("sdb", true, "sdb1") + " " + e.string() + " vfat rw 0 0\n" + Disk("sdc", true) + " " + g.string() +
        " vfat rw 0 0\n");
  bool ok;
  EXPECT_EQ(Found(&ok), g.string() + "/");
  EXPECT_TRUE(ok);
  EXPECT_EQ(count_, 2);
}

TEST_F(DriveFinder, RemovableDriveWithoutTheEntry) {
  fs::path f = Mount("f", "SYSTEM");
  Table(Disk("sdd", true, "sdd1") + " " + f.string() + " vfat rw 0 0\n");
  bool ok;
  Found(&ok);
  EXPECT_FALSE(ok);
}

TEST_F(DriveFinder, FirstMountEscapedPathAndExtraRoots) {
  fs::path spaced = Mount("my watch", "SYSTEM/vtOS");
  // Spaces separate the fields of a mount table, so one inside a path is written as octal 040.
  std::string escaped = (base_ / "mnt").string() + "/my\\040watch";
  Table(Disk("sde", true) + " " + escaped + " vfat rw 0 0\n/dev/sda1 / ext4 rw 0 0\n");
  bool ok;
  EXPECT_EQ(Found(&ok), spaced.string() + "/");
  EXPECT_TRUE(ok);
  fs::path extra = Mount("extra", "SYSTEM/vtOS");
  CWatchDriveFinder::SetExtraRoots({extra.string()});
  EXPECT_EQ(Found(&ok), extra.string() + "/");  // extra roots come last
  EXPECT_EQ(count_, 2);
  // 134 is a backslash and 011 a tab, both octal. A backslash without three octal digits after it
  // stays as it is.
  EXPECT_EQ(DecodeMountField("a\\134b\\011c\\9"), "a\\b\tc\\9");
}
