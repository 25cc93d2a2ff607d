/*
 * Holds a user's profile and goals in memory and mirrors them to the named fields of the user's
 * record. The constructor fills the members from the record; after that a profile setter changes
 * the member and writes its own field at once, while goals are written together by SaveData. A
 * weight goal is stored with a schedule type that says which of weekly loss, number of weeks or
 * goal date was given, and the schedule functions derive the other two from it. SaveData runs that
 * calculation before it writes the schedule, then saves the days and equipment.
 */
#include "app/prod/win32/running/sport/SportUser.h"

#include "app/prod/win32/running/sport/SportDb.h"
#include "base/DebugLog.h"
#include "base/project/qzvObj.h"
#include "platform/protected_field.h"

namespace {

// Seven days in the 100-ns units of FILETIME: 7 * 86400 s * 10,000,000.
constexpr std::int64_t kWeekTicks = 6'048'000'000'000;

// Signed, so that differences between two times can be negative.
std::int64_t UserTicks(const FILETIME& t) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// Adds in ticks and lets the conversion back handle month and year ends: 29 January plus 2 weeks
// gives 12 February.
DateStru AddWeeks(const DateStru& start, int weeks) {
  const auto t = static_cast<std::uint64_t>(UserTicks(start.ToFileTime()) + std::int64_t{weeks} * kWeekTicks);
  return DateStru::FromFileTime(FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)});
}

std::u16string Indexed(const char16_t* base, int index) { return base + SportFormatInt(index); }

DateStru ReadDate(const std::u16string& text) {
  int parts[3];
  SportReadInts(text, parts, 3);
  return DateStru(parts[0], parts[1], parts[2]);
}

}  // namespace

// Derives the weeks and the goal date from the weekly loss. With nothing to lose or no positive
// rate, the schedule collapses to 0 weeks ending on the start date.
void GoalScheduleByWeeklyLoss(GoalStru& goal) {
  const double d = goal.startWeight - goal.goalWeight;
  if (d <= 0 || goal.weeklyLoss <= 0) {
    goal.numOfWeeks = 0;
    goal.goalDate = goal.startDate;
    return;
  }
  // Finds the smallest whole number of weeks that covers the difference. For a difference of 5 at
  // 2 a week, 2 weeks give 4, which is too little, so the result is 3. The bound stops a tiny rate
  // at 1001 weeks.
  int weeks = 1;
  if (d > goal.weeklyLoss) {
    for (weeks = 2; goal.weeklyLoss * weeks < d && weeks <= 1000; ++weeks) {
    }
  }
  goal.numOfWeeks = weeks;
  goal.goalDate = AddWeeks(goal.startDate, weeks);
}

// Derives the weekly loss and the goal date from the number of weeks: a difference of 6 over 12
// weeks gives 0.5 a week. The check for a positive number of weeks also keeps the division away
// from zero.
void GoalScheduleByWeeks(GoalStru& goal) {
  const double d = goal.startWeight - goal.goalWeight;
  if (d <= 0 || goal.numOfWeeks <= 0) {
    goal.weeklyLoss = 0.0;
    goal.goalDate = goal.startDate;
    return;
  }
  goal.weeklyLoss = d / goal.numOfWeeks;
  goal.goalDate = AddWeeks(goal.startDate, goal.numOfWeeks);
}

// Derives the weeks and the weekly loss from the goal date, which itself is left as chosen and not
// moved to a whole week.
void GoalScheduleByDate(GoalStru& goal) {
  const double d = goal.startWeight - goal.goalWeight;
  if (d <= 0 || CompareDates(goal.goalDate, goal.startDate) <= 0) {
    goal.numOfWeeks = 0;
    goal.weeklyLoss = 0.0;
    return;
  }
  const std::int64_t span = UserTicks(goal.goalDate.ToFileTime()) - UserTicks(goal.startDate.ToFileTime());
  // Rounds a started week up: a span of 15 days gives 3 weeks, so a difference of 6 becomes 2 a
  // week. Starting at 1 keeps the divisor below positive, and the count ends at 1001 at the
  // latest.
  int weeks = 1;
  while (weeks * kWeekTicks < span && weeks <= 1000) ++weeks;
  goal.numOfWeeks = weeks;
  goal.weeklyLoss = d / weeks;
}

// Brings the goal itself up to date and copies the schedule out. Without a weight goal it returns
// false and leaves the outputs untouched; with a schedule type other than 0 to 2 it hands out the
// values as they stand.
bool ComputeGoalSchedule(GoalStru& goal, int& type, double& weeklyLoss, int& weeks, DateStru& goalDate) {
  if (!goal.hasWeightGoal) return false;
  switch (goal.scheduleType) {
    case 0: GoalScheduleByWeeklyLoss(goal); break;
    case 1: GoalScheduleByWeeks(goal); break;
    case 2: GoalScheduleByDate(goal); break;
    default: break;
  }
  type = goal.scheduleType;
  weeklyLoss = goal.weeklyLoss;
  weeks = goal.numOfWeeks;
  goalDate = goal.goalDate;
  return true;
}

