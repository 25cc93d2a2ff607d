/*
 * Keeps one user's measurements, diary and foods for one day, and moves them between memory and a
 * database record named after the date. Loading finds the owner among the manager's users and
 * enters the day in that user's map, so the users must be there first. Saving goes through
 * WriteField, which creates the database record at the first write. Foods belong to their day but
 * are also registered with the sport manager, so both sides must be kept in step.
 */
#include "app/prod/win32/running/sport/DateRecord.h"

#include <ctime>

#include "app/prod/win32/running/sport/SportDb.h"
#include "app/prod/win32/running/sport/SportProjMgr.h"
#include "app/prod/win32/running/sport/SportUser.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"

namespace {

constexpr const char16_t* kFoodField = u"RecordFieldIntakeFoods";

// Food fields count from 1: the first is RecordFieldIntakeFoods_1.
std::u16string FoodFieldName(int n) { return std::u16string(kFoodField) + u"_" + SportFormatInt(n); }

// The conversion is run only for its verdict; the file time is thrown away.
bool IsCalendarDate(int year, int month, int day) {
  FILETIME unused{};
  return FieldsToFileTime(year, month, day, 12, 0, 0, unused);
}

// Today's day number in local time.
int TodayNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DateStru(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).GetDayNumber();
}

DateStru DateOfDayNumber(int n) {
  DateStru date, unused;
  DatePairFromDayNumber(n, date, unused);
  return date;
}

}  // namespace

// Makes a day in memory only: it has no database record yet and does not enter itself in the
// owner's map, which is left to the caller.
CDateRecord::CDateRecord(const DateStru& date, CSportUser* owner)
    : fOwner(owner), fYear(date.year), fMonth(date.month), fDay(date.day) {}

CDateRecord::CDateRecord(qzvPOI_C* record) : fRecord(record) {
  int parts[3] = {0, 0, 0};
  const bool named = record != nullptr && record->GetName() != nullptr &&
                     SportReadInts(record->GetName(), parts, 3) == 3 && IsCalendarDate(parts[0], parts[1], parts[2]);
  fYear = parts[0];
  fMonth = parts[1];
  fDay = parts[2];
  const int userId = ReadFieldInt(u"RecordFieldUserID");
  fWeight = ReadFieldDouble(u"RecordFieldWeight");
  fBodyFat = ReadFieldDouble(u"RecordFieldBodyFat");
  fWaist = ReadFieldDouble(u"RecordFieldWaist");
  fHeartRate = ReadFieldInt(u"RecordFieldHeartRate");
  fHighBloodPressure = ReadFieldInt(u"RecordFieldHighBloodPressure");
  fLowBloodPressure = ReadFieldInt(u"RecordFieldLowBloodPressure");
  fEnoughWater = ReadFieldInt(u"RecordFieldEnoughWater");
  fIntakeCalories = ReadFieldDouble(u"RecordFieldIntakeCalories");
  fDiary = ReadField(u"RecordFieldDiary");

  utList_C<CSportUser*> users;
  CSportProjMgr::GetInstance()->FindUsers(u"", users);
  for (utListNode_S* pos = users.GetHeadPosition(); pos && fOwner == nullptr;) {
    CSportUser* user = users.GetNext(pos);
    if (user->GetRecordId() == userId) fOwner = user;
  }
  // A day that cannot be placed on the calendar belongs to no day.
  if (!named) fOwner = nullptr;
  // One object per day number: when two stored records name the same day for one user, the later
  // one loaded takes the slot and the earlier object is deleted, so pointers to that object must
  // not be kept across loading. Its database record stays.
  if (fOwner != nullptr) {
    CDateRecord*& slot = fOwner->GetDayRecords()[GetDayNumber()];
    if (slot != nullptr && slot != this) delete slot;
    slot = this;
  }

  // Foods are "number,amount,second text,name"; the name is the rest and may hold commas. The list
  // ends at the first food that is missing, whatever count is stored.
  const int foods = ReadFieldInt(u"RecordFieldIntakeFoodNum");
  for (int i = 1; i <= foods; ++i) {
    const std::u16string text = ReadField(FoodFieldName(i).c_str());
    if (text.empty()) break;
    std::u16string pieces[4];
    size_t from = 0;
    // Only the first three commas split. "12,1.5,cup,Rice, boiled" gives number 12, amount 1.5,
    // second text "cup" and name "Rice, boiled".
    for (int k = 0; k < 3; ++k) {
      const size_t comma = text.find(u',', from);
      if (comma == std::u16string::npos) {
        // With fewer commas the rest goes to the current piece and the later ones stay empty:
        // "12,1.5" yields a number and an amount, but no second text and no name.
        pieces[k] = text.substr(from);
        from = text.size();
        break;
      }
      pieces[k] = text.substr(from, comma - from);
      from = comma + 1;
    }
    if (from < text.size()) pieces[3] = text.substr(from);
    // The stored order is not the parameter order: the amount comes second in the text and last in
    // the call.
    AddFood(SportReadInt(pieces[0]), pieces[3], pieces[2], SportReadDouble(pieces[1]));
  }
}

