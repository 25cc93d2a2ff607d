// Day records: saving and reloading every field and the foods, what is not worth saving, damaged
// records, and carrying the last known weight forward to today.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <vector>

#include "app/prod/win32/running/sport/DateRecord.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "tests/app/sport/sport_child.h"

namespace {

using vztest::NewSportRecord;
using vztest::OpenSportDatabase;
using vztest::RunSportChild;

// Gives the text as it is stored, so a test can check the saved format apart from the code that
// parses it. The day must already have a record.
std::u16string Stored(CDateRecord* day, const char16_t* field) { return ReadSportField(day->GetRecord(), GetDateRecordField(field)); }

// Day records written after the load, read as the loader reads them.
void ReadDayRecords() {
  // The constructor enters the day in its owner's map, which then keeps it. A day that found no
  // owner is in no map, so it has to be deleted here.
  for (qzvPOI_C* record : vztest::SportRecordsOfType(u"TypeDateRecord")) {
    auto* day = new CDateRecord(record);
    if (day->GetOwner() == nullptr) delete day;
  }
}

int TodayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0, while DateStru takes calendar numbers. Local time
  // is used so that "today" is the user's calendar day.
  return DateStru(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).GetDayNumber();
}

// Turns a day number back into a date, the reverse of GetDayNumber. The function called fills two
// dates, and only the first is wanted.
DateStru DateOf(int dayNumber) {
  DateStru date, unused;
  DatePairFromDayNumber(dayNumber, date, unused);
  return date;
}

// Saves in one child process and reads in another, so nothing kept in memory can stand in for what
// was written. The workspace folder is made outside both children because they must share it.
TEST(DayRecords, EveryFieldAndFoodSurvivesAReload) {
  const std::filesystem::path workspace = vztest::MakeTempDir("ws");
  const DateStru date(2024, 3, 9);
  RunSportChild([&] {
    ASSERT_EQ(OpenSportDatabase(workspace), 0);
    CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"dora@example.org", true);
    ASSERT_NE(user, nullptr);
    auto* day = new CDateRecord(date, user);
    day->fWeight = 72.5;
    day->fBodyFat = 21.25;
    day->fWaist = 80.5;
    day->fHeartRate = 58;
    day->fHighBloodPressure = 121;
    day->fLowBloodPressure = 79;
    day->fEnoughWater = 1;
    day->fDiary = u"Long run, felt fine";
    day->fIntakeCalories = 2400.75;
    day->AddFood(3, u"Rice", u"g", 150.5);
    day->AddFood(7, u"Beans, black, cooked", u"cup", 1.0);  // commas in a name
    // SaveAll reaches days through this map, so a day must be entered under its own day number
    // before the save.
    user->GetDayRecords()[day->GetDayNumber()] = day;
    // A day with only the water flag has nothing worth a record.
    auto* water = new CDateRecord(DateStru(2024, 3, 10), user);
    water->fEnoughWater = 1;
    user->GetDayRecords()[water->GetDayNumber()] = water;
    CSportProjMgr::GetInstance()->SaveAll();

    ASSERT_NE(day->GetRecord(), nullptr);
    EXPECT_EQ(std::u16string(day->GetRecord()->GetName()), u"2024 3 9");
    EXPECT_EQ(Stored(day, u"RecordFieldUserID"), SportFormatInt(user->GetRecordId()));
    EXPECT_EQ(Stored(day, u"RecordFieldWeight"), u"72.500000");
    EXPECT_EQ(Stored(day, u"RecordFieldIntakeFoodNum"), u"2");
    EXPECT_EQ(Stored(day, u"RecordFieldIntakeFoods_1"), u"3,150.500000,g,Rice");
    // The name comes last, so only the first three commas separate parts: 7, 1.000000 and cup are
    // split off, and the rest is the name with its own commas.
    EXPECT_EQ(Stored(day, u"RecordFieldIntakeFoods_2"), u"7,1.000000,cup,Beans, black, cooked");
    EXPECT_EQ(water->GetRecord(), nullptr);
  });
  RunSportChild([&] {
    ASSERT_EQ(OpenSportDatabase(workspace), 0);
    CSportUser* user = CSportProjMgr::GetInstance()->GetActiveUser();
    ASSERT_NE(user, nullptr);
    // Two days were in the map at the save, but the one with only the water flag got no record, so
    // one comes back.
    ASSERT_EQ(user->GetDayRecords().size(), 1u);
    CDateRecord* day = user->GetDayRecords().begin()->second;
    EXPECT_EQ(user->GetDayRecords().begin()->first, date.GetDayNumber());
    EXPECT_EQ(day->GetDate(), date);
    EXPECT_EQ(day->GetOwner(), user);
    // Exact comparison works because the values used, such as 72.5 and 21.25, have exact binary
    // forms and fit in the six decimals of the stored text.
    EXPECT_EQ(day->fWeight, 72.5);
    EXPECT_EQ(day->fCarriedWeight, 0.0);
    EXPECT_EQ(day->fBodyFat, 21.25);
    EXPECT_EQ(day->fWaist, 80.5);
    EXPECT_EQ(day->fHeartRate, 58);
    EXPECT_EQ(day->fHighBloodPressure, 121);
    EXPECT_EQ(day->fLowBloodPressure, 79);
    EXPECT_EQ(day->fEnoughWater, 1);
    EXPECT_EQ(day->fDiary, u"Long run, felt fine");
    EXPECT_EQ(day->fIntakeCalories, 2400.75);
    ASSERT_EQ(day->GetFoods().size(), 2u);
    const CFoodRecord* rice = day->GetFoods()[0];
    EXPECT_EQ(rice->number, 3);
    EXPECT_EQ(rice->amount, 150.5);
    EXPECT_EQ(rice->secondText, u"g");
    EXPECT_EQ(rice->name, u"Rice");
    EXPECT_EQ(day->GetFoods()[1]->name, u"Beans, black, cooked");
    EXPECT_EQ(day->GetFoods()[1]->secondText, u"cup");
  });
}

