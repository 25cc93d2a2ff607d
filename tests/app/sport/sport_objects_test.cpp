// The stored text forms, day numbers and time splits, and the value objects on an open sport project.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <string>

#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportObj.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "tests/support/test_env.h"
#include "tests/support/test_locale.h"

namespace {

// Checks how sport values become text and return, how dates, day numbers and FILETIME ticks
// convert, and how value objects read and write the fields of their records. The first tests run
// free functions over fixed cases and need no project. The SportValueObjects fixture opens a new
// project in this process for each test and closes it afterwards, so the records from NewRecord
// last for one test. TestLapPoint supplies the type id that a value object has to report. Time
// splits a 64-bit tick count into the two halves of a FILETIME, with k2024 as the base for the
// expected values.
FILETIME Time(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// 2024-01-01 00:00:00 UTC: 154,497 days after 1601-01-01.
constexpr std::uint64_t k2024 = 154'497ull * 864'000'000'000ull;

}  // namespace

TEST(SportTextForms, WriteAndReadInTheCLocale) {
  const vztest::TestLocale locale;  // a comma-decimal locale must change nothing
  // If the switch had failed, the checks below would pass without proving anything about the
  // locale.
  ASSERT_TRUE(locale.Switched());
  EXPECT_EQ(SportFormatDouble(3.5), u"3.500000");
  EXPECT_DOUBLE_EQ(SportReadDouble(u"3.500000"), 3.5);
  EXPECT_EQ(SportFormatInt(0), u"0");
  // The high half comes first, then the low half, both in decimal. Halves are written as signed
  // 32-bit numbers, so 0x80000000 appears as -2147483648 and must read back to the same bits.
  EXPECT_EQ(SportFormatTime(30408704u, 305419896u), u"30408704 305419896");
  EXPECT_EQ(SportFormatTime(0x80000000u, 0u), u"-2147483648 0");
  std::uint32_t high = 0, low = 1;
  EXPECT_TRUE(SportReadTime(u"-2147483648 0", high, low));
  EXPECT_EQ(high, 0x80000000u);
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(SportFormatDate(DateStru(2024, 2, 29)), u"2024 2 29");
  EXPECT_EQ(SportFormatDouble(-0.25), u"-0.250000");
  EXPECT_EQ(SportFormatDouble(72.5), u"72.500000");
  // Compared exactly: a value with six decimals survives the text form without any loss.
  EXPECT_EQ(SportReadDouble(SportFormatDouble(12.345678)), 12.345678);
}

TEST(SportTextForms, ReadersTakeTheLeadingNumber) {
  struct Case {
    const char16_t* text;
    int whole;
    double real;
  };
  // Leading blanks and a sign are accepted, but the sign must touch the digits, so "- 4" gives 0.
  // The whole reader stops at the point and turns "72.500000" into 72; text without a number gives
  // 0 rather than an error.
  const Case cases[] = {
      {u"", 0, 0.0},       {u"abc", 0, 0.0},        {u"0", 0, 0.0},           {u"7", 7, 7.0},
      {u"  42", 42, 42.0}, {u"42.9abc", 42, 42.9},  {u"-3", -3, -3.0},        {u"+5", 5, 5.0},
      {u"72.500000", 72, 72.5}, {u"1 2 3", 1, 1.0}, {u"- 4", 0, 0.0},
  };
  for (const Case& c : cases) {
    const std::u16string text = c.text;
    EXPECT_EQ(SportReadInt(text), c.whole) << std::string(text.begin(), text.end());
    EXPECT_DOUBLE_EQ(SportReadDouble(text), c.real) << std::string(text.begin(), text.end());
  }
  int parts[3] = {9, 9, 9};
  // The result counts the numbers found, here 2 of 3 asked for.
  EXPECT_EQ(SportReadInts(u"2024 5", parts, 3), 2);
  EXPECT_EQ(parts[2], 0);  // a missing part is 0, never what the caller held before
}

TEST(SportDates, DayNumbersCountFromTheSundayEpoch) {
  struct Case {
    DateStru date;
    int day;
  };
  // Day 0 is Sunday 2 January 2000, and earlier dates are negative. 1 March is day 59 because 2000
  // is a leap year: 29 days to 31 January, 29 more for February, then 1.
  const Case cases[] = {
      {{2000, 1, 2}, 0}, {{2000, 1, 9}, 7}, {{2000, 1, 1}, -1}, {{1999, 12, 26}, -7},
      {{2000, 3, 1}, 59}, {{2024, 2, 29}, 8824},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.date.GetDayNumber(), c.day) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    DateStru first, last;
    // A single day number yields the same date at both ends of the pair.
    DatePairFromDayNumber(c.day, first, last);
    EXPECT_EQ(first, c.date);
    EXPECT_EQ(last, c.date);
  }
  // Noon, without a zone shift.
  const FILETIME noon = DateStru(2024, 1, 1).ToFileTime();
  // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 is
  // undefined.
  const std::uint64_t ticks = (std::uint64_t{noon.dwHighDateTime} << 32) | noon.dwLowDateTime;
  EXPECT_EQ(ticks, k2024 + 12ull * 36'000'000'000ull);
  // One tick before midnight still belongs to the old day, so the time of day is cut off and not
  // rounded.
  EXPECT_EQ(DateStru::FromFileTime(Time(k2024 - 1)), DateStru(2023, 12, 31));
}

TEST(SportDates, LocalFieldsAndDurations) {
  int y, mo, d, h, mi, s;
  // 2024-01-01 20:00 UTC with bias -480 (UTC+8): 2024-01-02 04:00.
  FileTimeToLocalFields(Time(k2024 + 20ull * 36'000'000'000ull), -480, false, y, mo, d, h, mi, s);
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{2024, 1, 2, 4, 0, 0}));
  // Bias 60 with daylight time: no shift.
  FileTimeToLocalFields(Time(k2024 + 20ull * 36'000'000'000ull), 60, true, y, mo, d, h, mi, s);
  // The daylight flag takes 60 minutes off the bias: 60 - 60 = 0, so 20:00 stays 20:00.
  EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{2024, 1, 1, 20, 0, 0}));

  FILETIME back{};
  ASSERT_TRUE(FieldsToFileTime(2024, 1, 1, 0, 0, 0, back));
  EXPECT_EQ((std::uint64_t{back.dwHighDateTime} << 32) | back.dwLowDateTime, k2024);
  // 2023 has no 29 February; the date is refused and not moved on to 1 March.
  EXPECT_FALSE(FieldsToFileTime(2023, 2, 29, 0, 0, 0, back));

  TimeRangeStru range;
  range.start = Time(k2024);
  range.end = Time(k2024 + 36'000'000'000ull + 2 * 600'000'000ull + 39'000'000ull);  // 1 h 2 min 3.9 s
  int hours, minutes, seconds;
  // The fraction is dropped: 3.9 seconds count as 3, not 4.
  EXPECT_EQ(range.GetDurationHMS(hours, minutes, seconds), 3);
  EXPECT_EQ((std::vector<int>{hours, minutes, seconds}), (std::vector<int>{1, 2, 3}));

  // Taking one tick from 0x100000000 must borrow from the high half, which leaves 0 and
  // 0xFFFFFFFF.
  const FILETIME earlier = SubtractFileTime(Time(0x100000000ull), 1);
  EXPECT_EQ(earlier.dwHighDateTime, 0u);
  EXPECT_EQ(earlier.dwLowDateTime, 0xFFFFFFFFu);
}

namespace {

class TestLapPoint final : public CSportValueObj {
 public:
  using CSportValueObj::CSportValueObj;
  int GetTypeId() override { return kSportLapPointTypeId; }
};

}  // namespace

class SportValueObjects : public ::testing::Test {
 protected:
  // The program folder is set first, then the database root, then the project is opened. A failed
  // ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    SportWorkspaceInit(vztest::MakeTempDir("program").u16string());
    ASSERT_EQ(SportSetRootFolder(vztest::MakeTempDir("db").u16string()), 0);
    ASSERT_TRUE(SportOpenProject(u"SportProjIndex"));
  }
  void TearDown() override { SportCloseProject(); }

  // The type is looked up in the open project, so this works only between SetUp and TearDown.
  static qzvPOI_C* NewRecord(const char16_t* typeName = u"LapPointTypeName") {
    return qzvCreatePOI(SportActiveDoc(), u"p", FindSportType(kqzvPOI, typeName), utPoint_S(-1, -1),
                        utGeoPoint_S(), nullptr, false);
  }
};

TEST_F(SportValueObjects, TypedFieldsRoundTrip) {
  const vztest::TestLocale locale;
  ASSERT_TRUE(locale.Switched());
  TestLapPoint point(NewRecord(), u"LapPointTypeName");
  double real = -1;
  // A missing field returns false and also sets the output to 0, replacing the -1 from above.
  EXPECT_FALSE(point.GetValueDouble(u"Never", real));
  EXPECT_EQ(real, 0.0);
  EXPECT_EQ(point.GetValueText(u"Never"), u"");

  point.SetValueDouble(u"Real", 3.5);
  EXPECT_EQ(point.GetValueText(u"Real"), u"3.500000");
  EXPECT_TRUE(point.GetValueDouble(u"Real", real));
  EXPECT_EQ(real, 3.5);

  bool flag = true;
  point.SetValueInt(u"Flag", 0);
  EXPECT_TRUE(point.GetValueBool(u"Flag", flag));
  EXPECT_FALSE(flag);
  // A flag is read from number text: 0 is false, and any other number, such as 7 here, is expected
  // to be true.
  point.SetValueText(u"Flag", u"7");
  EXPECT_TRUE(point.GetValueBool(u"Flag", flag));
  EXPECT_TRUE(flag);

  point.SetValueTime(u"Time", 0x80000000u, 305419896u);
  EXPECT_EQ(point.GetValueText(u"Time"), u"-2147483648 305419896");

  DateStru date(1, 1, 1);
  // Unlike the double reader, a missing date leaves the caller's value alone.
  EXPECT_FALSE(point.GetValueDate(u"Date", date));
  EXPECT_EQ(date, DateStru(1, 1, 1));
  point.SetValueDate(u"Date", DateStru(2024, 2, 29));
  EXPECT_TRUE(point.GetValueDate(u"Date", date));
  EXPECT_EQ(date, DateStru(2024, 2, 29));
  point.SetValueText(u"Date", u"2024 5");
  EXPECT_TRUE(point.GetValueDate(u"Date", date));
  // Two of three parts are enough for success; the missing day becomes 0, so a returned date need
  // not be a calendar day.
  EXPECT_EQ(date, DateStru(2024, 5, 0));

  // A longitude keeps its full precision (single precision would lose about a metre).
  point.SetValueText(u"Pair", u"121.123456 -33.987654");
  double first = 0, second = 0;
  point.GetValuePair(u"Pair", first, second);
  EXPECT_EQ(first, 121.123456);
  EXPECT_EQ(second, -33.987654);
}

TEST_F(SportValueObjects, RegistryFollowsTheLivingObject) {
  qzvPOI_C* record = NewRecord();
  CSportValueObj* found = nullptr;
  auto* first = new TestLapPoint(record, u"LapPointTypeName");
  auto* second = new TestLapPoint(record, u"LapPointTypeName");
  ASSERT_TRUE(CSportValueObj::FindById(record->GetID(), found));
  EXPECT_EQ(found, second);  // the later object wins

  // The earlier object going away leaves the later one's entry alone.
  delete first;
  ASSERT_TRUE(CSportValueObj::FindById(record->GetID(), found));
  EXPECT_EQ(found, second);

  // A destroyed object is never handed out.
  delete second;
  EXPECT_FALSE(CSportValueObj::FindById(record->GetID(), found));

  TestLapPoint third(NewRecord(), u"LapPointTypeName");
  // The id is taken before Delete, which drops the registry entry and marks the record deleted.
  // The object itself lives on until the end of the test and still reaches its record.
  const int id = third.GetRecord()->GetID();
  third.Delete();
  EXPECT_FALSE(CSportValueObj::FindById(id, found));
  EXPECT_TRUE(third.GetRecord()->IsDeleted());
}

TEST_F(SportValueObjects, CachesFollowTheOpenProject) {
  TestLapPoint before(NewRecord(), u"LapPointTypeName");
  before.SetValueText(u"Name", u"one");
  // This first lookup fills the caches, so that the reopening below has something old to hand out.
  ASSERT_NE(GetUserField(u"FieldNickName"), nullptr);

  // Reopened, the project's records are new objects: the caches must not hand out the old ones.
  SportCloseProject();
  EXPECT_EQ(GetUserType(), nullptr);
  EXPECT_EQ(before.GetValueText(u"Name"), u"");  // nothing open: nothing read
  ASSERT_TRUE(SportOpenProject(u"SportProjIndex"));
  qzvType_C* type = GetUserType();
  ASSERT_NE(type, nullptr);
  // Comparing the stores proves that the type belongs to the reopened project and is not a
  // leftover of the closed one.
  EXPECT_EQ(type->GetStore(), SportActiveDoc()->GetStore());
  qzvValD_C* field = GetUserField(u"FieldNickName");
  ASSERT_NE(field, nullptr);
  EXPECT_FALSE(field->IsDeleted());
  // The field must hang under the newly found type, so both caches were renewed together.
  EXPECT_EQ(field->GetParentID(), type->GetID());
}
