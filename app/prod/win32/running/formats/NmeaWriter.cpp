/*
 * Builds the sentences of a track in memory, and Save writes them out. AddFix makes the clock and
 * position texts once per point and reuses them, so the sentences of a point agree. AppendSentence
 * adds the dollar sign, checksum and line end, so bodies are passed without them. Only fText
 * grows; the other strings are overwritten as work buffers.
 */
#include "app/prod/win32/running/formats/NmeaWriter.h"

#include <cmath>

#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utFormat.h"

namespace {

// "ddmm.mmmm,N" (degree digits as given); the hemisphere letter by the sign, 0 counting as positive.
void CoordinateText(std::u16string& out, double value, int degreeDigits, char16_t positive, char16_t negative) {
  // The magnitude is split and the letter carries the sign: -11.5 with 3 degree digits gives
  // 01130.0000,W.
  int degrees = 0;
  std::u16string minutes;
  DegreesMinutes(std::fabs(value), 4, degrees, minutes);
  out.clear();
  utFormatTo(out, u"%0*d%s,%c", degreeDigits, degrees, minutes.c_str(), value < 0 ? negative : positive);
}

}  // namespace

qzvNmeaWriter_C::qzvNmeaWriter_C() = default;

void qzvNmeaWriter_C::AppendSentence(const std::u16string& body) {
  unsigned sum = 0;
  // The checksum is the XOR of the characters between the dollar sign and the asterisk, both left
  // out: a body AB gives 0x41 ^ 0x42 = 03.
  for (char16_t c : body) sum ^= static_cast<unsigned>(c);
  fChecksum = utFormat(u"%02X", sum & 0xFF);
  fSentence.clear();
  fSentence += u'$';
  fSentence += body;
  fSentence += u'*';
  fSentence += fChecksum;
  fSentence += u"\r\n";
  AppendText(fText, fSentence);
}

void qzvNmeaWriter_C::AddFix(double latitude, double longitude, double altitude, double speed, double heading,
                             const utTime_S& time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  time.GetUtcFields(&year, &month, &day, &hour, &minute, &second, 0, &millisecond);
  // Hundredths truncated, so 59.999 s stays in its minute.
  const std::u16string clock = utFormat(u"%02d%02d%02d.%02d", hour, minute, second, millisecond / 10);
  CoordinateText(fLatText, latitude, 2, u'N', u'S');
  CoordinateText(fLonText, longitude, 3, u'E', u'W');
  // A knot is 1.852 km/h, so 18.52 km/h becomes 10.
  const double knots = speed / 1.852;
  // Adding 100 before the second remainder keeps a negative year within 0..99.
  const int shortYear = ((year % 100) + 100) % 100;

  fBody = utFormat(u"GPRMC,%s,A,%s,%s,%f,%f,%02d%02d%02d,,", clock.c_str(), fLatText.c_str(), fLonText.c_str(), knots,
                   heading, day, month, shortYear);
  AppendSentence(fBody);
  fBody = utFormat(u"GPGGA,%s,%s,%s,1,00,0.0,", clock.c_str(), fLatText.c_str(), fLonText.c_str());
  // An exact comparison: only -5000.0 leaves the field empty. The comma comes with the next text,
  // so the field count stays the same.
  if (altitude != kUnknownTrackAltitude) utFormatTo(fBody, u"%f", altitude);
  fBody += u",M,0.0,M,,";
  AppendSentence(fBody);
  fBody = utFormat(u"GPGLL,%s,%s,%s,A,", fLatText.c_str(), fLonText.c_str(), clock.c_str());
  AppendSentence(fBody);
  AppendSentence(u"GPGSA,A,3,,,,,,,,,,,,,0.0,0.0,0.0");
}

bool qzvNmeaWriter_C::Save(const char16_t* path) const { return SaveTrackText(path, fText, kTrackUtf8); }
