// The track race: our track readers and exports against the peer (gpsbabel) as whole processes, as a
// user runs them. Ours is vz_track_tool beside this program, reading a file through the program's
// readers (and printing its record count, a digest of every field of every record, and the count and
// positions of its track points and of its waypoints) or exporting the first line of a project; the
// peer is `gpsbabel -t -w -i FORMAT -f FILE -o gpx`, an output format without a file, so that it reads
// and writes nothing, as ours prints one line. A read's iteration starts its process several times; the
// median wall time is the run's time and the highest peak RSS (wait4's ru_maxrss) the counter "peak_kb". A read of ours must give the
// records the input holds, as many track points and waypoints as the peer's read of the same file, at
// the same positions (the peer's come from an untimed conversion of the input to GPX). An export of
// ours is timed inside the program, without loading the project; the peer's write time is its
// GPX-to-format time less its GPX read time, the medians of three runs of each in the same iteration.
// The two sides write different amounts (the peer's KML holds a placemark for every point), so each
// export also reports its time per megabyte written ("s_per_mb"), and each file written is read back
// for its point count. Left out beside a user's run: the window and its progress, and for an export
// the project's opening (untimed, as the peer's reading is subtracted). The inputs come from fixed
// seeds and are kept between runs in VZ_BENCH_INPUTS (by default vz_bench_inputs in the temporary
// folder).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/utTime.h"
#include "tests/bench/bench_folder.h"
#include "tests/bench/bench_check.h"
#include "tests/bench/bench_process.h"
#include "tests/bench/track_race/position_digest.h"

namespace {

namespace fs = std::filesystem;

// ---- processes ----

std::string Tool() { return (fs::read_symlink("/proc/self/exe").parent_path() / "vz_track_tool").string(); }

vzbench::Run Ours(const std::vector<std::string>& args) {
  std::vector<std::string> all{Tool()};
  all.insert(all.end(), args.begin(), args.end());
  return vzbench::Spawn(all, vzbench::RunFolder("race") / "ours.out", true);
}

vzbench::Run Peer(const std::vector<std::string>& args) {
  std::vector<std::string> all{"gpsbabel", "-t"};
  all.insert(all.end(), args.begin(), args.end());
  return vzbench::Spawn(all, "/dev/null", false);
}

// ---- inputs, each from a fixed seed, written once and kept ----

fs::path InputFolder() {
  const char* chosen = std::getenv("VZ_BENCH_INPUTS");
  fs::path folder = chosen && *chosen ? fs::path(chosen) : fs::temp_directory_path() / "vz_bench_inputs";
  fs::create_directories(folder);
  return folder;
}

// The input of that name, written by `write` into a file of its own first and renamed, so that a run
// cut short never leaves half an input for the next.
fs::path Input(const std::string& name, const std::function<bool(const fs::path&)>& write) {
  const fs::path path = InputFolder() / name;
  if (fs::exists(path)) return path;
  const fs::path part = InputFolder() / (name + ".part" + std::to_string(getpid()));
  if (!write(part)) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return {};
  }
  fs::rename(part, path);
  return path;
}

struct Walk {
  std::mt19937 rng{4711};
  std::normal_distribution<double> turn{0.0, 0.05};
  double lat = 47.37, lon = 8.54, heading = 0.3;
  void Step() {
    heading += turn(rng);
    lon += 0.00004 * std::cos(heading);
    lat += 0.000027 * std::sin(heading);
  }
};

std::string Utc(long long t) {
  utTime_S time{};
  time.SetFromUnixTime(t, 0);
  int y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
  time.GetUtcFields(&y, &m, &d, &hh, &mm, &ss, 0, nullptr);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, m, d, hh, mm, ss);
  return text;
}

bool WriteTrackGpx(const fs::path& path, int points) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"race\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
         " <trk><name>Race</name><trkseg>\n";
  Walk w;
  char line[256];
  for (int i = 0; i < points; ++i) {
    w.Step();
    std::snprintf(line, sizeof line,
                  "  <trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>%s</time><speed>%.2f</speed></trkpt>\n",
                  w.lat, w.lon, 400 + 30 * std::sin(i / 500.0), Utc(1700000000LL + i).c_str(),
                  3 + std::cos(i / 90.0));
    out << line;
  }
  out << " </trkseg></trk>\n</gpx>\n";
  return bool(out.flush());
}

