#pragma once
// CDateRecord: one day of a user's health diary (weight, body fat, waist, heart rate, blood
// pressure, water, calories, diary text and foods), a "TypeDateRecord" record of the sport database
// named "year month day". The record is made at the first write; a day that holds nothing worth
// keeping is never written. The day owns its foods.
#include <string>
#include <vector>

#include "app/prod/win32/running/sport/SportObj.h"

class qzvPOI_C;
class CSportUser;

class CDateRecord {
 public:
  // An empty day of the owner (not entered in any map).
  CDateRecord(const DateStru& date, CSportUser* owner);
  // A day read from its record; it enters its owner's day map, replacing a day already there. A
  // record without a valid date in its name, or whose owner is not found, enters no map.
  explicit CDateRecord(qzvPOI_C* record);
  ~CDateRecord();
  CDateRecord(const CDateRecord&) = delete;
  CDateRecord& operator=(const CDateRecord&) = delete;

  // Writes every field, unless the day holds nothing and has no record yet.
  void Save();
  void AddFood(int number, const std::u16string& name, const std::u16string& secondText, double amount);
  // Carries the weight known on this day to every following day up to today, stopping at the first
  // day with a weight of its own; missing days are made and entered in the owner's map.
  void CarryWeightForward();

  std::u16string ReadField(const char16_t* name) const;
  double ReadFieldDouble(const char16_t* name) const;
  int ReadFieldInt(const char16_t* name) const;
  // Makes the record at the first write; without an open project the write is dropped.
  void WriteField(const char16_t* name, const std::u16string& text);
  void WriteFieldDouble(const char16_t* name, double value);
  void WriteFieldInt(const char16_t* name, int value);

  DateStru GetDate() const { return DateStru(fYear, fMonth, fDay); }
  int GetDayNumber() const { return GetDate().GetDayNumber(); }
  CSportUser* GetOwner() const { return fOwner; }
  void SetOwner(CSportUser* owner) { fOwner = owner; }
  qzvPOI_C* GetRecord() const { return fRecord; }
  const std::vector<CFoodRecord*>& GetFoods() const { return fFoods; }

  double fWeight = 0.0;
  double fCarriedWeight = 0.0;
  double fBodyFat = 0.0;
  double fWaist = 0.0;
  int fHeartRate = 0;
  int fHighBloodPressure = 0;
  int fLowBloodPressure = 0;
  int fEnoughWater = -1;  // -1: not entered
  std::u16string fDiary;
  double fIntakeCalories = 0.0;

 private:
  CSportUser* fOwner = nullptr;
  int fYear = 0;
  int fMonth = 0;
  int fDay = 0;
  qzvPOI_C* fRecord = nullptr;
  std::vector<CFoodRecord*> fFoods;
};
