#pragma once
// Track points as comma-separated rows under a header line, in one of three column layouts (0: track,
// 1: record reason, 2: track and lap). Local date and time come from the writer's offset, not from
// the PC's time zone.
#include "base/utTime.h"
#include "base/utWStrBuf.h"

class qzvCsvWriter_C {
 public:
  qzvCsvWriter_C(int offsetMinutes, int layout);

  void WriteHeader();
  // validity: 0 or more is "FIXED"; below 0 its negated bits name the fix kind. recordMark 1 = "B".
  void AddRow(int trackId, int lapId, double latitude, double longitude, double altitude, const utTime_S& time,
              double speed, double heading, int validity, double gX, double gY, double gZ, int recordMark);
  bool Save(const char16_t* path) const;

  const utWStrBuf_C& Text() const { return fText; }

 private:
  int fCount = 0;
  int fOffsetMinutes;
  utWStrBuf_C fText{0};
  int fLayout;
};