// The record's name is the user's key and is read even when the user type is missing. Profile
// members whose field is empty keep their defaults.
CSportUser::CSportUser(qzvPOI_C* record) : fRecord(record) {
  if (fRecord != nullptr && fRecord->GetName() != nullptr) fKey = fRecord->GetName();
  if (fRecord == nullptr || GetUserType() == nullptr) return;
  std::u16string text;
  // Any stored text other than "ValueMale" loads as female, so SetFemale must keep writing exactly
  // that word for men.
  if (!(text = Load(u"FieldGender")).empty()) fFemale = text != u"ValueMale";
  fDeviceName = Load(u"FieldDeviceName");
  fNickName = Load(u"FieldNickName");
  if (!(text = Load(u"FieldPassword")).empty()) {
    // Only the protected form is ever stored; anything else, or a field sealed with another key,
    // loads as no password.
    fPassword = IsProtectedField(text) ? UnprotectField(text) : std::u16string();
    if (fPassword.empty())
      CDebugLog::GetInstance().WriteLine(u"CSportUser: the stored password of a user cannot be read\r\n");
  }
  if (!(text = Load(u"FieldWeight")).empty()) fWeight = SportReadDouble(text);
  if (!(text = Load(u"FieldHeight")).empty()) fHeight = SportReadDouble(text);
  if (!(text = Load(u"FieldBirth")).empty()) fBirth = ReadDate(text);
  fActive = Load(u"ActiveUser") == u"1";
  LoadGoals();
}

CSportUser::~CSportUser() { ReleaseDaysAndEquipment(); }

void CSportUser::LoadGoals() {
  GoalStru& g = fGoals;
  g.startDate = ReadDate(Load(u"FieldGoalStartDate"));
  g.startWeight = SportReadDouble(Load(u"FieldGoalStartWeight"));
  g.startFat = SportReadDouble(Load(u"FieldGoalStartFat"));
  g.goalWeight = SportReadDouble(Load(u"FieldGoalWeightGoal"));
  if (SportReadInt(Load(u"FieldGoalHasFitnessGoal")) != 0) {
    const int type = SportReadInt(Load(u"FieldGoalSetScheduleType"));
    const double weeklyLoss = SportReadDouble(Load(u"FieldGoalLossEveryWeek"));
    const int weeks = SportReadInt(Load(u"FieldGoalNumOfWeeks"));
    const DateStru goalDate = ReadDate(Load(u"FieldGoalGoalDate"));
    // Only the value the schedule type names as given is taken over; the other two are left for
    // ComputeGoalSchedule. With type 1 and 12 weeks, just numOfWeeks is set. A type outside 0 to 2
    // loads as no weight goal.
    if (type >= 0 && type <= 2) {
      if (type == 0) g.weeklyLoss = weeklyLoss;
      if (type == 1) g.numOfWeeks = weeks;
      if (type == 2) g.goalDate = goalDate;
      g.hasWeightGoal = true;
      g.scheduleType = type;
    }
  }
  for (int i = 0; i < 3; ++i) {
    std::u16string text;
    // The temporary string behind c_str() lives until the end of the whole expression, so the key
    // stays valid during the call.
    if (!(text = Load(Indexed(u"FieldGoalTotalTime", i).c_str())).empty()) g.totalTime[i] = SportReadInt(text);
    if (!(text = Load(Indexed(u"FieldGoalYearDistance", i).c_str())).empty()) g.yearDistance[i] = SportReadDouble(text);
    if (!(text = Load(Indexed(u"FieldGoalYearCalories", i).c_str())).empty()) g.yearCalories[i] = SportReadInt(text);
    if (!(text = Load(Indexed(u"FieldGoalYearAscent", i).c_str())).empty()) g.yearAscent[i] = SportReadDouble(text);
    if (!(text = Load(Indexed(u"FieldGoalYearTimes", i).c_str())).empty()) g.yearTimes[i] = SportReadInt(text);
  }
  for (int i = 0; i < 9; ++i) {
    const std::u16string text = Load(Indexed(u"FieldGoalSportType", i).c_str());
    if (!text.empty()) g.sportTypes[i] = SportReadInt(text) != 0;
  }
}

int CSportUser::GetRecordId() const { return fRecord != nullptr ? fRecord->GetID() : 0; }

std::u16string CSportUser::Load(const char16_t* key) { return ReadSportField(fRecord, GetUserField(key)); }

