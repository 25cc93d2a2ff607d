// The logger records, the model tables and the small utilities beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/prod/win32/running/device/GPSDeviceInfo.h"
#include "app/prod/win32/running/device/GPSModels.h"
#include "app/prod/win32/running/device/PzqkCmdSession.h"
#include "base/utList.h"
#include "base/utUnicode.h"
#include "tests/support/test_env.h"

// Covers code that needs no logger on a port. MatchGPSModelText turns a text into an index within
// one line's table, and FindGPSModel turns line and index into the row that holds the flags. The
// schedule tests take a list through its limits, a copy, and the texts it is written to and read
// from. The tests build their own objects and share no fixture, so their order does not matter.
// One of them changes the process's TMPDIR and must unset it at its end, or later tests would
// inherit a missing folder.
TEST(ModelTables, IdentifyModelTexts) {
  struct Case {
    int line;
    const char* text;
    int index;
  } cases[] = {
      {3, "ZQK-IL19", 19},  {3, "zqk-il18", 18}, {3, "ZQK-NEW", 0},    {3, "zqk-new", -1},
      {5, "HLV-100P", 1},   {5, "HLV-700S", 7},  {5, "HLV-800", 8},    {5, "HLV-1200", 12},
      {5, "HLV-X", 0},      {13, "PRX-10", 1},   {22, "KDT-20", 1},    {23, "NVQ-5000", 0},
      {23, "NVQ-5000B", 0}, {23, "NVQ", -1},     {4, "ZQK-IL19", -1},
  };
  // A listed model matches in any letter case (zqk-il18 gives 18). An unlisted text of the family
  // gives 0, but here the case counts: ZQK-NEW gives 0 and zqk-new gives -1, which means no match.
  for (const Case& c : cases)
    EXPECT_EQ(MatchGPSModelText(GPSModelTable(c.line), c.text), c.index) << c.line << " " << c.text;

  // The row with index -1 ends the table. "Same" equals both middle rows once case is ignored, so
  // a search that stopped at the first would give 4.
  const GPSModelEntry_S twice[] = {{0, "FAM", {}}, {4, "SAME", {}}, {6, "same", {}}, {-1, nullptr, {}}};
  EXPECT_EQ(MatchGPSModelText(twice, "Same"), 6);  // the later equal row wins
}

TEST(ModelTables, RowsAndFlags) {
  // -1 is both the result of a failed match and the index of the end row, so looking it up must
  // give null and not that row.
  EXPECT_EQ(FindGPSModel(3, -1), nullptr);
  EXPECT_EQ(FindGPSModel(4, 0), nullptr);
  EXPECT_EQ(FindGPSModel(3, 20), nullptr);
  const GPSModelEntry_S* a = FindGPSModel(3, 19);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->Has(kFlagCommandSetB));
  EXPECT_TRUE(a->Has(kFlagItemList) && a->Has(kFlagFiveHz) && a->Has(kFlagEraseByFormat));
  EXPECT_STREQ(FindGPSModel(5, 1)->modelText, "HLV-100");  // the first of the aliases
  EXPECT_FALSE(FindGPSModel(5, 12)->Has(kFlagCommandSetB));
  const GPSModelEntry_S* two = FindGPSModel(5, 2);
  // The two lists together name flags 0 to 15 once each, so a flag gained or lost by this row
  // fails here.
  for (int f : {3, 4, 5, 7, 8, 9, 10, 12, 13}) EXPECT_TRUE(two->Has(f)) << f;
  for (int f : {0, 1, 2, 6, 11, 14, 15}) EXPECT_FALSE(two->Has(f)) << f;
  // Model 8 stands before model 7 in line 5.
  const GPSModelEntry_S* table = GPSModelTable(5);
  int at8 = -1, at7 = -1;
  for (int i = 0; table[i].modelIndex != -1; ++i) {
    // Aliases repeat an index, so the test for a negative value keeps the first row of each.
    if (table[i].modelIndex == 8 && at8 < 0) at8 = i;
    if (table[i].modelIndex == 7 && at7 < 0) at7 = i;
  }
  EXPECT_LT(at8, at7);
}

TEST(DeviceInfo, ScheduleLimitsHoldInCopies) {
  ScheduleList_C list;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(list.AddDated(1000 + i, i));
  // A full list refuses the entry by returning false: 3 dated and 21 weekly entries are the
  // limits.
  EXPECT_FALSE(list.AddDated(2000, 9));
  for (int i = 0; i < 21; ++i) EXPECT_TRUE(list.AddWeekly(1, 7, 30, i));
  EXPECT_FALSE(list.AddWeekly(1, 7, 30, 99));
  list.present = 1;
  ScheduleList_C copy;
  copy.AddDated(5, 5);  // cleared by the copy
  copy.CopyFrom(list);
  EXPECT_EQ(copy.datedCount, 3);
  EXPECT_EQ(copy.weeklyCount, 21);
  EXPECT_EQ(copy.present, 1);
  // Value 0 at the head shows that the copy keeps the order of adding.
  EXPECT_EQ(copy.firstDated->GetValue(), 0);
}

