#include "app/prod/win32/running/formats/PltWriter.h"

#include <cstdint>
#include <string>

#include "app/prod/win32/running/formats/NmeaWriter.h"
#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utFormat.h"

namespace {

constexpr int kPltNoAltitude = -777;

// Feet are truncated toward zero; a real altitude that truncates onto the "no altitude" marker moves one
// foot further down, so a reader never takes a measured point for a missing one.
int PltFeet(double altitude) {
  if (altitude == kUnknownTrackAltitude) return kPltNoAltitude;
  const int feet = static_cast<int>(altitude * 3.2808398950131235);
  return feet == kPltNoAltitude ? kPltNoAltitude - 1 : feet;
}

}  // namespace

qzvPltWriter_C::qzvPltWriter_C() = default;

void qzvPltWriter_C::WriteHeader(int pointCount) {
  AppendText(fText, utFormat(u"Quillon Track Point File Version 1.1.8\r\nWGS 84\r\nAltitude is in Feet\r\n"
                             u"Reserved 3\r\n0,2,255,My Track,0,0,2,8421376\r\n%d\r\n",
                             pointCount));
}

void qzvPltWriter_C::AddPoint(double latitude, double longitude, double altitude, const utTime_S& time) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  time.GetUtcFields(&year, &month, &day, &hour, &minute, &second, 0, &millisecond);
  std::int64_t seconds = 0;
  int ms = 0;
  time.ToUnixTime(&seconds, &ms);
  const double days = static_cast<double>(seconds) / 86400.0 + 25569.0;
  const int feet = PltFeet(altitude);
  AppendText(fText, utFormat(u"%f,%f,0,%d,%f,%d/%02d/%02d,%02d:%02d:%02d\r\n", latitude, longitude, feet, days, year,
                             month, day, hour, minute, second));
}

bool qzvPltWriter_C::Save(const char16_t* path) const { return SaveTrackText(path, fText, kTrackUtf8); }
