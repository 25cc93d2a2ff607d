#pragma once
// NMEA 0183 text of a track: per point an RMC, a GGA, a GLL and a fixed GSA sentence, each with its
// checksum. Times are UTC; the date's year is written as its last two digits.
#include <string>

#include "base/utTime.h"
#include "base/utWStrBuf.h"

// The altitude the project keeps for a point whose height is unknown.
constexpr double kUnknownTrackAltitude = -5000.0;

class qzvNmeaWriter_C {
 public:
  qzvNmeaWriter_C();

  // latitude, longitude in degrees; altitude in metres (-5000 = unknown: GGA leaves its field empty);
  // speed in km/h; heading in degrees.
  void AddFix(double latitude, double longitude, double altitude, double speed, double heading, const utTime_S& time);
  // UTF-8 without byte-order mark; false for an empty text or a failed save.
  bool Save(const char16_t* path) const;

  const utWStrBuf_C& Text() const { return fText; }

 private:
  void AppendSentence(const std::u16string& body);

  utWStrBuf_C fText{0};
  std::u16string fBody;
  std::u16string fChecksum;
  std::u16string fSentence;
  std::u16string fLatText;
  std::u16string fLonText;
};