bool WriteWaypointGpx(const fs::path& path, int waypoints) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.1\" creator=\"race\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
  Walk w;
  std::uniform_int_distribution<int> letter('a', 'z');
  char line[256];
  for (int i = 0; i < waypoints; ++i) {
    w.Step();
    std::snprintf(line, sizeof line, " <wpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>%s</time><name>P%d</name>",
                  w.lat, w.lon, 400.0 + i % 70, Utc(1700000000LL + 60LL * i).c_str(), i);
    out << line << "<desc>";
    for (int k = 0; k < 600; ++k) out << (k % 7 == 6 ? ' ' : char(letter(w.rng)));
    out << "</desc></wpt>\n";
  }
  out << " <trk><name>Short</name><trkseg>\n";
  for (int i = 0; i < 1000; ++i) {
    w.Step();
    std::snprintf(line, sizeof line, "  <trkpt lat=\"%.7f\" lon=\"%.7f\"><time>%s</time></trkpt>\n", w.lat, w.lon,
                  Utc(1700000000LL + i).c_str());
    out << line;
  }
  out << " </trkseg></trk>\n</gpx>\n";
  return bool(out.flush());
}

bool WriteTcx(const fs::path& path, int points) {
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<TrainingCenterDatabase xmlns=\"http://www.garmin.com/xmlschemas/TrainingCenterDatabase/v2\">\n"
         " <Activities><Activity Sport=\"Running\"><Id>2023-11-14T22:13:20Z</Id>\n"
         "  <Lap StartTime=\"2023-11-14T22:13:20Z\"><TotalTimeSeconds>1</TotalTimeSeconds><Track>\n";
  Walk w;
  char line[512];
  for (int i = 0; i < points; ++i) {
    w.Step();
    std::snprintf(line, sizeof line,
                  "   <Trackpoint><Time>%s</Time><Position><LatitudeDegrees>%.7f</LatitudeDegrees>"
                  "<LongitudeDegrees>%.7f</LongitudeDegrees></Position><AltitudeMeters>%.1f</AltitudeMeters>"
                  "<DistanceMeters>%.1f</DistanceMeters><HeartRateBpm><Value>%d</Value></HeartRateBpm></Trackpoint>\n",
                  Utc(1700000000LL + i).c_str(), w.lat, w.lon, 400 + 30 * std::sin(i / 500.0), 3.1 * i,
                  120 + i % 40);
    out << line;
  }
  out << "  </Track></Lap></Activity></Activities>\n</TrainingCenterDatabase>\n";
  return bool(out.flush());
}

// A file to read: its kind (the tool's mode), the peer's format, the records a read must give.
struct ReadWork {
  std::string kind;
  std::string peerFormat;
  int records;
  fs::path file;
};

ReadWork ReadInput(const std::string& name) {
  if (name == "gpx_300000") return {"gpx", "gpx", 300000, Input("track300k.gpx", [](auto& p) { return WriteTrackGpx(p, 300000); })};
  if (name == "gpx_1200000")
    return {"gpx", "gpx", 1200000, Input("track1200k.gpx", [](auto& p) { return WriteTrackGpx(p, 1200000); })};
  if (name == "wpt_40000")
    return {"gpx", "gpx", 41000, Input("waypoints40k.gpx", [](auto& p) { return WriteWaypointGpx(p, 40000); })};
  if (name == "tcx_300000") return {"tcx", "gtrnctr", 300000, Input("track300k.tcx", [](auto& p) { return WriteTcx(p, 300000); })};
  return {"tcx", "gtrnctr", 1200000, Input("track1200k.tcx", [](auto& p) { return WriteTcx(p, 1200000); })};
}

// A project of one line of that many points and the same points as GPX, the peer's input; built by
// the tool, so that the project is what the program itself writes.
struct ExportWork {
  fs::path project;
  fs::path gpx;
};

