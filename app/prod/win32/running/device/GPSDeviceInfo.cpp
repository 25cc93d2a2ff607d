/*
 * Holds the logger's state in memory: two kinds of owned linked list, a parser for letter-coded
 * items, the EPO window's getters, and the reset and deep copy that GPSDeviceInfo_S builds from
 * them. Lists grow at the tail, so the order of adding is the order of reading, and a copy clears
 * the target before it adds node by node. Two free helpers stand apart: a vendor code test and a
 * maker of private temporary folders.
 */
#include "app/prod/win32/running/device/GPSDeviceInfo.h"

#include <stdlib.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/utUnicode.h"

namespace {

// Product line 17's vendor code.
constexpr const char* kLine17VendorCode = "QVR";

// 1601-01-01 to 1970-01-01 in seconds.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

// Shifts to the 1601 epoch first, then scales to 100 ns units: second 0 becomes
// 116444736000000000, split into two 32-bit halves. It returns true so that the getters can chain
// it behind their check of days.
bool ToFileTime(int64_t seconds, FILETIME* out) {
  uint64_t value = uint64_t(seconds + kFileTimeEpochSeconds) * 10000000ULL;
  out->dwLowDateTime = DWORD(value & 0xFFFFFFFF);
  out->dwHighDateTime = DWORD(value >> 32);
  return true;
}

// The limit is tested before the multiplication, since signed overflow is undefined. 214748364
// followed by 7 still fits and gives 2147483647; followed by 8 it gives INT_MAX, and further
// digits keep it there.
int AddDigit(int current, int digit) {
  if (current > (INT_MAX - digit) / 10) return INT_MAX;
  return current * 10 + digit;
}

}  // namespace

// Frees the nodes, so pointers from GetFirst or GetNext are dead afterwards. Each next is read
// before its node is deleted.
void PzqkItemList_C::Clear() {
  while (first) {
    PzqkItem_S* next = first->next;
    delete first;
    first = next;
  }
  valid = 0;
  count = 0;
}

// A deep copy: the lists share no nodes. Copying a list onto itself must stop here, because Clear
// would free the source.
void PzqkItemList_C::CopyFrom(const PzqkItemList_C& other) {
  if (&other == this) return;
  Clear();
  // Set after Clear, which zeroes it; AddItem raises count but leaves valid alone.
  valid = other.valid;
  for (PzqkItem_S* i = other.first; i; i = i->next)
    AddItem(i->time, i->speed, i->distance, i->adaptive, i->lowSpeed, i->highSpeed, i->lowTime, i->midTime,
            i->highTime, i->optionB, i->optionV);
}

void PzqkItemList_C::AddItem(int time, int speed, int distance, uint8_t adaptive, int lowSpeed, int highSpeed,
                             int lowTime, int midTime, int highTime, uint8_t optionB, uint8_t optionV) {
  auto* item = new PzqkItem_S;
  item->time = time;
  item->speed = speed;
  item->distance = distance;
  item->adaptive = adaptive;
  item->lowSpeed = lowSpeed;
  item->highSpeed = highSpeed;
  item->lowTime = lowTime;
  item->midTime = midTime;
  item->highTime = highTime;
  item->optionB = optionB;
  item->optionV = optionV;
  // Walks the links rather than the nodes, so an empty list needs no special case: tail then
  // points at first itself.
  PzqkItem_S** tail = &first;
  while (*tail) tail = &(*tail)->next;
  *tail = item;
  ++count;
}

