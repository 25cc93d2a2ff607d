/*
 * Collects CSV text in memory and writes it out on Save. WriteHeader comes first, since it
 * restarts the row numbering, then AddRow once per point. The layout chosen at construction
 * selects the columns in both, so a column changed in one must be changed in the other. A layout
 * other than 1 or 2 is treated as 0.
 */
#include "app/prod/win32/running/formats/CsvWriter.h"

#include <cmath>
#include <string>

#include "app/prod/win32/running/formats/TrackText.h"
#include "app/prod/win32/running/formats/TrackTextSave.h"
#include "base/utFormat.h"

namespace {

const char16_t* ValidityText(int code) {
  if (code >= 0) return u"FIXED";
  static const char16_t* const kNames[] = {u"NO FIX", u"SPS", u"DGPS", u"PPS", u"RTK", u"FRTK",
                                           u"Estimated (dead reckoning)", u"Manual Input Mode", u"Simulator"};
  // Negating as unsigned is defined even for the smallest int. The lowest set bit wins: -4 gives
  // bit 2, "DGPS", while -6 gives bits 1 and 2 and so "SPS". With none of the nine bits set, as
  // for -512, the text is "FIXED".
  const unsigned bits = 0u - static_cast<unsigned>(code);
  for (int bit = 0; bit < 9; ++bit) {
    if (bits & (1u << bit)) return kNames[bit];
  }
  return u"FIXED";
}

}  // namespace

qzvCsvWriter_C::qzvCsvWriter_C(int offsetMinutes, int layout) : fOffsetMinutes(offsetMinutes), fLayout(layout) {}

void qzvCsvWriter_C::WriteHeader() {
  fCount = 0;
  const char16_t* header =
      fLayout == 1 ? u"INDEX,RCR,UTC DATE,UTC TIME,LOCAL DATE,LOCAL TIME,VALID,LATITUDE,N/S,LONGITUDE,E/W,HEIGHT,SPEED"
      : fLayout == 2
          ? u"INDEX,TRACK ID,LAP ID,VALID,UTC DATE,UTC TIME,LOCAL DATE,LOCAL TIME,MS,LATITUDE,N/S,LONGITUDE,E/W,"
            u"ALTITUDE,SPEED,HEADING,G-X,G-Y,G-Z"
          : u"INDEX,TRACK ID,VALID,UTC DATE,UTC TIME,LOCAL DATE,LOCAL TIME,MS,LATITUDE,N/S,LONGITUDE,E/W,ALTITUDE,"
            u"SPEED,HEADING,G-X,G-Y,G-Z";
  fText.Append(header, 0);
  fText.Append(u"\r\n", 2);
}

void qzvCsvWriter_C::AddRow(int trackId, int lapId, double latitude, double longitude, double altitude,
                            const utTime_S& time, double speed, double heading, int validity, double gX, double gY,
                            double gZ, int recordMark) {
  ++fCount;
  const char16_t* valid = ValidityText(validity);
  int uy = 0, um = 0, ud = 0, uh = 0, un = 0, us = 0, ums = 0;
  time.GetUtcFields(&uy, &um, &ud, &uh, &un, &us, 0, &ums);
  int ly = 0, lm = 0, ld = 0, lh = 0, ln = 0, ls = 0, lms = 0;
  // The same instant is split again with the offset in seconds, 480 minutes being 28800, so the
  // local date can differ from the UTC date.
  time.GetUtcFields(&ly, &lm, &ld, &lh, &ln, &ls, static_cast<std::int64_t>(fOffsetMinutes) * 60, &lms);
  // The sign moves into the letter and the number is printed without it: -33.5 becomes
  // "33.500000,S". Zero counts as N and E.
  const char16_t* ns = latitude < 0 ? u"S" : u"N";
  const char16_t* ew = longitude < 0 ? u"W" : u"E";
  std::u16string row;
  if (fLayout == 1) {
    utFormatTo(row, u"%d,%s,%d/%d/%d,%d:%d:%d,%d/%d/%d,%d:%d:%d,%s,%f,%s,%f,%s,%.3f,%.3f\r\n", fCount,
               recordMark == 1 ? u"B" : u"T", uy, um, ud, uh, un, us, ly, lm, ld, lh, ln, ls, valid,
               std::fabs(latitude), ns, std::fabs(longitude), ew, altitude, speed);
  } else {
    // Layouts 0 and 2 differ only in the lap column; the rest of the row is shared. One
    // milliseconds column serves both times, as an offset in whole minutes leaves it unchanged.
    if (fLayout == 2) utFormatTo(row, u"%d,%d,%d,", fCount, trackId, lapId);
    else utFormatTo(row, u"%d,%d,", fCount, trackId);
    utFormatTo(row, u"%s,%d/%d/%d,%d:%d:%d,%d/%d/%d,%d:%d:%d,%d,%f,%s,%f,%s,%f,%f,%f,%f,%f,%f\r\n", valid, uy, um, ud,
               uh, un, us, ly, lm, ld, lh, ln, ls, ums, std::fabs(latitude), ns, std::fabs(longitude), ew, altitude,
               speed, heading, gX, gY, gZ);
  }
  AppendText(fText, row);
}

bool qzvCsvWriter_C::Save(const char16_t* path) const { return SaveTrackText(path, fText, kTrackUtf8); }
