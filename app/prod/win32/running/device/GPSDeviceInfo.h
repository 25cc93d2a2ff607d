#pragma once
// What the device link knows or wants to set about a GPS logger. Byte flags hold 255 for unknown or
// not supported (a 255 leaves the logger's setting untouched on a write), 1 yes, 0 no; ints hold -1
// for unknown. Times of the schedules and the EPO window are seconds since 1970 UTC.
#include <cstdint>
#include <string>

#include "base/utStrA.h"
#include "base/utStr.h"
#include "platform/win_types.h"

struct PzqkItem_S {
  PzqkItem_S() = default;
  int GetTime() const { return time; }
  int GetSpeed() const { return speed; }
  int GetDistance() const { return distance; }
  int GetLowSpeed() const { return lowSpeed; }
  int GetHighSpeed() const { return highSpeed; }
  int GetLowTime() const { return lowTime; }
  int GetMidTime() const { return midTime; }
  int GetHighTime() const { return highTime; }
  uint8_t GetAdaptive() const { return adaptive; }
  uint8_t GetOptionB() const { return optionB; }
  uint8_t GetOptionV() const { return optionV; }
  PzqkItem_S* GetNext() const { return next; }
  void SetTime(int v) { time = v; }
  void SetSpeed(int v) { speed = v; }
  void SetDistance(int v) { distance = v; }
  void SetLowSpeed(int v) { lowSpeed = v; }
  void SetHighSpeed(int v) { highSpeed = v; }
  void SetLowTime(int v) { lowTime = v; }
  void SetMidTime(int v) { midTime = v; }
  void SetHighTime(int v) { highTime = v; }
  void SetAdaptive(uint8_t v) { adaptive = v; }
  void SetOptionB(uint8_t v) { optionB = v; }
  void SetOptionV(uint8_t v) { optionV = v; }

  int time = -1;
  int speed = -1;
  int distance = -1;
  int lowSpeed = -1;   // tenths
  int highSpeed = -1;  // tenths
  int lowTime = -1;
  int midTime = -1;
  int highTime = -1;
  uint8_t adaptive = 0;
  uint8_t optionB = 0;
  uint8_t optionV = 0;
  PzqkItem_S* next = nullptr;
};

class PzqkItemList_C {
 public:
  PzqkItemList_C() = default;
  ~PzqkItemList_C() { Clear(); }
  PzqkItemList_C(const PzqkItemList_C&) = delete;
  PzqkItemList_C& operator=(const PzqkItemList_C&) = delete;

  void Clear();
  void CopyFrom(const PzqkItemList_C& other);
  // Parses one letter-coded item ("T5D0S0A0B1V0") and appends it; null or empty adds nothing.
  // Numbers stop growing at the largest int rather than overflow.
  void ParseItem(const char* text);
  void AddItem(int time, int speed, int distance, uint8_t adaptive, int lowSpeed, int highSpeed, int lowTime,
               int midTime, int highTime, uint8_t optionB, uint8_t optionV);
  bool IsValid() const { return valid != 0; }
  int GetCount() const { return count; }
  PzqkItem_S* GetFirst() const { return first; }

  uint8_t valid = 0;
  uint8_t reserved = 0;
  int count = 0;
  PzqkItem_S* first = nullptr;
};

struct ScheduleDated_S {
  int64_t time;
  int value;
  ScheduleDated_S* next;
  int64_t GetTime() const { return time; }
  int GetValue() const { return value; }
};

struct ScheduleWeekly_S {
  uint8_t dayMask;
  uint8_t hour;
  uint8_t minute;
  int value;
  ScheduleWeekly_S* next;
  uint8_t GetDayMask() const { return dayMask; }
  uint8_t GetHour() const { return hour; }
  uint8_t GetMinute() const { return minute; }
  int GetValue() const { return value; }
};

class ScheduleList_C {
 public:
  static constexpr int kMaxDated = 3;
  static constexpr int kMaxWeekly = 21;

  ScheduleList_C() = default;
  ~ScheduleList_C() { Clear(); }
  ScheduleList_C(const ScheduleList_C&) = delete;
  ScheduleList_C& operator=(const ScheduleList_C&) = delete;

  bool AddDated(int64_t time, int value);
  bool AddWeekly(uint8_t dayMask, uint8_t hour, uint8_t minute, int value);
  void Clear();
  void CopyFrom(const ScheduleList_C& other);

  uint8_t present = 0;
  int datedCount = 0;
  int weeklyCount = 0;
  ScheduleDated_S* firstDated = nullptr;
  ScheduleWeekly_S* firstWeekly = nullptr;
};

struct EpoWindow_S {
  int days = 0;
  int64_t start = 0;
  int64_t end = 0;

  void Clear() { days = 0; }
  void Set(int d, int64_t s, int64_t e) {
    days = d;
    start = s;
    end = e;
  }
  void CopyFrom(const EpoWindow_S& other) { *this = other; }
  bool GetStart(int64_t* out) const;
  bool GetEnd(int64_t* out) const;
  // The instant as a file time (100 ns since 1601 UTC).
  bool GetStartFileTime(FILETIME* out) const;
  bool GetEndFileTime(FILETIME* out) const;
};

struct GPSDeviceInfo_S {
  GPSDeviceInfo_S() { Reset(); }
  GPSDeviceInfo_S(const GPSDeviceInfo_S&) = delete;
  GPSDeviceInfo_S& operator=(const GPSDeviceInfo_S&) = delete;

  void Reset();
  void CopyFrom(const GPSDeviceInfo_S& other);

  utStrA_C spareText1;
  int modelIndex;
  utStrA_C firmwareText;
  utStr_C modelName;
  int spareInt1;
  utStrA_C spareText2;
  utStrA_C deviceName;
  int comPort;
  int memoryUsedPercent;
  int spareInts2[3];
  int memoryUsedBytes;
  int spareInts3[4];
  int timeIntervalAux, timeInterval, distanceIntervalAux, distanceInterval, speedIntervalAux, speedInterval;
  int adaptiveLowSpeed, adaptiveHighSpeed;
  // The 24 byte flags, copied as a block.
  struct Flags {
    uint8_t spareFlag1, logFullOverwrite, logsHeight, logsSpeed, logsRecordReason, deviceNameState,
        speedAdaptiveState, spareFlag2;
    uint8_t spareByte;
    uint8_t spareFlag3, spareFlag4, setting003, setting004, h6200t8Second, setting005, fiveHzLogging, h6200t1,
        modeOn, setting020State, h6200t3;
    uint8_t h6200tPairOn[4];
  } flags;
  int setting020First, setting020Second;
  double h6200tPairValue[4];
  int h6200tPairCount[4];
  PzqkItemList_C itemList;
  ScheduleList_C schedules;
  int logFormatMask;
  int spareInts4[2];
  int recordCount;
  EpoWindow_S epoWindow;
};

// True when the text holds the product line's vendor code ("ZQK" for line 3).
bool HasVendorCode(const char* text, int productLine);
// A new private folder "TMP" + six characters in the temporary folder, made by mkdtemp; its path
// without a trailing separator, or the empty text when it cannot be made.
utStr_C MakeUniqueTempFolderName();