// Writes raw records by hand after the database is open, then reads them with ReadDayRecords. Each
// bad record may lose only its own unreadable part, and the good days beside it must still arrive.
TEST(DayRecords, DamagedRecordsLoseNothingElse) {
  RunSportChild([] {
    ASSERT_EQ(OpenSportDatabase(vztest::MakeTempDir("ws")), 0);
    CSportUser* user = CSportProjMgr::GetInstance()->CreateUser(u"eve@example.org", true);
    ASSERT_NE(user, nullptr);
    const std::u16string owner = SportFormatInt(user->GetRecordId());
    struct Case {
      const char16_t* name;
      const char16_t* foodCount;
      std::vector<const char16_t*> foods;
      // Whether the record's name gives a real date, so that the day ends up in the user's map.
      bool placed;
      // Foods expected after reading. In the second case the empty second food ends the reading,
      // so the count is 1 although a third food is stored.
      size_t wantFoods;
    } cases[] = {
        // A count far beyond the stored foods stops at the first missing one.
        {u"2024 5 1", u"2000000000", {u"1,2.000000,g,Oats", u"2,3.000000,,Milk"}, true, 2},
        {u"2024 5 2", u"3", {u"1,2.000000,g,Oats", u"", u"3,1.000000,g,Lost"}, true, 1},
        {u"2024 5 3", u"1", {u"4"}, true, 1},  // a food without its other parts
        {u"2024 2 30", u"0", {}, false, 0},     // not a calendar date
        {u"garbage", u"0", {}, false, 0},
    };
    for (const Case& c : cases) {
      qzvPOI_C* record = NewSportRecord(u"TypeDateRecord", c.name);
      ASSERT_NE(record, nullptr);
      WriteSportField(record, GetDateRecordField(u"RecordFieldUserID"), owner);
      WriteSportField(record, GetDateRecordField(u"RecordFieldIntakeFoodNum"), c.foodCount);
      for (size_t i = 0; i < c.foods.size(); ++i)
        WriteSportField(record, GetDateRecordField((u"RecordFieldIntakeFoods_" + SportFormatInt(int(i) + 1)).c_str()),
                        c.foods[i]);
    }
    ReadDayRecords();
    // Five records were written, but the two whose names are no date are left out.
    ASSERT_EQ(user->GetDayRecords().size(), 3u);
    for (const Case& c : cases) {
      if (!c.placed) continue;
      int parts[3];
      SportReadInts(c.name, parts, 3);
      const auto it = user->GetDayRecords().find(DateStru(parts[0], parts[1], parts[2]).GetDayNumber());
      ASSERT_NE(it, user->GetDayRecords().end());
      EXPECT_EQ(it->second->GetFoods().size(), c.wantFoods);
    }
    // The map is ordered by day number, so its last entry is 2024 5 3, whose only food is the text
    // "4": a number with no amount, unit or name.
    const CFoodRecord* bare = user->GetDayRecords().rbegin()->second->GetFoods()[0];
    EXPECT_EQ(bare->number, 4);
    EXPECT_EQ(bare->name, u"");
  });
}

// A day's carried weight is the last weight entered before it, and days missing up to today are
// created to hold one. The dates are relative to today because the carrying ends there.
TEST(DayRecords, WeightsAreCarriedToToday) {
  const int today = TodayNumber();
  // One user walks each day as the days ask; the other carries all at once. Both must agree.
  for (bool allAtOnce : {false, true}) {
    CSportUser user(nullptr);
    auto& days = user.GetDayRecords();
    const auto add = [&](int n, double weight) {
      auto* day = new CDateRecord(DateOf(n), &user);
      day->fWeight = weight;
      days[n] = day;
    };
    add(today - 10, 72.5);
    add(today - 6, 71.0);
    add(today - 3, 0.0);
    add(today + 2, 70.0);  // after today: carries nothing
    if (allAtOnce) {
      user.CarryWeightsForward();
    } else {
      days[today - 10]->CarryWeightForward();
      // Four days were added, and the walk from today - 10 creates today - 9, - 8 and - 7 before
      // it meets the weight at today - 6: 4 + 3 = 7.
      EXPECT_EQ(days.size(), 7u);  // the walk stops at the day with its own weight
      // Carrying adds days to the map, so the days are copied out first and the loop visits just
      // those present now, oldest first.
      std::vector<CDateRecord*> inOrder;
      for (auto& [n, day] : days) inOrder.push_back(day);
      for (CDateRecord* day : inOrder) day->CarryWeightForward();
    }
    for (int n = today - 9; n <= today; ++n) {
      ASSERT_TRUE(days.count(n)) << n;
      // The day at today - 6 has its own 71.0 but still carries the earlier 72.5; its own weight
      // counts only from today - 5 on. The 0.0 at today - 3 means no weight, so 71.0 passes
      // through it.
      EXPECT_EQ(days[n]->fCarriedWeight, n <= today - 6 ? 72.5 : 71.0) << n << " " << allAtOnce;
    }
    // No earlier day has a weight to hand to the first one.
    EXPECT_EQ(days[today - 10]->fCarriedWeight, 0.0);
    EXPECT_EQ(days[today + 2]->fCarriedWeight, 0.0);
    EXPECT_FALSE(days.count(today + 1));
  }
}

}  // namespace
