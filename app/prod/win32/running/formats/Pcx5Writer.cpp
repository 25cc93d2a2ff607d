/*
 * Collects a track file as text in the order of the calls, and Save writes it out. The constructor
 * has already put the file header in front. BeginTrack must come before the points of its track,
 * since AddPoint adds only the bare line.
 */
#include "app/prod/win32/running/formats/Pcx5Writer.h"

#include <cmath>
#include <string>

#include "app/prod/win32/running/formats/NmeaWriter.h"
#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utFormat.h"

namespace {

// "N4807.03800": the letter ("above 0" takes the positive one), whole degrees, then minutes zero-padded
// to eight characters, so the field holds no blank.
std::u16string CoordinateText(double value, char16_t positive, char16_t negative) {
  // Degrees are not padded, but the minutes have a fixed width, so the last eight characters are
  // the minutes: 8.5 gives E830.00000. A value of exactly 0 takes the negative letter.
  int degrees = 0;
  std::u16string minutes;
  DegreesMinutes(std::fabs(value), 5, degrees, minutes);
  return utFormat(u"%c%d%s", value > 0 ? positive : negative, degrees, minutes.c_str());
}

const char16_t* const kMonths[] = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                   u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};

}  // namespace

qzvPcx5Writer_C::qzvPcx5Writer_C() {
  std::u16string head = u"H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  R DATUM";
  // The counted blanks align headings with values: 10 + 16 here and 11 + 15 in the datum line both
  // reach column 26, and a two-letter heading plus 12 blanks spans one 13-character number and its
  // blank.
  head.append(16, u' ');
  head += u"IDX DA";
  for (const char16_t* name : {u"DF", u"DX", u"DY", u"DZ"}) {
    head.append(12, u' ');
    head += name;
  }
  head += u"\r\nM  G WGS 84";
  head.append(15, u' ');
  head += u"121 +0.000000e+00 +0.000000e+00 +0.000000e+00 +0.000000e+00 +0.000000e+00\r\n\r\n"
          u"H  COORDINATE SYSTEM\r\nU  LAT LON DM\r\n\r\n\r\n";
  AppendText(fText, head);
}

void qzvPcx5Writer_C::BeginTrack(const char16_t* name) {
  // A null name still writes the section header, with an empty name.
  std::u16string clean = name ? name : u"";
  for (char16_t& c : clean) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  AppendText(fText, utFormat(u"\r\nH  TN %s\r\nH  LATITUDE    LONGITUDE    DATE      TIME     ALT  ;track\r\n",
                             clean.c_str()));
}

void qzvPcx5Writer_C::AddPoint(double latitude, double longitude, double altitude, const utTime_S& time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  time.GetUtcFields(&year, &month, &day, &hour, &minute, &second, 0, &millisecond);
  // The range check keeps kMonths from being read at -1 when month is still 0.
  const char16_t* monthName = month >= 1 && month <= 12 ? kMonths[month - 1] : u"";
  const std::u16string date =
      utFormat(u"%02d-%s-%02d %02d:%02d:%02d", day, monthName, ((year % 100) + 100) % 100, hour, minute, second);
  // The marker is tested before the cast, which cuts toward zero: 12.9 gives 12 and -0.7 gives 0.
  const int metres = altitude == kUnknownTrackAltitude ? -9999 : static_cast<int>(altitude);
  AppendText(fText, utFormat(u"T  %s %s %s %d\r\n", CoordinateText(latitude, u'N', u'S').c_str(),
                             CoordinateText(longitude, u'E', u'W').c_str(), date.c_str(), metres));
}

bool qzvPcx5Writer_C::Save(const char16_t* path) const { return SaveTrackText(path, fText, kTrackUtf8Bom); }
