#pragma once
// PLT track point file: six header lines, then one line per point with the altitude in feet and the
// date both as days since 1899-12-30 and as calendar fields (UTC).
#include "base/utTime.h"
#include "base/utWStrBuf.h"

class qzvPltWriter_C {
 public:
  qzvPltWriter_C();

  void WriteHeader(int pointCount);
  // altitude in metres; -5000 (unknown) is written as the format's own "no altitude", -777, and only it:
  // a measured altitude whose truncated feet are -777 is written as -778.
  void AddPoint(double latitude, double longitude, double altitude, const utTime_S& time);
  bool Save(const char16_t* path) const;

  const utWStrBuf_C& Text() const { return fText; }

 private:
  utWStrBuf_C fText{0};
};
