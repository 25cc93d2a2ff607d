#pragma once
// A logger's decoded log, every field of every entry, and what is made of it: the CSV export, the
// split into trips (a compact trip text) and the transfer into a project. Text output is narrow, with
// CR LF written explicitly: open the output file in binary mode.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/prod/win32/running/formats/MtkLogEntry.h"
#include "app/prod/win32/running/formats/MtkLogFormat.h"
#include "base/utList.h"

class CByteSource;
class CStdioFile;
class qzvObj_C;
class qzvProjDoc_C;
class qzvType_C;

class MtkLogFullEntryBuffer_C {
 public:
  enum { kGrowBy = 8192 };
  MtkLogFullEntryBuffer_C();

  // Room for at least this many entries, rounded up to whole growth steps; false when it cannot be had
  // (the buffer is then unchanged and still grows as entries come).
  bool Reserve(std::size_t entries);
  // Deep-copies the entry to the end; false when the array cannot grow.
  bool Add(const MtkLogFullEntry_S& entry);
  // An index outside 0..count-1 gives entry 0.
  MtkLogFullEntry_S& GetAt(int index);
  const MtkLogFullEntry_S& GetAt(int index) const;
  int GetCount() const { return count; }

  // 0 for an empty source; else the entries added by the sector walk from the source's start.
  int LoadFromDump(CByteSource& dump);
  // Rewrites valid and rcr: no fix above 200 km/h; rcr 2 moving (above 8 km/h) or 1 stopped; a moving run
  // of under 15 seconds or below 25 km/h at its highest is demoted to stopped when a stop ends it.
  void ClassifyMotion();

  // false when the buffer is empty or a write failed (what was written stays); else true.
  bool WriteCsv(CStdioFile& out, const MtkLogFormat_S& columns, int offsetMinutes, bool leaveOutMarked) const;
  bool WriteTripText(CStdioFile& out);
  // The trips as lines of the type in the document, each appended to lines. False when the buffer is
  // empty, or when a line cannot be created: the lines of the list are then deleted and the list emptied.
  bool AddTripsToProject(qzvProjDoc_C* doc, qzvType_C* lineType, utList_C<qzvObj_C*>& lines);
  // Every entry with a fix as a track point, a new line at the first, at a time going backwards and,
  // with a gap of at least one minute, after more than that gap; an entry with the button bit in rcr
  // also as a point of interest. False when no entry had a fix, or when a line cannot be created: the
  // lines of the list are then deleted and the list emptied.
  bool AddToProject(qzvProjDoc_C* doc, qzvType_C* lineType, utList_C<qzvObj_C*>& lines, int gapMinutes);

 private:
  std::int32_t count = 0;
  std::int32_t capacity = 0;            // grows by 8192 entries
  std::vector<MtkLogFullEntry_S> entries;  // the count entries in use
  MtkLogFullEntry_S empty;              // entry 0 of an empty buffer
};