// Numbers not named in the text stay -1 and flags stay 0. "T5D0S0A0B1V0" gives time 5, distance 0,
// speed 0 and optionB 1; "L12LT30" gives lowSpeed 120 (tenths) and lowTime 30.
void PzqkItemList_C::ParseItem(const char* text) {
  if (!text || !*text) return;
  int time = -1, speed = -1, distance = -1, lowSpeed = -1, highSpeed = -1, lowTime = -1, midTime = -1,
      highTime = -1;
  uint8_t adaptive = 0, optionB = 0, optionV = 0;
  int* current = nullptr;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    // Starting from 0 means that a letter without digits yields 0, not -1, and that a repeated
    // letter replaces the earlier number.
    auto start = [&](int& value) {
      value = 0;
      current = &value;
    };
    switch (c) {
      case 'A': case 'B': case 'V': {
        uint8_t& flag = c == 'A' ? adaptive : c == 'B' ? optionB : optionV;
        // A flag takes exactly one following character, and anything but '1' means 0. At the end
        // of the text p must not advance, or the loop would step past the terminator.
        flag = p[1] == '1' ? 1 : 0;
        if (p[1]) ++p;
        current = nullptr;
        break;
      }
      case 'D': start(distance); break;
      case 'S': start(speed); break;
      case 'T': start(time); break;
      case 'H':
        if (p[1] == 'T') {
          ++p;
          start(highTime);
        } else {
          start(highSpeed);
        }
        break;
      case 'L':
        if (p[1] == 'T') {
          ++p;
          start(lowTime);
        } else {
          start(lowSpeed);
        }
        break;
      case 'M':
        if (p[1] == 'T') {
          ++p;
          start(midTime);
        }
        break;
      default:
        // Digits before the first number letter, or after a flag's single character, have no
        // target and are dropped.
        if (c >= '0' && c <= '9' && current) *current = AddDigit(*current, c - '0');
        break;
    }
  }
  // Keeps -1 as unknown instead of turning it into -10, and caps values above 214748364 at
  // INT_MAX.
  auto tenths = [](int v) { return v == -1 ? -1 : v > INT_MAX / 10 ? INT_MAX : v * 10; };
  AddItem(time, speed, distance, adaptive, tenths(lowSpeed), tenths(highSpeed), lowTime, midTime, highTime, optionB,
          optionV);
}

// Returns false and leaves the list unchanged once kMaxDated entries are held.
bool ScheduleList_C::AddDated(int64_t time, int value) {
  if (datedCount >= kMaxDated) return false;
  ScheduleDated_S** tail = &firstDated;
  while (*tail) tail = &(*tail)->next;
  *tail = new ScheduleDated_S{time, value, nullptr};
  ++datedCount;
  return true;
}

// The same rule as AddDated, with its own count and the limit kMaxWeekly.
bool ScheduleList_C::AddWeekly(uint8_t dayMask, uint8_t hour, uint8_t minute, int value) {
  if (weeklyCount >= kMaxWeekly) return false;
  ScheduleWeekly_S** tail = &firstWeekly;
  while (*tail) tail = &(*tail)->next;
  *tail = new ScheduleWeekly_S{dayMask, hour, minute, value, nullptr};
  ++weeklyCount;
  return true;
}

// Empties both chains and their counts; present keeps its value.
void ScheduleList_C::Clear() {
  while (firstDated) {
    auto* next = firstDated->next;
    delete firstDated;
    firstDated = next;
  }
  while (firstWeekly) {
    auto* next = firstWeekly->next;
    delete firstWeekly;
    firstWeekly = next;
  }
  datedCount = weeklyCount = 0;
}

// The results of the adds need no check: a source filled through the same methods is within the
// same limits.
void ScheduleList_C::CopyFrom(const ScheduleList_C& other) {
  if (&other == this) return;
  Clear();
  present = other.present;
  for (auto* d = other.firstDated; d; d = d->next) AddDated(d->time, d->value);
  for (auto* w = other.firstWeekly; w; w = w->next) AddWeekly(w->dayMask, w->hour, w->minute, w->value);
}

// days == 0 marks an empty window, and then out is not written. Clear zeroes only days, so start
// and end may still hold old values.
bool EpoWindow_S::GetStart(int64_t* out) const {
  if (days == 0) return false;
  *out = start;
  return true;
}

bool EpoWindow_S::GetEnd(int64_t* out) const {
  if (days == 0) return false;
  *out = end;
  return true;
}

// The && keeps ToFileTime from running, and out from being written, when there is no window.
bool EpoWindow_S::GetStartFileTime(FILETIME* out) const { return days != 0 && ToFileTime(start, out); }

bool EpoWindow_S::GetEndFileTime(FILETIME* out) const { return days != 0 && ToFileTime(end, out); }