// The manager must forget each food before it is deleted, or it would keep a dangling pointer.
// Neither the database record nor the owner's map is touched here.
CDateRecord::~CDateRecord() {
  for (CFoodRecord* food : fFoods) {
    CSportProjMgr::GetInstance()->ForgetFoodRecord(food);
    delete food;
  }
}

void CDateRecord::AddFood(int number, const std::u16string& name, const std::u16string& secondText, double amount) {
  auto* food = new CFoodRecord(number, name, secondText, amount);
  fFoods.push_back(food);
  CSportProjMgr::GetInstance()->RegisterFoodRecord(food);
}

std::u16string CDateRecord::ReadField(const char16_t* name) const {
  if (fRecord == nullptr) return {};
  return ReadSportField(fRecord, GetDateRecordField(name));
}

double CDateRecord::ReadFieldDouble(const char16_t* name) const { return SportReadDouble(ReadField(name)); }

int CDateRecord::ReadFieldInt(const char16_t* name) const { return SportReadInt(ReadField(name)); }

// The new record is named with the formatted date, from which the loading constructor takes the
// day again. Without an active document or a record type the value is dropped silently, and the
// next write tries again.
void CDateRecord::WriteField(const char16_t* name, const std::u16string& text) {
  if (fRecord == nullptr) {
    qzvProjDoc_C* doc = SportActiveDoc();
    qzvType_C* type = GetDateRecordType();
    if (doc == nullptr || type == nullptr) return;
    fRecord = qzvCreatePOI(doc, SportFormatDate(GetDate()).c_str(), type, utPoint_S(-1, -1),
                           utGeoPoint_S(-5000.0, -5000.0, -5000.0), nullptr, false);
    if (fRecord == nullptr) return;
  }
  WriteSportField(fRecord, GetDateRecordField(name), text);
}

void CDateRecord::WriteFieldDouble(const char16_t* name, double value) { WriteField(name, SportFormatDouble(value)); }

void CDateRecord::WriteFieldInt(const char16_t* name, int value) { WriteField(name, SportFormatInt(value)); }

void CDateRecord::Save() {
  // The water flag alone does not make a day worth keeping.
  const bool empty = fWeight <= 0 && fBodyFat <= 0 && fWaist <= 0 && fHeartRate <= 0 && fHighBloodPressure <= 0 &&
                     fLowBloodPressure <= 0 && fIntakeCalories <= 0 && fDiary.empty();
  // A day that already has a database record is written even when empty, so that cleared values
  // replace the old ones. A carried weight neither counts as content nor is saved.
  if (empty && fRecord == nullptr && fFoods.empty()) return;
  WriteFieldInt(u"RecordFieldUserID", fOwner != nullptr ? fOwner->GetRecordId() : 0);
  WriteFieldDouble(u"RecordFieldWeight", fWeight);
  WriteFieldDouble(u"RecordFieldBodyFat", fBodyFat);
  WriteFieldDouble(u"RecordFieldWaist", fWaist);
  WriteFieldInt(u"RecordFieldHeartRate", fHeartRate);
  WriteFieldInt(u"RecordFieldHighBloodPressure", fHighBloodPressure);
  WriteFieldInt(u"RecordFieldLowBloodPressure", fLowBloodPressure);
  WriteFieldInt(u"RecordFieldEnoughWater", fEnoughWater);
  WriteField(u"RecordFieldDiary", fDiary);
  WriteFieldDouble(u"RecordFieldIntakeCalories", fIntakeCalories);
  // The count bounds the next load. After going from five foods to three, fields 4 and 5 keep
  // their old text but are not read.
  WriteFieldInt(u"RecordFieldIntakeFoodNum", int(fFoods.size()));
  for (size_t n = 0; n < fFoods.size(); ++n) {
    const CFoodRecord* food = fFoods[n];
    WriteField(FoodFieldName(int(n + 1)).c_str(), SportFormatInt(food->number) + u"," +
                                                      SportFormatDouble(food->amount) + u"," + food->secondText +
                                                      u"," + food->name);
  }
}

// Hands this day's weight, or the one it carries itself when none was measured, to the following
// days up to today, creating days that are missing. With 70 on day 100, 72 measured on day 103 and
// today being 105, days 101 to 103 receive 70 and days 104 and 105 are left as they were. A day
// that is today or later changes nothing.
void CDateRecord::CarryWeightForward() {
  if (fOwner == nullptr) return;
  const double weight = fWeight > 0 ? fWeight : fCarriedWeight;
  const int today = TodayNumber();
  std::map<int, CDateRecord*>& days = fOwner->GetDayRecords();
  for (int n = GetDayNumber() + 1; n <= today; ++n) {
    CDateRecord*& day = days[n];
    if (day == nullptr) day = new CDateRecord(DateOfDayNumber(n), fOwner);
    // Set before the check, so a measured day also knows the weight before it and can pass that on
    // should its own be cleared.
    day->fCarriedWeight = weight;
    if (day->fWeight > 0) break;
  }
}
