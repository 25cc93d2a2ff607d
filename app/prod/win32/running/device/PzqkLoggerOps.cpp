// The logger operations of both command sets: each combines the requests of a command session, reports
// its step code at the start and (position at its end) at the finish, and returns 0, 1 (no port) or 2.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/prod/win32/running/device/PzqkCmdSession.h"
#include "app/prod/win32/running/formats/MtkLogFormat.h"
#include "base/utCalendar.h"

namespace {

// Moves the position to the end before reporting, so the last report of an operation shows it
// complete. The paths without a port and the failing ones come through here too, so only the
// returned number tells success from failure.
void Finish(GPSProgress_S& progress, int code) {
  progress.position = progress.end;
  progress.Report(code);
}

// Collects characters until a comma or the terminating zero; the zero also closes the last part.
// Because empty parts vanish, later ones move up: "2,,5" gives "2" and "5". Null text gives no
// parts.
std::vector<std::string> SplitParts(const char* text) {
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = text ? text : ""; ; ++p) {
    if (*p == ',' || *p == 0) {
      if (!part.empty()) parts.push_back(part);  // empty parts are dropped
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  return parts;
}

// Demands exactly n ASCII digits, so the std::stoi calls in the dated parser meet neither a sign
// nor a letter and cannot throw.
bool IsDigits(const std::string& s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The month is tested first, so DaysInMonth is asked only about months 1 to 12.
bool ValidDate(int y, int m, int d) {
  return m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

bool LineModel(int line, int model, int productLine, int modelIndex, int lastModel = -1) {
  return productLine == line && modelIndex >= model && modelIndex <= (lastModel < 0 ? model : lastModel);
}

}  // namespace

// An empty list gives "0". One entry at time 86400 with value 5 gives "1,19700102,000000,5".
std::string BuildDatedScheduleText(const ScheduleList_C& list) {
  std::string text = std::to_string(list.datedCount);
  for (auto* d = list.firstDated; d && list.datedCount > 0; d = d->next) {
    time_t t = time_t(d->time);
    tm fields{};
    if (!gmtime_r(&t, &fields)) continue;
    char part[96];
    snprintf(part, sizeof part, ",%4d%02d%02d,%02d%02d%02d,%d", fields.tm_year + 1900, fields.tm_mon + 1,
             fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec, d->value);
    text += part;
  }
  return text;
}

// Bit 0 of dayMask becomes digit 0 and bit 6 digit 6. A mask of 0x22 at 7:30 with value 3 gives
// "2,15,0730,3": the leading 2 counts the days 1 and 5, not the entries.
std::string BuildWeeklyScheduleText(const ScheduleList_C& list) {
  std::string parts;
  int digits = 0;
  for (auto* w = list.firstWeekly; w; w = w->next) {
    std::string days;
    for (int day = 0; day <= 6; ++day)
      if (w->dayMask & (1 << day)) days += char('0' + day);
    if (days.empty()) continue;
    digits += int(days.size());
    char part[96];
    snprintf(part, sizeof part, ",%s,%02d%02d,%d", days.c_str(), w->hour, w->minute, w->value);
    parts += part;
  }
  // The digit total is known only after the loop, so the entries are gathered separately and the
  // total is put in front here.
  return std::to_string(digits) + parts;
}

// Adds to the list without clearing it, so the caller passes an empty one. Entries follow the
// count in groups of three parts; an incomplete last group is not read.
void ParseDatedScheduleText(const char* text, ScheduleList_C* list) {
  std::vector<std::string> parts = SplitParts(text);
  if (parts.empty()) return;
  int count = PzqkDecimal(parts[0]);
  int read = 0;
  for (size_t i = 1; count > 0 && i + 2 < parts.size() && read < count; i += 3) {
    // Counted before the checks, so a rejected entry still uses up one of the announced count.
    // With a count of 2 and a first date of 20240230, only the second entry can be added.
    ++read;
    const std::string& date = parts[i];
    const std::string& clock = parts[i + 1];
    if (!IsDigits(date, 8) || !IsDigits(clock, 6)) continue;
    int y = std::stoi(date.substr(0, 4)), mo = std::stoi(date.substr(4, 2)), d = std::stoi(date.substr(6, 2));
    int h = std::stoi(clock.substr(0, 2)), mi = std::stoi(clock.substr(2, 2)), s = std::stoi(clock.substr(4, 2));
    // The digit test lets through numbers such as month 13 or 30 February; they are dropped here,
    // since timegm would quietly roll them over into another date.
    if (y <= 2000 || !ValidDate(y, mo, d) || h > 23 || mi > 59 || s > 59) continue;
    tm fields{};
    fields.tm_year = y - 1900;
    fields.tm_mon = mo - 1;
    fields.tm_mday = d;
    fields.tm_hour = h;
    fields.tm_min = mi;
    // timegm reads the fields as UTC, matching gmtime_r in the builder, so the time zone of the
    // computer does not shift the schedule.
    list->AddDated(int64_t(timegm(&fields)), PzqkDecimal(parts[i + 2]));
  }
}

// The first part is skipped, not used as a limit, because it counts day digits and not entries.
// The loop runs while three whole parts remain, and entries are added to what the list already
// holds.
void ParseWeeklyScheduleText(const char* text, ScheduleList_C* list) {
  std::vector<std::string> parts = SplitParts(text);
  for (size_t i = 1; i + 2 < parts.size(); i += 3) {
    uint8_t mask = 0;
    // Each digit sets its own bit, so "135" gives 2 + 8 + 32 = 42. A repeated digit changes
    // nothing and other characters are ignored; an entry left with no day is skipped.
    for (char c : parts[i])
      if (c >= '0' && c <= '6') mask |= uint8_t(1 << (c - '0'));
    if (mask == 0) continue;
    // Hour and minute share one number: 730 splits into 730 / 100 = 7 and 730 % 100 = 30.
    int hhmm = PzqkDecimal(parts[i + 1]);
    // A negative number must not reach the casts below, where it would wrap to a large unsigned
    // hour or minute.
    if (hhmm < 0) continue;
    list->AddWeekly(mask, uint8_t(hhmm / 100 % 256), uint8_t(hhmm % 100), PzqkDecimal(parts[i + 2]));
  }
}

// Of each 65536-byte block, 65024 bytes count as usable, so 4 MiB gives 64 * 65024 = 4161536. With
// 2080768 bytes used the result is 50. Fractions are cut off, but anything above 99.0 shows as
// 100. Relies on m_flashSize, so the flash size query has to run first.
void PzqkCmdSession_C::MemoryUse(GPSDeviceInfo_S* info, int usedBytes) const {
  double usable = double(m_flashSize / 65536) * 65024.0;
  double percent = double(usedBytes) * 100.0 / usable;
  info->memoryUsedBytes = usedBytes;
  info->memoryUsedPercent = percent > 99.0 ? 100 : int(percent);
}

// Looks for either id anywhere in the reply. A failed query falls back to 4 MiB, so m_flashSize
// stays usable, and its result goes to the caller, which then stops.
int PzqkCmdSession_C::QueryFlashSizeA() {
  std::string id;
  int result = QueryFlashId(&id);
  bool big = result == 0 && (id.find("1C2017") != std::string::npos || id.find("20201710") != std::string::npos);
  m_flashSize = big ? kFlash8MiB : kFlash4MiB;
  return result;
}

int PzqkCmdSession_C::QueryFlashSizeB() {
  std::string id;
  int result = QueryFlashId(&id);
  // Only characters 4 and 5 of the id decide here: "1C2017" has "17" there and means 8 MiB. The
  // length test comes first because compare throws when its start lies past the end of the string.
  bool big = result == 0 && id.size() >= 6 && id.compare(4, 2, "17") == 0;
  m_flashSize = big ? kFlash8MiB : kFlash4MiB;
  return result;
}

// Works in two halves. A failed query of an optional setting only marks that setting 255 and
// reading goes on; from the flash size on, the first failure ends the queries and becomes the
// result.
int PzqkCmdSession_C::ReadInfoA(GPSDeviceInfo_S* info, GPSProgress_S& progress) {
  progress.Report(107);
  if (!m_port) {
    Finish(progress, 107);
    return 1;
  }
  info->comPort = m_portNumber;
  const GPSModelEntry_S* model = FindGPSModel(m_productLine, m_modelIndex);
  // A model missing from the table has no flags, so every optional query is skipped and only the
  // common ones run.
  auto has = [&](int flag) { return model && model->Has(flag); };
  auto& fl = info->flags;
  if (has(kFlagDeviceName)) fl.deviceNameState = QueryDeviceName(&info->deviceName) == 0 ? 1 : 255;
  // Models with an item list do not get separate queries for these two settings; when writing,
  // their flags go along as options of SetItemList.
  if (!has(kFlagItemList)) {
    if (has(kFlagSetting003) && QuerySetting003(&fl.setting003) != 0) fl.setting003 = 255;
    if (has(kFlagSetting004) && QuerySetting004(&fl.setting004) != 0) fl.setting004 = 255;
  }
  if (has(kFlagSetting020)) {
    int a = 0, c = 0;
    if (QuerySetting020(&a, &c) == 0) {
      info->setting020First = a;
      info->setting020Second = c;
      // The setting counts as on only when both numbers are nonzero: 5 and 0 is stored as off,
      // though both numbers are kept.
      fl.setting020State = a != 0 && c != 0 ? 1 : 0;
    } else {
      fl.setting020State = 255;
    }
  }
  if (has(kFlagModeQuery)) {
    int mode = 0;
    fl.modeOn = QueryMode(&mode) == 0 ? (mode != 0 ? 1 : 0) : 255;
  }
  if (has(kFlagSetting005) && QuerySetting005(&fl.setting005) != 0) fl.setting005 = 255;
  // Goes half of the remaining way, so a range that starts at 0 and ends at 100 reports 50 here.
  progress.position += (progress.end - progress.position) / 2;
  progress.Report(107);
  // Has to come before MemoryUse, which computes the percentage from the size found here.
  int result = QueryFlashSizeA();
  if (result == 0 && has(kFlagItemList)) {
    info->itemList.Clear();
    result = QueryItemList(&info->itemList);
    // Set only after a complete answer. The write operations demand a valid list on both sides
    // before they send one.
    if (result == 0) info->itemList.valid = 1;
  }
  int used = 0, records = 0;
  if (result == 0 && (result = QueryMemoryUsed(&used)) == 0) MemoryUse(info, used);
  if (result == 0 && (result = QueryRecordCount(&records)) == 0) info->recordCount = records;
  Finish(progress, 107);
  return result;
}

int PzqkCmdSession_C::ReadInfoB(GPSDeviceInfo_S* info, GPSProgress_S& progress) {
  progress.Report(107);
  if (!m_port) {
    Finish(progress, 107);
    return 1;
  }
  info->comPort = m_portNumber;
  const GPSModelEntry_S* model = FindGPSModel(m_productLine, m_modelIndex);
  auto has = [&](int flag) { return model && model->Has(flag); };
  auto& fl = info->flags;
  if (has(kFlagDeviceName)) fl.deviceNameState = QueryDeviceName(&info->deviceName) == 0 ? 1 : 255;
  if (LineModel(5, 9, m_productLine, m_modelIndex, 11)) {
    if (QueryH6200T(info) != 0) {
      fl.h6200t1 = fl.setting003 = fl.h6200t3 = 255;
      for (auto& on : fl.h6200tPairOn) on = 255;
      info->h6200tPairValue[3] = -1;
    }
    // One request delivers both switches, so a failure makes both unknown.
    if (has(kFlagSetting004) && QueryH6200T8(&fl.setting004, &fl.h6200t8Second) != 0) {
      fl.setting004 = 255;
      fl.h6200t8Second = 255;
    }
  } else {
    if (!has(kFlagItemList)) {
      if (has(kFlagSetting003) && QuerySetting003(&fl.setting003) != 0) fl.setting003 = 255;
      if (has(kFlagSetting004) && QuerySetting004(&fl.setting004) != 0) fl.setting004 = 255;
    }
    if (has(kFlagSetting020)) {
      int a = 0, c = 0;
      if (QuerySetting020(&a, &c) == 0) {
        info->setting020First = a;
        info->setting020Second = c;
        fl.setting020State = a != 0 && c != 0 ? 1 : 0;
      } else {
        fl.setting020State = 255;
      }
    }
    if (has(kFlagModeQuery)) {
      int mode = 0;
      fl.modeOn = QueryMode(&mode) == 0 ? (mode != 0 ? 1 : 0) : 255;
    }
  }
  if (has(kFlagSetting005) && QuerySetting005(&fl.setting005) != 0) fl.setting005 = 255;
  if (has(kFlagSchedules)) {
    info->schedules.present = 1;
    std::string text;
    if (QueryDatedSchedule(&text) == 0) {
      // The answer is parsed into a local list that replaces the stored entries only after the
      // query succeeded.
      ScheduleList_C read;
      ParseDatedScheduleText(text.c_str(), &read);
      info->schedules.Clear();
      for (auto* d = read.firstDated; d; d = d->next) info->schedules.AddDated(d->time, d->value);
    }
    if (QueryWeeklySchedule(&text) == 0) {
      ScheduleList_C read;
      ParseWeeklyScheduleText(text.c_str(), &read);
      // Removed node by node because the dated entries added just above must survive. The next
      // pointer is saved before its node is deleted, and the count is reset by hand afterwards.
      while (info->schedules.firstWeekly) {  // the weekly entries only
        auto* next = info->schedules.firstWeekly->next;
        delete info->schedules.firstWeekly;
        info->schedules.firstWeekly = next;
      }
      info->schedules.weeklyCount = 0;
      for (auto* w = read.firstWeekly; w; w = w->next)
        info->schedules.AddWeekly(w->dayMask, w->hour, w->minute, w->value);
    }
  }
  progress.position += (progress.end - progress.position) / 2;
  progress.Report(107);
  int result = QueryFlashSizeB();
  if (result == 0) {
    int mask = 0;
    if ((result = QueryLogFormat(&mask)) == 0) {
      info->logFormatMask = mask;
      fl.logsHeight = mask & MtkLogFormat_S::kHeight ? 1 : 0;
      fl.logsSpeed = mask & MtkLogFormat_S::kSpeed ? 1 : 0;
      fl.logsRecordReason = mask & MtkLogFormat_S::kRcr ? 1 : 0;
    }
  }
  if (result == 0) {
    std::string firmware;
    if ((result = QueryFirmware(&firmware)) == 0) info->firmwareText.Assign(firmware.c_str());
  }
  if (has(kFlagItemList)) {
    if (result == 0) {
      info->itemList.Clear();
      result = QueryItemList(&info->itemList);
      if (result == 0) info->itemList.valid = 1;
      if (result == 0 && m_modelIndex == 18 && QuerySetting821(&fl.fiveHzLogging) != 0) fl.fiveHzLogging = 255;
    }
  } else if (result == 0) {
    // Needed besides result: the interval queries below assign result anew and would hide a failed
    // speed-adaptive query.
    bool stop = false;
    if (has(kFlagSpeedAdaptive)) {
      int low = 0, high = 0;
      if ((result = QuerySpeedAdaptiveLog(&fl.speedAdaptiveState, &low, &high)) == 0) {
        info->adaptiveLowSpeed = low;
        info->adaptiveHighSpeed = high;
      } else {
        stop = true;
      }
    }
    if (!stop) {
      int t = 0, d = 0, s = 0;
      if (LineModel(5, 4, m_productLine, m_modelIndex, 6)) {
        result = QueryLogIntervalsZqk(&t, &d, &s);
      } else {
        result = QueryLogTimeInterval(&t);
        if (result == 0) result = QueryLogDistanceInterval(&d);
        if (result == 0) result = QueryLogSpeedInterval(&s);
      }
      if (result == 0) {
        // The logger counts in tenths. A time of 2 is below one whole unit, so it becomes
        // five-hertz logging with interval 0, while 150 becomes 15. A mode that is on counts as
        // five-hertz logging whatever the interval.
        if ((t >= 1 && t <= 9) || fl.modeOn == 1) {
          fl.fiveHzLogging = 1;
          info->timeInterval = 0;
        } else {
          // 0 means the model can do it but has it off; 255 means the model has no such feature.
          fl.fiveHzLogging = has(kFlagFiveHz) ? 0 : 255;
          info->timeInterval = t / 10;
        }
        info->distanceInterval = d / 10;
        info->speedInterval = s / 10;
      }
    }
  }
  int used = 0, records = 0, fullMode = 0;
  if (result == 0 && (result = QueryMemoryUsed(&used)) == 0) MemoryUse(info, used);
  if (result == 0 && (result = QueryRecordCount(&records)) == 0) info->recordCount = records;
  // Only mode 1 means overwrite. WriteConfigB sends the reverse mapping, 1 for overwrite and 2
  // otherwise.
  if (result == 0 && (result = QueryLogFullMode(&fullMode)) == 0) fl.logFullOverwrite = fullMode == 1 ? 1 : 0;
  Finish(progress, 107);
  return result;
}

namespace {

// Cuts a name to 31 characters (the desired record keeps the cut) and stands a blank for an empty one.
std::string NameToSend(GPSDeviceInfo_S* desired) {
  if (desired->deviceName.GetLength() >= 32) {
    utStrA_C cut(desired->deviceName.GetBuffer(), 0, 31, false);
    desired->deviceName = cut;
  }
  std::string name = desired->deviceName.GetBuffer();
  return name.empty() ? " " : name;
}

}  // namespace

// Reads the current settings first, so that most requests go out only for a difference, and writes
// nothing if that read fails. The result reflects the read, the item list and setting 020; the
// other writes do not change it. The desired record may come back with a shortened name.
int PzqkCmdSession_C::WriteConfigA(GPSDeviceInfo_S* d, GPSProgress_S& progress) {
  progress.Report(109);
  GPSDeviceInfo_S c;
  // ReadInfoA reports its own code and runs its position to the end. This separate progress
  // without callbacks absorbs that, so the caller sees only code 109.
  GPSProgress_S quiet;
  quiet.Init(nullptr, nullptr, 0, 100);
  int result = ReadInfoA(&c, quiet);
  if (result != 0) {
    Finish(progress, 109);
    return result;
  }
  const GPSModelEntry_S* model = FindGPSModel(m_productLine, m_modelIndex);
  auto has = [&](int flag) { return model && model->Has(flag); };
  if (has(kFlagItemList)) {
    // Both lists must be valid: an empty or unread list would wipe the logger's settings.
    result = c.itemList.IsValid() && d->itemList.IsValid()
                 ? SetItemList(d->itemList, has(kFlagSetting003), has(kFlagSetting004))
                 : 2;
  } else {
    // A desired 255 means leave alone. A current 255, from a failed query, differs from any real
    // value, so the desired value is then sent.
    if (has(kFlagSetting003) && d->flags.setting003 != 255 && d->flags.setting003 != c.flags.setting003)
      SetSetting003(d->flags.setting003 != 0);
    if (has(kFlagSetting004) && d->flags.setting004 != 255 && d->flags.setting004 != c.flags.setting004)
      SetSetting004(d->flags.setting004 != 0);
  }
  // Sent without comparing with the current values. Switching off means writing 0 for both
  // numbers, which the read side reports as off.
  if (has(kFlagSetting020) && result == 0 && d->flags.setting020State != 255)
    result = d->flags.setting020State == 1 ? SetSetting020(d->setting020First, d->setting020Second) : SetSetting020(0, 0);
  if (has(kFlagSetting005) && result == 0 && d->flags.setting005 != 255) SetSetting005(d->flags.setting005 != 0);
  if (has(kFlagDeviceName) && result == 0 && std::strcmp(d->deviceName.GetBuffer(), c.deviceName.GetBuffer()) != 0)
    SetDeviceName(NameToSend(d).c_str());
  Finish(progress, 109);
  return result;
}

// The steps run in a fixed order, and a failure kept in result skips the later ones that test it.
// Results of the model's switches, the schedules and the name are not kept, apart from setting
// 020. The desired record can change: its time interval may become 1 and its name may be cut.
int PzqkCmdSession_C::WriteConfigB(GPSDeviceInfo_S* d, GPSProgress_S& progress) {
  progress.Report(109);
  GPSDeviceInfo_S c;
  GPSProgress_S quiet;
  quiet.Init(nullptr, nullptr, 0, 100);
  int result = ReadInfoB(&c, quiet);
  if (result != 0) {
    Finish(progress, 109);
    return result;
  }
  const GPSModelEntry_S* model = FindGPSModel(m_productLine, m_modelIndex);
  auto has = [&](int flag) { return model && model->Has(flag); };
  auto& df = d->flags;
  const auto& cf = c.flags;
  bool restart = false;
  const bool zqkIntervals = LineModel(5, 4, m_productLine, m_modelIndex, 6);
  // 1. What the logger does when full.
  if (df.logFullOverwrite != 255 && df.logFullOverwrite != cf.logFullOverwrite)
    result = SetLogFullMode(df.logFullOverwrite == 1 ? 1 : 2);
  // 2. The log format: the fields every track needs are always on.
  if (result == 0) {
    MtkLogFormat_S format;
    format.SetFromMask(uint32_t(d->logFormatMask));
    uint32_t mask = format.GetMask() | 0x3F | MtkLogFormat_S::kRcr;
    // Added for every model able to log at five hertz, even when that is off now, because records
    // within one second differ only in their milliseconds.
    if (has(kFlagFiveHz)) mask |= MtkLogFormat_S::kMillisecond;
    if (int(mask) != c.logFormatMask) {
      // Elevation, azimuth and SNR belong to single satellites, so they are dropped when the
      // satellite id is not logged.
      if (!(mask & MtkLogFormat_S::kSid))
        mask &= ~uint32_t(MtkLogFormat_S::kElevation | MtkLogFormat_S::kAzimuth | MtkLogFormat_S::kSnr);
      result = SetLogFormat(int(mask));
    }
  }
  // 3. and 4. The logging settings.
  if (result == 0 && has(kFlagItemList)) {
    // Unlike WriteConfigA, an invalid list on either side is no error here: the list is left alone
    // and the remaining steps go on.
    if (c.itemList.IsValid() && d->itemList.IsValid()) {
      result = SetItemList(d->itemList, has(kFlagSetting003), has(kFlagSetting004));
      restart = true;
    }
    if (result == 0 && m_modelIndex == 18 && df.fiveHzLogging != 255 && df.fiveHzLogging != cf.fiveHzLogging)
      result = SetSetting821(df.fiveHzLogging != 0);
  } else if (result == 0) {
    bool skipIntervals = false;
    if (has(kFlagSpeedAdaptive)) {
      // The request carries no target state, so it may be sent only when the desired and current
      // states differ.
      if (df.speedAdaptiveState != cf.speedAdaptiveState) result = ChangeSpeedAdaptiveState();
      if (result == 0 && df.speedAdaptiveState == 1) {
        if (d->adaptiveLowSpeed != c.adaptiveLowSpeed || d->adaptiveHighSpeed != c.adaptiveHighSpeed)
          result = SetSpeedAdaptiveSpeeds(d->adaptiveLowSpeed, d->adaptiveHighSpeed);
        // With speed-adaptive logging on, the fixed intervals below are not written.
        skipIntervals = true;
      }
    }
    if (result == 0 && !skipIntervals) {
      if (df.fiveHzLogging == 1 && has(kFlagFiveHz)) {
        if (zqkIntervals) {
          // A time of 2 tenths gives five records per second; distance and speed are set to 0
          // beside it. Model 4 with its mode on skips the time, as ReadInfoB already takes that
          // mode for five-hertz logging.
          if (!(m_modelIndex == 4 && df.modeOn == 1)) result = SetLogTimeIntervalZqk(2);
          if (result == 0) result = SetLogDistanceIntervalZqk(0);
          if (result == 0) result = SetLogSpeedIntervalZqk(0);
        } else {
          int fix = 0;
          result = QueryFixInterval(&fix);
          // Five records per second need a position at least every 200 ms, so a slower fix
          // interval is shortened before the log interval is set.
          if (result == 0 && fix > 200) result = SetFixInterval200();
          if (result == 0) result = SetLogTimeInterval(2);
        }
      } else {
        // With all three at zero or below, no interval would be left to trigger a record, so the
        // time interval becomes 1.
        if (d->timeInterval <= 0 && d->distanceInterval <= 0 && d->speedInterval <= 0) d->timeInterval = 1;
        // Converts to the logger's tenths: 15 becomes 150, and 1200 with a top of 999 becomes
        // 9990. The callers have already taken out -1, which means leave alone.
        auto clampTenths = [](int v, int top) { return (v < 0 || v > top ? top : v) * 10; };
        int t = d->timeInterval, dist = d->distanceInterval, s = d->speedInterval;
        // Zero is sent even when it equals the current value, because ReadInfoB also stores 0 for
        // five-hertz logging, so equal zeros do not prove that the logger is set to 0.
        if (t != -1 && (t == 0 || t != c.timeInterval))
          result = zqkIntervals ? SetLogTimeIntervalZqk(clampTenths(t, 999)) : SetLogTimeInterval(clampTenths(t, 999));
        if (result == 0 && dist != -1 && dist != c.distanceInterval)
          result = zqkIntervals ? SetLogDistanceIntervalZqk(clampTenths(dist, 9999))
                                : SetLogDistanceInterval(clampTenths(dist, 9999));
        if (result == 0 && s != -1 && s != c.speedInterval)
          result = zqkIntervals ? SetLogSpeedIntervalZqk(clampTenths(s, 999)) : SetLogSpeedInterval(clampTenths(s, 999));
      }
    }
  }
  // 5. and 6. The model's own switches.
  if (result == 0 && LineModel(5, 9, m_productLine, m_modelIndex, 11)) {
    if (df.h6200t1 != 255 && df.h6200t1 != cf.h6200t1) SetH6200T1(df.h6200t1 != 0);
    if (df.setting003 != 255 && df.setting003 != cf.setting003) SetH6200T2(df.setting003 != 0);
    if (df.h6200t3 != 255 && df.h6200t3 != cf.h6200t3) SetH6200T3(df.h6200t3 != 0);
    // Pairs 4 to 7 (SetH6200T4 .. SetH6200T7).
    for (int p = 0; p < 4; ++p)
      if (df.h6200tPairOn[p] != 255)
        SetH6200TPair(9 + 2 * p, 4 + p, df.h6200tPairOn[p] == 1 ? d->h6200tPairValue[p] : 0, d->h6200tPairCount[p]);
    if (has(kFlagSetting004) && !(df.setting004 == 255 && df.h6200t8Second == 255))
      SetH6200T8(df.setting004 == 1, df.h6200t8Second == 1);
  } else if (result == 0) {
    if (!has(kFlagItemList)) {
      if (has(kFlagSetting003) && df.setting003 != 255 && df.setting003 != cf.setting003) SetSetting003(df.setting003 != 0);
      if (has(kFlagSetting004) && df.setting004 != 255 && df.setting004 != cf.setting004) SetSetting004(df.setting004 != 0);
    }
    if (has(kFlagSetting020) && df.setting020State != 255)
      result = df.setting020State == 1 ? SetSetting020(d->setting020First, d->setting020Second) : SetSetting020(0, 0);
  }
  // 7. and 8.
  if (result == 0 && has(kFlagSetting005) && df.setting005 != 255) SetSetting005(df.setting005 != 0);
  // Only a record marked as carrying schedules writes them. A present but empty list is sent too,
  // as a count of 0.
  if (result == 0 && has(kFlagSchedules) && d->schedules.present) {
    SetDatedSchedule(BuildDatedScheduleText(d->schedules).c_str());
    SetWeeklySchedule(BuildWeeklyScheduleText(d->schedules).c_str());
  }
  // 9. The name, or else the restart that new item lists need.
  if (result == 0 && has(kFlagDeviceName) && std::strcmp(d->deviceName.GetBuffer(), c.deviceName.GetBuffer()) != 0) {
    std::string name = NameToSend(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    SetDeviceName(name.c_str());
  } else if (restart) {
    SendMtk101();
  }
  Finish(progress, 109);
  return result;
}

// Wraps one request without arguments in the common pattern: start report, port check giving 1,
// request, finish report. The request is passed as a member pointer and called on this session.
int PzqkCmdSession_C::RunSingle(int code, int (PzqkCmdSession_C::*request)(), GPSProgress_S& progress) {
  progress.Report(code);
  int result = m_port ? (this->*request)() : 1;
  Finish(progress, code);
  return result;
}

// Does not use RunSingle because EraseMemory takes the progress object, which a request without
// arguments cannot receive.
int PzqkCmdSession_C::EraseLogA(GPSProgress_S& progress) {
  progress.Report(108);
  int result = m_port ? EraseMemory(progress) : 1;
  Finish(progress, 108);
  return result;
}

// Both sets can share one body: Request takes a wait code for each set, and Code picks by m_setB,
// not by which of these methods was called.
int PzqkCmdSession_C::EraseLogB(GPSProgress_S& progress) { return EraseLogA(progress); }
int PzqkCmdSession_C::FormatLogA(GPSProgress_S& progress) { return RunSingle(111, &PzqkCmdSession_C::FormatMemory, progress); }
int PzqkCmdSession_C::FormatLogB(GPSProgress_S& progress) { return RunSingle(111, &PzqkCmdSession_C::FormatMemory, progress); }
int PzqkCmdSession_C::ClearEpoA(GPSProgress_S& progress) { return RunSingle(108, &PzqkCmdSession_C::ClearEpo, progress); }
int PzqkCmdSession_C::ClearEpoB(GPSProgress_S& progress) { return RunSingle(108, &PzqkCmdSession_C::ClearEpo, progress); }

// Without a port, window is left untouched and 1 is returned.
int PzqkCmdSession_C::ReadEpoWindowA(EpoWindow_S* window, GPSProgress_S& progress) {
  progress.Report(106);
  int result = m_port ? QueryEpoWindow(window) : 1;
  Finish(progress, 106);
  return result;
}

int PzqkCmdSession_C::ReadEpoWindowB(EpoWindow_S* window, GPSProgress_S& progress) {
  return ReadEpoWindowA(window, progress);
}

int PzqkCmdSession_C::ResetLoggerB(GPSProgress_S& progress) {
  progress.Report(108);
  if (!m_port) {
    Finish(progress, 108);
    return 1;
  }
  const GPSModelEntry_S* model = FindGPSModel(m_productLine, m_modelIndex);
  int result = SendLog9();
  if (result == 0) {
    if (LineModel(5, 9, m_productLine, m_modelIndex, 11)) {
      result = SendH6200T9();
    } else if (model && model->Has(kFlagItemList)) {
      result = SendZqk999();
    } else if (LineModel(3, 7, m_productLine, m_modelIndex, 9)) {
      // nothing more
    } else if (m_productLine != 5) {
      // The results of these first requests are not kept; the last one alone decides what is
      // returned.
      SetLogFormat(0);
      SetLogTimeInterval(99999);
      SetLogDistanceInterval(99999);
      result = SetLogSpeedInterval(99999);
    } else if (m_modelIndex == 4) {
      result = SendZqk999();
    } else {
      SetLogTimeInterval(99999);
      SetLogDistanceInterval(99999);
      result = SetLogSpeedInterval(99999);
    }
  }
  // PMTK103 is the MTK cold start command. It goes out even when an earlier request failed, and
  // through Send instead of Request, so no reply is awaited and result stays as it was.
  if (PzqkFrame("PMTK103", m_frame) > 0) Send(m_frame);
  Finish(progress, 108);
  return result;
}