ExportWork ExportInput(int points) {
  ExportWork work;
  const std::string stem = "project" + std::to_string(points);
  work.project = Input(stem + ".db", [&](const fs::path& part) {
    const fs::path gpx = InputFolder() / (stem + ".gpx");
    std::error_code ignored;
    fs::remove(gpx, ignored);
    return Ours({"project", std::to_string(points), part.string(), gpx.string()}).ok;
  });
  work.gpx = InputFolder() / (stem + ".gpx");
  if (work.project.empty() || !fs::exists(work.gpx)) return {};
  return work;
}

double PrintedExportSeconds(const std::string& out) {
  double seconds = 0;
  return std::sscanf(out.c_str(), "export %lf", &seconds) == 1 ? seconds : 0;
}

// ---- what a written file holds ----

// The value of the attribute `name` in the text of one element, NaN without it.
double Attribute(const std::string& element, const char* name) {
  const std::string key = std::string(" ") + name + "=\"";
  const std::size_t at = element.find(key);
  return at == std::string::npos ? std::nan("") : std::strtod(element.c_str() + at + key.size(), nullptr);
}

// The records of a GPX file, the points of its tracks and routes (trkpt, rtept) apart from its waypoints
// (wpt), each with the digest of their positions. Read a line at a time: what this process holds raises
// the floor of every later child's peak.
struct Kind {
  long count = 0;
  std::uint64_t positions = 0;
  bool operator==(const Kind&) const = default;
};
struct Records {
  Kind points, waypoints;
};

Records GpxRecords(const fs::path& file) {
  Records records;
  vzbench::PositionDigest points, waypoints;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    for (std::size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
      const char* tag = line.c_str() + at + 1;
      const bool waypoint = std::strncmp(tag, "wpt ", 4) == 0;
      if (!waypoint && std::strncmp(tag, "rtept ", 6) != 0 && std::strncmp(tag, "trkpt ", 6) != 0) continue;
      const std::string element = line.substr(at, line.find('>', at) - at);
      (waypoint ? waypoints : points).Add(Attribute(element, "lat"), Attribute(element, "lon"));
      ++(waypoint ? records.waypoints : records.points).count;
    }
  }
  records.points.positions = points.Value();
  records.waypoints.positions = waypoints.Value();
  return records;
}

