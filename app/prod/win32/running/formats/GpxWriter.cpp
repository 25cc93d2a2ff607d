/*
 * Builds a GPX document in memory and writes it to disk in one go. WriteHeader comes first, as it
 * opens the root element and stores the indoor flag and sport mode that AddTrackPoint later
 * consults. Points go between BeginTrack and EndTrack, and SaveAndClose adds the closing root tag,
 * converts the text to UTF-8 and empties the buffer.
 */
#include "app/prod/win32/running/formats/GpxWriter.h"

#include <ctime>
#include <string>

#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/formats/GpxRoot.h"
#include "base/utFormat.h"
#include "base/utUnicode.h"
#include "platform/durable_file.h"

namespace {

constexpr char16_t kEol[] = u"\r\n";

void Line(std::u16string& text, const std::u16string& line) {
  text += line;
  text += kEol;
}

// "]]>" inside a CDATA section would end it early: the section is closed after "]]" and a new one
// opened for ">", so the reader sees the text unchanged.
std::u16string CdataSafe(const std::u16string& text) {
  std::u16string out;
  std::size_t from = 0;
  // For example, "a]]>b" becomes "a]]]]><![CDATA[>b". The search resumes in the source text after
  // the three matched characters, so the inserted markup is never scanned again.
  for (std::size_t at = text.find(u"]]>"); at != std::u16string::npos; at = text.find(u"]]>", from)) {
    out.append(text, from, at - from);
    out += u"]]]]><![CDATA[>";
    from = at + 3;
  }
  out.append(text, from, std::u16string::npos);
  return out;
}

// The format must take six ints, from year down to second. tm counts years from 1900 and months
// from 0, hence the additions; 0 seconds gives 1970, 1, 1, 0, 0, 0.
std::u16string UtcStamp(std::int64_t seconds, const char16_t* format) {
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(seconds);
  gmtime_r(&t, &tm);
  return utFormat(format, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

CGpxWriter::CGpxWriter(const std::u16string& readerName) : fReaderName(readerName) {}

void CGpxWriter::WriteHeader(int powerMode, int apver, double totalDistanceKm, int kcal, bool indoor, int mainSport,
                             int sportMode) {
  fIndoor = indoor;
  fSportMode = sportMode;
  Line(fText, u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  // The creator must stay the domain plus " utc": CGpxReader compares it with exactly that text to
  // decide that the times need no zone shift.
  Line(fText, GpxRootStartTag(std::u16string(GetGpxWebDomain()) + u" utc"));
  Line(fText, u"<metadata>");
  Line(fText, u"<reader>" + fReaderName + u"</reader>");
  Line(fText, utFormat(u"<apver>%d</apver>", apver));
  // Two independent bits: 1 is autopause and 2 is powersave, so a value of 2 writes OFF and then
  // ON. Outside 0 to 3 neither element is written.
  if (powerMode >= 0 && powerMode <= 3) {
    Line(fText, (powerMode & 1) ? u"<autopause>ON</autopause>" : u"<autopause>OFF</autopause>");
    Line(fText, (powerMode & 2) ? u"<powersave>ON</powersave>" : u"<powersave>OFF</powersave>");
  }
  Line(fText, UtcStamp(std::time(nullptr), u"<time>%4d-%02d-%02dT%02d:%02d:%02dZ</time>"));
  static constexpr const char16_t* kMainSports[] = {u"running", u"cycling", u"swimming", u"multi-sport"};
  if (mainSport >= 0 && mainSport <= 3)
    Line(fText, std::u16string(u"<mainsport>") + kMainSports[mainSport] + u"</mainsport>");
  // Shares the first three names of the main sport table; "multi-sport" is not available as a
  // sport mode.
  if (sportMode >= 0 && sportMode <= 2)
    Line(fText, std::u16string(u"<sportmode>") + kMainSports[sportMode] + u"</sportmode>");
  if (totalDistanceKm > 0) Line(fText, utFormat(u"<total_dist>%f</total_dist>", totalDistanceKm));
  if (kcal > 0) Line(fText, utFormat(u"<kcal>%d</kcal>", kcal));
  if (indoor) Line(fText, u"<indoor>1</indoor>");
  Line(fText, u"</metadata>");
}

void CGpxWriter::BeginTrack(const std::u16string&) {
  Line(fText, u"<trk>");
  Line(fText, u"<trkseg>");
}

void CGpxWriter::AddTrackPoint(const std::u16string& name, const std::u16string& description, bool lapStart,
                               bool pause, const GPSLogRecord_S& point) {
  // The fraction is cut off before the tests below, so a rate of 0.9 counts as 0 and is left out.
  const int heartRate = static_cast<int>(point.heartRate);
  const int cadence = static_cast<int>(point.cadence);
  // Indoor points carry no coordinates, and CGpxReader adds no record for a trkpt without them.
  if (fIndoor)
    Line(fText, u"<trkpt>");
  else
    Line(fText, utFormat(u"<trkpt lat=\"%.9f\" lon=\"%.9f\">", point.latitude, point.longitude));
  if (!name.empty()) Line(fText, u"<name><![CDATA[" + CdataSafe(name) + u"]]></name>");
  if (!description.empty()) Line(fText, u"<desc><![CDATA[" + CdataSafe(description) + u"]]></desc>");
  if (heartRate > 0 || cadence > 0 || lapStart || pause) {
    Line(fText, u"<extensions><gpxtpx:TrackPointExtension>");
    if (heartRate > 0) Line(fText, utFormat(u"<gpxtpx:hr>%d</gpxtpx:hr>", heartRate));
    if (cadence > 0) Line(fText, utFormat(u"<gpxtpx:rpm>%d</gpxtpx:rpm>", cadence));
    if (lapStart) {
      Line(fText, u"<gpxtpx:lap>1</gpxtpx:lap>");
      if (point.lapElapsed > 0) Line(fText, utFormat(u"<gpxtpx:lap_elapsed>%d</gpxtpx:lap_elapsed>", point.lapElapsed));
      // Tenths of a metre to kilometres: 12345 is 1234.5 m, or 1.2345 km.
      const float lapKm = static_cast<float>(point.lapDistance) / 10.0f / 1000.0f;
      if (lapKm > 0) Line(fText, utFormat(u"<gpxtpx:lap_dist>%f</gpxtpx:lap_dist>", static_cast<double>(lapKm)));
      if (point.lapStrokes > 0) Line(fText, utFormat(u"<gpxtpx:stroke>%d</gpxtpx:stroke>", point.lapStrokes));
      // Unlike the other lap values, the step count is written even when it is 0, but only for
      // sport mode 0, running.
      if (fSportMode == 0) Line(fText, utFormat(u"<gpxtpx:lap_steps>%d</gpxtpx:lap_steps>", point.lapSteps));
    }
    if (pause) Line(fText, u"<gpxtpx:pause>1</gpxtpx:pause>");
    Line(fText, u"</gpxtpx:TrackPointExtension></extensions>");
  }
  // Only heights above zero are written, so both the -5000 marker and the 0 of a cleared record
  // leave the element out.
  if (point.altitude != -5000.0f && point.altitude > 0)
    Line(fText, utFormat(u"<ele>%f</ele>", static_cast<double>(point.altitude)));
  if (point.time != 0) Line(fText, UtcStamp(point.time, u"<time>%04d-%02d-%02dT%02d:%02d:%02dZ</time>"));
  Line(fText, u"</trkpt>");
}

void CGpxWriter::EndTrack() {
  Line(fText, u"</trkseg>");
  Line(fText, u"</trk>");
}

bool CGpxWriter::SaveAndClose(const std::u16string& path) {
  fText += u"</gpx>";
  const std::string bytes = Utf16ToUtf8(fText);
  const bool written = vz::DurableWriteFile(std::filesystem::path(Utf16ToUtf8(path)), bytes.data(), bytes.size());
  // The text is dropped whether or not the write succeeded, so saving again after a failure means
  // building the document anew from WriteHeader.
  fText.clear();
  return written;
}
