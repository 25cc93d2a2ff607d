#pragma once
// PCX5 track file: a fixed header with the WGS 84 datum and degree-minute coordinates, then per track a
// section header and one "T" line per point (UTC, altitude in whole metres).
#include "base/utTime.h"
#include "base/utWStrBuf.h"

class qzvPcx5Writer_C {
 public:
  qzvPcx5Writer_C();

  // The name stands on its own header line: carriage returns and line feeds in it become blanks.
  void BeginTrack(const char16_t* name);
  // altitude in metres; -5000 (unknown) is written as the format's own "no altitude", -9999.
  void AddPoint(double latitude, double longitude, double altitude, const utTime_S& time);
  // UTF-8 with byte-order mark.
  bool Save(const char16_t* path) const;

  const utWStrBuf_C& Text() const { return fText; }

 private:
  utWStrBuf_C fText{0};
};