// The points of a KML file's paths: the coordinate tuples of its LineStrings (a placemark a point, as
// the peer adds, is not counted twice) or its gx:coord elements.
long KmlPoints(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  long points = 0;
  bool inLine = false, inCoordinates = false;
  while (std::getline(in, line)) {
    for (std::size_t at = 0; at < line.size();) {
      if (line.compare(at, 12, "<LineString>") == 0) inLine = true;
      else if (line.compare(at, 13, "</LineString>") == 0) inLine = false;
      else if (inLine && line.compare(at, 13, "<coordinates>") == 0) inCoordinates = true, at += 13;
      else if (line.compare(at, 14, "</coordinates>") == 0) inCoordinates = false;
      else if (line.compare(at, 10, "<gx:coord>") == 0) ++points;
      if (at < line.size() && inCoordinates && line[at] != '<' && !std::isspace(static_cast<unsigned char>(line[at])) &&
          (at == 0 || std::isspace(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '>'))
        ++points;  // the first character of a tuple
      ++at;
    }
  }
  return points;
}

long PointsWritten(const std::string& format, const fs::path& file) {
  if (format == "kml") return KmlPoints(file);
  const Records records = GpxRecords(file);
  return records.points.count + records.waypoints.count;
}

// ---- the peer's reading of an input, for the reads of ours to be compared with ----

// The peer's records of the input, from its untimed conversion to GPX; kept beside the input, which it
// describes for as long as the input lives.
Records PeerRecords(const ReadWork& work) {
  const fs::path kept = work.file.string() + ".peer-records";
  Records records;
  std::ifstream cached(kept);
  if (cached >> records.points.count >> std::hex >> records.points.positions >> std::dec >> records.waypoints.count >>
      std::hex >> records.waypoints.positions)
    return records;
  const fs::path out = vzbench::RunFolder("race") / "peer_read.gpx";
  const vzbench::Run run =
      Peer({"-w", "-i", work.peerFormat, "-f", work.file.string(), "-o", "gpx", "-F", out.string()});
  if (!run.ok) return {};
  records = GpxRecords(out);
  std::error_code ignored;
  fs::remove(out, ignored);
  std::ofstream(kept) << records.points.count << ' ' << std::hex << records.points.positions << ' ' << std::dec
                      << records.waypoints.count << ' ' << std::hex << records.waypoints.positions << '\n';
  return records;
}

// The counts and position digests that ours printed.
Records OursRecords(const std::string& out) {
  Records records;
  unsigned long long points = 0, waypoints = 0;
  const char* at = std::strstr(out.c_str(), " points ");
  if (at && std::sscanf(at, " points %ld positions %llx waypoints %ld positions %llx", &records.points.count, &points,
                        &records.waypoints.count, &waypoints) == 4) {
    records.points.positions = points;
    records.waypoints.positions = waypoints;
  }
  return records;
}

// Our read against the peer's: as many track points at the same positions, and the same waypoints. A
// TCX file holds no waypoints: the peer makes one of each lap's start, which ours keeps on the point.
bool CheckLikePeer(benchmark::State& state, const ReadWork& work, const Records& ours, const Records& peer) {
  const bool tcx = work.kind == "tcx";
  return vzbench::CheckRecordsLikePeer(state, ours.points.count, peer.points.count) &&
         vzbench::Check(state, ours.points.positions == peer.points.positions,
                        "the track points' positions differ from the peer's") &&
         vzbench::Check(state, tcx ? ours.waypoints.count == 0 : ours.waypoints == peer.waypoints,
                        std::to_string(ours.waypoints.count) + " waypoints read where the peer read " +
                            std::to_string(peer.waypoints.count) + ", or at other positions");
}

// ---- the benchmarks ----

// A read's time is the median of several runs of its process, each side alike: a run of a fraction of a
// second that meets a busy spell of a shared machine would otherwise decide the ratio alone. Runs go on
// until kReadSeconds have passed or kMostReadRuns were made, and never fewer than kLeastReadRuns.
constexpr int kLeastReadRuns = 3, kMostReadRuns = 9;
constexpr double kReadSeconds = 3.0;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Runs `once` (one process, false on failure) as said above: its median time and the highest peak.
template <class Once>
bool RepeatedRuns(Once once, double* seconds, long* peak) {
  std::vector<double> times;
  double spent = 0;
  while (int(times.size()) < kLeastReadRuns || (spent < kReadSeconds && int(times.size()) < kMostReadRuns)) {
    vzbench::Run run;
    if (!once(run)) return false;
    times.push_back(run.seconds);
    spent += run.seconds;
    *peak = std::max(*peak, run.peakKb);
  }
  *seconds = Median(times);
  return true;
}

void BM_RaceRead(benchmark::State& state, const std::string& name) {
  const ReadWork work = ReadInput(name);
  if (work.file.empty()) return state.SkipWithError("the input could not be written");
  if (!vzbench::HavePeer()) return state.SkipWithError("gpsbabel is absent: no count to check the read by");
  const Records peer = PeerRecords(work);
  const std::string expected = "result 0 utc 0 records " + std::to_string(work.records) + " ";
  long peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    std::string first;
    // Every run's read is checked, not only the first.
    const bool ran = RepeatedRuns(
        [&](vzbench::Run& run) {
          run = Ours({work.kind, work.file.string()});
          if (!run.ok || run.out.rfind(expected, 0) != 0) {
            state.SkipWithError(("the read failed: " + run.out).c_str());
            return false;
          }
          if (first.empty()) first = run.out.substr(0, run.out.find('\n'));
          return CheckLikePeer(state, work, OursRecords(run.out), peer);
        },
        &seconds, &peak);
    if (!ran) return;
    state.SetIterationTime(seconds);
    state.SetLabel(first);  // its digest, to compare between versions
  }
  state.counters["peak_kb"] = double(peak);
}

