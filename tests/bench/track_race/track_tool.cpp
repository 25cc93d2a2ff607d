// The program of ours that the track race times as a whole process: it reads a GPX or TCX file through the
// program's readers and prints a digest of every field of every record (so a faster reader that reads
// something else shows up as a changed digest), and the count and positions of its track points and of
// its waypoints apart (which the peer's read gives too), or builds a project of a seeded walk, or exports a loaded
// project as GPX or KML and prints the seconds the export alone took.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "app/prod/win32/running/formats/GPSLogBuffer.h"
#include "app/prod/win32/running/formats/GpxReader.h"
#include "app/prod/win32/running/formats/TrackExport.h"
#include "base/project/qzvObj.h"
#include "base/project/qzvObjOps.h"
#include "base/project/qzvProjDoc.h"
#include "base/project/qzvProjStore.h"
#include "base/utStr.h"
#include "base/utTime.h"
#include "base/utUnicode.h"
#include "tests/bench/track_race/position_digest.h"

namespace {

// An FNV-1a style hash over each field widened to 64 bits, taken one by one so that padding never enters
// the digest (and a word at a time, so that the digest costs little beside the read it checks).
class Digest {
 public:
  template <class T>
  void Add(const T& value) {
    static_assert(sizeof(T) <= sizeof(std::uint64_t));
    std::uint64_t word = 0;
    std::memcpy(&word, &value, sizeof(T));
    fHash = (fHash ^ word) * 1099511628211ULL;
    fHash ^= fHash >> 29;
  }
  // Four units to a word: a long description costs a quarter of the steps.
  void AddText(const char16_t* text) {
    Add(char16_t(text ? 1 : 0));
    const std::size_t length = text ? std::char_traits<char16_t>::length(text) : 0;
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
      std::uint64_t word;
      std::memcpy(&word, text + i, sizeof word);
      Add(word);
    }
    for (; i < length; ++i) Add(text[i]);
    Add(char16_t(0));
  }
  std::uint64_t Value() const { return fHash; }

 private:
  std::uint64_t fHash = 14695981039346656037ULL;
};

std::uint64_t DigestOf(const GPSLogBuffer_C& buffer) {
  Digest d;
  for (int i = 0; i < buffer.GetCount(); ++i) {
    const GPSLogRecord_S& r = buffer.GetAt(i);
    d.Add(r.kind), d.Add(r.trackStart), d.Add(r.fixQuality), d.Add(r.time), d.Add(r.latitude);
    d.Add(r.longitude), d.Add(r.altitude), d.Add(r.speed), d.Add(r.heading), d.Add(r.heartRate);
    d.Add(r.cadence), d.Add(r.temperature), d.Add(r.pressure), d.Add(r.trackValue), d.Add(r.sampleValue);
    d.Add(r.sampleFlag), d.Add(r.sampleExtra), d.Add(r.lapStart), d.Add(r.milliseconds), d.Add(r.gSensorX);
    d.Add(r.gSensorY), d.Add(r.gSensorZ), d.Add(r.waypointCode), d.Add(r.pause), d.AddText(r.name);
    d.AddText(r.trackName), d.AddText(r.description), d.AddText(r.extType), d.Add(r.lapStrokes);
    d.Add(r.lapDistance), d.Add(r.lapElapsed), d.Add(r.lapSteps);
  }
  return d.Value();
}

int Read(const std::string& kind, const char* file) {
  const utStr_C path(Utf8ToUtf16(file).c_str());
  GPSLogBuffer_C buffer(false);
  int result = 0;
  bool utc = false;
  if (kind == "gpx") {
    CGpxReader reader;
    result = reader.parseFile(path, buffer, 0, &utc);
  } else {
    CTcxReader reader;
    result = reader.parseFile(path, buffer);
  }
  // Waypoints (kind 2) apart from the points of tracks, as the peer keeps them apart.
  vzbench::PositionDigest points, waypoints;
  int waypointCount = 0;
  for (int i = 0; i < buffer.GetCount(); ++i) {
    const GPSLogRecord_S& r = buffer.GetAt(i);
    (r.kind == 2 ? waypoints : points).Add(r.latitude, r.longitude);
    waypointCount += r.kind == 2;
  }
  std::printf("result %d utc %d records %d digest %016llx points %d positions %016llx waypoints %d positions %016llx\n",
              result, int(utc), buffer.GetCount(), static_cast<unsigned long long>(DigestOf(buffer)),
              buffer.GetCount() - waypointCount, static_cast<unsigned long long>(points.Value()), waypointCount,
              static_cast<unsigned long long>(waypoints.Value()));
  return result == 0 ? 0 : 1;
}

qzvLine_C* FirstLine(qzvProjDoc_C& doc) {
  utList_C<qzvObj_C*> lines;
  doc.ListLines(lines, nullptr, true);
  return lines.GetCount() == 0 ? nullptr : static_cast<qzvLine_C*>(lines.GetHead());
}

// A seeded walk of n waypoints with logs, one a second from the start time, on one line; then the same
// points as GPX, the peer's input.
int MakeProject(int n, const char* db, const char* gpx, long long start) {
  qzvProjDoc_C doc(nullptr);
  if (!doc.Open(Utf8ToUtf16(db).c_str())) return 1;
  qzvType_C* type = doc.GetStore()->CreateType(1, u"Tracks", nullptr, nullptr, 11);
  qzvLine_C* line = qzvCreateLine(&doc, u"Track", type, nullptr, nullptr);
  std::mt19937 rng(4711);
  std::normal_distribution<double> turn(0.0, 0.05);
  double lon = 8.54, lat = 47.37, heading = 0.3;
  utTime_S t{};
  for (int i = 0; i < n; ++i) {
    heading += turn(rng);
    lon += 0.00004 * std::cos(heading);
    lat += 0.000027 * std::sin(heading);
    t.SetFromUnixTime(start + i, 0);
    qzvInsertWayPointWithLog(&doc, line, utPoint_S(), utGeoPoint_S(lon, lat, 400.0 + i % 50), nullptr, t.high,
                             t.low, 3.0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  doc.Save();
  utList_C<qzvObj_C*> lines, pois;
  lines.AddTail(line);
  return ExportTracksGPX(doc, Utf8ToUtf16(gpx).c_str(), lines, pois, nullptr, nullptr, 0, false, false, 0) ? 0 : 1;
}

int Export(const std::string& format, const char* db, const char* out) {
  qzvProjDoc_C doc(nullptr);
  if (!doc.Open(Utf8ToUtf16(db).c_str())) return 1;
  qzvLine_C* line = FirstLine(doc);
  if (!line) return 1;
  utList_C<qzvObj_C*> lines, pois;
  lines.AddTail(line);
  const std::u16string target = Utf8ToUtf16(out);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = format == "kml"
                      ? ExportTracksKML(doc, target.c_str(), lines, true, false, false)
                      : ExportTracksGPX(doc, target.c_str(), lines, pois, nullptr, nullptr, 0, false, false, 0);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("export %.6f\n", took.count());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode == "gpx" || mode == "tcx") && argc == 3) return Read(mode, argv[2]);
  if (mode == "project" && (argc == 5 || argc == 6))
    return MakeProject(std::atoi(argv[2]), argv[3], argv[4], argc == 6 ? std::atoll(argv[5]) : 1700000000LL);
  if (mode == "export" && argc == 5) return Export(argv[2], argv[3], argv[4]);
  std::fprintf(stderr,
               "usage: vz_track_tool gpx|tcx FILE\n"
               "       vz_track_tool project POINTS DB GPX [START]\n"
               "       vz_track_tool export gpx|kml DB OUT\n");
  return 2;
}