// Without a record or an active document nothing is written, so a setter's change then lives in
// memory only.
void CSportUser::Store(const char16_t* key, const std::u16string& text) {
  if (fRecord == nullptr || SportActiveDoc() == nullptr) return;
  WriteSportField(fRecord, GetUserField(key), text);
}

// The address is the record's name rather than a field, so it bypasses Store. As in the other text
// setters, null means no change, while an empty text is accepted.
void CSportUser::SetEmail(const char16_t* text) {
  if (text == nullptr) return;
  fKey = text;
  if (fRecord != nullptr) fRecord->SetName(text, true);
}

void CSportUser::SetDeviceName(const char16_t* text) {
  if (text == nullptr) return;
  fDeviceName = text;
  Store(u"FieldDeviceName", fDeviceName);
}

void CSportUser::SetNickName(const char16_t* text) {
  if (text == nullptr) return;
  fNickName = text;
  Store(u"FieldNickName", fNickName);
}

// The counterpart of the constructor's IsProtectedField and UnprotectField: text stored in another
// form would load as no password.
void CSportUser::SetPassword(const char16_t* text) {
  if (text == nullptr) return;
  fPassword = text;
  // Without a key the protected form is empty: no password is stored rather than a clear one.
  Store(u"FieldPassword", ProtectField(fPassword));
}

void CSportUser::SetFemale(bool female) {
  fFemale = female;
  Store(u"FieldGender", female ? u"ValueFemale" : u"ValueMale");
}

void CSportUser::SetWeight(double weight) {
  fWeight = weight;
  Store(u"FieldWeight", SportFormatDouble(weight));
}

void CSportUser::SetHeight(double height) {
  fHeight = height;
  Store(u"FieldHeight", SportFormatDouble(height));
}

void CSportUser::SetBirthDate(const DateStru& date) {
  fBirth = date;
  Store(u"FieldBirth", SportFormatDate(date));
}

void CSportUser::SetActiveFlag(bool active) {
  fActive = active;
  Store(u"ActiveUser", active ? u"1" : u"0");
}

// Appending can break the sort order, so the flag is cleared; RemoveTrack leaves it alone because
// taking one out keeps the order of the rest.
void CSportUser::AddTrack(CSportTrack* track) {
  fTracks.AddTail(track);
  fTracksSorted = false;
}

void CSportUser::RemoveTrack(CSportTrack* track) { fTracks.Remove(track); }

void CSportUser::SaveData() {
  if (fRecord == nullptr || SportActiveDoc() == nullptr || GetUserType() == nullptr) return;
  GoalStru& g = fGoals;
  // With a goal weight of 0 these four fields keep what was stored before.
  if (g.goalWeight != 0) {
    Store(u"FieldGoalStartDate", SportFormatDate(g.startDate));
    Store(u"FieldGoalStartFat", SportFormatDouble(g.startFat));
    Store(u"FieldGoalStartWeight", SportFormatDouble(g.startWeight));
    Store(u"FieldGoalWeightGoal", SportFormatDouble(g.goalWeight));
  }
  int type = 0;
  double weeklyLoss = 0.0;
  int weeks = 0;
  DateStru goalDate;
  const bool on = ComputeGoalSchedule(g, type, weeklyLoss, weeks, goalDate);
  Store(u"FieldGoalHasFitnessGoal", on ? u"1" : u"0");
  // Without a weight goal the old schedule fields stay in the record; LoadGoals ignores them once
  // the flag above reads 0.
  if (on) {
    Store(u"FieldGoalSetScheduleType", SportFormatInt(type));
    Store(u"FieldGoalLossEveryWeek", SportFormatDouble(weeklyLoss));
    Store(u"FieldGoalNumOfWeeks", SportFormatInt(weeks));
    Store(u"FieldGoalGoalDate", SportFormatDate(goalDate));
  }
  // Negative whole-number goals are stored as 0; distance and ascent are written as they are.
  const auto atLeastZero = [](int v) { return v < 1 ? 0 : v; };
  for (int i = 0; i < 3; ++i) {
    Store(Indexed(u"FieldGoalTotalTime", i).c_str(), SportFormatInt(atLeastZero(g.totalTime[i])));
    Store(Indexed(u"FieldGoalYearDistance", i).c_str(), SportFormatDouble(g.yearDistance[i]));
    Store(Indexed(u"FieldGoalYearCalories", i).c_str(), SportFormatInt(atLeastZero(g.yearCalories[i])));
    Store(Indexed(u"FieldGoalYearAscent", i).c_str(), SportFormatDouble(g.yearAscent[i]));
    Store(Indexed(u"FieldGoalYearTimes", i).c_str(), SportFormatInt(atLeastZero(g.yearTimes[i])));
  }
  for (int i = 0; i < 9; ++i) Store(Indexed(u"FieldGoalSportType", i).c_str(), g.sportTypes[i] ? u"1" : u"0");
  SaveDaysAndEquipment();
}