void BM_RacePeerRead(benchmark::State& state, const std::string& name) {
  if (!vzbench::HavePeer()) return state.SkipWithError("gpsbabel is absent");
  const ReadWork work = ReadInput(name);
  if (work.file.empty()) return state.SkipWithError("the input could not be written");
  long peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    const bool ran = RepeatedRuns(
        [&](vzbench::Run& run) {
          run = Peer({"-w", "-i", work.peerFormat, "-f", work.file.string(), "-o", "gpx"});
          if (!run.ok) state.SkipWithError("gpsbabel failed");
          return run.ok;
        },
        &seconds, &peak);
    if (!ran) return;
    state.SetIterationTime(seconds);
  }
  state.counters["peak_kb"] = double(peak);
}

// A file an export wrote must hold every point of the line.
bool CheckWritten(benchmark::State& state, const std::string& format, const fs::path& file, long points) {
  const long written = PointsWritten(format, file);
  return vzbench::Check(state, written == points,
                        file.filename().string() + " holds " + std::to_string(written) + " of " +
                            std::to_string(points) + " points");
}

void BM_RaceExport(benchmark::State& state, const std::string& format) {
  const ExportWork work = ExportInput(int(state.range(0)));
  if (work.project.empty()) return state.SkipWithError("the project could not be built");
  const int points = int(state.range(0));
  const fs::path out = vzbench::RunFolder("race") / ("ours." + format);
  for (auto _ : state) {
    const vzbench::Run run = Ours({"export", format, work.project.string(), out.string()});
    const double seconds = PrintedExportSeconds(run.out);
    if (!run.ok || seconds <= 0) return state.SkipWithError(("the export failed: " + run.out).c_str());
    if (!CheckWritten(state, format, out, points)) return;
    state.SetIterationTime(seconds);
    state.counters["peak_kb"] = double(run.peakKb);
    state.counters["s_per_mb"] = seconds / (double(fs::file_size(out)) / 1e6);
  }
}

constexpr int kPeerWriteRuns = 3;

void BM_RacePeerWrite(benchmark::State& state, const std::string& format) {
  if (!vzbench::HavePeer()) return state.SkipWithError("gpsbabel is absent");
  const ExportWork work = ExportInput(int(state.range(0)));
  if (work.project.empty()) return state.SkipWithError("the project could not be built");
  const fs::path out = vzbench::RunFolder("race") / ("peer." + format);
  for (auto _ : state) {
    // A difference of two times is as noisy as both together: each is the median of a few runs.
    std::vector<double> converts, reads;
    for (int i = 0; i < kPeerWriteRuns; ++i) {
      const vzbench::Run convert = Peer({"-i", "gpx", "-f", work.gpx.string(), "-o", format, "-F", out.string()});
      const vzbench::Run read = Peer({"-i", "gpx", "-f", work.gpx.string(), "-o", "gpx"});
      if (!convert.ok || !read.ok) return state.SkipWithError("gpsbabel failed");
      converts.push_back(convert.seconds);
      reads.push_back(read.seconds);
    }
    const double convert = Median(converts), read = Median(reads), write = convert - read;
    if (write <= 0) return state.SkipWithError("the peer's conversion took no longer than its read");
    if (!CheckWritten(state, format, out, state.range(0))) return;
    state.SetIterationTime(write);
    state.counters["s_per_mb"] = write / (double(fs::file_size(out)) / 1e6);
    state.counters["convert_s"] = convert;
    state.counters["read_s"] = read;
  }
}

}  // namespace

#define VZ_RACE_READ(NAME)                                                                                 \
  BENCHMARK_CAPTURE(BM_RaceRead, NAME, std::string(#NAME))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond); \
  BENCHMARK_CAPTURE(BM_RacePeerRead, NAME, std::string(#NAME))->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)
VZ_RACE_READ(gpx_300000);
VZ_RACE_READ(gpx_1200000);
VZ_RACE_READ(wpt_40000);
VZ_RACE_READ(tcx_300000);
VZ_RACE_READ(tcx_1200000);
#undef VZ_RACE_READ

BENCHMARK_CAPTURE(BM_RaceExport, gpx, std::string("gpx"))->Arg(250000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RacePeerWrite, gpx, std::string("gpx"))->Arg(250000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RaceExport, kml, std::string("kml"))->Arg(250000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RacePeerWrite, kml, std::string("kml"))->Arg(250000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