// Also serves as the constructor's initialiser, so a new plain member must be set here or it
// starts undefined.
void GPSDeviceInfo_S::Reset() {
  spareText1.Empty();
  modelIndex = -1;
  firmwareText.Empty();
  modelName.Empty();
  spareInt1 = 0;
  spareText2.Empty();
  deviceName.Empty();
  comPort = -1;
  memoryUsedPercent = -1;
  for (int& v : spareInts2) v = -1;
  memoryUsedBytes = -1;
  for (int& v : spareInts3) v = -1;
  timeIntervalAux = timeInterval = distanceIntervalAux = distanceInterval = -1;
  speedIntervalAux = speedInterval = adaptiveLowSpeed = adaptiveHighSpeed = -1;
  // Filling with 255 marks all the flags unknown in one go, which works because the block holds
  // nothing but bytes. spareByte is the exception and must be zeroed after the fill.
  std::memset(&flags, 255, sizeof flags);
  flags.spareByte = 0;
  setting020First = setting020Second = 0;
  for (int i = 0; i < 4; ++i) {
    h6200tPairValue[i] = 0;
    h6200tPairCount[i] = 0;
  }
  itemList.Clear();
  schedules.Clear();
  logFormatMask = -1;
  spareInts4[0] = spareInts4[1] = -1;
  recordCount = -1;
  epoWindow.Clear();
}

// Written out member by member because the lists own their nodes and have no copy assignment. A
// new member has to be added here as well as in Reset.
void GPSDeviceInfo_S::CopyFrom(const GPSDeviceInfo_S& o) {
  if (&o == this) return;
  spareText1 = o.spareText1;
  modelIndex = o.modelIndex;
  firmwareText = o.firmwareText;
  modelName = o.modelName;
  spareInt1 = o.spareInt1;
  spareText2 = o.spareText2;
  deviceName = o.deviceName;
  comPort = o.comPort;
  memoryUsedPercent = o.memoryUsedPercent;
  std::memcpy(spareInts2, o.spareInts2, sizeof spareInts2);
  memoryUsedBytes = o.memoryUsedBytes;
  std::memcpy(spareInts3, o.spareInts3, sizeof spareInts3);
  timeIntervalAux = o.timeIntervalAux;
  timeInterval = o.timeInterval;
  distanceIntervalAux = o.distanceIntervalAux;
  distanceInterval = o.distanceInterval;
  speedIntervalAux = o.speedIntervalAux;
  speedInterval = o.speedInterval;
  adaptiveLowSpeed = o.adaptiveLowSpeed;
  adaptiveHighSpeed = o.adaptiveHighSpeed;
  std::memcpy(&flags, &o.flags, sizeof flags);
  setting020First = o.setting020First;
  setting020Second = o.setting020Second;
  for (int i = 0; i < 4; ++i) {
    h6200tPairValue[i] = o.h6200tPairValue[i];
    h6200tPairCount[i] = o.h6200tPairCount[i];
  }
  itemList.CopyFrom(o.itemList);
  schedules.CopyFrom(o.schedules);
  logFormatMask = o.logFormatMask;
  spareInts4[0] = o.spareInts4[0];
  spareInts4[1] = o.spareInts4[1];
  recordCount = o.recordCount;
  epoWindow.CopyFrom(o.epoWindow);
}

// A case-sensitive search anywhere in the text. Product lines other than 3 and 17 have no code
// here and give false.
bool HasVendorCode(const char* text, int productLine) {
  if (!text) return false;
  if (productLine == 3) return std::strstr(text, "ZQK") != nullptr;
  if (productLine == 17) return std::strstr(text, kLine17VendorCode) != nullptr;
  return false;
}

utStr_C MakeUniqueTempFolderName() {
  const char* base = std::getenv("TMPDIR");
  // A relative or unset TMPDIR falls back to /tmp, so the path does not depend on the working
  // directory.
  std::string pattern = (base && base[0] == '/') ? base : "/tmp";
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/TMPXXXXXX";
  // mkdtemp replaces the six X's in place, so pattern holds the real path afterwards. The caller
  // has to remove the folder.
  if (pattern.size() >= 4096 || !::mkdtemp(pattern.data())) return utStr_C();
  return utStr_C(Utf8ToUtf16(pattern).c_str());
}
