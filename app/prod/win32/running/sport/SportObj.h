#pragma once
// What every sport class shares: the root class and its type ids, the value objects whose fields are
// read and written by name, the text forms in which every field is stored, and the small date and
// time records of the tracks, laps and day records.
//
// Field texts are written and read in the C locale whatever the user's locale: "%f" always has a
// point and six decimals. Record types and value definitions are cached per open document: a cache
// is dropped when the document it was filled from closes, so no pointer outlives its record.
#include <cstdint>
#include <string>

#include "platform/win_types.h"

class qzvPOI_C;
class qzvObj_C;
class qzvType_C;
class qzvValD_C;

// Type ids of the sport classes.
enum : int {
  kSportStyleTypeId = 0,
  kSportTrackTypeId = 6,
  kSportUserTypeId = 7,
  kSportEquipmentTypeId = 12,
  kSportMaintainRecordTypeId = 13,
  kSportLapAnalysisTypeId = 14,
  kSportLapPointTypeId = 15,
  kSportLapValueTypeId = 16,
  kSportSplitValueTypeId = 17,
};

class CSportObj {
 public:
  virtual int GetTypeId() = 0;

 protected:
  // Destroyed through the concrete class only.
  ~CSportObj() = default;
};

// A calendar date.
struct DateStru {
  int year = 0;
  int month = 0;
  int day = 0;

  DateStru() = default;
  DateStru(int y, int m, int d) : year(y), month(m), day(d) {}

  // The calendar date of the time, without any time-zone shift.
  static DateStru FromFileTime(const FILETIME& time);
  // The date at 12:00:00.000, without any time-zone shift.
  FILETIME ToFileTime() const;
  // Days from 2000-01-02 (a Sunday, so day / 7 counts weeks that begin on Sunday); earlier dates
  // count back (2000-01-01 is -1).
  int GetDayNumber() const;

  bool operator==(const DateStru&) const = default;
};

// Dates compared by year, then month, then day: <0, 0 or >0.
int CompareDates(const DateStru& a, const DateStru& b);

struct TimeRangeStru {
  FILETIME start{};
  FILETIME end{};

  // Splits end - start into whole hours, minutes and seconds; returns the seconds.
  int GetDurationHMS(int& hours, int& minutes, int& seconds) const;
};

// Both dates become the date n days after 2000-01-02 (n may be negative).
void DatePairFromDayNumber(int n, DateStru& first, DateStru& last);
FILETIME& CopyFileTime(FILETIME& dst, const FILETIME& src);
// src minus a signed count of 100-ns units.
FILETIME SubtractFileTime(const FILETIME& src, std::int64_t value);
// local = utc - (bias, less 60 when dstFlag) minutes; bias as UTC = local + bias.
void FileTimeToLocalFields(const FILETIME& utc, int biasMinutes, bool dstFlag, int& year, int& month, int& day,
                           int& hour, int& minute, int& second);
bool FieldsToFileTime(int year, int month, int day, int hour, int minute, int second, FILETIME& out);
void SplitDurationHMS(std::int64_t duration, int& hours, int& minutes, int& seconds);

// One food entry of a day record.
struct CFoodRecord {
  int number;
  std::u16string name;
  std::u16string secondText;
  double amount;

  CFoodRecord(int n, const std::u16string& foodName, const std::u16string& second, double value)
      : number(n), name(foodName), secondText(second), amount(value) {}
};

// The stored text forms of field values.
std::u16string SportFormatInt(int value);                            // "%d"
std::u16string SportFormatDouble(double value);                      // "%f"
std::u16string SportFormatTime(std::uint32_t high, std::uint32_t low);  // "%d %d", high word first
std::u16string SportFormatDate(const DateStru& date);                // "%d %d %d"
// The leading decimal number of the text (leading blanks skipped); 0 when there is none.
int SportReadInt(const std::u16string& text);
double SportReadDouble(const std::u16string& text);
// Up to `count` leading numbers separated by blanks; those missing become 0. Returns how many were read.
int SportReadInts(const std::u16string& text, int* values, int count);
int SportReadDoubles(const std::u16string& text, double* values, int count);
bool SportReadTime(const std::u16string& text, std::uint32_t& high, std::uint32_t& low);

// The record types of the sport records and their value definitions (value type 1), found or made in
// the open sport project once per open document. Null when nothing is open.
qzvType_C* FindSportType(int objectType, const char16_t* typeName);
qzvValD_C* FindSportField(qzvType_C* type, const char16_t* fieldName);
qzvType_C* GetUserType();
qzvValD_C* GetUserField(const char16_t* name);
qzvType_C* GetTrackType();
qzvValD_C* GetTrackField(const char16_t* name);
qzvType_C* GetDateRecordType();
qzvValD_C* GetDateRecordField(const char16_t* name);

// A field of a record: its text ("" when never written) and its writer (nothing without an open
// project). The definition is found or made in `type`.
std::u16string ReadSportField(const qzvObj_C* record, qzvValD_C* definition);
bool WriteSportField(const qzvObj_C* record, qzvValD_C* definition, const std::u16string& text);

class CSportValueObj : public CSportObj {
 public:
  CSportValueObj(qzvPOI_C* record, const std::u16string& typeName);
  ~CSportValueObj();
  CSportValueObj(const CSportValueObj&) = delete;
  CSportValueObj& operator=(const CSportValueObj&) = delete;

  int GetTypeId() override = 0;
  // Leaves the registry and deletes the record; the object itself stays for its owner to free.
  virtual void Delete();

  static bool FindById(int id, CSportValueObj*& object);

  void SetValueText(const char16_t* fieldName, const std::u16string& text);
  std::u16string GetValueText(const char16_t* fieldName);
  void SetValueInt(const char16_t* fieldName, int value);
  void SetValueDouble(const char16_t* fieldName, double value);
  void SetValueTime(const char16_t* fieldName, std::uint32_t highWord, std::uint32_t lowWord);
  void SetValueDate(const char16_t* fieldName, const DateStru& date);
  bool GetValueDouble(const char16_t* fieldName, double& value);
  bool GetValueBool(const char16_t* fieldName, bool& value);
  bool GetValueDate(const char16_t* fieldName, DateStru& date);
  void GetValuePair(const char16_t* fieldName, double& first, double& second);

  qzvPOI_C* GetRecord() const { return fRecord; }
  const std::u16string& GetTypeName() const { return fTypeName; }

 private:
  void Unregister();

  std::u16string fTypeName;
  qzvPOI_C* fRecord;
  int fRegisteredId = 0;
};
