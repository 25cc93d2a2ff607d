#pragma once
// Completing a log buffer read from the watch before it becomes a GPX file.
class GPSLogBuffer_C;

// When no record has a speed above 0: record 0 gets 0 and every later record the great-circle
// distance from the previous record over the time between them, in km/h. A record no later than the
// previous one keeps the previous record's speed. Any speed above 0 leaves every speed as it is.
void FillMissingSpeeds(GPSLogBuffer_C& buffer);
// Every record's altitude becomes the mean terrain height around its position; a record where no
// tile answers keeps the altitude the watch measured.
void FillElevations(GPSLogBuffer_C& buffer);

// Converting the watch's new workout files (RECORDS/*.BIN of its drive) into GPX files beside the sport
// database, each watch file copied unchanged into the BIN folder.
#include <cstdint>
#include <string>
#include <vector>

#include "app/prod/win32/running/device/GPSProgress.h"

struct SportLogResult_S {
  int mainSport = 0;
  int sportMode = 0;
  std::u16string path;  // the written GPX file
};

struct SportReadLogRequest_S {
  int deviceType = 0;
  int deviceModel = 0;
  std::u16string driveRoot;        // the watch's removable drive, ending in a separator
  std::int64_t lastUploadTime = 0;  // seconds since 1970 UTC; workouts starting no later are skipped
  std::vector<SportLogResult_S> results;  // one entry per GPX file written whole
  std::u16string readerName;       // written into every GPX file
  GPSProgressCallback callback = nullptr;
  void* callbackContext = nullptr;
  int outCode = 0;
  bool outFlag = false;
};

// 0 when every new workout was converted; 18 without a sport database; 25 (out code 13) when nothing
// new was read; 26 when a file could not be read or a GPX file not written (out code: the first
// failure's code, 11 for a write).
int SportUserReadLog(SportReadLogRequest_S& request);
