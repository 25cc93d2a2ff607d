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