TEST(DeviceInfo, CopyIsDeepAndResetRestoresDefaults) {
  GPSDeviceInfo_S a;
  a.deviceName.Assign("Bike");
  a.flags.setting003 = 1;
  a.itemList.ParseItem("T5");
  a.itemList.valid = 1;
  a.schedules.AddDated(100, 1);
  a.epoWindow.Set(7, 10, 20);
  GPSDeviceInfo_S b;
  b.CopyFrom(a);
  // Emptying the source after the copy would also empty b if the two shared their nodes.
  a.itemList.Clear();
  EXPECT_STREQ(b.deviceName.GetBuffer(), "Bike");
  EXPECT_EQ(b.flags.setting003, 1);
  EXPECT_EQ(b.itemList.GetCount(), 1);
  EXPECT_TRUE(b.itemList.IsValid());
  EXPECT_EQ(b.schedules.datedCount, 1);
  EXPECT_EQ(b.epoWindow.days, 7);
  b.Reset();
  // Reset is no plain zero fill: setting003 goes back to 255 and modelIndex to -1.
  EXPECT_EQ(b.flags.setting003, 255);
  EXPECT_EQ(b.flags.spareByte, 0);
  EXPECT_EQ(b.modelIndex, -1);
  EXPECT_EQ(b.itemList.GetCount(), 0);
  EXPECT_EQ(b.epoWindow.days, 0);
}

TEST(DeviceInfo, EpoWindowTimes) {
  EpoWindow_S w;
  // The 42 shows that a getter of an unset window returns false and leaves its output alone.
  int64_t out = 42;
  EXPECT_FALSE(w.GetStart(&out));
  EXPECT_EQ(out, 42);
  FILETIME ft{1, 2};
  EXPECT_FALSE(w.GetEndFileTime(&ft));
  EXPECT_EQ(ft.dwLowDateTime, 1u);
  // 1980-01-06 00:00:00 UTC as a file time: 119604384000000000 units of 100 ns since 1601.
  w.Set(7, 315964800, 315964800 + 604800);
  ASSERT_TRUE(w.GetStartFileTime(&ft));
  // (315964800 + 11644473600) s x 10000000 gives the expected count. The high half is widened
  // before the shift, because shifting a 32-bit value by 32 bits is undefined.
  EXPECT_EQ((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 119604384000000000ULL);
  ASSERT_TRUE(w.GetEnd(&out));
  EXPECT_EQ(out, 315964800 + 604800);
}

TEST(DeviceInfo, VendorCodeAndTempFolder) {
  EXPECT_TRUE(HasVendorCode("ZQK-TR1", 3));
  EXPECT_FALSE(HasVendorCode("ZQK-TR1", 5));
  EXPECT_FALSE(HasVendorCode(nullptr, 3));
  auto dir = vztest::MakeTempDir("tmp");
  setenv("TMPDIR", dir.c_str(), 1);
  // Names already taken, so a made name has to differ from both; it is TMP and six more
  // characters.
  std::filesystem::create_directory(dir / "TMP");
  std::filesystem::create_directory(dir / "TMP1");
  std::string first = Utf16ToUtf8(MakeUniqueTempFolderName().GetBuffer());
  std::string second = Utf16ToUtf8(MakeUniqueTempFolderName().GetBuffer());
  EXPECT_NE(first, second);
  for (const std::string& made : {first, second}) {
    EXPECT_EQ(std::filesystem::path(made).parent_path(), dir);
    EXPECT_EQ(std::filesystem::path(made).filename().string().substr(0, 3), "TMP");
    EXPECT_EQ(std::filesystem::path(made).filename().string().size(), 9u);
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // private to the user
  }
  // A parent folder that does not exist gives an empty name.
  setenv("TMPDIR", (dir / "missing").c_str(), 1);
  EXPECT_EQ(MakeUniqueTempFolderName().GetLength(), 0);
  unsetenv("TMPDIR");
}

TEST(DeviceInfo, ScheduleTexts) {
  ScheduleList_C list;
  list.AddWeekly(0x2A, 7, 30, 5);  // days 1, 3 and 5
  list.AddWeekly(0, 8, 0, 1);      // no day: not written
  list.AddWeekly(0x01, 23, 5, 2);
  // Each mask bit becomes a digit, so 0x2A gives 135 and 0x01 gives 0. Hour and minute take two
  // digits each: 7:30 becomes 0730.
  EXPECT_EQ(BuildWeeklyScheduleText(list), "4,135,0730,5,0,2305,2");
  list.AddDated(1704110400, 3);  // 2024-01-01 12:00:00 UTC
  EXPECT_EQ(BuildDatedScheduleText(list), "1,20240101,120000,3");
  ScheduleList_C empty;
  EXPECT_EQ(BuildDatedScheduleText(empty), "0");

  ScheduleList_C read;
  ParseDatedScheduleText("3,20240101,120000,3,20000101,000000,1,20240230,100000,2,20240102,101500,4", &read);
  ASSERT_EQ(read.datedCount, 1);  // year 2000 skipped, 30 February skipped, the fourth beyond the count
  EXPECT_EQ(read.firstDated->GetTime(), 1704110400);
  // The middle entry names day 9 and is dropped, yet reading goes on with the entry after it.
  ParseWeeklyScheduleText("4,135,0730,5,9,0800,1,0,2305,2", &read);
  ASSERT_EQ(read.weeklyCount, 2);
  EXPECT_EQ(read.firstWeekly->GetDayMask(), 0x2A);
  EXPECT_EQ(read.firstWeekly->GetHour(), 7);
  EXPECT_EQ(read.firstWeekly->GetMinute(), 30);
  EXPECT_EQ(read.firstWeekly->next->GetValue(), 2);
}

TEST(DeviceInfo, ListNewTailNode) {
  utList_C<int*> list;
  int a = 1, b = 2;
  list.AddTail(&a);
  // The new node counts at once, before the caller has filled in its item.
  utListNode_S* node = list.NewTailNode();
  node->item = &b;
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetAt(list.FindIndex(1)), &b);
  EXPECT_EQ(list.RemoveHead(), &a);
}
