/*
 * Reads a photo's details from a text file beside it, one "key : value" pair per line, and
 * converts them to numbers, flags and times. Parse matches each key against a fixed table and
 * hands the value to the small readers, which yield 0 for text they cannot use. Photo times are
 * ticks counted from the start of 1601, and the PhotoTime functions convert between them, calendar
 * fields and text.
 */
#include "app/prod/win32/running/workbench/ExifInfo.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <QString>

#include "base/utCalendar.h"
#include "base/utShellOps.h"
#include "base/utTicks.h"

namespace {

// Reads the number at the start and ignores what follows: " 50.0 mm" gives 50. std::from_chars
// accepts neither leading blanks nor a plus sign, so both are skipped by hand; unlike strtod it
// does not depend on the locale. No number, one out of range, infinity and NaN give 0.
double LeadingNumber(const std::string& value) {
  const char* p = value.c_str();
  const char* end = p + value.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p < end && *p == '+') ++p;
  double number = 0;
  const auto result = std::from_chars(p, end, number);
  return result.ec == std::errc() && std::isfinite(number) ? number : 0;
}

int LeadingWhole(const std::string& value) {
  const char* p = value.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p++ - '0');
    // Checked after each digit, so n cannot overflow however long the digits run; a number too
    // large for int gives 0.
    if (n > std::numeric_limits<int>::max()) return 0;
  }
  return static_cast<int>(negative ? -n : n);
}

}  // namespace

CExifInfo::CExifInfo()
    : fRecordedTime(0),
      fLatitude(0),
      fLongitude(0),
      fHasPosition(false),
      fOrientation(1),
      fFlashFired(false),
      fFocalLength(0),
      fExposureTimeCode(1),
      fFNumber(0),
      fISO(0),
      fExposureCompensation(0) {}

// The details of "a/b.jpg" come from "a/b.exif". True means only that this file could be opened;
// fields whose keys are missing keep their former values.
bool CExifInfo::Parse(const std::u16string& path) {
  const std::size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return false;
  std::ifstream in(ToFsPath(path.substr(0, dot) + u".exif"), std::ios::binary);
  if (!in) return false;
  static const char* const kKeys[] = {"Date/Time Original", "GPS Latitude",  "GPS Longitude", "Orientation",
                                      "Make",               "Camera Model Name", "Flash",     "Focal Length",
                                      "Exposure Time",      "F Number",      "ISO",           "Exposure Compensation"};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first colon separates, so a time such as "2015:03:01 10:20:30" keeps its own. The
    // key is trimmed, while the value keeps its leading blank, which the number and time readers
    // skip.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    const std::size_t first = key.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    key = key.substr(first, key.find_last_not_of(" \t") - first + 1);
    const std::string value = line.substr(colon + 1);
    if (value.empty()) continue;
    // The case numbers below are positions in kKeys, so the two must change together; 12 stands
    // for an unknown key and is ignored.
    int index = 0;
    while (index < 12 && key != kKeys[index]) ++index;
    switch (index) {
      case 0: fRecordedTime = PhotoTimeFromText(value); break;
      case 1: fLatitude = LeadingNumber(value); fHasPosition = true; break;
      case 2: fLongitude = LeadingNumber(value); fHasPosition = true; break;
      case 3: fOrientation = LeadingWhole(value); break;
      case 4: fMake = QString::fromUtf8(value).toStdU16String(); break;
      case 5: fModel = QString::fromUtf8(value).toStdU16String(); break;
      // The flash counts as fired when either of the two lowest bits is set: 25 & 3 is 1, fired;
      // 16 & 3 is 0, not fired.
      case 6: fFlashFired = (LeadingWhole(value) & 3) != 0; break;
      case 7: fFocalLength = LeadingNumber(value); break;
      case 8: fExposureTimeCode = ExposureTimeCode(LeadingNumber(value), fExposureTimeCode); break;
      case 9: fFNumber = LeadingNumber(value); break;
      case 10: fISO = LeadingWhole(value); break;
      case 11: fExposureCompensation = LeadingNumber(value); break;
      default: break;
    }
  }
  return true;
}

// From one second up the code is minus the whole seconds: 2.5 gives -2. Below that it is the
// inverse, rounded to a multiple of ten unless its last digit is 5: 0.003 gives 333, then 330, and
// 0.0017 gives 588, then 590. Zero, negative, NaN and oversized values return the code passed in.
int ExposureTimeCode(double seconds, int unchanged) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return unchanged;
  if (seconds >= 1) {
    if (seconds >= static_cast<double>(std::numeric_limits<int>::max())) return unchanged;
    return -static_cast<int>(seconds);
  }
  const double inverse = 1 / seconds;
  // The margin of 10 leaves room for rounding up without overflowing int.
  if (inverse >= static_cast<double>(std::numeric_limits<int>::max() - 10)) return unchanged;
  const int n = static_cast<int>(inverse);
  const int r = n % 10;
  int code = n;
  if (r > 5)
    code = n - r + 10;
  else if (r > 0 && r < 5)
    code = n - r;
  // Inverses of 1 to 4 would round down to 0, so they are kept as they are: 0.3 gives 3.
  return code == 0 ? n : code;
}

std::int64_t PhotoTimeFromFields(int year, int month, int day, int hour, int minute, int second) {
  // Checked before any arithmetic, with the day held against the month's real length, so 29
  // February passes only in a leap year. Fields out of range give 0.
  if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return 0;
  return (DaysFromCivil(year, month, day) + kDays1601To1970) * kTicksPerDay +
         ((hour * 60 + minute) * 60 + static_cast<std::int64_t>(second)) * kTicksPerSecond;
}

// A negative time returns false and leaves the outputs untouched. Parts of a second are dropped.
bool PhotoTimeToFields(std::int64_t time, int* year, int* month, int* day, int* hour, int* minute, int* second) {
  if (time < 0) return false;
  std::int64_t days = time / kTicksPerDay;
  std::int64_t rest = (time % kTicksPerDay) / kTicksPerSecond;
  *hour = static_cast<int>(rest / 3600);
  *minute = static_cast<int>(rest / 60 % 60);
  *second = static_cast<int>(rest % 60);
  const CivilDate_S date = CivilFromDays(days - kDays1601To1970);
  *year = static_cast<int>(date.year), *month = date.month, *day = date.day;
  return true;
}

std::int64_t PhotoTimeFromText(const std::string& text) {
  int f[6] = {0, 0, 0, 0, 0, 0};
  // Fields that cannot be read stay 0: a date alone gives midnight, while text without a date has
  // month 0 and so ends as time 0.
  std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
  return PhotoTimeFromFields(f[0], f[1], f[2], f[3], f[4], f[5]);
}

std::string PhotoTimeText(std::int64_t time) {
  int y, mo, d, h, mi, s;
  if (!PhotoTimeToFields(time, &y, &mo, &d, &h, &mi, &s)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", y, mo, d, h, mi, s);
  return text;
}
