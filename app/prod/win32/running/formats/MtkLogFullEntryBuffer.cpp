/*
 * Keeps fully decoded log entries and turns them into CSV, trip text or project tracks. Entries
 * arrive through Add, and LoadFromDump has the sector reader fill the buffer. The two trip exports
 * first run ClassifyMotion, which rewrites the record reasons and some valid bits in the stored
 * entries, then split the moving entries into trips. WriteCsv and AddToProject use the entries as
 * they stand, so after a trip export they see the rewritten values; run them first when the
 * recorded reasons matter.
 */
#include "app/prod/win32/running/formats/MtkLogFullEntryBuffer.h"

#include <new>
#include <string>

#include "app/prod/win32/running/formats/LogTrack.h"
#include "app/prod/win32/running/formats/MtkLogDump.h"
#include "app/prod/win32/running/formats/MtkLogText.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvProjDoc.h"
#include "base/utDM/StdioFile.h"
#include "base/utFormat.h"
#include "base/utTime.h"

namespace {

// One line in one write call; false when the write failed.
bool WriteLine(CStdioFile& out, const std::string& line) {
  // A closed file or an exception becomes false, so the exports can stop at the first line that
  // fails.
  if (!out.IsOpen()) return false;
  try {
    out.Write(line.data(), line.size());
  } catch (const CFileException&) {
    return false;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Buffered lines reach the file here: a failure that the buffer hid shows now.
bool FlushOut(CStdioFile& out) {
  try {
    out.Flush();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// Bit 0 of valid means no fix. ClassifyMotion also sets it to take an entry out of all later track
// building.
bool HasFix(const MtkLogFullEntry_S& e) { return (e.valid & 1) == 0; }

}  // namespace

MtkLogFullEntryBuffer_C::MtkLogFullEntryBuffer_C() {
  entries.reserve(kGrowBy);
  capacity = kGrowBy;
}

// Rounds the request up to a whole number of kGrowBy blocks. It only prepares the vector's memory;
// count and the capacity member stay as they are.
bool MtkLogFullEntryBuffer_C::Reserve(std::size_t want) {
  if (want <= entries.capacity()) return true;
  if (want > std::size_t(0x7FFFFFFF)) return false;
  try {
    entries.reserve((want + kGrowBy - 1) / kGrowBy * kGrowBy);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The capacity member is only a tally that stops growth near the int limit; push_back does the
// real allocation. count rises only after the push succeeded, so a failed Add leaves it matching
// the stored entries.
bool MtkLogFullEntryBuffer_C::Add(const MtkLogFullEntry_S& entry) {
  try {
    if (count >= capacity) {
      if (capacity > 0x7FFFFFFF - kGrowBy) return false;
      capacity += kGrowBy;
    }
    entries.push_back(entry);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++count;
  return true;
}

// An empty buffer hands out the shared member empty, so anything written through that reference
// stays visible to later callers. With entries present, a bad index gives entry 0.
MtkLogFullEntry_S& MtkLogFullEntryBuffer_C::GetAt(int index) {
  if (count == 0) return empty;
  return entries[(index >= 0 && index < count) ? std::size_t(index) : 0];
}

const MtkLogFullEntry_S& MtkLogFullEntryBuffer_C::GetAt(int index) const {
  if (count == 0) return empty;
  return entries[(index >= 0 && index < count) ? std::size_t(index) : 0];
}

// Reads from the start wherever the source stood, with the reader's low precision turned off. The
// buffer is not cleared here first.
int MtkLogFullEntryBuffer_C::LoadFromDump(CByteSource& dump) {
  if (dump.GetLength() == 0) return 0;
  dump.SeekToBegin();
  MtkLogSectorReader_C reader(&dump, false);
  return reader.ReadSectorsToFullEntries(*this);
}

// The title line and the rows test the same columns in the same order; change both together, or
// values land under the wrong title. Elevation, azimuth and SNR have no column of their own and
// show only inside the satellite column, so without kSid they are left out. offsetMinutes affects
// only the local date and time.
bool MtkLogFullEntryBuffer_C::WriteCsv(CStdioFile& out, const MtkLogFormat_S& columns, int offsetMinutes,
                                       bool leaveOutMarked) const {
  if (count == 0) return false;
  const std::uint32_t m = columns.GetMask();
  auto has = [m](std::uint32_t bit) { return (m & bit) != 0; };
  using F = MtkLogFormat_S;

  std::string line = "INDEX";
  if (has(F::kRcr)) line += ", RCR";
  if (has(F::kUtc)) line += ", UTC DATE, UTC TIME, LOCAL DATE, LOCAL TIME";
  if (has(F::kMillisecond)) line += ", MS";
  if (has(F::kValid)) line += ", VALID";
  if (has(F::kLatitude)) line += ", LATITUDE, N/S";
  if (has(F::kLongitude)) line += ", LONGITUDE, E/W";
  if (has(F::kHeight)) line += ", HEIGHT";
  if (has(F::kSpeed)) line += ", SPEED";
  if (has(F::kHeading)) line += ", HEADING";
  if (has(F::kDsta)) line += ", DSTA";
  if (has(F::kDage)) line += ", DAGE";
  if (has(F::kPdop)) line += ", PDOP";
  if (has(F::kHdop)) line += ", HDOP";
  if (has(F::kVdop)) line += ", VDOP";
  if (has(F::kNsat)) line += ", NSAT(USED/VIEW)";
  if (has(F::kSid)) {
    line += ", SAT INFO (SID";
    if (has(F::kElevation)) line += "-ELE";
    if (has(F::kAzimuth)) line += "-AZI";
    if (has(F::kSnr)) line += "-SNR";
    line += ")";
  }
  if (has(F::kDistance)) line += ", DISTANCE";
  line += "\r\n";
  if (!WriteLine(out, line)) return false;

  // Counts written rows, not entries, so the index has no holes when marked entries are left out.
  int row = 0;
  std::string a, b, c, d;
  for (int i = 0; i < count; ++i) {
    const MtkLogFullEntry_S& e = entries[std::size_t(i)];
    if (leaveOutMarked && e.flags != 0) continue;
    line = utFormat("%d", ++row);
    if (has(F::kRcr)) {
      FormatReason(e, a);
      line += ", " + a;
    }
    if (has(F::kUtc)) {
      FormatUtcDateTime(e, a, b);
      FormatLocalDateTime(e, offsetMinutes, c, d);
      utFormatTo(line, ", %s, %s, %s, %s", a.c_str(), b.c_str(), c.c_str(), d.c_str());
    }
    if (has(F::kMillisecond)) utFormatTo(line, ", %d", int(e.milliseconds));
    if (has(F::kValid)) {
      FormatFixQuality(e, a);
      line += ", " + a;
    }
    if (has(F::kLatitude) || has(F::kLongitude)) {
      std::string lat, ns, lon, ew;
      FormatLatLon(e, lat, ns, lon, ew);
      if (has(F::kLatitude)) line += ", " + lat + ", " + ns;
      if (has(F::kLongitude)) line += ", " + lon + ", " + ew;
    }
    if (has(F::kHeight)) utFormatTo(line, ", %.3f M", double(e.height));
    if (has(F::kSpeed)) utFormatTo(line, ", %.3f km/h", double(e.speed));
    if (has(F::kHeading)) utFormatTo(line, ", %.6f", double(e.heading));
    if (has(F::kDsta)) utFormatTo(line, ", %d", int(e.dsta));
    if (has(F::kDage)) utFormatTo(line, ", %.3f", double(e.dage));
    // The DOP values are stored in hundredths: 123 prints as 1.23.
    if (has(F::kPdop)) utFormatTo(line, ", %.2f", e.pdop / 100.0);
    if (has(F::kHdop)) utFormatTo(line, ", %.2f", e.hdop / 100.0);
    if (has(F::kVdop)) utFormatTo(line, ", %.2f", e.vdop / 100.0);
    if (has(F::kNsat)) {
      FormatSatelliteCount(e, a);
      line += ", " + a;
    }
    if (has(F::kSid)) {
      FormatSatellites(e, a, has(F::kElevation), has(F::kAzimuth), has(F::kSnr));
      line += ", " + a;
    }
    if (has(F::kDistance)) utFormatTo(line, ", %.2f M", e.distance);
    line += "\r\n";
    if (!WriteLine(out, line)) return false;
  }
  return FlushOut(out);
}

// Sets the reason of every entry with a fix to 2 (moving, speed above 8) or 1 (stopped), whatever
// the logger recorded. An entry faster than 200 loses its fix and neither ends nor extends a run.
// Only speed and time decide, so a second call gives the same result.
void MtkLogFullEntryBuffer_C::ClassifyMotion() {
  int runFirst = -1, runLast = -1;
  float runTop = 0;
  // Judges a finished run of moving entries: one shorter than 15 seconds or never reaching 25
  // becomes stopped. A run from 100 s to 110 s with top speed 60 is turned back; one from 100 s to
  // 120 s with top speed 30 stays.
  auto endRun = [&]() {
    const std::int64_t span = std::int64_t(entries[std::size_t(runLast)].utc) - entries[std::size_t(runFirst)].utc;
    if (span < 15 || runTop < 25) {
      for (int j = runFirst; j <= runLast; ++j) {
        MtkLogFullEntry_S& m = entries[std::size_t(j)];
        // The run's index range can include entries without a fix, and those keep their reason.
        if (HasFix(m) && m.rcr == 2) m.rcr = 1;
      }
    }
    runFirst = -1;
  };
  for (int i = 0; i < count; ++i) {
    MtkLogFullEntry_S& e = entries[std::size_t(i)];
    if (!HasFix(e)) continue;
    if (e.speed > 200) {
      e.valid |= 1;
      continue;
    }
    if (e.speed > 8) {
      e.rcr = 2;
      if (runFirst < 0) {
        runFirst = i;
        runTop = e.speed;
      } else if (e.speed > runTop) {
        runTop = e.speed;
      }
      runLast = i;
    } else {
      e.rcr = 1;
      // Only a slower entry with a fix closes a run.
      if (runFirst >= 0) endRun();
    }
  }
}

namespace {

// One trip entry: date, 12-hour time, position, height and speed, and the reason as four binary digits.
std::string TripEntry(const MtkLogFullEntry_S& e) {
  utTime_S t;
  t.SetFromUnixTime(std::int64_t(e.utc), 0);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  t.GetUtcFields(&y, &mo, &d, &h, &mi, &s, 0, nullptr);
  std::string text = utFormat("%02d/%02d/%02d|", mo, d, y);
  if (h < 12)
    utFormatTo(text, "%02d:%02d:%02d AM|", h, mi, s);
  else
    utFormatTo(text, "%02d:%02d:%02d PM|", h == 12 ? 12 : h - 12, mi, s);
  utFormatTo(text, "%f|%f|", e.latitude, e.longitude);
  utFormatTo(text, "%f|%f|", double(e.height), double(e.speed));
  char bits[5] = "0000";
  // Highest bit first: reason 2 gives 0010. A reason above 15 does not fit four digits and leaves
  // 0000.
  if (e.rcr <= 15)
    for (int i = 0; i < 4; ++i) bits[i] = (e.rcr >> (3 - i)) & 1 ? '1' : '0';
  utFormatTo(text, "%s#", bits);
  return text;
}

}  // namespace

// Writes the moving entries, grouped into trips, each opened by its number. It changes the stored
// entries through ClassifyMotion. A log with no moving entry still returns true, with nothing
// written.
bool MtkLogFullEntryBuffer_C::WriteTripText(CStdioFile& out) {
  if (count == 0) return false;
  ClassifyMotion();
  int trip = 0;
  bool haveMoving = false, lastWasStop = false;
  std::int64_t lastMoving = 0;
  int stopPoint = -1;  // the latest stopped entry that was not the first of its stop run
  for (int i = 0; i < count; ++i) {
    const MtkLogFullEntry_S& e = entries[std::size_t(i)];
    if (!HasFix(e)) continue;
    if (e.rcr != 2) {
      // With stops at 4, 5 and 6 this ends at 6. A lone stop at 9 then leaves it at 6, as a single
      // slow entry does not count as a stopping place.
      if (lastWasStop) stopPoint = i;
      lastWasStop = true;
      continue;
    }
    lastWasStop = false;
    std::string text;
    // More than 900 seconds since the last moving entry opens a new trip: after one at 1000 s, an
    // entry at 1900 s still belongs to the trip and one at 1901 s starts the next.
    if (!haveMoving || std::int64_t(e.utc) - lastMoving > 900) {
      ++trip;
      text = utFormat(trip == 1 ? "$%01d|" : "\r\n$%01d|", trip);
      if (stopPoint >= 0) {
        // The stopping place leads the trip only when it lies 1 to 60 seconds before the first
        // moving entry, so an old stop is not joined to a later departure.
        const std::int64_t before = std::int64_t(e.utc) - entries[std::size_t(stopPoint)].utc;
        if (before > 0 && before <= 60) text += TripEntry(entries[std::size_t(stopPoint)]);
      }
      stopPoint = -1;
    }
    text += TripEntry(e);
    if (!WriteLine(out, text)) return false;
    haveMoving = true;
    lastMoving = e.utc;
  }
  return FlushOut(out);
}

namespace {

utTime_S TimeOf(const MtkLogFullEntry_S& e) {
  utTime_S t;
  t.SetFromUnixTime(std::int64_t(e.utc), 0);
  return t;
}

// "Track%d/%02d/%02d_%02d:%02d" of the entry's UTC time.
std::u16string TrackName(const MtkLogFullEntry_S& e) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  TimeOf(e).GetUtcFields(&y, &mo, &d, &h, &mi, &s, 0, nullptr);
  return utFormat(u"Track%d/%02d/%02d_%02d:%02d", y, mo, d, h, mi);
}


}  // namespace

// Splits trips by the same rules as WriteTripText, but makes one project line for each. When a
// line cannot be created, the whole list goes to DeleteAllLogTracks, including lines it held
// before the call.
bool MtkLogFullEntryBuffer_C::AddTripsToProject(qzvProjDoc_C* doc, qzvType_C* lineType,
                                                utList_C<qzvObj_C*>& lines) {
  if (count == 0) return false;
  ClassifyMotion();
  int colour = 1;
  qzvLine_C* line = nullptr;
  bool haveMoving = false, lastWasStop = false;
  std::int64_t lastMoving = 0;
  int stopPoint = -1;
  // Captures line by reference, so points go to whichever track is current. An entry with time 0
  // adds no point, though it can still open a track and move lastMoving.
  auto addPoint = [&](const MtkLogFullEntry_S& e) {
    if (e.utc == 0) return;
    AddLogTrackPoint(doc, line, utGeoPoint_S(e.longitude, e.latitude, e.height), TimeOf(e), e.speed, 0, 0, 0, 0, 0,
                     0, 0, 0);
  };
  for (int i = 0; i < count; ++i) {
    const MtkLogFullEntry_S& e = entries[std::size_t(i)];
    if (!HasFix(e)) continue;
    if (e.rcr != 2) {
      if (lastWasStop) stopPoint = i;
      lastWasStop = true;
      continue;
    }
    lastWasStop = false;
    if (!haveMoving || std::int64_t(e.utc) - lastMoving > 900) {
      // The previous track is complete only now, so its zoom levels are built before line is
      // replaced; the last track gets its turn after the loop.
      if (line) line->BuildZoomLevels(0);
      const MtkLogFullEntry_S* start = nullptr;
      if (stopPoint >= 0) {
        const std::int64_t before = std::int64_t(e.utc) - entries[std::size_t(stopPoint)].utc;
        if (before > 0 && before <= 60) start = &entries[std::size_t(stopPoint)];
      }
      // The track takes its name and time from its first point, which is the stopping place when
      // one is used.
      const MtkLogFullEntry_S& first = start ? *start : e;
      line = CreateLogTrack(doc, lineType, TrackName(first).c_str(), TimeOf(first), colour);
      if (!line) {
        DeleteAllLogTracks(lines);
        return false;
      }
      ++colour;  // the colours of trips go two numbers apart
      lines.AddTail(line);
      if (start) addPoint(*start);
      stopPoint = -1;
    }
    addPoint(e);
    haveMoving = true;
    lastMoving = e.utc;
  }
  if (line) line->BuildZoomLevels(0);
  // True even when no trip was found, unlike AddToProject, which needs at least one entry with a
  // fix.
  return true;
}

// Puts all entries with a fix into tracks, moving or not, without calling ClassifyMotion. Here
// track names use local time, while the trip tracks use UTC.
bool MtkLogFullEntryBuffer_C::AddToProject(qzvProjDoc_C* doc, qzvType_C* lineType, utList_C<qzvObj_C*>& lines,
                                           int gapMinutes) {
  if (count == 0) return false;
  int trackCounter = 0;
  if (doc) {
    utList_C<qzvObj_C*> existing;
    trackCounter = doc->ListLines(existing, nullptr, true);
  }
  qzvLine_C* line = nullptr;
  std::int64_t previous = 0;  // milliseconds since 1970 of the previous kept entry
  const std::int64_t gap = std::int64_t(gapMinutes) * 60 * 1000;
  for (int i = 0; i < count; ++i) {
    const MtkLogFullEntry_S& e = entries[std::size_t(i)];
    if (!HasFix(e)) continue;
    // Widened to 64 bits before multiplying, since present-day seconds times 1000 overflow 32
    // bits.
    const std::int64_t at = std::int64_t(e.utc) * 1000 + e.milliseconds;
    utTime_S time;
    time.SetFromUnixTime(std::int64_t(e.utc), e.milliseconds);
    // A track ends when time runs backwards or the gap is exceeded. With gapMinutes 5, a step of
    // 300000 ms stays in the track and 300001 ms splits it; below 1, gaps never split.
    if (!line || at < previous || (gapMinutes >= 1 && at - previous > gap)) {
      if (line) line->BuildZoomLevels(0);
      int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
      time.GetLocalFields(&y, &mo, &d, &h, &mi, &s);
      line = CreateLogTrack(doc, lineType, utFormat(u"Track%d/%02d/%02d_%02d:%02d", y, mo, d, h, mi).c_str(), time,
                            trackCounter);
      if (!line) {
        DeleteAllLogTracks(lines);
        return false;
      }
      lines.AddTail(line);
    }
    previous = at;
    const utGeoPoint_S point(e.longitude, e.latitude, e.height);
    // The fix quality is passed negated: valid 4 becomes -4, and 0 stays 0. Value 1 cannot get
    // here because HasFix rejects it.
    qzvWayPoint_C* wp = AddLogTrackPoint(doc, line, point, time, e.speed, 0, 0, 0, 0, e.valid < 2 ? 0 : -int(e.valid),
                                         e.gSensorX, e.gSensorY, e.gSensorZ);
    // Bit 8 is the logger's button, which also makes a named waypoint at this point.
    // ClassifyMotion leaves only 1 or 2 in the reason, so no such waypoints come out after it.
    if (e.rcr & 8)
      AddLogWaypoint(doc, utFormat(u"Lat:%f, Lon:%f, Ele:%f", e.latitude, e.longitude, double(e.height)).c_str(), wp,
                     point, &time);
  }
  // No line means that no entry had a fix.
  if (!line) return false;
  line->BuildZoomLevels(0);
  return true;
}
